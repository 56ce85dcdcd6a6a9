// The SFTP client against a real OpenSSH server on loopback, reading the server's SFTP request
// log where the requests sent are the point.
#include "components/sshclient.h"
#include "support/clientsettings.h"
#include "support/ftpclienttesting.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::ftptimeouts;
using hoister::remoteentry;
using hoister::sshclient;
using namespace hoister::testing;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Five seconds each keeps a hanging step from holding up the suite. refusedloginsayswhy builds on
// the size: its limit of 8 seconds leaves room for one such time-out but not for two in a row.
constexpr ftptimeouts shorttimeouts{5s, 5s, 5s};

// One server and the settings that trust it and log in with its key; each test gets both fresh.
class sftpclienttest : public ::testing::Test {
protected:
    // The server must be up before trustssh() takes its details. A fatal failure here keeps
    // GoogleTest from running the test body. www is made on the disk and not through the client,
    // so it leaves no entry in the request log.
    void SetUp() override {
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(settings.isvalid());
        settings.trustssh(server);
        www = server.root() + u"/www"_s;
        ASSERT_TRUE(QDir().mkpath(www));
    }

    static void setconfig(const QString& key, const QString& value) {
        clientsettings::setconfig(key, value);
    }

    // Logs in with an empty password, so the key has to do the work. A function that returns a
    // value cannot use ASSERT, so a failed login is only recorded here and the caller still gets
    // the client, not connected.
    std::unique_ptr<sshclient> connected() {
        auto client = makeclient<sshclient>(shorttimeouts);
        EXPECT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
            << client->lasterror().toStdString();
        return client;
    }

    // Members are destroyed in reverse order, so the server goes last, after the settings that
    // refer to it. Client and server share one file system: a path under www serves both as a
    // remote path and for looking at the result directly.
    sshtestserver server;
    clientsettings settings;
    QTemporaryDir local;
    QString www;
};

TEST_F(sftpclienttest, logsinwiththekeyandstartsinthehomedirectory) {
    auto client = connected();
    // The account's home directory as the server resolves it (not $HOME).
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    // The server answers with a path free of symbolic links, so the account's directory is put in
    // canonical form before the two are compared.
    EXPECT_EQ(client->currentdir(),
              QFileInfo(QString::fromLocal8Bit(account->pw_dir)).canonicalFilePath());
    EXPECT_EQ(server.logins(), 1);
    EXPECT_THAT(server.requests(), ElementsAre(u"realpath ."_s)) << "login costs no more";
    // The second call checks that disconnecting twice does no harm. After a deliberate disconnect
    // an operation must fail with a message; only a connection that was cut is opened again, as
    // reconnectsaftertheconnectionwascut shows.
    client->disconnect();
    client->disconnect();
    EXPECT_EQ(client->changedir(u"/"_s), 0);
    EXPECT_FALSE(client->lasterror().isEmpty());
}

