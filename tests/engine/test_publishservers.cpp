// One whole publish per kind of server, run by the engine with the real clients: a nested tree,
// a rerun after edits, safe replace over a file already there, and a connection cut in the
// middle of a run, each step checked byte for byte in the server's own directory. The real FTP
// servers skip, with the reason, when they are not unpacked (bash scripts/ftpservers.sh). Then
// the record's deletion and the server check, over FTP and SFTP.
#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "engine/runrecord.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "record/publishrecord.h"
#include "support/countedclients.h"
#include "support/fakeclock.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/publishtarget.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::countedclients;
using testing::fakeclock;
using testing::ftptls;
using testing::maketarget;
using testing::messagerecorder;
using testing::publishtarget;
using testing::recordinghost;
using testing::servertype;
using testing::servertypename;
using testing::sitetree;
using testing::treedigest;
using testing::writelocal;

QByteArray noise(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919 + seed * 104729) >> 3);
    }
    return bytes;
}

// The run of a whole publish against one target; the tests below pick the target.
class publishrun : public ::testing::Test {
protected:
    void start(servertype type, ftptls tls) {
        ASSERT_TRUE(settings.isValid());
        ASSERT_TRUE(logdir.isValid());
        setsettingsdirectory(settings.path());
        setprogramdirectory(logdir.path());
        target = maketarget(type, tls);
        if (const QString why = target->skipreason(); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(target->started());
        host.txtsearchdir = tree.root();
        host.safereplace = 1;
        target->fill(host);
    }
    void TearDown() override {
        target.reset();
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    runresult go() { return run(&modhoister::go); }
    runresult check() { return run(&modhoister::check); }

    // A run as the windows and the console make it: the real client for the main connection and
    // a factory of them for the extra ones, which are counted.
    runresult run(runresult (modhoister::*stage)()) {
        host.handled.clear();
        extra.clear();
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister hoister(host, *ftp, extra.factory(), clock);
        const runresult result = (hoister.*stage)();
        // Every connection asked for logged in: the run opens no more of them than it has files,
        // and sends a single file (or everything at one connection) over its main connection.
        const int asked = std::min(host.connectioncount, int(host.handled.size()));
        if (!host.atonce) {
            // The lead-in opens them only when the work left is worth their logins.
            EXPECT_LE(extra.logins(), asked > 1 ? asked : 0) << "extra connections logged in";
        } else if (cutting && asked > 1) {
            // The cut may end logins still under way; the first file went over one that was not.
            EXPECT_GE(extra.logins(), 1) << "extra connections logged in";
        } else {
            EXPECT_EQ(extra.logins(), asked > 1 ? asked : 0) << "extra connections logged in";
        }
        return result;
    }

    // The run sent exactly these files (relative to the tree) and the server holds the tree,
    // byte for byte, with no part file left over.
    void expectpublished(const runresult& result, const QStringList& sent) {
        EXPECT_EQ(result.end, runend::finished);
        EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
        QStringList handled;
        for (const QString& line : host.handled) {
            handled.append(line.section(u' ', 1).section(u' ', 0, -2).mid(tree.root().size()));
        }
        handled.sort();
        QStringList expected = sent;
        expected.sort();
        EXPECT_EQ(handled, expected);
        EXPECT_EQ(result.sentcount, sent.size());
        EXPECT_EQ(treedigest(target->www()), treedigest(tree.root()));
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    }

    countedclients extra;
    bool cutting = false;   // the run's connections are cut once
    QTemporaryDir settings; // the target may write its trust there
    QTemporaryDir logdir;
    std::unique_ptr<publishtarget> target;
    sitetree tree;
    recordinghost host;
    fakeclock clock;
    messagerecorder boxes;
};

// A server, the scheme the run speaks to it (OpenSSH: sftp) and the run's connections.
struct servercase {
    servertype server;
    ftptls tls;
    int connections;
    // As a user runs: the main connection's lead-in decides when the extra connections open
    // (otherwise they open at once, so that the tests of them can count on them).
    bool leadin = false;
};

std::string casename(const ::testing::TestParamInfo<servercase>& info) {
    const char* scheme = info.param.server == servertype::openssh ? "sftp"
                         : info.param.tls == ftptls::explicit_    ? "ftpes"
                         : info.param.tls == ftptls::implicit     ? "ftps"
                                                                  : "ftp";
    return std::string(servertypename(info.param.server)) + "_" + scheme + "_" +
           std::to_string(info.param.connections) + (info.param.leadin ? "_leadin" : "");
}

// Every server in every scheme it speaks (Pure-FTPd has no implicit TLS), or with tls false in
// plain FTP and SFTP only, at each of counts.
std::vector<servercase> everyscheme(std::initializer_list<int> counts, bool tls = true) {
    std::vector<servercase> cases;
    for (const servertype server : {servertype::pyftpdlib, servertype::vsftpd, servertype::proftpd,
                                    servertype::pureftpd, servertype::openssh}) {
        for (const ftptls scheme : {ftptls::none, ftptls::explicit_, ftptls::implicit}) {
            if ((scheme != ftptls::none && (!tls || server == servertype::openssh)) ||
                (server == servertype::pureftpd && scheme == ftptls::implicit)) {
                continue;
            }
            for (const int connections : counts) {
                cases.push_back({server, scheme, connections});
            }
        }
    }
    return cases;
}

// Each server and scheme at one connection and at the default four.
class publish : public publishrun, public ::testing::WithParamInterface<servercase> {
protected:
    void SetUp() override {
        host.connectioncount = GetParam().connections;
        host.atonce = !GetParam().leadin;
        start(GetParam().server, GetParam().tls);
    }
};

TEST_P(publish, nestedtreeeditsandadroppedconnection) {
    // A nested tree: binary bytes, a dot file, a space, and a "\" that belongs to a directory's
    // name wherever the server takes one.
    const QString odd = target->takesbackslash() ? u"a\\b"_s : u"a+b"_s;
    tree.write(u"index.htm"_s, "<html>\r\nnew home\n</html>\n");
    tree.write(u".htaccess"_s, "Options -Indexes\n");
    tree.write(u"img/logo.gif"_s, noise(70000, 1));
    tree.write(u"img/icons/a b.gif"_s, noise(300, 2));
    tree.write(u"docs/deep/er/page.htm"_s, "deep");
    tree.write(odd + u"/c.htm"_s, "inside");
    // The page an earlier publish left, longer than the new one: safe replace puts the new bytes
    // over it whole.
    ASSERT_TRUE(target->writeold(u"index.htm"_s, noise(100000, 3)));

    {
        SCOPED_TRACE("first publish");
        expectpublished(go(), {u".htaccess"_s, odd + u"/c.htm"_s, u"docs/deep/er/page.htm"_s,
                               u"img/icons/a b.gif"_s, u"img/logo.gif"_s, u"index.htm"_s});
        EXPECT_TRUE(QFileInfo(target->www() + u'/' + odd).isDir()) << "one directory";
    }
    {
        SCOPED_TRACE("rerun after edits");
        tree.write(u"img/logo.gif"_s, noise(50000, 4));
        tree.write(u"docs/deep/er/page.htm"_s, "edited");
        expectpublished(go(), {u"docs/deep/er/page.htm"_s, u"img/logo.gif"_s});
    }
    {
        SCOPED_TRACE("connection cut during the run");
        tree.write(u"index.htm"_s, "<html>third</html>\n");
        tree.write(u"img/icons/a b.gif"_s, noise(2000, 5));
        tree.write(odd + u"/c.htm"_s, "edited inside");
        tree.write(u"new/dir/page.htm"_s, "new");
        const std::optional<int> before = target->logins();
        target->cutnextrun(host);
        cutting = true;
        expectpublished(go(), {odd + u"/c.htm"_s, u"img/icons/a b.gif"_s, u"index.htm"_s,
                               u"new/dir/page.htm"_s});
        const std::optional<int> after = target->logins();
        if (before && after) {
            EXPECT_GE(*after - *before, 2) << "logged in again after the cut";
        }
    }
}

// The record over a whole server: a file removed locally is deleted there, and nothing else
// (a file the run never published stays); then a file the server holds short is found by the
// check and sent again whole.
class recordedpublish : public publishrun, public ::testing::WithParamInterface<servertype> {
protected:
    void SetUp() override { start(GetParam(), ftptls::none); }

    // The server's directory: the tree, and the file that is not ours.
    void expectserverholdsthetree() {
        QMap<QString, QByteArray> expected = treedigest(tree.root());
        expected.insert(u"theirs.htm"_s, treedigest(target->www()).value(u"theirs.htm"_s));
        EXPECT_FALSE(expected.value(u"theirs.htm"_s).isEmpty()) << "their file is gone";
        EXPECT_EQ(treedigest(target->www()), expected);
    }
};

TEST_P(recordedpublish, deletesonlytheremovedfileandthecheckrepairsashortfile) {
    host.record = true;
    host.deleteremoved = 1;
    tree.write(u"index.htm"_s, "<html>home</html>\n");
    tree.write(u"img/logo.gif"_s, noise(70000, 1));
    tree.write(u"docs/page.htm"_s, "page");
    tree.write(u"docs/old.htm"_s, "old");
    ASSERT_TRUE(target->writeold(u"theirs.htm"_s, "not ours"));

    runresult result = go();
    ASSERT_EQ(result.end, runend::finished);
    ASSERT_EQ(result.sentcount, 4) << host.reasons.join(u'\n').toStdString();
    expectserverholdsthetree();

    ASSERT_TRUE(QFile::remove(tree.path(u"docs/old.htm"_s)));
    result = go();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, 0);
    EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
    EXPECT_EQ(result.deletedcount, 1);
    EXPECT_EQ(host.deletions, QStringList{u"deleted "_s + host.defaultdir + u"docs/old.htm"_s});
    expectserverholdsthetree();
    EXPECT_TRUE(QFileInfo(target->www() + u"/docs"_s).isDir()) << "page.htm is still there";

    // Cut short on the server, the size the check compares: sent again, and nothing else.
    ASSERT_TRUE(QFile::resize(target->www() + u"/img/logo.gif"_s, 1000));
    result = check();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
    EXPECT_EQ(result.sentcount, 1);
    ASSERT_EQ(host.handled.size(), 1);
    EXPECT_TRUE(host.handled.front().contains(u"img/logo.gif"_s))
        << host.handled.front().toStdString();
    expectserverholdsthetree();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
}

// Deletion on every server: a file someone else replaced (another size) survives and is said,
// rows naming paths outside the remote root (a record edited or restored from elsewhere) are
// refused there, and only the file still as published goes.
class recordeddeletion : public recordedpublish {};

TEST_P(recordeddeletion, leavesareplacedfileandnevergoesoutsidetheroot) {
    host.record = true;
    host.deleteremoved = 1;
    for (const char* name : {"index.htm", "a.htm", "b.htm", "docs/page.htm", "docs/old.htm"}) {
        tree.write(QString::fromUtf8(name), name);
    }
    ASSERT_EQ(go().sentcount, 5) << host.reasons.join(u'\n').toStdString();
    ASSERT_TRUE(target->writeold(u"docs/page.htm"_s, "someone else's page, and longer"));
    const QString outside = QFileInfo(target->www()).path() + u"/outside.htm"_s;
    ASSERT_TRUE(writelocal(outside, "x"));
    QString parent = host.defaultdir.chopped(1);
    parent = parent.left(parent.lastIndexOf(u'/') + 1);
    {
        publishrecord record;
        std::string message;
        ASSERT_EQ(record.open(runrecord::recordpath().toStdString(),
                              {host.server.trimmed().toStdString(), host.portnumber(),
                               host.user.toStdString(), host.defaultdir.toStdString()},
                              message),
                  publishrecord::openresult::ready)
            << message;
        ASSERT_TRUE(
            record.put({"gone1.htm", QString(parent + u"outside.htm"_s).toStdString(), 1, 1}));
        ASSERT_TRUE(record.put(
            {"gone2.htm", QString(host.defaultdir + u"../outside.htm"_s).toStdString(), 1, 1}));
        record.close();
    }
    ASSERT_TRUE(QFile::remove(tree.path(u"docs/page.htm"_s)));
    ASSERT_TRUE(QFile::remove(tree.path(u"docs/old.htm"_s)));

    const runresult result = go();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.deletedcount, 1);
    EXPECT_EQ(result.leftalone, 1);
    EXPECT_EQ(result.failcount, 2) << host.reasons.join(u'\n').toStdString();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(target->www() + u"/docs/old.htm"_s));
    QFile theirs(target->www() + u"/docs/page.htm"_s);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("someone else's page, and longer"));
}

