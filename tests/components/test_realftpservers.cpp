// The servers that hosts run (Debian's vsftpd, ProFTPD and Pure-FTPd), each started by the
// realftpserver fixture, against the client that publishing uses: the fixture's proof, and the
// client's basic operations on each server's own replies. Each test skips, with the reason, when
// its server is not unpacked (bash scripts/ftpservers.sh).
#include "components/ftpclient.h"
#include "support/ftpclienttesting.h"
#include "support/realftpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using hoister::ftpclient;
using hoister::makeftpclient;
using hoister::remoteentry;
using namespace hoister::testing;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A bare control connection for what the client never sends (RNFR, DELE, RMD): sends a line and
// returns the whole reply, the lines of a multi-line one joined by "\n" ("" on silence).
class rawcontrol {
public:
    explicit rawcontrol(const realftpserver& server) {
        socket_.connectToHost(server.host(), quint16(server.port()));
        if (socket_.waitForConnected(3000) && reply().startsWith(u"220"_s)) {
            loggedin_ = send(u"USER "_s + server.user()).startsWith(u"331"_s) &&
                        send(u"PASS "_s + server.password()).startsWith(u"230"_s);
        }
    }
    bool loggedin() const { return loggedin_; }

    QString send(const QString& line) {
        socket_.write((line + u"\r\n"_s).toUtf8());
        socket_.flush();
        return reply();
    }

private:
    QString reply() {
        static const QRegularExpression last(u"^\\d{3} "_s);
        QStringList lines;
        while (lines.isEmpty() || !last.match(lines.last()).hasMatch()) {
            while (!socket_.canReadLine()) {
                if (!socket_.waitForReadyRead(5000)) {
                    return lines.join(u'\n');
                }
            }
            lines.append(QString::fromUtf8(socket_.readLine()).trimmed());
        }
        return lines.join(u'\n');
    }

    QTcpSocket socket_;
    bool loggedin_ = false;
};