// Every operation by outcome, each on a fresh connection standing in www.
TEST_F(sftpclienttest, operationsbyoutcome) {
    ASSERT_TRUE(QDir().mkpath(www + u"/img/icons"_s));
    writefile(www + u"/notadir"_s, "file");
    const QString page = writefile(local.filePath(u"page.html"_s), "<p>hello</p>\n");
    // Spaces, quotes, a letter outside ASCII, a percent sequence and one backslash: the name must
    // reach the disk exactly so, with nothing decoded, quoted or split on the way.
    const QString odd = writefile(local.filePath(u"a b \"ü\" %20 \\.txt"_s), "odd name");

    // Each row runs one operation, or a chain that gives 0 as soon as a step fails, and says
    // whether it must succeed. "after" looks at the results on the same connection; an empty one
    // means that the outcome is all there is to check. The files stay on the server from row to
    // row, so a new row must not reuse a name that an earlier one has created.
    const struct {
        const char* name;
        std::function<int(sshclient&)> run;
        bool succeeds;
        std::function<void(sshclient&)> after;
    } rows[] = {
        {"changedir absolute", [&](sshclient& c) { return c.changedir(www + u"/img/"_s); }, true,
         [&](sshclient& c) { EXPECT_EQ(c.currentdir(), www + u"/img"_s); }},
        {"changedir relative", [](sshclient& c) { return c.changedir(u"img/icons/"_s); }, true,
         [&](sshclient& c) { EXPECT_EQ(c.currentdir(), www + u"/img/icons"_s); }},
        // "\\" belongs to the name: one directory "x\\y", entered and written into.
        {"makedir name with \\",
         [&](sshclient& c) {
             return c.makedir(u"x\\y"_s) == 1 && c.changedir(u"x\\y"_s) == 1
                        ? c.upload(page, QString())
                        : 0;
         },
         true,
         [&](sshclient& c) {
             EXPECT_EQ(c.currentdir(), www + u"/x\\y"_s);
             EXPECT_EQ(readfile(www + u"/x\\y/page.html"_s), "<p>hello</p>\n");
             // Had the backslash been taken for a separator, a directory "x" would be here.
             EXPECT_FALSE(QFileInfo::exists(www + u"/x"_s));
         }},
        {"changedir empty stays", [](sshclient& c) { return c.changedir(QString()); }, true,
         [&](sshclient& c) { EXPECT_EQ(c.currentdir(), www); }},
        {"changedir missing", [](sshclient& c) { return c.changedir(u"nothere"_s); }, false,
         [&](sshclient& c) {
             EXPECT_EQ(c.currentdir(), www);
             EXPECT_THAT(c.lasterror().toStdString(), HasSubstr("no such directory"));
         }},
        {"changedir to a file", [](sshclient& c) { return c.changedir(u"notadir"_s); }, false,
         [&](sshclient& c) { EXPECT_EQ(c.currentdir(), www); }},
        {"makedir nested, then entered",
         [](sshclient& c) {
             return c.makedir(u"new"_s) == 1 && c.changedir(u"new"_s) == 1 &&
                            c.makedir(u"deeper"_s) == 1
                        ? c.changedir(u"deeper"_s)
                        : 0;
         },
         true,
         [&](sshclient& c) {
             EXPECT_TRUE(QFileInfo(www + u"/new/deeper"_s).isDir());
             EXPECT_EQ(c.currentdir(), www + u"/new/deeper"_s);
             // The log was cleared after www was entered, so it holds this row's requests alone.
             // Entering "new" and "deeper" right after making them must not ask the server whether
             // they exist.
             EXPECT_EQ(countof(server.requests(), u"stat"_s), 0) << "created means known";
         }},
        {"makedir existing", [](sshclient& c) { return c.makedir(u"img"_s); }, false, {}},
        {"makedir where the parent is missing",
         [](sshclient& c) { return c.makedir(u"missing/child"_s); },
         false,
         {}},
        {"upload to current", [&](sshclient& c) { return c.upload(page, QString()); }, true,
         [&](sshclient&) { EXPECT_EQ(readfile(www + u"/page.html"_s), "<p>hello</p>\n"); }},
        {"upload to relative", [&](sshclient& c) { return c.upload(page, u"img/"_s); }, true,
         [&](sshclient&) { EXPECT_TRUE(QFileInfo::exists(www + u"/img/page.html"_s)); }},
        {"upload odd name to new odd dir",
         [&](sshclient& c) {
             // "%2F" would be a slash if it were decoded as in a URL. Here it has to stay three
             // ordinary characters of the directory's name.
             return c.makedir(u"dir ü \"q\" %2F"_s) == 1 ? c.upload(odd, u"dir ü \"q\" %2F/"_s) : 0;
         },
         true,
         [&](sshclient&) {
             EXPECT_EQ(readfile(www + u"/dir ü \"q\" %2F/a b \"ü\" %20 \\.txt"_s), "odd name");
         }},
        {"upload under another name",
         [&](sshclient& c) { return c.upload(page, QString(), u"index.html"_s); }, true,
         [&](sshclient&) { EXPECT_EQ(readfile(www + u"/index.html"_s), "<p>hello</p>\n"); }},
        {"upload missing local file",
         [&](sshclient& c) { return c.upload(local.filePath(u"gone.txt"_s), QString()); }, false,
         [&](sshclient&) { EXPECT_THAT(server.requests(), IsEmpty()); }},
        {"upload to missing remote dir",
         [&](sshclient& c) { return c.upload(page, u"nothere/"_s); },
         false,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = connected();
        // Standing in www is what gives the relative names in the rows their meaning. The log is
        // cleared only afterwards, so that neither the login nor this step shows up in what a
        // row's "after" reads.
        ASSERT_EQ(client->changedir(www), 1) << client->lasterror().toStdString();
        server.clearrequests();
        expectoutcome(*client, row.run(*client), row.succeeds);
        // Calling an empty std::function throws std::bad_function_call, so rows without a further
        // check are passed over.
        if (row.after) {
            row.after(*client);
        }
        client->disconnect();
    }
    // There are 15 rows with one connection each, so 15 logins. A sixteenth would mean that the
    // client had logged in again after an operation was merely refused.
    EXPECT_EQ(server.logins(), qsizetype(std::size(rows))) << "a refusal keeps the connection";
}

// Listing (names, types, sizes), deleting a file and removing an empty directory; a missing file
// or directory is refused.
TEST_F(sftpclienttest, listsdeletesandremoves) {
    writefile(www + u"/a b.htm"_s, "12345");
    ASSERT_TRUE(QDir().mkpath(www + u"/sub"_s));
    auto client = connected();
    std::vector<remoteentry> entries;
    ASSERT_EQ(client->listdir(www, entries), 1) << client->lasterror().toStdString();
    // A server may list a directory in whatever order it likes, so the entries are sorted before
    // they are looked at by index: "a b.htm" comes first, then "sub". The count of two also shows
    // that "." and ".." are left out.
    std::sort(entries.begin(), entries.end(),
              [](const remoteentry& a, const remoteentry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"a b.htm"_s);
    EXPECT_EQ(entries[0].type, remoteentry::kind::file);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].type, remoteentry::kind::directory);

    EXPECT_EQ(client->deletefile(www + u"/a b.htm"_s), 1) << client->lasterror().toStdString();
    // The same call once more: the file is gone by now, so the server's refusal must come back as
    // 0.
    EXPECT_EQ(client->deletefile(www + u"/a b.htm"_s), 0);
    EXPECT_EQ(client->removedir(www + u"/sub"_s), 1) << client->lasterror().toStdString();
    // The vector still holds the two entries of the first listing, so finding it empty also proves
    // that listdir() replaces the old contents and does not add to them.
    ASSERT_EQ(client->listdir(www, entries), 1);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(client->listdir(www + u"/nothere"_s, entries), 0);
    EXPECT_EQ(client->changedir(www), 1); // the connection is still sound
}

