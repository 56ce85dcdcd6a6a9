// The libcurl FTP client against the real loopback server, reading the server's command log
// where the commands sent are the point.
#include "components/curlftpclient.h"
#include "components/ftpremotepath.h"
#include "support/ftpclienttesting.h"
#include "support/ftptestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::curlftpclient;
using hoister::ftptimeouts;
using hoister::resolveremotepath;
using namespace hoister::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Three limits of two seconds each, so that the tests which wait for a time-out stay quick. The
// elapsed-time checks build on this value: 1500 ms is less than one time-out, so passing it shows
// that none was waited out, while 12000 ms only bounds an operation that does run into its limits.
constexpr ftptimeouts shorttimeouts{2s, 2s, 2s};

// Passes on the result of connect, where 0 means failure. Tests that need a wrong password, port
// or host call connect themselves instead.
int connectto(curlftpclient& client, const ftptestserver& server) {
    return client.connect(server.host(), server.user(), server.password(), server.port());
}

// A port on loopback where nothing listens.
int closedport() {
    // Listening without a port number lets the system pick a free one. The number is read while
    // the probe still holds the port, and the probe's destructor closes it on return, so a later
    // connection there is refused at once rather than timing out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A table over the path function alone, so it needs no server. An empty path gives the current
// directory back, a leading slash ignores it, and a trailing slash is dropped except for the root.
// For "../../x" from "/", both ".." steps find nothing above the root to remove and "x" is then
// appended, giving "/x"; for ".//a//./b/" the empty and "." parts vanish, leaving "a" and "b"
// below "/www".
TEST(ftpclient, resolvesremotepaths) {
    const struct {
        const char* current;
        const char* path;
        const char* expected;
    } rows[] = {
        {"/www", "", "/www"},
        {"/www", "/", "/"},
        {"/www", "/other/", "/other"},
        {"/www", "img", "/www/img"},
        {"/www", "img/icons/", "/www/img/icons"},
        // "\\" is a character of a POSIX name, never a separator.
        {"/www", "img\\icons\\", "/www/img\\icons\\"},
        {"/www", "\\abs\\dir", "/www/\\abs\\dir"},
        {"/www", "a\\b/c", "/www/a\\b/c"},
        {"/www/img", "..", "/www"},
        {"/", "../../x", "/x"},
        {"/www", ".//a//./b/", "/www/a/b"},
    };
    for (const auto& row : rows) {
        // Prints the row's path with a failed check inside the loop body, which otherwise would
        // not tell which row it belongs to.
        SCOPED_TRACE(row.path);
        EXPECT_EQ(resolveremotepath(QString::fromUtf8(row.current), QString::fromUtf8(row.path)),
                  QString::fromUtf8(row.expected));
    }
}

// Every operation by outcome, each on a fresh connection standing in /www.
TEST(ftpclient, operationsbyoutcome) {
    // The faults have to be filled in before the server is constructed, because it takes the
    // options as a constructor argument.
    ftpserveroptions options;
    // This directory is also created on disk below, so the failed changedir comes from the
    // server's refusal and not from a missing directory.
    options.faults.refusecwd = {u"/www/locked"_s};
    options.faults.refusemkdnames = {u"forbidden"_s};
    options.faults.failstor = {u"refused.txt"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    // Made directly on disk under the server's root, so no command is logged for it. The call also
    // creates "/www", the directory each row starts from.
    QDir().mkpath(server.localpath(u"/www/img/icons"_s));
    QDir().mkpath(server.localpath(u"/www/locked"_s));
    // One directory whose name holds a backslash, which works because the local file system treats
    // that character as part of a name.
    QDir().mkpath(server.localpath(u"/www/a\\b"_s));
    QTemporaryDir local;
    const QString page = writefile(local.filePath(u"page.html"_s), "<p>hello</p>\n");
    const QString refused = writefile(local.filePath(u"refused.txt"_s), "no");
    // A space, a non-ASCII letter and a literal "%20" in one name. The percent sign must itself be
    // encoded in the URL, or the server would be given a space in place of the three characters
    // "%20".
    const QString odd = writefile(local.filePath(u"a b ü%20.txt"_s), "odd name");

    using check = std::function<void(curlftpclient&)>;
    // The rows run in order against one server and one directory tree, so what a row creates is
    // still there for the later ones. A new row needs names that no earlier row has left behind,
    // unless it means to find them.
    const struct {
        const char* name;
        std::function<int(curlftpclient&)> run;
        bool succeeds;
        // Optional look at the client or the server after the operation; a row with nothing more
        // to check passes {}.
        check after;
    } rows[] = {
        {"changedir absolute", [](curlftpclient& c) { return c.changedir(u"/www/img/"_s); }, true,
         [](curlftpclient& c) { EXPECT_EQ(c.currentdir(), u"/www/img"_s); }},
        {"changedir missing", [](curlftpclient& c) { return c.changedir(u"/nothere/"_s); }, false,
         [](curlftpclient& c) { EXPECT_EQ(c.currentdir(), u"/www"_s); }},
        {"changedir refused", [](curlftpclient& c) { return c.changedir(u"locked"_s); }, false,
         [](curlftpclient& c) { EXPECT_THAT(c.lasterror().toStdString(), HasSubstr("550")); }},
        {"changedir empty stays", [](curlftpclient& c) { return c.changedir(QString()); }, true,
         [](curlftpclient& c) { EXPECT_EQ(c.currentdir(), u"/www"_s); }},
        {"changedir relative /", [](curlftpclient& c) { return c.changedir(u"img/icons/"_s); },
         true, [](curlftpclient& c) { EXPECT_EQ(c.currentdir(), u"/www/img/icons"_s); }},
        // "\\" belongs to the name: "img\\icons\\" is one directory, which is missing.
        {"changedir \\ is no separator",
         [](curlftpclient& c) { return c.changedir(u"img\\icons\\"_s); }, false,
         [](curlftpclient& c) { EXPECT_EQ(c.currentdir(), u"/www"_s); }},
        {"changedir name with \\", [](curlftpclient& c) { return c.changedir(u"a\\b"_s); }, true,
         [&](curlftpclient& c) {
             // The current directory keeps the backslash, and the command log shows that the name
             // went out unchanged in a single CWD.
             EXPECT_EQ(c.currentdir(), u"/www/a\\b"_s);
             EXPECT_THAT(server.commands(), Contains(u"CWD /www/a\\b"_s));
         }},
        {"makedir name with \\", [](curlftpclient& c) { return c.makedir(u"x\\y"_s); }, true,
         [&](curlftpclient&) {
             EXPECT_TRUE(QFileInfo(server.localpath(u"/www/x\\y"_s)).isDir());
             // Had the backslash been taken for a separator, a directory "x" with "y" inside it
             // would be here.
             EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/x"_s)));
         }},
        {"makedir", [](curlftpclient& c) { return c.makedir(u"new"_s); }, true,
         [&](curlftpclient&) { EXPECT_TRUE(QFileInfo(server.localpath(u"/www/new"_s)).isDir()); }},
        {"makedir refused", [](curlftpclient& c) { return c.makedir(u"forbidden"_s); }, false,
         [&](curlftpclient&) {
             EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/forbidden"_s)));
         }},
        {"makedir existing", [](curlftpclient& c) { return c.makedir(u"img"_s); }, false, {}},
        {"upload to current", [&](curlftpclient& c) { return c.upload(page, QString()); }, true,
         [&](curlftpclient&) {
             EXPECT_EQ(readfile(server.localpath(u"/www/page.html"_s)), "<p>hello</p>\n");
         }},
        {"upload to relative", [&](curlftpclient& c) { return c.upload(page, u"img/"_s); }, true,
         [&](curlftpclient&) {
             EXPECT_TRUE(QFileInfo::exists(server.localpath(u"/www/img/page.html"_s)));
         }},
        // In the URL "\\" is percent-encoded; the server gets the name as it is.
        {"upload into a name with \\", [&](curlftpclient& c) { return c.upload(page, u"a\\b/"_s); },
         true,
         [&](curlftpclient&) {
             EXPECT_EQ(readfile(server.localpath(u"/www/a\\b/page.html"_s)), "<p>hello</p>\n");
             EXPECT_THAT(server.commands(), Contains(u"STOR /www/a\\b/page.html"_s));
         }},
        {"upload odd name to new dir",
         [&](curlftpclient& c) {
             // The upload is tried only when makedir returned 1, and a failed makedir gives 0, so
             // the row fails if either step does. The "%2F" in the directory name is literal text
             // and must not turn into a slash.
             return c.makedir(u"dir ü %2F"_s) == 1 ? c.upload(odd, u"dir ü %2F/"_s) : 0;
         },
         true,
         [&](curlftpclient&) {
             EXPECT_EQ(readfile(server.localpath(u"/www/dir ü %2F/a b ü%20.txt"_s)), "odd name");
         }},
        {"upload refused by server",
         [&](curlftpclient& c) { return c.upload(refused, u"/www/"_s); }, false,
         [&](curlftpclient&) {
             // A refused STOR must fail the upload and also leave nothing under the target name.
             EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/refused.txt"_s)));
         }},
        {"upload missing local file",
         [&](curlftpclient& c) { return c.upload(local.filePath(u"gone.txt"_s), QString()); },
         false, [&](curlftpclient&) { EXPECT_THAT(server.commands(), IsEmpty()); }},
        {"upload local directory",
         [&](curlftpclient& c) { return c.upload(local.path(), QString()); },
         false,
         {}},
        {"upload to missing remote dir",
         [&](curlftpclient& c) { return c.upload(page, u"/nothere/"_s); },
         false,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new client for each row, so neither the current directory nor anything learned about
        // directories carries over from the row before.
        auto client = makeclient<curlftpclient>(shorttimeouts);
        // A failed ASSERT leaves the whole test and not just this row, since the rows after it
        // would meet the same trouble.
        ASSERT_NE(connectto(*client, server), 0) << client->lasterror().toStdString();
        ASSERT_NE(client->changedir(u"/www/"_s), 0) << client->lasterror().toStdString();
        // Drops the login and the CWD to "/www" from the log, so a check sees only the row's own
        // commands. The row with the missing local file depends on this: it expects an empty log,
        // meaning the local file is looked at before anything is sent.
        server.clearcommands();
        expectoutcome(*client, row.run(*client), row.succeeds);
        // An empty std::function tests as false here; calling it would throw
        // std::bad_function_call.
        if (row.after) {
            row.after(*client);
        }
        // Comes after the check, which still reads the current directory, the last error and the
        // command log of this connection.
        client->disconnect();
    }
}

// One server for all the rows, each with its own client. Failing rows cover a login the server
// rejects, a port that refuses the connection, and addresses or ports that cannot be used at all.
TEST(ftpclient, connectbyoutcome) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    const struct {
        const char* name;
        QString host;
        // Also searched for in the error text below, so a row passes the password that must not
        // show up there.
        QString password;
        // Two rows pass a number that is not the plain port. The address with a scheme carries the
        // real port while 21 is passed here, so success shows that the port in the address wins.
        // The 16-bit row passes a port above 32767 as its negative signed value: 40000 becomes
        // 40000 - 65536 = -25536, and the client must still reach port 40000. Lower ports are
        // passed as they are.
        int port;
        bool succeeds;
    } rows[] = {
        {"logs in", server.host(), server.password(), server.port(), true},
        {"wrong password", server.host(), u"wrong-password"_s, server.port(), false},
        {"refused port", server.host(), server.password(), closedport(), false},
        {"port out of range", server.host(), server.password(), 70000, false},
        {"address with scheme and port", u"ftp://127.0.0.1:%1/"_s.arg(server.port()),
         server.password(), 21, true},
        {"16-bit pattern of the port", server.host(), server.password(),
         server.port() > 32767 ? server.port() - 65536 : server.port(), true},
        {"not a host", u"bad host/x"_s, server.password(), server.port(), false},
        {"credentials in the address", u"ftp://hoister:x@127.0.0.1"_s, server.password(),
         server.port(), false},
        {"unsupported scheme", u"gopher://127.0.0.1"_s, server.password(), server.port(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = makeclient<curlftpclient>(shorttimeouts);
        QElapsedTimer timer;
        timer.start();
        const int result = client->connect(row.host, server.user(), row.password, row.port);
        // Holds for successful rows as well. The limit is below the two-second time-out, so a
        // failure that came from waiting one out would not pass.
        EXPECT_LT(timer.elapsed(), 1500) << "a refusal is immediate";
        EXPECT_EQ(result != 0, row.succeeds) << client->lasterror().toStdString();
        // The error text is empty exactly when connect succeeded, so a caller can rely on either
        // one.
        EXPECT_EQ(client->lasterror().isEmpty(), row.succeeds);
        EXPECT_THAT(client->lasterror().toStdString(), Not(HasSubstr(row.password.toStdString())));
        // An empty path means staying where one is, so the result tells only whether the client
        // has a connection. After a failed connect it must be 0.
        EXPECT_EQ(client->changedir(QString()) != 0, row.succeeds) << "stay reports the link";
        client->disconnect();
        // Called twice to show that disconnect may be repeated, and in the failing rows that it
        // may follow a connect that never succeeded.
        client->disconnect();
    }
}

TEST(ftpclient, disconnectsendsquitandissafewithoutaconnection) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    auto client = makeclient<curlftpclient>(shorttimeouts);
    client->disconnect(); // never connected
    ASSERT_NE(connectto(*client, server), 0) << client->lasterror().toStdString();
    // The directory after login is the root, which the client asks for with the PWD in the list
    // below.
    EXPECT_EQ(client->currentdir(), u"/"_s);
    // The exact list shows that connecting sends no CWD and no TYPE; those wait until an operation
    // needs them. The server's log masks the password.
    EXPECT_THAT(server.commands(), ElementsAre(u"USER hoister"_s, u"PASS ****"_s, u"PWD"_s));
    server.clearcommands();
    client->disconnect();
    client->disconnect();
    // Two disconnects but one QUIT: the second finds no connection and sends nothing.
    EXPECT_THAT(server.commands(), ElementsAre(u"QUIT"_s));
    // Without a connection both calls fail, even for the root that was the current directory
    // before; neither one connects again by itself.
    EXPECT_EQ(client->changedir(u"/"_s), 0);
    EXPECT_EQ(client->makedir(u"x"_s), 0);
}

TEST(ftpclient, uploadsbytesunchanged) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    // Mixed line ends would be changed by a text-mode transfer, so they show whether the upload is
    // binary.
    const QByteArray crlf = mixedlineends();
    // 64 MiB, or 67,108,864 bytes, far more than one read or one send handles, so the file has to
    // pass through in many pieces without loss or repetition.
    const QByteArray big = noise(64 * 1024 * 1024);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {{"empty.bin", {}}, {"crlf.txt", crlf}, {"big.bin", big}};

    // The client is shared by the three uploads, unlike in the tables above, because the TYPE
    // count at the end is about one connection.
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0) << client->lasterror().toStdString();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writefile(local.filePath(QString::fromUtf8(row.name)), row.bytes);
        ASSERT_EQ(client->upload(path, u"/"_s), 1) << client->lasterror().toStdString();
        const QByteArray stored = readfile(server.localpath(QString::fromUtf8(row.name)));
        // Sizes are compared on their own so that a mismatch shows both numbers; the comparison of
        // the contents reports only that they differ. The empty file must exist with size 0.
        EXPECT_EQ(stored.size(), row.bytes.size());
        EXPECT_TRUE(stored == row.bytes);
    }
    // The log has not been cleared since the login, so the count covers the whole connection: the
    // binary type is set once and holds for all three files.
    EXPECT_EQ(countof(server.commands(), u"TYPE"_s), 1);
    EXPECT_THAT(server.commands(), Contains(u"TYPE I"_s));
}

