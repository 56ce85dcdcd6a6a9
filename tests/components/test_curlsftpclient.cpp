// The SFTP client against a real OpenSSH server on loopback, reading the server's SFTP request
// log where the requests sent are the point.
#include "components/curlsftpclient.h"
#include "platform/settingsfile.h"
#include "support/ftpclienttesting.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::curlsftpclient;
using hoister::ftptimeouts;
using namespace hoister::testing;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Long enough for a server on loopback, short enough that a broken test ends soon.
constexpr ftptimeouts shorttimeouts{5s, 5s, 5s};

// One server and the settings that trust it and log in with its key; each test gets both fresh.
class curlsftpclienttest : public ::testing::Test {
protected:
    // The scratch settings directory must be in place before setconfig is called, which writes to
    // whichever directory is current. A failed assertion here makes googletest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(settingsdir.isValid());
        hoister::setsettingsdirectory(settingsdir.path());
        setconfig(u"knownhosts"_s, server.knownhosts());
        setconfig(u"sshkey"_s, server.clientkey());
        www = server.root() + u"/www"_s;
        ASSERT_TRUE(QDir().mkpath(www));
    }
    // Runs even when SetUp failed, so the process-wide settings directory does not stay on a
    // deleted one.
    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    // Tests that try other keys or host files call this before they connect, overwriting what
    // SetUp stored.
    void setconfig(const QString& key, const QString& value) {
        hoister::opensettings()->setValue(u"Config/"_s + key, value);
    }

    // Logs in with an empty password, so the configured key has to do. The check is an EXPECT
    // because a fatal assertion cannot be used in a function that returns a value; after a failure
    // the test goes on with a client that is not connected.
    std::unique_ptr<curlsftpclient> connected() {
        auto client = makeclient<curlsftpclient>(shorttimeouts);
        EXPECT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
            << client->lasterror().toStdString();
        return client;
    }

    sshtestserver server;
    QTemporaryDir settingsdir;
    // Holds the files to be sent, apart from the server's tree, so finding a file in www proves it
    // was transferred.
    QTemporaryDir local;
    QString www;
};

TEST_F(curlsftpclienttest, logsinwiththekeyandstartsinthehomedirectory) {
    auto client = connected();
    // The account's home directory as the server resolves it (not $HOME).
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    // The path is compared with links resolved, because the server answers realpath with the
    // resolved one.
    EXPECT_EQ(client->currentdir(),
              QFileInfo(QString::fromLocal8Bit(account->pw_dir)).canonicalFilePath());
    EXPECT_EQ(server.logins(), 1);
    // An exact list: connecting may send this single request, which tells the client its starting
    // directory.
    EXPECT_THAT(server.requests(), ElementsAre(u"realpath ."_s)) << "login costs no more";
    client->disconnect();
    // A second disconnect must do no harm.
    client->disconnect();
    // After a deliberate disconnect an operation fails and says so. It does not open a new
    // connection, as it would after the server cut the old one.
    EXPECT_EQ(client->changedir(u"/"_s), 0);
    EXPECT_FALSE(client->lasterror().isEmpty());
}