// Whether the process is gone: no /proc entry, or only the zombie its new parent reaps.
bool gone(qint64 pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

class realftpservers : public ::testing::TestWithParam<realftpkind> {
protected:
    void SetUp() override {
        server_ = std::make_unique<realftpserver>(GetParam());
        if (!server_->installed()) {
            GTEST_SKIP() << server_->notinstalledreason().toStdString();
        }
        ASSERT_TRUE(server_->started());
    }

    // A client logged in to the server; a failed login fails the test.
    std::unique_ptr<ftpclient> connected() {
        auto client = makeftpclient();
        EXPECT_NE(
            client->connect(server_->host(), server_->user(), server_->password(), server_->port()),
            0)
            << client->lasterror().toStdString() << "\n"
            << server_->log().toStdString();
        return client;
    }

    QString localfile(const QString& name, const QByteArray& bytes) {
        return writefile(local_.filePath(name), bytes);
    }

    std::unique_ptr<realftpserver> server_;
    QTemporaryDir local_;
};

TEST_P(realftpservers, connectsbyoutcome) {
    const struct {
        const char* name;
        QString password;
        bool succeeds;
    } rows[] = {
        {"right password", server_->password(), true},
        {"wrong password", u"wrong-password"_s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = makeftpclient();
        const int result =
            client->connect(server_->host(), server_->user(), row.password, server_->port());
        EXPECT_EQ(result != 0, row.succeeds) << client->lasterror().toStdString();
        EXPECT_EQ(client->changedir(QString()) != 0, row.succeeds) << "stay reports the link";
        EXPECT_THAT(client->lasterror().toStdString(), Not(HasSubstr(row.password.toStdString())));
        client->disconnect();
    }
    if (server_->logscommands()) {
        // A server logs a command once it has answered it: the log may lag a moment.
        const QDeadlineTimer deadline(3000);
        while (!server_->commands().contains(u"PASS ****"_s) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        const QStringList commands = server_->commands();
        EXPECT_THAT(commands, Contains(u"USER "_s + server_->user()));
        EXPECT_THAT(commands, Contains(u"PASS ****"_s));
        EXPECT_THAT(commands.join(u'\n').toStdString(),
                    Not(HasSubstr(server_->password().toStdString())));
    }
}

// Each row on a fresh connection standing in /www; a file uploaded to the current directory
// afterwards shows where the client and the server both believe it stands.
TEST_P(realftpservers, changedirandmakedirbyoutcome) {
    ASSERT_TRUE(server_->makeremotedir(u"/www/img/icons"_s));
    const QString mark = localfile(u"mark.txt"_s, "here");
    const struct {
        const char* name;
        std::function<int(ftpclient&)> run;
        bool succeeds;
        const char* landsin; // "": no upload afterwards
        const char* madedir; // "": none expected
    } rows[] = {
        {"changedir existing", [](ftpclient& c) { return c.changedir(u"/www/img/"_s); }, true,
         "/www/img", ""},
        {"changedir nested relative", [](ftpclient& c) { return c.changedir(u"img/icons/"_s); },
         true, "/www/img/icons", ""},
        {"changedir missing", [](ftpclient& c) { return c.changedir(u"/www/nothere/"_s); }, false,
         "/www", ""},
        {"changedir missing nested", [](ftpclient& c) { return c.changedir(u"nothere/deeper/"_s); },
         false, "/www", ""},
        {"makedir", [](ftpclient& c) { return c.makedir(u"new"_s); }, true, "/www", "/www/new"},
        {"makedir existing", [](ftpclient& c) { return c.makedir(u"img"_s); }, false, "/www", ""},
        {"makedir nested",
         [](ftpclient& c) {
             return c.makedir(u"a"_s) == 1 && c.changedir(u"a"_s) == 1 ? c.makedir(u"b"_s) : 0;
         },
         true, "/www/a", "/www/a/b"},
        {"makedir where the login may not write",
         [](ftpclient& c) { return c.changedir(u"/"_s) == 1 ? c.makedir(u"x"_s) : -1; }, false, "",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = connected();
        ASSERT_EQ(client->changedir(server_->remotedir()), 1) << client->lasterror().toStdString();
        expectoutcome(*client, row.run(*client), row.succeeds);
        if (*row.madedir != '\0') {
            EXPECT_TRUE(QFileInfo(server_->localpath(QString::fromUtf8(row.madedir))).isDir());
        }
        if (*row.landsin != '\0') {
            const QString landed =
                server_->localpath(QString::fromUtf8(row.landsin)) + u"/mark.txt"_s;
            QFile::remove(landed);
            EXPECT_EQ(client->upload(mark, QString()), 1) << client->lasterror().toStdString();
            EXPECT_EQ(readfile(landed), "here");
            QFile::remove(landed);
        }
        client->disconnect();
    }
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/x"_s)));
}

TEST_P(realftpservers, uploadsbytesunchanged) {
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"empty.bin", {}},
        {"crlf.txt", mixedlineends()},
        {"noise.bin", noise(3 * 1024 * 1024 + 7)},
    };
    auto client = connected();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = localfile(QString::fromUtf8(row.name), row.bytes);
        ASSERT_EQ(client->upload(path, server_->remotedir()), 1)
            << client->lasterror().toStdString();
        const QByteArray stored =
            readfile(server_->localpath(u"/www/"_s + QString::fromUtf8(row.name)));
        EXPECT_EQ(stored.size(), row.bytes.size());
        EXPECT_TRUE(stored == row.bytes);
    }
}

// Over a longer file the login owns (as from an earlier publish), then over its own upload: the
// file holds exactly the new bytes each time, nothing of the old tail.
TEST_P(realftpservers, uploadreplacesanexistingfile) {
    ASSERT_TRUE(server_->writeremotefile(u"/www/page.html"_s, noise(200000)));
    auto client = connected();
    for (const QByteArray& bytes : {QByteArray("short"), noise(100000, 7)}) {
        const QString path = localfile(u"page.html"_s, bytes);
        ASSERT_EQ(client->upload(path, server_->remotedir()), 1)
            << client->lasterror().toStdString();
        EXPECT_TRUE(readfile(server_->localpath(u"/www/page.html"_s)) == bytes);
    }
}

// Safe replace as a run does it: the new bytes under the hidden part name, renamed over the old
// file; then the same after the server dropped the connection.
TEST_P(realftpservers, renamesthepartovertheoldfile) {
    ASSERT_TRUE(server_->writeremotefile(u"/www/page.html"_s, "old"));
    auto client = connected();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            server_->dropconnections();
        }
        const QByteArray bytes = noise(100000, 3 + round);
        const QString path = localfile(u"page.html"_s, bytes);
        ASSERT_EQ(client->upload(path, server_->remotedir(), u".page.html.hoister-part"_s), 1)
            << client->lasterror().toStdString();
        EXPECT_EQ(client->rename(server_->remotedir() + u".page.html.hoister-part"_s,
                                 server_->remotedir() + u"page.html"_s),
                  1)
            << client->lasterror().toStdString();
        EXPECT_TRUE(readfile(server_->localpath(u"/www/page.html"_s)) == bytes);
        EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/www/.page.html.hoister-part"_s)));
    }
}