// The local and the remote name differ only in case, so a name taken from the local file would be
// easy to spot in the server's directory.
TEST(ftpclient, remotenameoverridesthestoredname) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    const QString path = writefile(local.filePath(u"Index.HTML"_s), "index");
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    ASSERT_EQ(client->upload(path, u"/"_s, u"index.html"_s), 1)
        << client->lasterror().toStdString();
    // Compares the complete list of files in the root, so a second copy stored under the local
    // name would fail too.
    EXPECT_EQ(QDir(server.root()).entryList(QDir::Files), QStringList{u"index.html"_s});
    EXPECT_EQ(readfile(server.localpath(u"/index.html"_s)), "index");
}

TEST(ftpclient, refuseslinebreaksandnulwithoutsendinganything) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    const QString path = writefile(local.filePath(u"a.txt"_s), "a");
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    server.clearcommands();
    // FTP ends a command at the line break, so a name like this sent as it is would reach the
    // server as two commands, the second one deleting a file.
    const QString injected = u"x\r\nDELE /a.txt"_s;
    const struct {
        const char* name;
        // The lambdas share one connected client. In the rows with NUL, the _s literal keeps its
        // full length, so "x\0y" really is three characters and the client gets to see the NUL in
        // the middle.
        std::function<int()> run;
    } rows[] = {
        {"changedir CR LF", [&] { return client->changedir(injected); }},
        {"changedir LF", [&] { return client->changedir(u"x\nRMD /"_s); }},
        {"changedir NUL", [&] { return client->changedir(u"x\0y"_s); }},
        {"makedir CR LF", [&] { return client->makedir(injected); }},
        {"makedir CR", [&] { return client->makedir(u"x\ry"_s); }},
        {"upload dir CR LF", [&] { return client->upload(path, injected + u'/'); }},
        {"upload name CR LF", [&] { return client->upload(path, u"/"_s, injected); }},
        {"upload name NUL", [&] { return client->upload(path, u"/"_s, u"a\0.txt"_s); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.run(), 0);
        EXPECT_FALSE(client->lasterror().isEmpty());
    }
    // Checked once after all the rows: each call was refused before a command went out, not by an
    // answer from the server.
    EXPECT_THAT(server.commands(), IsEmpty());
    EXPECT_EQ(client->currentdir(), u"/"_s);
    client->disconnect();
    // Clears the QUIT of the disconnect above, so that the log can show whether the connect below
    // sends anything.
    server.clearcommands();
    // The user name goes into a command as well, so connect applies the same rule to it and fails
    // before sending USER.
    EXPECT_EQ(
        client->connect(server.host(), u"user\r\nDELE /a.txt"_s, server.password(), server.port()),
        0);
    EXPECT_THAT(server.commands(), IsEmpty());
}