// The rows cover a file of no bytes, one with mixed line ends that a text mode would alter, and
// one of 16 MiB that cannot go in a single write request. All three use one connection, so an
// upload must also leave it fit for the next.
TEST_F(sftpclienttest, uploadsbytesunchanged) {
    const QByteArray crlf = mixedlineends();
    const QByteArray big = noise(16 * 1024 * 1024);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {{"empty.bin", {}}, {"crlf.txt", crlf}, {"big.bin", big}};
    auto client = connected();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writefile(local.filePath(QString::fromUtf8(row.name)), row.bytes);
        ASSERT_EQ(client->upload(path, www + u'/'), 1) << client->lasterror().toStdString();
        const QByteArray stored = readfile(www + u'/' + QString::fromUtf8(row.name));
        // The sizes are compared first because they give a readable message. The contents go
        // through EXPECT_TRUE, since EXPECT_EQ would print megabytes of bytes when they differ.
        EXPECT_EQ(stored.size(), row.bytes.size());
        EXPECT_TRUE(stored == row.bytes);
    }
    // Sending a file again replaces it whole.
    const QString shorter = writefile(local.filePath(u"big.bin"_s), "short");
    // Five bytes over 16 MiB: if the server's file were not cut to nothing on opening, the rest of
    // the old contents would still follow the new ones.
    ASSERT_EQ(client->upload(shorter, www + u'/'), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(www + u"/big.bin"_s), "short");
}

// A run's steady state: after the directory is first entered, each file costs the open, its
// writes and the close, nothing else.
TEST_F(sftpclienttest, threefilesintoonedirectorycostopenwriteandcloseeach) {
    auto client = connected();
    ASSERT_EQ(client->changedir(www), 1);
    // Entering www may cost a request of its own, so the count starts after it.
    server.clearrequests();
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
        const QString path = writefile(local.filePath(u"sub/"_s + name), name.toUtf8());
        // Only the first pass takes this branch: the stat finds nothing, and the directory is made
        // and entered. From then on the client knows both sub and www, and moving between them
        // sends nothing.
        if (client->changedir(u"sub/"_s) == 0) {
            ASSERT_EQ(client->makedir(u"sub"_s), 1) << client->lasterror().toStdString();
            ASSERT_EQ(client->changedir(u"sub/"_s), 1) << client->lasterror().toStdString();
        }
        ASSERT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        ASSERT_EQ(client->changedir(www), 1);
        EXPECT_EQ(readfile(www + u"/sub/"_s + name), name.toUtf8());
    }
    const QStringList requests = server.requests();
    SCOPED_TRACE(requests.join(u", "_s).toStdString());
    // One stat that fails and one mkdir, with no second stat after the mkdir. These two are the
    // whole price of the new directory.
    EXPECT_THAT(requests.mid(0, 2),
                ElementsAre(u"stat "_s + www + u"/sub/"_s, u"mkdir "_s + www + u"/sub"_s));
    const QString file = www + u"/sub/c.txt"_s;
    // Skips the 2 requests for the directory and 3 for each of the first two files, 2 + 3 * 2 = 8,
    // so what remains must be exactly the three for c.txt. The total is then 2 + 3 * 3 = 11.
    EXPECT_THAT(requests.mid(2 + 3 * 2),
                ElementsAre(u"open "_s + file, u"write "_s + file, u"close "_s + file));
    EXPECT_EQ(requests.size(), 2 + 3 * 3);
    EXPECT_EQ(server.logins(), 1);
}

// A line break in a name could pass for the start of another command, and a NUL could cut the name
// short, so the client has to turn such names down itself. The rows put them in a directory to
// enter, a directory to make, an upload's directory and its remote name.
TEST_F(sftpclienttest, refuseslinebreaksandnulwithoutsendinganything) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "a");
    auto client = connected();
    server.clearrequests();
    const QString injected = u"x\r\nrm /a.txt"_s;
    const struct {
        const char* name;
        std::function<int()> run;
    } rows[] = {
        {"changedir CR LF", [&] { return client->changedir(injected); }},
        {"changedir NUL", [&] { return client->changedir(u"x\0y"_s); }},
        {"makedir LF", [&] { return client->makedir(u"x\nrmdir /"_s); }},
        {"upload dir CR", [&] { return client->upload(path, u"x\ry/"_s); }},
        {"upload name NUL", [&] { return client->upload(path, www, u"a\0.txt"_s); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.run(), 0);
        EXPECT_FALSE(client->lasterror().isEmpty());
    }
    // Checked once for all rows: the log was cleared after the login, so a single request from any
    // of them would show here.
    EXPECT_THAT(server.requests(), IsEmpty());
}

