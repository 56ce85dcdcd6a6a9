#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "platform/changedmark.h"
#include "support/loopbackrun.h"
#include "support/sitetree.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::ftpserveroptions;
using testing::sitetree;

// Runs over several connections against the loopback FTP server, with the real clients made by
// makeftpclient for the main connection and for every extra one.
class parallelrun : public testing::loopbackrun {
protected:
    explicit parallelrun(ftpserveroptions options = {}) : loopbackrun(std::move(options)) {}

    void SetUp() override {
        loopbackrun::SetUp();
        host.connectioncount = 4;
        host.safereplace = 1;
    }

    runresult go() {
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, makeftpclient, clock);
        return run.go();
    }

    // The command lines of the server's log that begin with word.
    QStringList commands(const QString& word) const {
        QStringList found;
        for (const QString& line : server.commands()) {
            if (line.section(u' ', 0, 0) == word) {
                found.append(line);
            }
        }
        return found;
    }

    // The lines of the transfer log after its header, without the closing block.
    QStringList loggedfiles() const {
        QFile log(datadir.filePath(u"hoister.log"_s));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList files;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n')) {
            const QString text = line.trimmed();
            if (text.startsWith(tree.root()) || text.startsWith(u"FAILED "_s)) {
                files.append(text);
            }
        }
        return files;
    }

    // Files sent so far, by the host's record.
    QStringList sentpaths() const {
        QStringList sent;
        for (const QString& line : host.handled) {
            if (line.startsWith(u"sent "_s)) {
                sent.append(line.section(u' ', 1, -2));
            }
        }
        return sent;
    }
};

// A nested tree: each directory's files, then its subdirectories.
QStringList writenestedtree(sitetree& tree) {
    QStringList files;
    QByteArray binary;
    for (int i = 0; i < 150000; ++i) {
        binary.append(static_cast<char>((i * 7919) & 0xFF));
    }
    for (const QString& dir : {u""_s, u"a/"_s, u"a/b/"_s, u"a/b/c/"_s, u"d/"_s, u"d/e/"_s}) {
        for (int f = 0; f < 5; ++f) {
            const QString file = dir + QStringLiteral("f%1.htm").arg(f);
            tree.write(file, f == 2 ? binary.left(1000 * (dir.size() + 1) * (f + 1))
                                    : (file + u" body"_s).toUtf8());
            files.append(file);
        }
    }
    return files;
}

TEST_F(parallelrun, fourconnectionspublishanestedtree) {
    const QStringList files = writenestedtree(tree);
    host.logging = 1;

    const runresult result = go();

    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, files.size());
    EXPECT_EQ(result.failcount, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(testing::treedigest(server.localpath(u"/www"_s)), testing::treedigest(tree.root()));
    for (const QString& file : files) {
        EXPECT_EQ(fileattributes(tree.path(file)), attrnormal) << file.toStdString();
    }

    // Each file handled and logged once; the log in the order the files finished.
    EXPECT_EQ(host.handled.size(), files.size());
    EXPECT_EQ(host.progress, files.size());
    QStringList logged = loggedfiles();
    EXPECT_EQ(logged, sentpaths());
    logged.sort();
    QStringList expected;
    for (const QString& file : files) {
        expected.append(tree.path(file));
    }
    expected.sort();
    EXPECT_EQ(logged, expected);

    // The run's bytes: every file's size from the start, never going back, whole at the end.
    long long treebytes = 0;
    for (const QString& file : files) {
        treebytes += QFileInfo(tree.path(file)).size();
    }
    ASSERT_FALSE(host.runbytes.empty());
    EXPECT_EQ(host.runbytes.front(), std::make_pair(0LL, treebytes));
    EXPECT_EQ(host.runbytes.back(), std::make_pair(treebytes, treebytes));
    for (std::size_t i = 1; i < host.runbytes.size(); ++i) {
        EXPECT_GE(host.runbytes[i].first, host.runbytes[i - 1].first);
        EXPECT_EQ(host.runbytes[i].second, treebytes);
    }

    // The main connection and four more, each closed with QUIT.
    EXPECT_EQ(commands(u"USER"_s).size(), 5);
    EXPECT_EQ(commands(u"QUIT"_s).size(), 5);

    // Every directory made once, parents first, before any file is stored in it.
    const QStringList all = server.commands();
    const QStringList made = commands(u"MKD"_s);
    EXPECT_EQ(made, (QStringList{u"MKD /www/a"_s, u"MKD /www/a/b"_s, u"MKD /www/a/b/c"_s,
                                 u"MKD /www/d"_s, u"MKD /www/d/e"_s}));
    for (const QString& mkd : made) {
        const QString dir = mkd.mid(4) + u'/';
        const qsizetype at = all.indexOf(mkd);
        for (qsizetype i = 0; i < at; ++i) {
            EXPECT_FALSE(all[i].startsWith(u"STOR "_s + dir)) << all[i].toStdString();
        }
    }

    // Nothing changed: the next run sends nothing.
    server.clearcommands();
    host.handled.clear();
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(commands(u"STOR"_s).isEmpty());
}