// Every operation by outcome, each on a fresh connection standing in www.
TEST_F(curlsftpclienttest, operationsbyoutcome) {
    // The rows share this tree and what earlier rows added to it, so a new row that needs a name
    // to be free must pick one no other row creates.
    ASSERT_TRUE(QDir().mkpath(www + u"/img/icons"_s));
    writefile(www + u"/notadir"_s, "file");
    const QString page = writefile(local.filePath(u"page.html"_s), "<p>hello</p>\n");
    // Blanks, quotes, a letter outside ASCII and a backslash must all arrive as they are, and %20
    // must not turn into a blank.
    const QString odd = writefile(local.filePath(u"a b \"ü\" %20 \\.txt"_s), "odd name");

    const struct {
        const char* name;
        std::function<int(curlsftpclient&)> run;
        bool succeeds;
        // Further checks after the operation, run while the client is still connected; may be left
        // empty.
        std::function<void(curlsftpclient&)> after;
    } rows[] = {
        {"changedir absolute", [&](curlsftpclient& c) { return c.changedir(www + u"/img/"_s); },
         true, [&](curlsftpclient& c) { EXPECT_EQ(c.currentdir(), www + u"/img"_s); }},
        {"changedir relative \\", [](curlsftpclient& c) { return c.changedir(u"img\\icons\\"_s); },
         true, [&](curlsftpclient& c) { EXPECT_EQ(c.currentdir(), www + u"/img/icons"_s); }},
        {"changedir empty stays", [](curlsftpclient& c) { return c.changedir(QString()); }, true,
         [&](curlsftpclient& c) { EXPECT_EQ(c.currentdir(), www); }},
        {"changedir missing", [](curlsftpclient& c) { return c.changedir(u"nothere"_s); }, false,
         [&](curlsftpclient& c) {
             // A failed change leaves the client where it was, so relative paths keep their
             // meaning.
             EXPECT_EQ(c.currentdir(), www);
             EXPECT_THAT(c.lasterror().toStdString(), HasSubstr("no such directory"));
         }},
        {"changedir to a file", [](curlsftpclient& c) { return c.changedir(u"notadir"_s); }, false,
         [&](curlsftpclient& c) { EXPECT_EQ(c.currentdir(), www); }},
        {"makedir nested, then entered",
         [](curlsftpclient& c) {
             // Each step is relative to the directory the step before entered, and the first
             // failure ends the chain with 0.
             return c.makedir(u"new"_s) == 1 && c.changedir(u"new"_s) == 1 &&
                            c.makedir(u"deeper"_s) == 1
                        ? c.changedir(u"deeper"_s)
                        : 0;
         },
         true,
         [&](curlsftpclient& c) {
             EXPECT_TRUE(QFileInfo(www + u"/new/deeper"_s).isDir());
             EXPECT_EQ(c.currentdir(), www + u"/new/deeper"_s);
             // The client remembers directories it has made, so entering them needs no question to
             // the server.
             EXPECT_EQ(countof(server.requests(), u"stat"_s), 0) << "created means known";
         }},
        {"makedir existing", [](curlsftpclient& c) { return c.makedir(u"img"_s); }, false, {}},
        {"makedir where the parent is missing",
         [](curlsftpclient& c) { return c.makedir(u"missing/child"_s); },
         false,
         {}},
        {"upload to current", [&](curlsftpclient& c) { return c.upload(page, QString()); }, true,
         [&](curlsftpclient&) { EXPECT_EQ(readfile(www + u"/page.html"_s), "<p>hello</p>\n"); }},
        {"upload to relative", [&](curlsftpclient& c) { return c.upload(page, u"img\\"_s); }, true,
         [&](curlsftpclient&) { EXPECT_TRUE(QFileInfo::exists(www + u"/img/page.html"_s)); }},
        {"upload odd name to new odd dir",
         [&](curlsftpclient& c) {
             // The upload needs the new directory, so a failed makedir counts as a failure of the
             // row.
             return c.makedir(u"dir ü \"q\" %2F"_s) == 1 ? c.upload(odd, u"dir ü \"q\" %2F/"_s) : 0;
         },
         true,
         [&](curlsftpclient&) {
             // The %2F is still three characters on disk; decoded, it would have become a path
             // separator.
             EXPECT_EQ(readfile(www + u"/dir ü \"q\" %2F/a b \"ü\" %20 \\.txt"_s), "odd name");
         }},
        {"upload under another name",
         [&](curlsftpclient& c) { return c.upload(page, QString(), u"index.html"_s); }, true,
         [&](curlsftpclient&) { EXPECT_EQ(readfile(www + u"/index.html"_s), "<p>hello</p>\n"); }},
        {"upload missing local file",
         [&](curlsftpclient& c) { return c.upload(local.filePath(u"gone.txt"_s), QString()); },
         false, [&](curlsftpclient&) { EXPECT_THAT(server.requests(), IsEmpty()); }},
        {"upload to missing remote dir",
         [&](curlsftpclient& c) { return c.upload(page, u"nothere/"_s); },
         false,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = connected();
        ASSERT_EQ(client->changedir(www), 1) << client->lasterror().toStdString();
        // Forgets the requests of the login and of entering www, so that a row's checks see only
        // its own.
        server.clearrequests();
        expectoutcome(*client, row.run(*client), row.succeeds);
        // Calling an empty std::function would throw.
        if (row.after) {
            row.after(*client);
        }
        client->disconnect();
    }
    // One login for each of the 14 rows. A client that reconnected after a refusal would push the
    // count higher.
    EXPECT_EQ(server.logins(), qsizetype(std::size(rows))) << "a refusal keeps the connection";
}

TEST_F(curlsftpclienttest, uploadsbytesunchanged) {
    // Mixed line ends would show up any text conversion on the way.
    const QByteArray crlf = mixedlineends();
    // Far more than one SFTP write can carry, so the file has to be put together from many.
    const QByteArray big = noise(16 * 1024 * 1024);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {{"empty.bin", {}}, {"crlf.txt", crlf}, {"big.bin", big}};
    auto client = connected();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writefile(local.filePath(QString::fromUtf8(row.name)), row.bytes);
        // The trailing slash marks www as the directory to store into; the file keeps its local
        // name.
        ASSERT_EQ(client->upload(path, www + u'/'), 1) << client->lasterror().toStdString();
        const QByteArray stored = readfile(www + u'/' + QString::fromUtf8(row.name));
        EXPECT_EQ(stored.size(), row.bytes.size());
        // Not EXPECT_EQ, which would print both 16 MiB arrays on a mismatch; the size check above
        // gives the readable hint.
        EXPECT_TRUE(stored == row.bytes);
    }
    // Sending a file again replaces it whole.
    const QString shorter = writefile(local.filePath(u"big.bin"_s), "short");
    // Five bytes over 16 MiB: if the old file were not cut to length, its tail would still follow
    // the new text.
    ASSERT_EQ(client->upload(shorter, www + u'/'), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(www + u"/big.bin"_s), "short");
}