// A run's steady state: after the directory is first entered, each file costs the passive
// set-up and the STOR, nothing else.
TEST(ftpclient, threefilesintoonedirectorycostpassivesetupandstoreach) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QDir().mkpath(server.localpath(u"/www"_s));
    QTemporaryDir local;
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    ASSERT_NE(client->changedir(u"/www/"_s), 0);
    // Starts the count after the login and the first CWD, which belong to the run and not to a
    // file.
    server.clearcommands();
    for (const QString& name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
        const QString path = writefile(local.filePath(u"sub/"_s + name), name.toUtf8());
        // What the upload run does for every file: to the file's directory, creating it the
        // first time, upload, back to the root.
        if (client->changedir(u"sub/"_s) == 0) {
            // Reached for the first file only. Its changedir is refused by the server, and makedir
            // then creates the directory relative to "/www".
            ASSERT_EQ(client->makedir(u"sub"_s), 1) << client->lasterror().toStdString();
            ASSERT_EQ(client->changedir(u"sub/"_s), 1) << client->lasterror().toStdString();
        }
        ASSERT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        // Going back costs no command: the client already knows "/www", and its commands carry
        // full paths, so the server's own working directory need not follow.
        ASSERT_EQ(client->changedir(u"/www/"_s), 1);
        EXPECT_EQ(readfile(server.localpath(u"/www/sub/"_s + name)), name.toUtf8());
    }
    const QStringList commands = server.commands();
    SCOPED_TRACE(commands.join(u", "_s).toStdString());
    EXPECT_THAT(commands.mid(0, 2), ElementsAre(u"CWD /www/sub"_s, u"MKD /www/sub"_s));
    // The single CWD is the refused one for "sub". Entering the directory after creating it, and
    // again for the second and third file, sends nothing.
    EXPECT_EQ(countof(commands, u"CWD"_s), 1);
    EXPECT_EQ(countof(commands, u"TYPE"_s), 1);
    EXPECT_EQ(countof(commands, u"STOR"_s), 3);
    // Accepts either form of passive set-up, as long as there is one for each file.
    EXPECT_EQ(countof(commands, u"EPSV"_s) + countof(commands, u"PASV"_s), 3);
    // The sum is 9: CWD and MKD for the directory, one TYPE, and for each of the three files a
    // passive set-up and a STOR.
    EXPECT_EQ(commands.size(), 2 + 1 + 3 * 2);
    EXPECT_THAT(commands, Contains(u"STOR /www/sub/c.txt"_s));
}