TEST_F(parallelrun, thepauseafterfilesmeansoneconnection) {
    struct row {
        int pause;
        const char16_t* length;
        int logins; // main connection included
    };
    for (const row& r : {row{1, u"1", 1}, row{1, u"0", 5}, row{0, u"3", 5}}) {
        SCOPED_TRACE(QString::fromUtf16(r.length).toStdString() + " pause " +
                     std::to_string(r.pause));
        for (int f = 0; f < 6; ++f) {
            tree.write(QStringLiteral("p%1.htm").arg(f), "p");
        }
        host.allfiles = 1;
        host.pause = r.pause;
        host.pausetext = QString::fromUtf16(r.length);
        server.clearcommands();

        const runresult result = go();

        EXPECT_EQ(result.sentcount, 6);
        EXPECT_EQ(commands(u"USER"_s).size(), r.logins);
        EXPECT_EQ(commands(u"QUIT"_s).size(), r.logins);
    }
}

TEST_F(parallelrun, cancelfinishesthefilesinflightandstartsnoother) {
    QByteArray big(400000, 'z');
    for (int f = 0; f < 24; ++f) {
        tree.write(QStringLiteral("c%1.bin").arg(f, 2, 10, QLatin1Char('0')), big);
    }
    host.logging = 1;
    // Cancel is clicked in the first wait after a file was handled.
    clock.onprocess = [this] {
        if (!host.handled.isEmpty()) {
            host.statustagtext = u"cancel"_s;
        }
    };

    const runresult result = go();

    EXPECT_EQ(result.end, runend::cancelled);
    ASSERT_GE(host.handled.size(), 1);
    EXPECT_LT(host.handled.size(), 24);
    EXPECT_EQ(result.sentcount, host.handled.size());
    EXPECT_EQ(result.failcount, 0);
    // No file was begun that did not finish.
    EXPECT_EQ(commands(u"STOR"_s).size(), host.handled.size());
    EXPECT_EQ(loggedfiles(), sentpaths());
    EXPECT_EQ(commands(u"QUIT"_s).size(), commands(u"USER"_s).size());
    EXPECT_EQ(host.lines[0], u"Upload Cancelled"_s);
    // The files never begun keep their changed mark for the next run.
    int unsent = 0;
    for (const QString& file : tree.files()) {
        if (!sentpaths().contains(tree.path(file))) {
            ++unsent;
            EXPECT_EQ(fileattributes(tree.path(file)), attrarchive) << file.toStdString();
        }
    }
    EXPECT_EQ(unsent, 24 - host.handled.size());
}

class parallelrefusedmkd : public parallelrun {
protected:
    static ftpserveroptions options() {
        ftpserveroptions o;
        o.faults.refusemkdnames = QStringList{u"blocked"_s};
        return o;
    }
    parallelrefusedmkd() : parallelrun(options()) {}
};

TEST_F(parallelrefusedmkd, stopsthedirectoryafterthefilesinflight) {
    QByteArray body(200000, 'r');
    for (int f = 0; f < 6; ++f) {
        tree.write(QStringLiteral("r%1.htm").arg(f), body);
    }
    tree.write(u"blocked/x.htm"_s, "x");
    tree.write(u"blocked/y.htm"_s, "y");
    host.txtsearchpattern = u"*.htm"_s; // the directory's own files first, then its subdirectories

    const runresult result = go();

    EXPECT_EQ(result.end, runend::makedirrefused);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(u"blocked"_s));
    // The six files before the directory were all on their way and all finished.
    EXPECT_EQ(result.sentcount, 6);
    EXPECT_EQ(host.handled.size(), 6);
    EXPECT_EQ(commands(u"STOR"_s).size(), 6);
    EXPECT_EQ(testing::filesbelow(server.localpath(u"/www"_s)).size(), 6);
    EXPECT_EQ(fileattributes(tree.path(u"blocked/x.htm"_s)), attrarchive);
    EXPECT_EQ(commands(u"QUIT"_s).size(), commands(u"USER"_s).size());
}