// Safe replace over SFTP with files in a window: once part files of the run were renamed, a
// rename the server refuses later concerns that file alone. The first file's refusal names a
// directory (its own name does) and is taken for a directory in the way, so it is the renames
// in the window after it that tell the run this server renames.
TEST_F(publishrun, arefusedrenameafterrenamesinawindowkeepssafereplace) {
    host.connectioncount = 1;
    start(servertype::openssh, ftptls::none);
    QStringList names{u"directory.htm"_s};
    for (int i = 1; i <= 24; ++i) {
        names.append(u"f%1.htm"_s.arg(i, 2, 10, QChar(u'0')));
    }
    for (const QString& name : names) {
        tree.write(name, name.toUtf8());
    }
    // Directories with something in them where two files should go: their renames are refused.
    ASSERT_TRUE(target->writeold(u"directory.htm/keep"_s, "keep"));
    ASSERT_TRUE(target->writeold(u"f06.htm/keep"_s, "keep"));

    const runresult result = go();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, 23);
    EXPECT_EQ(result.failcount, 2);
    EXPECT_EQ(host.reasons.filter(u"f06.htm"_s).size(), 1)
        << host.reasons.join(u'\n').toStdString();
    for (const auto& box : boxes.boxes) {
        EXPECT_NE(box.title, u"Safe replace"_s) << box.text.toStdString();
    }
    const QStringList opened = target->opened();
    const QString www = target->www() + u'/';
    for (const QString& name : names.mid(1)) {
        SCOPED_TRACE(name.toStdString());
        if (name == u"f06.htm"_s) {
            continue;
        }
        EXPECT_TRUE(opened.contains(www + u'.' + name + u".hoister-part"_s));
        EXPECT_FALSE(opened.contains(www + name));
        QFile file(www + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), name.toUtf8());
    }
    EXPECT_EQ(testing::filesbelow(target->www()).filter(u".hoister-part"_s), QStringList());
}