// A run's steady state: after the directory is first entered, each file costs the open, its
// writes and the close, nothing else.
TEST_F(curlsftpclienttest, threefilesintoonedirectorycostopenwriteandcloseeach) {
    auto client = connected();
    ASSERT_EQ(client->changedir(www), 1);
    // From here the log covers the whole run of three files, so the counts below are exact.
    server.clearrequests();
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
        const QString path = writefile(local.filePath(u"sub/"_s + name), name.toUtf8());
        // Entering is tried first and the directory made only if that fails. For a.txt this costs
        // a stat and a mkdir; for b.txt and c.txt the client already knows the directory and sends
        // nothing.
        if (client->changedir(u"sub\\"_s) == 0) {
            ASSERT_EQ(client->makedir(u"sub"_s), 1) << client->lasterror().toStdString();
            ASSERT_EQ(client->changedir(u"sub\\"_s), 1) << client->lasterror().toStdString();
        }
        ASSERT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        // Going back must cost no request either, since www was entered before the log was
        // cleared.
        ASSERT_EQ(client->changedir(www), 1);
        EXPECT_EQ(readfile(www + u"/sub/"_s + name), name.toUtf8());
    }
    const QStringList requests = server.requests();
    SCOPED_TRACE(requests.join(u", "_s).toStdString());
    // The refused stat and the mkdir come first; entering the new directory afterwards adds
    // nothing.
    EXPECT_THAT(requests.mid(0, 2),
                ElementsAre(u"stat "_s + www + u"/sub/"_s, u"mkdir "_s + www + u"/sub"_s));
    const QString file = www + u"/sub/c.txt"_s;
    // Two requests for the directory and three each for a.txt and b.txt put the start of c.txt at
    // index 8. The content is a few bytes, so a single write is enough.
    EXPECT_THAT(requests.mid(2 + 3 * 2),
                ElementsAre(u"open "_s + file, u"write "_s + file, u"close "_s + file));
    // Eleven in all; a stat or realpath slipped in for each file would show here.
    EXPECT_EQ(requests.size(), 2 + 3 * 3);
    EXPECT_EQ(server.logins(), 1);
}

// rename over an existing file (OpenSSH cannot rename over one: the client removes it first),
// to a new name, and a missing source refused.
TEST_F(curlsftpclienttest, renamesoverthetarget) {
    const QString path = writefile(local.filePath(u"a.htm"_s), "new");
    writefile(www + u"/a.htm"_s, "old");
    auto client = connected();
    // Sent under a temporary name beside the target, so the old a.htm stays whole until the new
    // file has fully arrived.
    ASSERT_EQ(client->upload(path, www + u'/', u".a.htm.hoister-part"_s), 1);
    EXPECT_EQ(client->rename(www + u"/.a.htm.hoister-part"_s, www + u"/a.htm"_s), 1)
        << client->lasterror().toStdString();
    EXPECT_EQ(readfile(www + u"/a.htm"_s), "new");
    // The temporary name must be gone: the file was moved, not copied.
    EXPECT_FALSE(QFileInfo::exists(www + u"/.a.htm.hoister-part"_s));
    // This time the target does not exist, so there is nothing to remove first; the name also has
    // a blank in it.
    EXPECT_EQ(client->rename(www + u"/a.htm"_s, www + u"/b c.htm"_s), 1)
        << client->lasterror().toStdString();
    EXPECT_EQ(readfile(www + u"/b c.htm"_s), "new");
    EXPECT_EQ(client->rename(www + u"/missing.htm"_s, www + u"/other.htm"_s), 0);
}