// Logins the server refuses, and the client's own refusal of a key file it cannot read; none
// is tried twice and the password appears in no message.
TEST_F(sftpclienttest, refusedloginsayswhy) {
    // A sound key pair that is never handed to server.authorize(), so the server has no reason to
    // accept it.
    const QString strangerkey = local.filePath(u"stranger"_s);
    ASSERT_TRUE(sshtestserver::makekeypair(strangerkey));
    const struct {
        const char* name;
        QString sshkey;
        const char* message;
    } rows[] = {
        {"wrong password, no key", QString(), "refused the login"},
        {"key the server does not know", strangerkey, "refused the login"},
        {"key file missing", local.filePath(u"nokey"_s), "could not be read"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setconfig(u"sshkey"_s, row.sshkey);
        // Built by hand and not through connected(), which reports a login that fails as a test
        // failure.
        sshclient client;
        client.settimeouts(shorttimeouts);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(
            client.connect(server.address(), server.user(), u"wrong-passw0rd"_s, server.port()), 0);
        // More than one time-out of 5 seconds but less than two, so a second try that also ran
        // into its time-out would be noticed.
        EXPECT_LT(timer.elapsed(), 8000);
        EXPECT_THAT(client.lasterror().toStdString(),
                    AllOf(HasSubstr(row.message), Not(HasSubstr("wrong-passw0rd"))));
        // An empty directory succeeds on a live connection, as operationsbyoutcome shows. Here it
        // must fail, which proves that a refused login leaves no half-open session in use.
        EXPECT_EQ(client.changedir(QString()), 0);
    }
    EXPECT_EQ(server.logins(), 0);
}

// The host key decides before any login: an unknown or changed key is refused with its
// fingerprint and what to do; a known one is accepted whether the file names hosts in clear or
// hashed, as ssh writes it by default.
TEST_F(sftpclienttest, checksthehostkeybeforeloggingin) {
    // ssh-keygen -H rewrites the file it is given, so it works on a copy and the server's own file
    // keeps its names in clear for the first row.
    const QString hashed = local.filePath(u"known_hosts.hashed"_s);
    ASSERT_TRUE(QFile::copy(server.knownhosts(), hashed));
    QProcess keygen;
    keygen.start(u"ssh-keygen"_s, {u"-q"_s, u"-H"_s, u"-f"_s, hashed});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    // Without this the second row could pass while doing no more than the first: a file that was
    // never hashed would be accepted too.
    ASSERT_FALSE(readfile(hashed).contains("127.0.0.1")) << "the names are hashed";
    const QString empty = writefile(local.filePath(u"known_hosts.empty"_s), "");

    // Each string in "message" must occur in the error, in no particular order. A row that is
    // accepted has none.
    const struct {
        const char* name;
        QString knownhosts;
        bool accepted;
        std::vector<std::string> message;
    } rows[] = {
        {"known", server.knownhosts(), true, {}},
        {"known, hashed", hashed, true, {}},
        {"file without the host", empty, false, {"unknown", "Check that fingerprint"}},
        {"no such file", local.filePath(u"none"_s), false, {"unknown", "does not exist"}},
        {"another key on file", server.changedknownhosts(), false, {"CHANGED", "intercept"}},
    };
    int logins = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setconfig(u"knownhosts"_s, row.knownhosts);
        sshclient client;
        client.settimeouts(shorttimeouts);
        const int result =
            client.connect(server.address(), server.user(), QString(), server.port());
        EXPECT_EQ(result != 0, row.accepted) << client.lasterror().toStdString();
        // The expected count goes 1, 2 and then stays at 2 for the three refused rows. A client
        // that logged in first and looked at the host key later would push the server's count past
        // it.
        logins += row.accepted ? 1 : 0;
        EXPECT_EQ(server.logins(), logins) << "no login with a key that was refused";
        for (const std::string& words : row.message) {
            EXPECT_THAT(client.lasterror().toStdString(), HasSubstr(words));
        }
        // Whatever the reason for the refusal, the user needs two things to act on it: the
        // fingerprint the server showed and the file it was checked against, even when that file
        // does not exist.
        if (!row.accepted) {
            EXPECT_THAT(client.lasterror().toStdString(),
                        AllOf(HasSubstr(server.fingerprint().toStdString()),
                              HasSubstr(row.knownhosts.toStdString())));
        }
    }
    // The refusal must not quietly turn into trust: had the client written the key to the file,
    // the next connection would have been accepted.
    EXPECT_EQ(readfile(empty), "") << "an unknown key is not added";
}

// The server cuts the connection; the next operation opens a new one, logs in again and lands
// in the same directory.
TEST_F(sftpclienttest, reconnectsaftertheconnectionwascut) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "after the drop");
    ASSERT_TRUE(QDir().mkpath(www + u"/existing"_s));
    const struct {
        const char* name;
        std::function<int(sshclient&)> run;
    } rows[] = {
        {"upload", [&](sshclient& c) { return c.upload(path, QString()); }},
        {"makedir", [](sshclient& c) { return c.makedir(u"made"_s); }},
        {"changedir", [](sshclient& c) { return c.changedir(u"existing"_s); }},
    };
    auto client = connected();
    ASSERT_EQ(client->changedir(www), 1);
    int logins = server.logins();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The cut comes between two operations, so the client finds out only when it tries the
        // next one.
        server.dropconnections();
        EXPECT_EQ(row.run(*client), 1) << client->lasterror().toStdString();
        // Exactly one new login for each cut: the count starts at 1 and goes to 2, 3 and 4.
        EXPECT_EQ(server.logins(), ++logins);
    }
    EXPECT_EQ(readfile(www + u"/a.txt"_s), "after the drop");
    EXPECT_TRUE(QFileInfo(www + u"/made"_s).isDir());
    // The directory reported after the last reconnection is the one just entered, not the home
    // directory where a new session starts.
    EXPECT_EQ(client->currentdir(), www + u"/existing"_s);
}