// The server drops the control connection between two operations; the next one connects
// again, logs in and stores the file where the client stood.
TEST_P(realftpservers, reconnectsafterthedroppedconnection) {
    auto client = connected();
    ASSERT_EQ(client->changedir(u"/www/"_s), 1) << client->lasterror().toStdString();
    const QList<qint64> before = server_->processes();
    server_->dropconnections();
    EXPECT_EQ(server_->processes().size(), 1) << "only the listening server is left";
    const QString path = localfile(u"after.txt"_s, "after the drop");
    EXPECT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(server_->localpath(u"/www/after.txt"_s)), "after the drop");
    EXPECT_GT(before.size(), 1) << "a logged-in session has a process of its own";
}

// What the client does not send but the fixture promises for publishing: within /www, renaming
// onto an existing file, deleting, and removing directories. The server's replies go into the
// trace (MKD's reply forms differ between servers).
TEST_P(realftpservers, allowsrenameoverafiledeleteandremovedirectory) {
    ASSERT_TRUE(server_->writeremotefile(u"/www/new.html"_s, "new"));
    ASSERT_TRUE(server_->writeremotefile(u"/www/index.html"_s, "old"));
    ASSERT_TRUE(server_->writeremotefile(u"/www/gone.txt"_s, "x"));
    rawcontrol control(*server_);
    ASSERT_TRUE(control.loggedin()) << server_->log().toStdString();
    const struct {
        const char* command;
        const char* code;
    } rows[] = {
        {"RNFR /www/new.html", "350"}, {"RNTO /www/index.html", "250"},
        {"DELE /www/gone.txt", "250"}, {"MKD /www/dir", "257"},
        {"MKD /www/dir", "550"},       {"RMD /www/dir", "250"},
    };
    for (const auto& row : rows) {
        const QString reply = control.send(QString::fromUtf8(row.command));
        EXPECT_TRUE(reply.startsWith(QString::fromUtf8(row.code)))
            << row.command << " -> " << reply.toStdString();
    }
    EXPECT_EQ(readfile(server_->localpath(u"/www/index.html"_s)), "new");
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/www/new.html"_s)));
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/www/gone.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/www/dir"_s)));
}

// What the deletion and the check need of the client: a listing (MLSD where the server has it,
// LIST otherwise) with names, types and sizes; a file deleted, a missing one refused; an empty
// directory removed; a missing directory's listing refused.
TEST_P(realftpservers, listsdeletesandremoves) {
    ASSERT_TRUE(server_->writeremotefile(u"/www/a b.htm"_s, "12345"));
    ASSERT_TRUE(server_->makeremotedir(u"/www/sub"_s));
    auto client = connected();
    std::vector<remoteentry> entries;
    ASSERT_EQ(client->listdir(u"/www/"_s, entries), 1) << client->lasterror().toStdString();
    std::sort(entries.begin(), entries.end(),
              [](const remoteentry& a, const remoteentry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"a b.htm"_s);
    EXPECT_EQ(entries[0].type, remoteentry::kind::file);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].name, u"sub"_s);
    EXPECT_EQ(entries[1].type, remoteentry::kind::directory);

    EXPECT_EQ(client->deletefile(u"/www/a b.htm"_s), 1) << client->lasterror().toStdString();
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(u"/www/a b.htm"_s)));
    EXPECT_EQ(client->deletefile(u"/www/a b.htm"_s), 0);
    EXPECT_FALSE(client->lasterror().isEmpty());
    EXPECT_EQ(client->removedir(u"/www/sub"_s), 1) << client->lasterror().toStdString();
    ASSERT_EQ(client->listdir(u"/www/"_s, entries), 1) << client->lasterror().toStdString();
    EXPECT_TRUE(entries.empty());
    // Refused, or (vsftpd) listed as empty: never a listing with entries.
    EXPECT_TRUE(client->listdir(u"/www/nothere/"_s, entries) == 0 || entries.empty());
}

// stop() (as the destructor) ends the sessions and the server: no process is left and the port
// refuses connections.
TEST_P(realftpservers, stopleavesnoprocess) {
    auto client = connected();
    const QList<qint64> pids = server_->processes();
    EXPECT_GT(pids.size(), 1);
    server_->stop();
    const QDeadlineTimer deadline(3000);
    for (const qint64 pid : pids) {
        while (!gone(pid) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        EXPECT_TRUE(gone(pid)) << "process " << pid;
    }
    EXPECT_TRUE(server_->processes().isEmpty());
    QTcpSocket probe;
    probe.connectToHost(server_->host(), quint16(server_->port()));
    EXPECT_FALSE(probe.waitForConnected(1000));
}

INSTANTIATE_TEST_SUITE_P(debian, realftpservers,
                         ::testing::Values(realftpkind::vsftpd, realftpkind::proftpd,
                                           realftpkind::pureftpd),
                         [](const ::testing::TestParamInfo<realftpkind>& info) {
                             return std::string(realftpname(info.param));
                         });

} // namespace