TEST_F(curlsftpclienttest, refuseslinebreaksandnulwithoutsendinganything) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "a");
    auto client = connected();
    // Drops the realpath sent at login, so the log must still be empty at the end.
    server.clearrequests();
    // If the line break got through, the part after it could be read as a command of its own.
    const QString injected = u"x\r\nrm /a.txt"_s;
    // The _s literals carry their length, so the NUL characters in these rows do reach the client
    // instead of ending the string.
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
    // Covers all the rows at once: the client itself refuses, before anything goes to the server.
    EXPECT_THAT(server.requests(), IsEmpty());
}

// Logins the server refuses, and the client's own refusal of a key file it cannot read; none
// is tried twice and the password appears in no message.
TEST_F(curlsftpclienttest, refusedloginsayswhy) {
    // A valid key pair that the server was never told about, so the refusal comes from the server
    // and not from reading the file.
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
        // Replaces the good key from SetUp; with that one in place the wrong password would not
        // matter.
        setconfig(u"sshkey"_s, row.sshkey);
        // Built directly because connected() expects the login to succeed.
        curlsftpclient client;
        client.settimeouts(shorttimeouts);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(
            client.connect(server.address(), server.user(), u"wrong-passw0rd"_s, server.port()), 0);
        // The bound lies between one 5 s time-out and two, so waiting out the time-out twice would
        // fail.
        EXPECT_LT(timer.elapsed(), 8000);
        EXPECT_THAT(client.lasterror().toStdString(),
                    AllOf(HasSubstr(row.message), Not(HasSubstr("wrong-passw0rd"))));
        // With a connection an empty path succeeds, so 0 here shows that the client really is not
        // connected.
        EXPECT_EQ(client.changedir(QString()), 0);
    }
    EXPECT_EQ(server.logins(), 0);
}

// The host key decides before any login: an unknown or changed key is refused with its
// fingerprint and what to do; a known one is accepted whether the file names hosts in clear or
// hashed, as ssh writes it by default.
TEST_F(curlsftpclienttest, checksthehostkeybeforeloggingin) {
    // ssh-keygen -H rewrites the file it is given, so it works on a copy and leaves the server's
    // own file in clear for the first row.
    const QString hashed = local.filePath(u"known_hosts.hashed"_s);
    ASSERT_TRUE(QFile::copy(server.knownhosts(), hashed));
    QProcess keygen;
    keygen.start(u"ssh-keygen"_s, {u"-q"_s, u"-H"_s, u"-f"_s, hashed});
    ASSERT_TRUE(keygen.waitForFinished(10000));
    // Makes sure the hashing took place; otherwise the second row would only repeat the first.
    ASSERT_FALSE(readfile(hashed).contains("127.0.0.1")) << "the names are hashed";
    const QString empty = writefile(local.filePath(u"known_hosts.empty"_s), "");

    const struct {
        const char* name;
        QString knownhosts;
        bool accepted;
        // Every one of these texts has to appear in the error message.
        std::vector<std::string> message;
    } rows[] = {
        {"known", server.knownhosts(), true, {}},
        {"known, hashed", hashed, true, {}},
        {"file without the host", empty, false, {"unknown", "Check that fingerprint"}},
        {"no such file", local.filePath(u"none"_s), false, {"unknown", "does not exist"}},
        {"another key on file", server.changedknownhosts(), false, {"CHANGED", "intercept"}},
    };
    // Logins expected so far: 1 and 2 after the accepted rows, then still 2 through the three
    // refused ones.
    int logins = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setconfig(u"knownhosts"_s, row.knownhosts);
        curlsftpclient client;
        client.settimeouts(shorttimeouts);
        const int result =
            client.connect(server.address(), server.user(), QString(), server.port());
        EXPECT_EQ(result != 0, row.accepted) << client.lasterror().toStdString();
        logins += row.accepted ? 1 : 0;
        // Checked after every row, so a login made in spite of a refused key is pinned to its row.
        EXPECT_EQ(server.logins(), logins) << "no login with a key that was refused";
        for (const std::string& words : row.message) {
            EXPECT_THAT(client.lasterror().toStdString(), HasSubstr(words));
        }
        // The user needs both the server's fingerprint, to compare it, and the path of the file in
        // question, to correct it.
        if (!row.accepted) {
            EXPECT_THAT(client.lasterror().toStdString(),
                        AllOf(HasSubstr(server.fingerprint().toStdString()),
                              HasSubstr(row.knownhosts.toStdString())));
        }
    }
    // The file was consulted in a refused connection and must not have been written to.
    EXPECT_EQ(readfile(empty), "") << "an unknown key is not added";
}