// The connection is cut while a file is on its way: the client opens a new one and sends the
// file again, whole.
TEST_F(sftpclienttest, sendsthewholefileagainafteracutinthemiddle) {
    // 96 MiB keeps the upload busy long enough for the idle callback to catch it halfway. A much
    // smaller file could be stored before the callback sees its first bytes.
    const QByteArray big = noise(96 * 1024 * 1024, 88172645u);
    const QString path = writefile(local.filePath(u"big.bin"_s), big);
    auto client = connected();
    bool cut = false;
    // Runs from inside upload(). It watches the file grow on the server's disk and cuts the
    // connection once there is something in it, so a partial file is already there. The flag
    // limits this to one cut; otherwise the second attempt would be cut as well.
    client->setidlecallback([&] {
        if (!cut && QFileInfo(www + u"/big.bin"_s).size() > 0) {
            cut = true;
            server.dropconnections();
        }
    });
    ASSERT_EQ(client->upload(path, www + u'/'), 1) << client->lasterror().toStdString();
    // If no cut took place the upload passed without proving anything, so the test fails here and
    // does not report a false success.
    ASSERT_TRUE(cut) << "the file went before the cut; the test needs a bigger one";
    EXPECT_TRUE(readfile(www + u"/big.bin"_s) == big);
    // The first login and the one after the cut. Comparing the contents above shows that the
    // second attempt did not append to the part already stored.
    EXPECT_EQ(server.logins(), 2);
}

// A server that stops answering fails the operation within the time-outs, while the client
// keeps calling the idle callback; disconnecting afterwards does not wait again.
TEST_F(sftpclienttest, stalledserverfailswithinthetimeout) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "a");
    // Made on the disk and never entered by the client. A directory it already knew could be
    // entered without a request, and then there would be nothing for the server to leave
    // unanswered.
    ASSERT_TRUE(QDir().mkpath(www + u"/unseen"_s));
    const struct {
        const char* name;
        std::function<int(sshclient&)> run;
    } rows[] = {
        {"stat unanswered", [](sshclient& c) { return c.changedir(u"unseen"_s); }},
        {"mkdir unanswered", [](sshclient& c) { return c.makedir(u"new"_s); }},
        {"open unanswered", [&](sshclient& c) { return c.upload(path, QString()); }},
        {"files together unanswered",
         [&](sshclient& c) {
             std::vector<hoister::ftpclient::batchoutcome> outcomes;
             // uploadbatch() reports on each file through "outcomes" and not through a return
             // value. The row turns that into the 0 expected of the others: it gives 1 if even one
             // of the two files counts as stored. The second file must carry the time-out message
             // too, not only the first.
             c.uploadbatch({{path, QString(), u"a.txt"_s, QString()},
                            {path, QString(), u".b.part"_s, u"b.txt"_s}},
                           outcomes);
             EXPECT_THAT(outcomes.at(1).error.toStdString(), HasSubstr("in time"));
             return int(outcomes.at(0).stored || outcomes.at(1).stored);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = makeclient<sshclient>({2s, 2s, 2s});
        ASSERT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
            << client->lasterror().toStdString();
        ASSERT_EQ(client->changedir(www), 1);
        int idles = 0;
        client->setidlecallback([&idles] { ++idles; });
        // Stalled only after the login and the change to www, so the one step left to time out is
        // the row's own.
        server.stallsftp();
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(row.run(*client), 0);
        // A generous limit for time-outs of 2 seconds: it is there to catch an operation that
        // hangs, not to measure the time-out exactly.
        EXPECT_LT(timer.elapsed(), 15000);
        EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("in time"));
        // Ten calls over a wait of about 2 seconds means one at least every 200 ms or so. A client
        // that blocked for the whole time-out would call it once or twice.
        EXPECT_GE(idles, 10) << "the user interface was starved while waiting";
        timer.restart();
        client->disconnect();
        EXPECT_LT(timer.elapsed(), 3000);
        // The rows share one server, so this row's stalled connection is cleared away before the
        // next row logs in.
        server.dropconnections();
    }
}