// Destinations in turn, each sent what it lacks whatever another one got: two remote directories
// of one server (a profile whose remote directory changed is a new destination, as is one on
// another server), edits between them, a rebuilt tree, a record lost as by an upgrade, and a
// new, empty directory. Each run is checked against the server's own files.
class destinations : public publish {
protected:
    // The profile's remote directory below the target's: made empty on the server.
    void makedestination(const QString& name) {
        ASSERT_TRUE(target->writeold(name + u"/made"_s, "x"));
        ASSERT_TRUE(QFile::remove(target->www() + u'/' + name + u"/made"_s));
    }
    // Publishes to the directory name; the files the run sent, relative to the tree and sorted,
    // once the server's directory is checked to hold the tree.
    QStringList publishto(const QString& name, runend end = runend::finished) {
        target->fill(host);
        host.defaultdir += name + u'/';
        host.notes.clear();
        const runresult result = go();
        EXPECT_EQ(result.end, end);
        EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
        EXPECT_EQ(treedigest(target->www() + u'/' + name), treedigest(tree.root()));
        QStringList sent;
        for (const QString& line : host.handled) {
            sent.append(line.section(u' ', 1).section(u' ', 0, -2).mid(tree.root().size()));
        }
        sent.sort();
        EXPECT_EQ(qsizetype(result.sentcount), sent.size());
        return sent;
    }
    void touchall(qint64 seconds) {
        for (const QString& name : tree.files()) {
            tree.setmtime(name, seconds);
        }
    }
};