// New directories as the upload run asks for them (the whole path, then level by level): a
// level the server refused a moment ago, and any level below a directory this connection
// created, is answered without a CWD, so a new directory costs its MKD, and a new top level
// one CWD more.
TEST(ftpclient, anewdirectorycostsitsmkdandnocwdthatisalreadyanswered) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QDir().mkpath(server.localpath(u"/www/old"_s));
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    ASSERT_NE(client->changedir(u"/www/"_s), 0);
    server.clearcommands();
    // What the upload run's checkdir and makepath ask for one file's directory.
    const auto place = [&](const QString& path) {
        // Tries the whole path first. When that works, the levels are not looked at and the client
        // goes straight back to "/www".
        if (client->changedir(path) != 0) {
            return client->changedir(u"/www/"_s);
        }
        // Skipping empty parts drops the one after the trailing slash, so "a/b/" gives "a" and
        // "b".
        for (const QString& level : path.split(u'/', Qt::SkipEmptyParts)) {
            if (client->changedir(level) != 0) {
                continue;
            }
            if (client->makedir(level) == 0) {
                return 0;
            }
            // The next level is a relative name, so this one has to be entered before it is tried.
            client->changedir(level);
        }
        return client->changedir(u"/www/"_s);
    };
    // The order matters, because each path builds on what the earlier ones taught the client. "a/"
    // costs a refused CWD and an MKD. "a/b/" lies below a directory made here, so it is taken for
    // missing and costs only its MKD. "old/" exists on the server and is asked about once, and
    // "old/e/" needs a CWD because "old" was not made here. The last "a/" is already known and
    // sends nothing.
    for (const QString& path :
         {u"a/"_s, u"a/b/"_s, u"a/b/c/"_s, u"a/d/"_s, u"old/"_s, u"old/e/"_s, u"a/"_s}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_EQ(place(path), 1) << client->lasterror().toStdString();
        EXPECT_EQ(client->currentdir(), u"/www"_s);
    }
    EXPECT_TRUE(QFileInfo(server.localpath(u"/www/a/b/c"_s)).isDir());
    EXPECT_TRUE(QFileInfo(server.localpath(u"/www/old/e"_s)).isDir());
    EXPECT_THAT(server.commands(),
                ElementsAre(u"CWD /www/a"_s, u"MKD /www/a"_s, u"MKD /www/a/b"_s,
                            u"MKD /www/a/b/c"_s, u"MKD /www/a/d"_s, u"CWD /www/old"_s,
                            u"CWD /www/old/e"_s, u"MKD /www/old/e"_s));
}