// Every key type a user is likely to hold, clear or behind a passphrase, known to the server or
// not: each logs in or fails with the message that names the real cause. RSA logs in with SHA-2
// signatures, the only ones the stock OpenSSH server accepts.
TEST_F(sftpclienttest, keyloginsbytypepassphraseandwhethertheserverknowsthekey) {
    const QString passphrase = u"correct horse"_s;
    // Four kinds of key, each clear or locked and known or unknown, make 16 key files. A clear key
    // is tried once and a locked one three times, so there are 4 * 2 * (1 + 3) = 32 attempts, of
    // which the 8 with a known key and the right passphrase, or none needed, log in.
    const struct {
        const char* type;
        int bits;
    } types[] = {{"rsa", 2048}, {"rsa", 4096}, {"ecdsa", 0}, {"ed25519", 0}};
    // The values index the messages below, so the two lists must keep the same order. The first
    // message is empty because a login that succeeds is not checked for one.
    enum class outcome { loggedin, keyrefused, wrongpassphrase, needspassphrase };
    const char* const messages[] = {"", "The server did not accept the key",
                                    "The passphrase of the key", "protected by a passphrase"};
    int logins = 0;
    for (const auto& type : types) {
        for (const bool locked : {false, true}) {
            for (const bool known : {true, false}) {
                // Gives names such as "rsa-2048-locked-known". The bits are part of it because RSA
                // occurs twice, and the second pair would otherwise land on the first one's file.
                const QString name =
                    u"%1-%2-%3-%4"_s.arg(QString::fromLatin1(type.type))
                        .arg(type.bits)
                        .arg(locked ? u"locked"_s : u"clear"_s, known ? u"known"_s : u"unknown"_s);
                const QString key = local.filePath(name);
                ASSERT_TRUE(sshtestserver::makekeypair(key, QString::fromLatin1(type.type),
                                                       locked ? passphrase : QString(), type.bits));
                if (known) {
                    ASSERT_TRUE(server.authorize(key));
                }
                setconfig(u"sshkey"_s, key);
                struct attempt {
                    QString password;
                    outcome expected;
                };
                std::vector<attempt> attempts{{locked ? passphrase : QString(),
                                               known ? outcome::loggedin : outcome::keyrefused}};
                // Both failures are expected whether or not the server knows the key: the cause
                // lies in the passphrase, and the message must say so and not blame the server.
                if (locked) {
                    attempts.push_back({u"wrong horse"_s, outcome::wrongpassphrase});
                    attempts.push_back({QString(), outcome::needspassphrase});
                }
                for (const attempt& row : attempts) {
                    SCOPED_TRACE(name.toStdString() + " with password \"" +
                                 row.password.toStdString() + '"');
                    sshclient client;
                    client.settimeouts(shorttimeouts);
                    // The password argument doubles as the key's passphrase here, which is why the
                    // server's log is searched below for an attempt to use it as a password.
                    const int result = client.connect(server.address(), server.user(), row.password,
                                                      server.port());
                    logins += row.expected == outcome::loggedin ? 1 : 0;
                    EXPECT_EQ(result, row.expected == outcome::loggedin ? 1 : 0)
                        << client.lasterror().toStdString();
                    // Compared after each attempt and not just at the end, so that a login too
                    // many is reported with the key and password that caused it.
                    EXPECT_EQ(server.logins(), logins);
                    if (row.expected != outcome::loggedin) {
                        // The message must also name the key file, so that a user with several
                        // keys knows which one is meant.
                        EXPECT_THAT(client.lasterror().toStdString(),
                                    AllOf(HasSubstr(messages[int(row.expected)]),
                                          HasSubstr(key.toStdString())));
                    }
                    if (!row.password.isEmpty() && locked) {
                        EXPECT_THAT(server.log().toStdString(), Not(HasSubstr("Failed password")))
                            << "a passphrase is never sent as a password";
                    }
                }
            }
        }
    }
}

// Without the sshkey setting the client logs in as ssh would: with the agent's keys when there
// is an agent, then with ~/.ssh/id_ed25519, id_ecdsa and id_rsa in that order.
class sftpdefaultkeys : public sftpclienttest {
protected:
    // HOME points to an empty directory and the agent's variable is removed, so the keys and the
    // agent of whoever runs the tests play no part. The old values are read before they are
    // overwritten, for TearDown() to put back.
    void SetUp() override {
        sftpclienttest::SetUp();
        setconfig(u"sshkey"_s, QString());
        ASSERT_TRUE(home.isValid());
        savedhome = qgetenv("HOME");
        savedagent = qgetenv("SSH_AUTH_SOCK");
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("SSH_AUTH_SOCK");
        ASSERT_TRUE(QDir(home.path()).mkpath(u".ssh"_s));
    }
    // The environment belongs to the whole process, so it has to be restored for the tests that
    // follow. The agent is stopped first, while the directory that holds its socket still exists.
    void TearDown() override {
        if (agent.state() != QProcess::NotRunning) {
            agent.terminate();
            agent.waitForFinished(5000);
        }
        qputenv("HOME", savedhome);
        // An empty value stands for a variable that was not set. Writing it back would leave
        // SSH_AUTH_SOCK set but empty, which is not the state the test found.
        if (savedagent.isEmpty()) {
            qunsetenv("SSH_AUTH_SOCK");
        } else {
            qputenv("SSH_AUTH_SOCK", savedagent);
        }
        sftpclienttest::TearDown();
    }

    QString keyfile(const QString& name) const { return home.filePath(u".ssh/"_s + name); }