TEST_P(destinations, eachdestinationgetswhatitlacks) {
    host.record = true;
    makedestination(u"a"_s);
    makedestination(u"b"_s);
    makedestination(u"c"_s);
    tree.write(u"index.htm"_s, "home");
    tree.write(u"about.htm"_s, "about");
    tree.write(u"css/site.css"_s, noise(3000, 1));
    tree.write(u"img/deep/logo.png"_s, noise(9000, 2));
    const QStringList all{u"about.htm"_s, u"css/site.css"_s, u"img/deep/logo.png"_s,
                          u"index.htm"_s};

    EXPECT_EQ(publishto(u"a"_s), all);
    EXPECT_EQ(publishto(u"b"_s), all) << "the second destination gets everything";
    EXPECT_EQ(publishto(u"b"_s, runend::nofiles), QStringList{});

    tree.write(u"index.htm"_s, "home, edited");
    tree.write(u"news.htm"_s, "news");
    EXPECT_EQ(publishto(u"a"_s), (QStringList{u"index.htm"_s, u"news.htm"_s}));
    EXPECT_EQ(publishto(u"b"_s), (QStringList{u"index.htm"_s, u"news.htm"_s}));

    // Alternating, each destination gets the edits it has not had, at any size.
    tree.write(u"about.htm"_s, "about, edited");
    EXPECT_EQ(publishto(u"a"_s), QStringList{u"about.htm"_s});
    tree.write(u"css/site.css"_s, noise(3000, 9));
    EXPECT_EQ(publishto(u"b"_s), (QStringList{u"about.htm"_s, u"css/site.css"_s}));
    EXPECT_EQ(publishto(u"a"_s), QStringList{u"css/site.css"_s});

    // A rebuilt site: every file written anew with the same bytes but one, which keeps its size.
    touchall(QDateTime::currentSecsSinceEpoch() + 100);
    tree.write(u"img/deep/logo.png"_s, noise(9000, 7));
    EXPECT_EQ(publishto(u"a"_s), QStringList{u"img/deep/logo.png"_s});
    EXPECT_EQ(publishto(u"b"_s), QStringList{u"img/deep/logo.png"_s});
    EXPECT_EQ(publishto(u"a"_s, runend::nofiles), QStringList{});

    // An installation whose record is gone (or was made before it kept destinations apart): the
    // server is listed once, holds the site, and nothing is sent.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(runrecord::recordpath() + QString::fromLatin1(suffix));
    }
    ASSERT_FALSE(QFile::exists(runrecord::recordpath()));
    EXPECT_EQ(publishto(u"a"_s, runend::nofiles), QStringList{});
    ASSERT_EQ(host.notes.size(), 1);
    EXPECT_TRUE(host.notes.front().startsWith(u"Listing the server first"_s))
        << host.notes.front().toStdString();
    EXPECT_EQ(publishto(u"a"_s, runend::nofiles), QStringList{});
    EXPECT_TRUE(host.notes.isEmpty()) << "listed once";
    // A new, empty directory gets everything.
    EXPECT_EQ(publishto(u"c"_s),
              (QStringList{u"about.htm"_s, u"css/site.css"_s, u"img/deep/logo.png"_s,
                           u"index.htm"_s, u"news.htm"_s}));
    // No box but "No files were found to upload." after the runs with nothing to send.
    for (const auto& box : boxes.boxes) {
        EXPECT_EQ(box.title, u"No files found"_s) << box.text.toStdString();
    }
}