// The server cuts the connection; the next operation opens a new one, logs in again and lands
// in the same directory.
TEST_F(curlsftpclienttest, reconnectsaftertheconnectionwascut) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "after the drop");
    ASSERT_TRUE(QDir().mkpath(www + u"/existing"_s));
    const struct {
        const char* name;
        std::function<int(curlsftpclient&)> run;
    } rows[] = {
        {"upload", [&](curlsftpclient& c) { return c.upload(path, QString()); }},
        {"makedir", [](curlsftpclient& c) { return c.makedir(u"made"_s); }},
        {"changedir", [](curlsftpclient& c) { return c.changedir(u"existing"_s); }},
    };
    auto client = connected();
    ASSERT_EQ(client->changedir(www), 1);
    // Starts at 1, from connected(), and is 4 after the three cuts.
    int logins = server.logins();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.dropconnections();
        EXPECT_EQ(row.run(*client), 1) << client->lasterror().toStdString();
        // Exactly one more login for each cut: none would mean the connection was never lost, two
        // that the client tried again needlessly.
        EXPECT_EQ(server.logins(), ++logins);
    }
    EXPECT_EQ(readfile(www + u"/a.txt"_s), "after the drop");
    EXPECT_TRUE(QFileInfo(www + u"/made"_s).isDir());
    EXPECT_EQ(client->currentdir(), www + u"/existing"_s);
}

// The connection is cut while a file is on its way: the client opens a new one and sends the
// file again, whole.
TEST_F(curlsftpclienttest, sendsthewholefileagainafteracutinthemiddle) {
    // Big enough that the upload is still going on when the idle callback first sees data in the
    // remote file.
    const QByteArray big = noise(96 * 1024 * 1024, 88172645u);
    const QString path = writefile(local.filePath(u"big.bin"_s), big);
    auto client = connected();
    bool cut = false;
    // The client calls this while it waits during the transfer. The server stores on this machine,
    // so the size of its file shows whether bytes have arrived yet.
    client->setidlecallback([&] {
        if (!cut && QFileInfo(www + u"/big.bin"_s).size() > 0) {
            // Set before the cut, so that the callback leaves the second attempt alone.
            cut = true;
            server.dropconnections();
        }
    });
    ASSERT_EQ(client->upload(path, www + u'/'), 1) << client->lasterror().toStdString();
    // Without a cut the checks below would say nothing about sending again.
    ASSERT_TRUE(cut) << "the file went before the cut; the test needs a bigger one";
    // Equal from the first byte to the last: an attempt that appended to the partial file, or left
    // a gap, would differ.
    EXPECT_TRUE(readfile(www + u"/big.bin"_s) == big);
    // The first login and the one after the cut.
    EXPECT_EQ(server.logins(), 2);
}

// A server that stops answering fails the operation within the time-outs, while the client
// keeps calling the idle callback; disconnecting afterwards does not wait again.
TEST_F(curlsftpclienttest, stalledserverfailswithinthetimeout) {
    const QString path = writefile(local.filePath(u"a.txt"_s), "a");
    ASSERT_TRUE(QDir().mkpath(www + u"/unseen"_s));
    // Each row has to need an answer from the server. The directory "unseen" has not been entered
    // before, since a known one could be entered without asking and would succeed.
    const struct {
        const char* name;
        std::function<int(curlsftpclient&)> run;
    } rows[] = {
        {"stat unanswered", [](curlsftpclient& c) { return c.changedir(u"unseen"_s); }},
        {"mkdir unanswered", [](curlsftpclient& c) { return c.makedir(u"new"_s); }},
        {"open unanswered", [&](curlsftpclient& c) { return c.upload(path, QString()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Shorter than the usual limits because every row has to wait them out.
        auto client = makeclient<curlsftpclient>({2s, 2s, 2s});
        ASSERT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
            << client->lasterror().toStdString();
        ASSERT_EQ(client->changedir(www), 1);
        int idles = 0;
        // Set after connecting and entering www, so only calls made during the stalled operation
        // are counted.
        client->setidlecallback([&idles] { ++idles; });
        // Must come after the login and the changedir, which still need answers.
        server.stallsftp();
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(row.run(*client), 0);
        // Generous against the 2 s limits, leaving room for more than one wait in an operation,
        // but it still catches a client that hangs.
        EXPECT_LT(timer.elapsed(), 15000);
        EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("in time"));
        EXPECT_GE(idles, 10) << "the user interface was starved while waiting";
        // Measures the disconnect alone: saying goodbye to a server that does not answer must not
        // cost another round of time-outs.
        timer.restart();
        client->disconnect();
        EXPECT_LT(timer.elapsed(), 3000);
        // Ends the stalled session, so that the next row starts with a connection that answers.
        server.dropconnections();
    }
}

} // namespace