    // Each call uses a new client, so nothing learned from an earlier attempt carries over. That
    // client is gone on return, so its message is kept in "error" for the test to look at.
    int connect() {
        sshclient client;
        client.settimeouts(shorttimeouts);
        const int result =
            client.connect(server.address(), server.user(), QString(), server.port());
        error = client.lasterror();
        return result;
    }

    // An agent of this test's own, holding the key; SSH_AUTH_SOCK points at it.
    void startagent(const QString& key) {
        const QString socket = home.filePath(u"agent.sock"_s);
        // With -D the agent stays in the foreground and remains the process that QProcess started,
        // so TearDown() can end it. Without it ssh-agent would move to the background and outlive
        // the test.
        agent.start(u"ssh-agent"_s, {u"-D"_s, u"-a"_s, socket});
        ASSERT_TRUE(agent.waitForStarted(5000));
        QElapsedTimer timer;
        timer.start();
        // waitForStarted() only tells that the program runs, not that it is listening already.
        // ssh-add would fail without the socket, so this looks for it every 20 ms for up to 5
        // seconds.
        while (!QFileInfo::exists(socket) && timer.elapsed() < 5000) {
            QThread::msleep(20);
        }
        // Must come before ssh-add starts: the child takes over this process's environment and
        // finds the agent through this variable alone.
        qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket));
        QProcess add;
        add.start(u"ssh-add"_s, {u"-q"_s, key});
        ASSERT_TRUE(add.waitForFinished(10000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    }

    QTemporaryDir home;
    QByteArray savedhome;
    QByteArray savedagent;
    QProcess agent;
    QString error;
};

TEST_F(sftpdefaultkeys, triesthekeyfilesinsshsorder) {
    ASSERT_TRUE(sshtestserver::makekeypair(keyfile(u"id_ed25519"_s))); // unknown to the server
    ASSERT_TRUE(sshtestserver::makekeypair(keyfile(u"id_ecdsa"_s), u"ecdsa"_s));
    ASSERT_TRUE(sshtestserver::makekeypair(keyfile(u"id_rsa"_s), u"rsa"_s, QString(), 2048));
    // Two of the three keys would be accepted, so which of them logs in tells the order in which
    // they are tried.
    ASSERT_TRUE(server.authorize(keyfile(u"id_ecdsa"_s)));
    ASSERT_TRUE(server.authorize(keyfile(u"id_rsa"_s)));
    // An agent that has gone away is passed over.
    qputenv("SSH_AUTH_SOCK", QFile::encodeName(home.filePath(u"gone.sock"_s)));
    ASSERT_EQ(connect(), 1) << error.toStdString();
    const QString log = server.log();
    // The server logs a line for each key it turns down or accepts. From each position the text is
    // cut at the next line end, so the key type is looked for in that one line and not in the rest
    // of the log.
    const qsizetype refused = log.indexOf(u"Failed publickey"_s);
    const qsizetype accepted = log.indexOf(u"Accepted publickey"_s);
    ASSERT_GE(refused, 0) << log.toStdString();
    EXPECT_THAT(log.mid(refused).section(u'\n', 0, 0).toStdString(), HasSubstr("ED25519"));
    EXPECT_THAT(log.mid(accepted).section(u'\n', 0, 0).toStdString(), HasSubstr("ECDSA"));
    // One key refused and one accepted make two mentions. A third would mean that the client had
    // gone on to offer id_rsa as well.
    EXPECT_EQ(log.count(u"publickey"_s), 2) << "id_rsa is not needed: " << log.toStdString();

    // Only the client's copy goes; the server would still accept the key. The client has to pass
    // over the missing file and go on to id_rsa. With that removed too, just the unknown
    // id_ed25519 is left and the login fails.
    QFile::remove(keyfile(u"id_ecdsa"_s));
    EXPECT_EQ(connect(), 1) << "then id_rsa: " << error.toStdString();
    QFile::remove(keyfile(u"id_rsa"_s));
    EXPECT_EQ(connect(), 0);
    EXPECT_THAT(error.toStdString(), HasSubstr("refused the login"));
}

TEST_F(sftpdefaultkeys, logsinwiththeagentskey) {
    // Run before the agent starts, this shows that the empty home directory offers no other way
    // in, so the login that follows can only come from the agent.
    EXPECT_EQ(connect(), 0) << "the key is nowhere but in the agent";
    startagent(server.clientkey());
    EXPECT_EQ(connect(), 1) << error.toStdString();
    EXPECT_EQ(server.logins(), 1);
}