// What the client took for missing without asking may have been made since by another
// connection (the parallel run's): makedir then finds it there and succeeds, as it would
// have been entered had the client asked. A rename's target is asked about again.
TEST(ftpclient, adirectoryassumedmissingthatexistsafterallisnofailure) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QDir().mkpath(server.localpath(u"/www"_s));
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    ASSERT_NE(client->changedir(u"/www/"_s), 0);
    // The server's refusal is remembered here, and the calls after the directory has appeared on
    // disk rely on that.
    EXPECT_EQ(client->changedir(u"x"_s), 0);
    ASSERT_EQ(client->makedir(u"new"_s), 1) << client->lasterror().toStdString();
    QDir().mkpath(server.localpath(u"/www/x"_s)); // by another connection
    QDir().mkpath(server.localpath(u"/www/new/sub"_s));
    server.clearcommands();
    // Still 0 although the directory exists by now: the answer comes from the remembered refusal
    // and nothing is sent.
    EXPECT_EQ(client->changedir(u"x"_s), 0);
    // The server refuses the MKD because the directory exists. Since the client had only assumed
    // it missing, it follows up with a CWD, and when that succeeds makedir returns 1.
    EXPECT_EQ(client->makedir(u"x"_s), 1) << client->lasterror().toStdString();
    // Here nothing had been refused before: "sub" is assumed missing because its parent was made
    // on this connection.
    EXPECT_EQ(client->changedir(u"new/sub/"_s), 0);
    ASSERT_EQ(client->changedir(u"new"_s), 1);
    EXPECT_EQ(client->makedir(u"sub"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(client->changedir(u"sub"_s), 1);
    // Four commands in all. The changedir calls sent none, and each makedir sent an MKD and the
    // CWD that settled it.
    EXPECT_THAT(server.commands(), ElementsAre(u"MKD /www/x"_s, u"CWD /www/x"_s,
                                               u"MKD /www/new/sub"_s, u"CWD /www/new/sub"_s));
    // A refusal that was the server's own answer stays one.
    ASSERT_EQ(client->changedir(u"/www/"_s), 1);
    // By now the client knows that this directory exists, so the refused MKD is reported as a
    // failure.
    EXPECT_EQ(client->makedir(u"new/sub"_s), 0);
    // Something renamed into a directory made here is asked for, not assumed missing.
    ASSERT_EQ(client->makedir(u"/www/other"_s), 1);
    // The target's parent "new" was made here, so without the rename an unknown name below it
    // would be answered as missing, without a CWD.
    ASSERT_EQ(client->rename(u"/www/other"_s, u"/www/new/moved"_s), 1)
        << client->lasterror().toStdString();
    EXPECT_EQ(client->changedir(u"/www/new/moved/"_s), 1) << client->lasterror().toStdString();
    // A directory renamed away takes what was known of it along, and nothing beside it: a
    // level below one made here is taken for missing without asking, until then.
    for (const QString& dir : {u"/www/a"_s, u"/www/a-b"_s}) {
        // The two names share the beginning "/www/a", so forgetting by plain text prefix would
        // wrongly drop "/www/a-b" together with "/www/a".
        ASSERT_EQ(client->makedir(dir), 1) << client->lasterror().toStdString();
    }
    ASSERT_EQ(client->rename(u"/www/a"_s, u"/www/z"_s), 1) << client->lasterror().toStdString();
    server.clearcommands();
    EXPECT_EQ(client->changedir(u"/www/a-b/q"_s), 0);
    // "/www/a" has been renamed away, so nothing is known below it and the server is asked; this
    // is the one CWD in the log. The call for "/www/a-b/q" above is still answered without one.
    EXPECT_EQ(client->changedir(u"/www/a/q"_s), 0);
    EXPECT_THAT(server.commands(), ElementsAre(u"CWD /www/a/q"_s));
}

// A server without EPSV gets PASV, and only EPSV's refusal is paid for, once.
TEST(ftpclient, fallsbacktopasvwithoutepsv) {
    ftpserveroptions options;
    options.faults.refusecommands = {u"EPSV"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    const QString a = writefile(local.filePath(u"a.txt"_s), "a");
    const QString b = writefile(local.filePath(u"b.txt"_s), "b");
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    server.clearcommands();
    EXPECT_EQ(client->upload(a, u"/"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(client->upload(b, u"/"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(server.localpath(u"/b.txt"_s)), "b");
    const QStringList commands = server.commands();
    SCOPED_TRACE(commands.join(u", "_s).toStdString());
    // The first upload tries EPSV, is refused and goes on with PASV; the second starts with PASV.
    // That makes one EPSV and two PASV for two files on one connection.
    EXPECT_EQ(countof(commands, u"EPSV"_s), 1);
    EXPECT_EQ(countof(commands, u"PASV"_s), 2);
}

// The upload run learns that a directory is missing from a refused CWD: a refusal is an
// answer, and the connection stays in use.
TEST(ftpclient, refusalskeeptheconnection) {
    ftpserveroptions options;
    options.faults.refusemkdnames = {u"forbidden"_s};
    options.faults.failstor = {u"refused.txt"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    const QString refused = writefile(local.filePath(u"refused.txt"_s), "no");
    const QString fine = writefile(local.filePath(u"fine.txt"_s), "yes");
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    // This refusal is remembered, and the makedir of the same name further down has to replace it,
    // or the last changedir would still fail.
    EXPECT_EQ(client->changedir(u"missing"_s), 0);
    EXPECT_EQ(client->makedir(u"forbidden"_s), 0);
    EXPECT_EQ(client->upload(refused, QString()), 0);
    // The success that matters: it comes after a refused CWD, MKD and STOR on the same connection.
    EXPECT_EQ(client->upload(fine, QString()), 1) << client->lasterror().toStdString();
    EXPECT_EQ(client->makedir(u"missing"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(client->changedir(u"missing"_s), 1);
    const QStringList commands = server.commands();
    SCOPED_TRACE(commands.join(u", "_s).toStdString());
    // A single USER shows that no refusal made the client log in again.
    EXPECT_EQ(countof(commands, u"USER"_s), 1);
    EXPECT_EQ(countof(commands, u"CWD"_s), 1) << "a created directory is entered without CWD";
}

// The server closes the control connection; the next operation opens a new one, logs in again
// and lands in the same directory.
TEST(ftpclient, reconnectsaftertheserverclosedtheconnection) {
    const struct {
        const char* name;
        // A count of commands after which the server closes the connection. The second row passes
        // 0 and still gets as far as its STOR, so there the closing depends on the command alone.
        int dropafter;
        const char* dropon;
    } rows[] = {
        {"closed between operations", 4, ""}, // USER, PASS, PWD, CWD /www; then 421, closed
        {"closed when the STOR arrives", 0, "STOR"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ftpserveroptions options;
        options.faults.dropafter = row.dropafter;
        options.faults.dropon = QString::fromUtf8(row.dropon);
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        QDir().mkpath(server.localpath(u"/www"_s));
        QTemporaryDir local;
        const QString path = writefile(local.filePath(u"a.txt"_s), "after the drop");
        auto client = makeclient<curlftpclient>(shorttimeouts);
        ASSERT_NE(connectto(*client, server), 0);
        ASSERT_NE(client->changedir(u"/www/"_s), 0);
        QElapsedTimer timer;
        timer.start();
        // The empty directory means the current one, so the file has to arrive in "/www" although
        // the new login starts in the root.
        EXPECT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        EXPECT_LT(timer.elapsed(), 1500) << "a closed connection is not waited for";
        EXPECT_EQ(readfile(server.localpath(u"/www/a.txt"_s)), "after the drop");
        // One login at the start and one after the drop; a third would mean that the client had
        // reconnected more than needed.
        EXPECT_EQ(countof(server.commands(), u"USER"_s), 2);
        EXPECT_EQ(client->currentdir(), u"/www"_s);
    }
}

// Wherever the server drops the connection, a CWD to a missing directory reads as refused (its
// reply, not libcurl's login replies after a reconnection), the directory is created and the
// file lands in it.
TEST(ftpclient, arefusedcwdstaysrefusedwherevertheconnectiondrops) {
    // From the first command after the login (USER, PASS, PWD).
    for (int dropafter = 3; dropafter <= 14; ++dropafter) {
        // Each count moves the drop to another place in the same sequence. With 4, the connection
        // closes after USER, PASS, PWD and the CWD to "/www", so the CWD to "new" is the first
        // command to meet the closed connection.
        SCOPED_TRACE(dropafter);
        ftpserveroptions options;
        options.faults.dropafter = dropafter;
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        QDir().mkpath(server.localpath(u"/www"_s));
        QTemporaryDir local;
        const QString path = writefile(local.filePath(u"a.txt"_s), "in new");
        auto client = makeclient<curlftpclient>(shorttimeouts);
        ASSERT_NE(connectto(*client, server), 0);
        ASSERT_EQ(client->changedir(u"/www/"_s), 1) << client->lasterror().toStdString();
        EXPECT_EQ(client->changedir(u"new"_s), 0);
        EXPECT_EQ(client->makedir(u"new"_s), 1) << client->lasterror().toStdString();
        // A second missing directory, asked for after one was created, so that later drops also
        // fall around a refused CWD.
        EXPECT_EQ(client->changedir(u"missing"_s), 0);
        // Uses a path relative to "/www", which must still be the client's current directory after
        // a reconnection at whatever point.
        EXPECT_EQ(client->upload(path, u"new/"_s), 1) << client->lasterror().toStdString();
        EXPECT_EQ(readfile(server.localpath(u"/www/new/a.txt"_s)), "in new");
    }
}

// rename: over an existing file, to a new name, with either path relative; a missing source
// is refused and leaves the target alone.
TEST(ftpclient, renamesoverthetargetandsaysso) {
    ftptestserver server;
    ASSERT_TRUE(server.started());
    QDir().mkpath(server.localpath(u"/www"_s));
    QTemporaryDir local;
    const QString path = writefile(local.filePath(u"a.htm"_s), "new");
    // The target exists beforehand, with other contents, so the rename has something to replace.
    writefile(server.localpath(u"/www/a.htm"_s), "old");
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    // Uploads under a temporary name beside the target. The rename then puts the finished file in
    // place, so the target never holds a half-written upload.
    ASSERT_EQ(client->upload(path, u"/www/"_s, u".a.htm.hoister-part"_s), 1);
    EXPECT_EQ(client->rename(u"/www/.a.htm.hoister-part"_s, u"/www/a.htm"_s), 1)
        << client->lasterror().toStdString();
    EXPECT_EQ(readfile(server.localpath(u"/www/a.htm"_s)), "new");
    EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/.a.htm.hoister-part"_s)));
    ASSERT_EQ(client->changedir(u"/www/"_s), 1);
    // Both names are relative here and are resolved against "/www"; the new one also contains a
    // space.
    EXPECT_EQ(client->rename(u"a.htm"_s, u"b c.htm"_s), 1) << client->lasterror().toStdString();
    EXPECT_EQ(readfile(server.localpath(u"/www/b c.htm"_s)), "new");
    EXPECT_EQ(client->rename(u"missing.htm"_s, u"b c.htm"_s), 0);
    EXPECT_FALSE(client->lasterror().isEmpty());
    // The refused rename named an existing target, which must keep its contents: a client that
    // removed the target first would lose the file.
    EXPECT_EQ(readfile(server.localpath(u"/www/b c.htm"_s)), "new");
}

// A server that stops answering fails the operation within the time-out, while the client
// keeps calling the idle callback; disconnecting afterwards does not wait again.
TEST(ftpclient, stalledserverfailswithinthetimeout) {
    const struct {
        const char* name;
        // The one command that the server leaves unanswered. The login goes through as usual, so
        // the wait falls into the row's operation.
        const char* stallon;
        std::function<int(curlftpclient&, const QString&)> run;
    } rows[] = {
        {"CWD unanswered", "CWD",
         [](curlftpclient& c, const QString&) { return c.changedir(u"/www/"_s); }},
        {"MKD unanswered", "MKD",
         [](curlftpclient& c, const QString&) { return c.makedir(u"new"_s); }},
        {"STOR unanswered", "STOR",
         [](curlftpclient& c, const QString& path) { return c.upload(path, u"/"_s); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ftpserveroptions options;
        options.faults.stallon = {QString::fromUtf8(row.stallon)};
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        QDir().mkpath(server.localpath(u"/www"_s));
        QTemporaryDir local;
        const QString path = writefile(local.filePath(u"a.txt"_s), "a");
        auto client = makeclient<curlftpclient>(shorttimeouts);
        int idles = 0;
        // Set before connecting, so calls made during the login count too, though most of the
        // waiting happens in the stalled operation.
        client->setidlecallback([&idles] { ++idles; });
        ASSERT_NE(connectto(*client, server), 0);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(row.run(*client, path), 0);
        EXPECT_LT(timer.elapsed(), 12000);
        EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("in time"));
        // Ten calls during a wait of about two seconds means one every 200 ms or so.
        EXPECT_GE(idles, 10) << "the user interface was starved while waiting";
        timer.restart();
        // The connection is known to be stuck, so disconnect must not spend another time-out on
        // the answer to a QUIT.
        client->disconnect();
        EXPECT_LT(timer.elapsed(), 1500);
    }
}

// A data connection that stops taking bytes trips the low-speed limit.
TEST(ftpclient, stalleddatatransferfailswithinthetimeout) {
    ftpserveroptions options;
    options.faults.stalldata = true;
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    QTemporaryDir local;
    // More than the loopback socket buffers hold, so that the sender really stalls.
    const QString path = writefile(local.filePath(u"big.bin"_s), QByteArray(32 << 20, 'x'));
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client->upload(path, u"/"_s), 0);
    EXPECT_LT(timer.elapsed(), 12000);
    // A different message from the one for an unanswered command, which says "in time".
    EXPECT_THAT(client->lasterror().toStdString(), HasSubstr("no progress"));
    // Shows that the transfer command had reached the server, so the failure belongs to the data
    // phase and not to an earlier step.
    EXPECT_THAT(server.commands(), Contains(u"STOR /big.bin"_s));
}

// The idle callback processes user events, and a click may call the client again while an
// operation waits: such a call is refused and leaves the operation under way alone.
TEST(ftpclient, callsfromtheidlecallbackarerefused) {
    ftpserveroptions options;
    options.faults.stallon = {u"CWD"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    // -1 stands for not called yet. The client's calls return 0 or more, so the check below can
    // tell a refused call from a callback that never ran.
    int nested = -1;
    // Set only after connecting, so that the first idle call falls into the stalled CWD and not
    // into the login.
    client->setidlecallback([&] {
        if (nested == -1) {
            nested = client->makedir(u"nested"_s);
            // Disconnect returns nothing, so whether it was ignored shows only in the last check
            // of the test.
            client->disconnect();
        }
    });
    EXPECT_EQ(client->changedir(u"/www"_s), 0); // the stalled CWD times out
    EXPECT_EQ(nested, 0);
    EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/nested"_s)));
    // A disconnected client answers 0 to this call, so 1 means the connection outlived both the
    // nested call and the time-out.
    EXPECT_EQ(client->changedir(QString()), 1) << "the nested disconnect was ignored";
}

TEST(ftpclient, unansweredquitendswithinthetimeout) {
    ftpserveroptions options;
    // The command is received and logged, but no reply comes, so disconnect has to give up waiting
    // by itself.
    options.faults.stallon = {u"QUIT"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    auto client = makeclient<curlftpclient>(shorttimeouts);
    ASSERT_NE(connectto(*client, server), 0);
    QElapsedTimer timer;
    timer.start();
    client->disconnect();
    EXPECT_LT(timer.elapsed(), 12000);
    EXPECT_THAT(server.commands(), Contains(u"QUIT"_s));
}

TEST(ftpclient, silentserverfailsconnectwithinthetimeout) {
    QTcpServer silent; // listens, never greets: the kernel completes the handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto client = makeclient<curlftpclient>(shorttimeouts);
    QElapsedTimer timer;
    timer.start();
    // In FTP the server speaks first, so the client is left waiting for the greeting and must fail
    // by its time-out, with an error text set.
    EXPECT_EQ(client->connect(u"127.0.0.1"_s, u"u"_s, u"p-secret"_s, silent.serverPort()), 0);
    EXPECT_LT(timer.elapsed(), 12000);
    EXPECT_FALSE(client->lasterror().isEmpty());
}

} // namespace
