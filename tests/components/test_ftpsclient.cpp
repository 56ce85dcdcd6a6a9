// The FTP client over TLS, explicit (ftpes://) and implicit (ftps://), against the loopback
// pyftpdlib server with a certificate from a throwaway authority. The server demands TLS before
// the login and on every data connection, and a resumed TLS session on each data connection.
#include "components/curlftpclient.h"
#include "platform/settingsfile.h"
#include "support/ftpclienttesting.h"
#include "support/ftptestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::curlftpclient;
using hoister::ftptimeouts;
using namespace hoister::testing;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr ftptimeouts shorttimeouts{3s, 3s, 3s};

bool loggedin(const QStringList& commands) {
    return countof(commands, u"USER"_s) + countof(commands, u"PASS"_s) > 0;
}

// Each test runs once with explicit and once with implicit TLS, with settings of its own.
class ftpsclienttest : public ::testing::TestWithParam<ftptls> {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir.isValid());
        hoister::setsettingsdirectory(settingsdir.path());
    }
    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    static void setconfig(const QString& key, const QString& value) {
        hoister::opensettings()->setValue(u"Config/"_s + key, value);
    }

    ftpserveroptions options() const {
        ftpserveroptions options;
        options.tls = GetParam();
        return options;
    }

    // A client that trusts the server's authority, logged in.
    static std::unique_ptr<curlftpclient> connected(const ftptestserver& server) {
        setconfig(u"cafile"_s, server.cafile());
        auto client = makeclient<curlftpclient>(shorttimeouts);
        EXPECT_EQ(
            client->connect(server.address(), server.user(), server.password(), server.port()), 1)
            << client->lasterror().toStdString();
        return client;
    }

    QTemporaryDir settingsdir;
    QTemporaryDir local;
};

// A run's worth: nested directories made and entered, files byte for byte, and per file no
// more than plain FTP costs, the data connections resuming the TLS session (the server refuses
// any that does not).
TEST_P(ftpsclienttest, uploadsatreeoverprotectedconnections) {
    ftptestserver server(options());
    ASSERT_TRUE(server.started());
    QDir().mkpath(server.localpath(u"/www"_s));
    const QByteArray big = noise(8 * 1024 * 1024);
    const QByteArray crlf("a\r\nb\nc\rd\0e\r\n", 13);
    const QString bigfile = writefile(local.filePath(u"big.bin"_s), big);
    const QString textfile = writefile(local.filePath(u"crlf.txt"_s), crlf);
    const QString emptyfile = writefile(local.filePath(u"empty.txt"_s), {});

    auto client = connected(server);
    const QStringList login = server.commands();
    if (GetParam() == ftptls::explicit_) {
        EXPECT_EQ(login.value(0), u"AUTH TLS"_s) << "protected before the user name";
    }
    EXPECT_THAT(login, AllOf(Contains(u"PBSZ 0"_s), Contains(u"PROT P"_s)));
    ASSERT_EQ(client->changedir(u"/www/"_s), 1) << client->lasterror().toStdString();
    server.clearcommands();
    ASSERT_EQ(client->changedir(u"img/icons/"_s), 0) << "missing yet";
    ASSERT_EQ(client->makedir(u"img"_s), 1) << client->lasterror().toStdString();
    ASSERT_EQ(client->changedir(u"img"_s), 1);
    ASSERT_EQ(client->makedir(u"icons"_s), 1) << client->lasterror().toStdString();
    ASSERT_EQ(client->changedir(u"/www/img/icons/"_s), 1);
    for (const QString& path : {bigfile, textfile, emptyfile}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        const QByteArray sent = readfile(path);
        const QByteArray stored =
            readfile(server.localpath(u"/www/img/icons/"_s + QFileInfo(path).fileName()));
        EXPECT_EQ(stored.size(), sent.size());
        EXPECT_TRUE(stored == sent);
    }
    const QStringList commands = server.commands();
    SCOPED_TRACE(commands.join(u", "_s).toStdString());
    EXPECT_EQ(countof(commands, u"STOR"_s), 3);
    EXPECT_EQ(countof(commands, u"EPSV"_s) + countof(commands, u"PASV"_s), 3);
    EXPECT_EQ(countof(commands, u"CWD"_s), 1) << "created directories are entered without CWD";
    EXPECT_FALSE(loggedin(commands)) << "one login for the whole run";
    // CWD, MKD, MKD, TYPE and per file the passive set-up and the STOR.
    EXPECT_EQ(commands.size(), 4 + 3 * 2);
}