// rename() replaces an existing file in one step where the server offers posix-rename, and by
// removing the old file first where it does not.
TEST_F(sftpclienttest, renamesontoanexistingfile) {
    // What the server offers is fixed when it is constructed, so each pass starts one of its own
    // beside the fixture's. The settings must then be pointed at that server's host key and client
    // key, or the login would be refused.
    for (const bool posix : {true, false}) {
        SCOPED_TRACE(posix ? "posix-rename" : "plain rename");
        sshserveroptions options;
        if (!posix) {
            options.hiddenextensions = {u"posix-rename@openssh.com"_s};
        }
        sshtestserver other(options);
        ASSERT_TRUE(other.started());
        setconfig(u"knownhosts"_s, other.knownhosts());
        setconfig(u"sshkey"_s, other.clientkey());
        const QString dir = other.root() + u"/www"_s;
        writefile(dir + u"/index.html.new"_s, "new");
        writefile(dir + u"/index.html"_s, "old");
        writefile(dir + u"/sub/a.txt"_s, "a");
        auto client = makeclient<sshclient>(shorttimeouts);
        ASSERT_EQ(client->connect(other.address(), other.user(), QString(), other.port()), 1)
            << client->lasterror().toStdString();
        ASSERT_EQ(client->changedir(dir), 1);
        other.clearrequests();
        // One name is relative and the other absolute, so both forms are resolved against the
        // current directory in a single call.
        EXPECT_EQ(client->rename(u"index.html.new"_s, dir + u"/index.html"_s), 1)
            << client->lasterror().toStdString();
        EXPECT_EQ(readfile(dir + u"/index.html"_s), "new");
        EXPECT_FALSE(QFileInfo::exists(dir + u"/index.html.new"_s));
        // Joined into one string so that a word can be looked for in all the requests at once,
        // whatever their number or order.
        const std::string requests = other.requests().join(u", "_s).toStdString();
        if (posix) {
            EXPECT_THAT(requests, AllOf(HasSubstr("posix"), Not(HasSubstr("remove")))) << requests;
        } else {
            // The remove must name the old index.html itself. Naming the full path keeps the
            // removal of some other file from passing for it.
            EXPECT_THAT(requests, AllOf(HasSubstr("remove " + dir.toStdString() + "/index.html"),
                                        Not(HasSubstr("posix"))));
        }

        EXPECT_EQ(client->rename(u"sub/a.txt"_s, u"sub/b.txt"_s), 1) << "to a new name";
        EXPECT_EQ(readfile(dir + u"/sub/b.txt"_s), "a");
        // The error has to name the source, since that is the file that is missing. The line feed
        // in the next attempt is refused as in the other operations, and the source must still be
        // there afterwards.
        EXPECT_EQ(client->rename(u"nothere.txt"_s, u"b.txt"_s), 0);
        EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("nothere.txt"));
        EXPECT_EQ(client->rename(u"sub/b.txt"_s, u"x\nrm"_s), 0);
        EXPECT_TRUE(QFileInfo::exists(dir + u"/sub/b.txt"_s)) << "a refusal changes nothing";
    }
}

// A server that hangs altogether (not only its SFTP part) fails every step within its time-out,
// the login included, and the idle callback keeps running all the while.
TEST_F(sftpclienttest, frozenserverfailswithinthetimeouts) {
    const QByteArray big = noise(64 * 1024 * 1024);
    const QString path = writefile(local.filePath(u"big.bin"_s), big);
    const ftptimeouts timeouts{2s, 2s, 2s};
    // The moment at which the server is frozen: before the client connects, after it stands in www
    // but before the operation, or while the file is being written.
    enum class freeze { beforelogin, beforerequest, halfway };
    const struct {
        const char* name;
        freeze when;
        std::function<int(sshclient&)> run;
    } rows[] = {
        {"login", freeze::beforelogin,
         [&](sshclient& c) {
             return c.connect(server.address(), server.user(), QString(), server.port());
         }},
        {"stat", freeze::beforerequest, [](sshclient& c) { return c.changedir(u"unseen"_s); }},
        {"upload", freeze::halfway, [&](sshclient& c) { return c.upload(path, www + u'/'); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = makeclient<sshclient>(timeouts);
        // The login row needs a client that has not connected yet, because connecting is the very
        // operation it times.
        if (row.when != freeze::beforelogin) {
            ASSERT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
                << client->lasterror().toStdString();
            ASSERT_EQ(client->changedir(www), 1);
        }
        bool frozen = false;
        // For "halfway" the freeze is left to the idle callback, the only code of the test that
        // runs while upload() is under way.
        if (row.when != freeze::halfway) {
            server.freeze();
            frozen = true;
        }
        int idles = 0;
        // Stays 0 for the rows frozen before the timer starts. For the upload it marks the moment
        // of the freeze, so that time spent sending normally does not count: frozen at 300 ms, it
        // has until 6300 ms to fail.
        qint64 frozenat = 0;
        QElapsedTimer timer;
        timer.start();
        // Set before the operation runs and, in the login row, before there is a connection at
        // all, so the calls counted there come from the login itself.
        client->setidlecallback([&] {
            ++idles;
            if (!frozen && QFileInfo(www + u"/big.bin"_s).size() > 0) {
                frozen = true;
                frozenat = timer.elapsed();
                server.freeze();
            }
        });
        EXPECT_EQ(row.run(*client), 0);
        ASSERT_TRUE(frozen) << "the file went before the freeze; the test needs a bigger one";
        EXPECT_LT(timer.elapsed() - frozenat, 6000);
        EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("in time"));
        EXPECT_GE(idles, 10) << "the user interface was starved while waiting";
        timer.restart();
        client->disconnect();
        // Stricter than a single time-out of 2 seconds: having found the server silent, the client
        // must close without waiting for an answer to its goodbye.
        EXPECT_LT(timer.elapsed(), 1000);
        // Thawed first and then rid of its old connections, so that the next row finds a server
        // that answers and carries nothing over from this one.
        server.thaw();
        server.dropconnections();
    }
}

} // namespace