// The destinations' bookkeeping lies above the protocol; TLS, whose sessions a parallel run must
// keep apart, is the publish test's and the secure one's.
INSTANTIATE_TEST_SUITE_P(servers, destinations, ::testing::ValuesIn(everyscheme({1, 4}, false)),
                         casename);

// Without a default directory every file lands at its path below the directory the login lands
// in, and with a relative one below that directory under the login's, over one connection and over
// several: the run goes back to that directory after each file, not to "wherever the last file
// left it" or to the relative name below it.
struct emptyrootcase {
    servertype server;
    int connections;
    const char* defaultdir; // "" or relative, below the login directory
};

class emptyroot : public publishrun, public ::testing::WithParamInterface<emptyrootcase> {
protected:
    void SetUp() override { start(GetParam().server, ftptls::none); }
};

TEST_P(emptyroot, nestedtreelandsbelowthelogindirectory) {
    if (target->home().isEmpty()) {
        GTEST_SKIP() << "the login directory is not writable here";
    }
    tree.write(u"index.html"_s, "home");
    tree.write(u"top.html"_s, "top");
    tree.write(u"css/a.css"_s, "a {}");
    tree.write(u"img/deep/b.png"_s, noise(5000, 1));
    tree.write(u"img/deep/c.png"_s, noise(7000, 2));
    tree.write(u"img/e.png"_s, noise(300, 3));
    host.defaultdir = QString::fromLatin1(GetParam().defaultdir);
    const QString landing = target->home() + u'/' + host.defaultdir;
    ASSERT_TRUE(QDir().mkpath(landing));
    host.connectioncount = GetParam().connections;
    host.record = true;
    host.deleteremoved = 1;

    runresult result = go();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
    EXPECT_EQ(result.sentcount, 6);
    EXPECT_EQ(treedigest(landing), treedigest(tree.root()));

    // The deletions use the same root, and leave the login directory itself alone.
    ASSERT_TRUE(QFile::remove(tree.path(u"css/a.css"_s)));
    tree.write(u"top.html"_s, "top, edited");
    result = go();
    EXPECT_EQ(result.failcount, 0) << host.reasons.join(u'\n').toStdString();
    EXPECT_EQ(result.sentcount, 1);
    EXPECT_EQ(result.deletedcount, 1);
    EXPECT_EQ(treedigest(landing), treedigest(tree.root()));
    EXPECT_TRUE(QFileInfo(landing).isDir());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(servers, emptyroot,
                         ::testing::Values(emptyrootcase{servertype::pyftpdlib, 1, ""},
                                           emptyrootcase{servertype::pyftpdlib, 4, ""},
                                           emptyrootcase{servertype::pyftpdlib, 1, "site/"},
                                           emptyrootcase{servertype::pyftpdlib, 4, "site/deep/"},
                                           emptyrootcase{servertype::openssh, 1, ""},
                                           emptyrootcase{servertype::openssh, 4, ""},
                                           emptyrootcase{servertype::openssh, 1, "site/"},
                                           emptyrootcase{servertype::openssh, 4, "site/deep/"}),
                         [](const ::testing::TestParamInfo<emptyrootcase>& info) -> std::string {
                             return std::string(servertypename(info.param.server)) + "_" +
                                    std::to_string(info.param.connections) +
                                    (*info.param.defaultdir != 0 ? "_relative" : "");
                         });

// Over TLS with the servers' own rules for it: vsftpd and ProFTPD refuse a data connection that
// does not resume its own control connection's TLS session, and so does the project's server;
// with several connections, each one's data connections must present that connection's session.
class securepublish : public publishrun, public ::testing::WithParamInterface<servercase> {
protected:
    void SetUp() override { start(GetParam().server, GetParam().tls); }
};

TEST_P(securepublish, sendseveryfilebyteforbyte) {
    // 30 files in nested directories, names beyond ASCII among them, enough for every
    // connection to send several.
    QStringList sent;
    for (int n = 0; n < 30; ++n) {
        const QString name = n % 3 == 0   ? u"Grüße/ä%1.htm"_s.arg(n)
                             : n % 3 == 1 ? u"docs/deep/Ünïcode %1.bin"_s.arg(n)
                                          : u"page%1.htm"_s.arg(n);
        tree.write(name, noise(1000 + n * 997, n));
        sent.append(name);
    }
    host.connectioncount = GetParam().connections;
    expectpublished(go(), sent);
    if (host.connectioncount > 1) {
        // Over TLS each file's data channel costs a handshake, so the files spread over the
        // connections; plain FTP or SFTP on loopback can send all 30 over the first extra
        // connection before a slow server lets the next one log in.
        EXPECT_GE(extra.storing(), GetParam().tls == ftptls::none ? 1 : 2)
            << "the files went over the extra connections";
    }
}

std::vector<servercase> securecases() {
    std::vector<servercase> cases;
    for (const servertype server :
         {servertype::pyftpdlib, servertype::vsftpd, servertype::proftpd, servertype::pureftpd}) {
        for (const ftptls tls : {ftptls::explicit_, ftptls::implicit}) {
            // Pure-FTPd has no implicit TLS.
            if (server == servertype::pureftpd && tls == ftptls::implicit) {
                continue;
            }
            for (const int connections : {1, 4, 8}) {
                cases.push_back({server, tls, connections});
            }
        }
    }
    // Plain FTP in parallel too (one connection is the publish test's).
    for (const servertype server :
         {servertype::vsftpd, servertype::proftpd, servertype::pureftpd}) {
        cases.push_back({server, ftptls::none, 4});
    }
    // And SFTP, up to the most connections a run opens.
    for (const int connections : {4, 8}) {
        cases.push_back({servertype::openssh, ftptls::none, connections});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(servers, securepublish, ::testing::ValuesIn(securecases()), casename);

INSTANTIATE_TEST_SUITE_P(servers, recordedpublish,
                         ::testing::Values(servertype::pyftpdlib, servertype::openssh),
                         [](const ::testing::TestParamInfo<servertype>& info) {
                             return std::string(servertypename(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(servers, recordeddeletion,
                         ::testing::Values(servertype::pyftpdlib, servertype::vsftpd,
                                           servertype::proftpd, servertype::pureftpd,
                                           servertype::openssh),
                         [](const ::testing::TestParamInfo<servertype>& info) {
                             return std::string(servertypename(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(servers, publish, ::testing::ValuesIn(everyscheme({1, 4})), casename);

// Over SFTP one connection keeps a window of files on their way, so the extra connections log
// in only while the machine has a processor idle for their work: with none idle (as with the
// server beside Hoister on a busy machine) a long run keeps its one login; with every processor
// idle it opens them once the work left is worth their logins.
class sftpleadin : public publishrun {
protected:
    void SetUp() override {
        host.connectioncount = 4;
        host.atonce = false;
        start(servertype::openssh, ftptls::none);
    }
};

TEST_F(sftpleadin, extraconnectionsonlywithaprocessoridle) {
    QStringList files;
    for (int f = 0; f < 1500; ++f) {
        files.append(u"d%1/p%2.htm"_s.arg(f % 15).arg(f));
        tree.write(files.last(), QByteArray::number(f));
    }
    for (const double idle : {0.0, 1.0}) {
        SCOPED_TRACE(idle == 0 ? "no processor idle" : "every processor idle");
        host.idleshare = idle;
        host.allfiles = 1;
        expectpublished(go(), files);
        if (idle == 0) {
            EXPECT_EQ(extra.logins(), 0);
        } else {
            EXPECT_GT(extra.logins(), 0);
        }
    }
}

// The default four connections as a user has them, the main connection's lead-in included.
INSTANTIATE_TEST_SUITE_P(asauserruns, publish, ::testing::ValuesIn([] {
                             std::vector<servercase> cases = everyscheme({4});
                             for (servercase& c : cases) {
                                 c.leadin = true;
                             }
                             return cases;
                         }()),
                         casename);

} // namespace
} // namespace hoister