// TLS 1.2 is what the client offers first (its session reuse is reliable); a server that
// speaks only TLS 1.3 is reached all the same.
TEST_P(ftpsclienttest, reachesaserverthatspeaksonlytls13) {
    ftpserveroptions options = this->options();
    options.tls13only = true;
    options.requiresessionreuse = false;
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    const QString path = writefile(local.filePath(u"a.txt"_s), "over TLS 1.3");
    auto client = connected(server);
    ASSERT_EQ(client->upload(path, u"/"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(server.localpath(u"/a.txt"_s)), "over TLS 1.3");
}

// Certificates that must not be trusted: the connection fails before the login, and the
// message says what is wrong and what to do.
TEST_P(ftpsclienttest, refusesacertificateitcannottrust) {
    const struct {
        const char* name;
        QStringList names; // the certificate is made out to these
        bool trustauthority;
        QString cafile; // when not the authority's own
        std::vector<std::string> message;
    } rows[] = {
        {"authority unknown to the system", {u"127.0.0.1"_s}, false, {}, {"not trusted", "cafile"}},
        {"made out to another host",
         {u"ftp.example.com"_s},
         true,
         {},
         {"not made out to 127.0.0.1"}},
        {"cafile setting names no file",
         {u"127.0.0.1"_s},
         true,
         local.filePath(u"no-such-ca.pem"_s),
         {"could not be read", "no-such-ca.pem"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ftpserveroptions options = this->options();
        options.certificatenames = row.names;
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        setconfig(u"cafile"_s, row.trustauthority
                                   ? (row.cafile.isEmpty() ? server.cafile() : row.cafile)
                                   : QString());
        curlftpclient client;
        client.settimeouts(shorttimeouts);
        EXPECT_EQ(client.connect(server.address(), server.user(), server.password(), server.port()),
                  0);
        for (const std::string& words : row.message) {
            EXPECT_THAT(client.lasterror().toStdString(), HasSubstr(words));
        }
        EXPECT_FALSE(loggedin(server.commands())) << "the password went to an untrusted server";
    }
}

TEST_P(ftpsclienttest, refusedloginsaysso) {
    ftptestserver server(options());
    ASSERT_TRUE(server.started());
    setconfig(u"cafile"_s, server.cafile());
    curlftpclient client;
    client.settimeouts(shorttimeouts);
    EXPECT_EQ(client.connect(server.address(), server.user(), u"wrong-passw0rd"_s, server.port()),
              0);
    EXPECT_THAT(
        client.lasterror().toStdString(),
        AllOf(HasSubstr("refused the user name or password"), Not(HasSubstr("wrong-passw0rd"))));
    EXPECT_EQ(client.changedir(QString()), 0);
}

// The server closes the control connection; the next operation opens a new protected one,
// logs in again and lands in the same directory. Closed while the upload's data connection is
// being set up, libcurl gives up on that connection, asks for another passive port and reads the
// reply the closing server still owed it (TYPE's "200") as the answer: out of step, the file is
// sent over a new connection all the same.
TEST_P(ftpsclienttest, reconnectsaftertheserverclosedtheconnection) {
    const struct {
        const char* name;
        int more; // commands answered after the CWD before the 421 (-1: none closes so)
        const char* dropon;
    } rows[] = {
        {"closed between operations", 0, ""},
        {"closed after the passive reply", 1, ""},
        {"closed after the answer to TYPE", 2, ""},
        {"closed when the STOR arrives", -1, "STOR"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ftpserveroptions options = this->options();
        options.faults.dropon = QString::fromUtf8(row.dropon);
        // AUTH TLS (explicit only), USER, PASS, PBSZ, PROT, PWD, CWD /www; then the upload's
        // EPSV, TYPE I, STOR; after the row's last of them 421, closed.
        options.faults.dropafter =
            row.more < 0 ? 0 : (GetParam() == ftptls::explicit_ ? 7 : 6) + row.more;
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        QDir().mkpath(server.localpath(u"/www"_s));
        const QString path = writefile(local.filePath(u"a.txt"_s), "after the drop");
        auto client = connected(server);
        ASSERT_EQ(client->changedir(u"/www/"_s), 1) << client->lasterror().toStdString();
        EXPECT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        EXPECT_EQ(readfile(server.localpath(u"/www/a.txt"_s)), "after the drop");
        EXPECT_EQ(countof(server.commands(), u"USER"_s), 2);
        EXPECT_EQ(client->currentdir(), u"/www"_s);
    }
}

// Two connections of one process, as a parallel run makes them (each in a thread of its own),
// logged in one after the other and then sending in turn: each data connection resumes its own
// connection's TLS session, never the one that logged in last. The server, like vsftpd and
// ProFTPD, resumes no session another connection made, at a login either.
TEST_P(ftpsclienttest, eachconnectionsdataconnectionsresumeitsownsession) {
    ftptestserver server(options());
    ASSERT_TRUE(server.started());
    std::unique_ptr<curlftpclient> first;
    std::unique_ptr<curlftpclient> second;
    std::thread([&] { first = connected(server); }).join();
    std::thread([&] { second = connected(server); }).join();
    for (int round = 0; round < 2; ++round) {
        for (curlftpclient* client : {first.get(), second.get()}) {
            const QString name = u"%1-%2.txt"_s.arg(client == first.get() ? 1 : 2).arg(round);
            const QString path = writefile(local.filePath(name), name.toUtf8());
            std::thread([&] {
                EXPECT_EQ(client->upload(path, u"/"_s), 1) << client->lasterror().toStdString();
            }).join();
            EXPECT_EQ(readfile(server.localpath(u"/"_s + name)), name.toUtf8());
        }
    }
    first->disconnect();
    second->disconnect();
    EXPECT_THAT(server.tlshandshakes(), ElementsAre(u"full"_s, u"full"_s));
}

INSTANTIATE_TEST_SUITE_P(tls, ftpsclienttest,
                         ::testing::Values(ftptls::explicit_, ftptls::implicit),
                         [](const ::testing::TestParamInfo<ftptls>& info) {
                             return info.param == ftptls::explicit_ ? "explicit" : "implicit";
                         });

// A secure address for a server that speaks only plain FTP: nothing is sent in the clear.
TEST(ftpsclient, refusestotalktoaplainserverinthecleardespiteasecureaddress) {
    QTemporaryDir settingsdir;
    hoister::setsettingsdirectory(settingsdir.path());
    ftptestserver server;
    ASSERT_TRUE(server.started());
    const struct {
        const char* address;
        const char* message;
    } rows[] = {
        {"ftpes://127.0.0.1", "does not offer TLS"},
        {"ftps://127.0.0.1", "ftpes://"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        server.clearcommands();
        curlftpclient client;
        client.settimeouts(shorttimeouts);
        EXPECT_EQ(client.connect(QString::fromUtf8(row.address), server.user(), server.password(),
                                 server.port()),
                  0);
        EXPECT_THAT(client.lasterror().toStdString(), HasSubstr(row.message));
        EXPECT_FALSE(loggedin(server.commands())) << server.commands().join(u", "_s).toStdString();
    }
    hoister::setsettingsdirectory(QString());
}

} // namespace