// A server that allows fewer logins than asked for, refusing the others in each of its ways.
class parallelloginlimit : public parallelrun,
                           public ::testing::WithParamInterface<std::pair<int, const char*>> {
protected:
    static ftpserveroptions options() {
        ftpserveroptions o;
        o.faults.maxlogins = GetParam().first;
        o.faults.maxloginsreply = QString::fromLatin1(GetParam().second);
        return o;
    }
    parallelloginlimit() : parallelrun(options()) {}
};

TEST_P(parallelloginlimit, goesonwiththeconnectionsithas) {
    const QStringList files = writenestedtree(tree);

    const runresult result = go();

    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, files.size());
    EXPECT_EQ(result.failcount, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(testing::treedigest(server.localpath(u"/www"_s)), testing::treedigest(tree.root()));
    EXPECT_EQ(host.handled.size(), files.size());
    // The logins the server allowed did the work, and each was closed.
    EXPECT_GE(commands(u"QUIT"_s).size(), GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(refusals, parallelloginlimit,
                         ::testing::Values(std::pair{2, "421"}, std::pair{2, "530"},
                                           std::pair{3, "close"}, std::pair{1, "421"}));

// As a user runs: the main connection sends the first files itself and opens the extra
// connections only once the work left would outlast their logins. Each server is slow at one
// thing, so that what the run decides does not depend on how fast the machine is.
class leadin : public parallelrun {
protected:
    leadin(const QString& command, double seconds) : parallelrun(slow(command, seconds)) {}
    void SetUp() override {
        parallelrun::SetUp();
        host.atonce = false;
    }
    static ftpserveroptions slow(const QString& command, double seconds) {
        ftpserveroptions options;
        options.faults.slow = {{command, seconds}};
        return options;
    }
    // Every file sent once, the server's tree the local one, every login closed.
    void expectpublished(const runresult& result, int files) {
        EXPECT_EQ(result.end, runend::finished);
        EXPECT_EQ(result.sentcount, files);
        EXPECT_EQ(result.failcount, 0);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(commands(u"STOR"_s).size(), files);
        EXPECT_EQ(testing::treedigest(server.localpath(u"/www"_s)),
                  testing::treedigest(tree.root()));
        EXPECT_EQ(commands(u"QUIT"_s).size(), commands(u"USER"_s).size());
    }
};

// A login costs half a second: a few small files are sent long before another connection
// could log in, so none is opened. A file of more than a megabyte opens them at once.
class leadinslowlogins : public leadin {
protected:
    leadinslowlogins() : leadin(u"PASS"_s, 0.5) {}
};

TEST_F(leadinslowlogins, asmallrunkeepstoonelogin) {
    struct row {
        const char* name;
        int bigbytes; // a first file of this size; 0: none
        int logins;   // the main connection's included
    };
    for (const row& r : {row{"small files", 0, 1}, row{"a large first file", 3 << 20, 5}}) {
        SCOPED_TRACE(r.name);
        if (r.bigbytes > 0) {
            tree.write(u"a-large.bin"_s, QByteArray(r.bigbytes, 'l'));
        }
        for (int f = 0; f < 6; ++f) {
            tree.write(QStringLiteral("dir%1/p%2.htm").arg(f % 2).arg(f), "page");
        }
        host.allfiles = 1;
        server.clearcommands();

        const runresult result = go();

        expectpublished(result, static_cast<int>(tree.files().size()));
        EXPECT_EQ(commands(u"USER"_s).size(), r.logins);
    }
}

// Each store takes a quarter of a second: after the first file the work left outlasts a login
// by far, so the extra connections log in while the main connection goes on sending, and take
// the rest.
class leadinslowstores : public leadin {
protected:
    leadinslowstores() : leadin(u"STOR"_s, 0.25) {}
};

TEST_F(leadinslowstores, alongrunopenstheextraconnectionsafterthefirstfile) {
    const QStringList files = writenestedtree(tree);

    const runresult result = go();

    expectpublished(result, static_cast<int>(files.size()));
    EXPECT_EQ(commands(u"USER"_s).size(), 5);
    // The first file went over the main connection before any other connection logged in.
    const QStringList log = server.commands();
    const auto first = [&](const QString& word, qsizetype from = 0) {
        for (qsizetype i = from; i < log.size(); ++i) {
            if (log.at(i).startsWith(word)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    const qsizetype secondlogin = first(u"USER "_s, first(u"USER "_s) + 1);
    ASSERT_GE(secondlogin, 0);
    EXPECT_LT(first(u"STOR "_s), secondlogin);
    // Safe replace was settled by that file: the others went as part files too.
    EXPECT_EQ(commands(u"RNTO"_s).size(), files.size());
}

} // namespace
} // namespace hoister
