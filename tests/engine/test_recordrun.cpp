#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "engine/runrecord.h"
#include "engine/uploadplan.h"
#include "platform/changedmark.h"
#include "platform/contenthash.h"
#include "record/publishrecord.h"
#include "support/loopbackrun.h"
#include "support/sitetree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <memory>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::ftpserveroptions;
using testing::sitetree;

QByteArray readall(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs with the record kept, against the loopback FTP server and the real client.
class recordrun : public testing::loopbackrun {
protected:
    explicit recordrun(ftpserveroptions options = {}) : loopbackrun(std::move(options)) {}

    void SetUp() override {
        loopbackrun::SetUp();
        host.record = true;
    }

    runresult go(bool check = false) {
        server.clearcommands();
        boxes.boxes.clear();
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, clock);
        return check ? run.check() : run.go();
    }

    QStringList remotefiles() const {
        QStringList files = testing::filesbelow(server.localpath(u"/www"_s));
        files.sort();
        return files;
    }
    void removelocal(const QString& relative) { ASSERT_TRUE(QFile::remove(tree.path(relative))); }

    // Writes rows straight into the record of the host's destination (/www/), as an edit, a
    // restore or a run cut off would have left them.
    void putrows(const std::vector<publishedfile>& rows) {
        publishrecord record;
        std::string message;
        ASSERT_EQ(record.open(runrecord::recordpath().toStdString(),
                              {host.server.toStdString(), host.portnumber(),
                               host.user.toStdString(), "/www/"},
                              message),
                  publishrecord::openresult::ready)
            << message;
        for (const publishedfile& row : rows) {
            ASSERT_TRUE(record.put(row));
        }
        record.close();
    }
};

// Two files and a directory removed locally: exactly their copies go, the emptied directories
// with them; a file someone else put on the server, and the directory holding one, stay.
TEST_F(recordrun, deletesexactlywhatwasremovedlocally) {
    for (const char* name : {"index.htm", "a.htm", "b.htm", "c1.htm", "c2.htm", "c3.htm", "c4.htm",
                             "keep/k.htm", "old/x.htm", "old/deep/y.htm", "mixed/m.htm"}) {
        tree.write(QString::fromUtf8(name), name);
    }
    host.deleteremoved = 1;
    host.logging = 1;
    ASSERT_EQ(go().sentcount, 11);
    QFile theirs(server.localpath(u"/www/theirs.htm"_s));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("not ours");
    theirs.close();
    ASSERT_TRUE(QFile::copy(server.localpath(u"/www/theirs.htm"_s),
                            server.localpath(u"/www/mixed/foreign.htm"_s)));

    removelocal(u"a.htm"_s);
    removelocal(u"b.htm"_s);
    ASSERT_TRUE(QDir(tree.path(u"old"_s)).removeRecursively());
    removelocal(u"mixed/m.htm"_s);
    const runresult result = go();

    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.deletedcount, 5);
    EXPECT_EQ(result.failcount, 0);
    EXPECT_TRUE(stores().isEmpty());
    EXPECT_EQ(host.lines[2], u"0 files transferred, 0 failed, 5 deleted."_s);
    EXPECT_EQ(remotefiles(),
              (QStringList{u"c1.htm"_s, u"c2.htm"_s, u"c3.htm"_s, u"c4.htm"_s, u"index.htm"_s,
                           u"keep/k.htm"_s, u"mixed/foreign.htm"_s, u"theirs.htm"_s}));
    EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/old"_s)));
    host.deletions.sort();
    EXPECT_EQ(host.deletions,
              (QStringList{u"deleted /www/a.htm"_s, u"deleted /www/b.htm"_s,
                           u"deleted /www/mixed/m.htm"_s, u"deleted /www/old/deep/y.htm"_s,
                           u"deleted /www/old/x.htm"_s}));
    const QByteArray log = readall(datadir.filePath(u"hoister.log"_s));
    EXPECT_TRUE(log.contains("DELETED /www/a.htm\r\n")) << log.constData();

    // Nothing is left to delete: the record forgot what went.
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
}

// Excluded means untouched: files the rules leave out are neither sent nor deleted on the server,
// even when the record holds them and they are gone locally; the rule file is not published.
// A malformed rule stops the run before it connects.
TEST_F(recordrun, excludedfilesareneithersentnordeleted) {
    for (const char* name : {"index.htm", "art.psd", "drafts/d.htm"}) {
        tree.write(QString::fromUtf8(name), name);
    }
    host.deleteremoved = 1;
    ASSERT_EQ(go().sentcount, 3);

    tree.write(u".hoisterignore"_s, "# sources and drafts\n*.psd\n/drafts/\n");
    removelocal(u"art.psd"_s);
    removelocal(u"drafts/d.htm"_s);
    tree.write(u"more.psd"_s);
    tree.write(u"drafts/e.htm"_s);
    tree.write(u"new.htm"_s);
    const runresult result = go();
    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, 1);
    EXPECT_EQ(result.deletedcount, 0);
    // The summary counts what the rules left out: a file and a directory, once each (the built-in
    // rule that keeps .hoisterignore home goes unsaid).
    EXPECT_EQ(result.excludedcount, 2);
    EXPECT_EQ(host.lines[2], u"1 files transferred, 0 failed, 0 deleted, 2 excluded by rules."_s);
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
    EXPECT_EQ(remotefiles(),
              (QStringList{u"art.psd"_s, u"drafts/d.htm"_s, u"index.htm"_s, u"new.htm"_s}));

    tree.write(u".hoisterignore"_s, "*.psd\n[unclosed\n");
    tree.write(u"new.htm"_s, "changed");
    const runresult refused = go();
    EXPECT_EQ(refused.end, runend::badrules);
    EXPECT_TRUE(server.commands().isEmpty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(u".hoisterignore:2: \"[unclosed\""_s))
        << boxes.boxes[0].text.toStdString();
}

// More than half of what was published: asked first; No leaves everything, Yes deletes. A file
// already gone from the server counts as deleted.
TEST_F(recordrun, asksbeforedeletingmostofthesite) {
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"}) {
        tree.write(QString::fromUtf8(name));
    }
    host.deleteremoved = 1;
    ASSERT_EQ(go().sentcount, 4);
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        removelocal(QString::fromUtf8(name));
    }

    const runresult refused = go();
    EXPECT_EQ(host.confirmcounts, QList<long long>{3});
    EXPECT_EQ(refused.deletedcount, 0);
    EXPECT_EQ(remotefiles().size(), 4);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Files not deleted"_s);

    ASSERT_TRUE(QFile::remove(server.localpath(u"/www/b.htm"_s)));
    host.confirmanswer = true;
    const runresult agreed = go();
    EXPECT_EQ(agreed.deletedcount, 3);
    EXPECT_EQ(agreed.failcount, 0);
    EXPECT_EQ(remotefiles(), QStringList{u"d.htm"_s});
}

// The guard weighs the deletions against what the destination held under the pattern before
// the run, never against the run's own uploads nor against uploads the server never confirmed:
// another tree published over the same profile, a pattern that names only a few of the files
// published, or a few files among many cut off on their way, is asked about, and without an
// answer nothing is deleted.
TEST_F(recordrun, theguardcountsonlywhatwasthere) {
    struct guardcase {
        const char* name;
        QStringList first;  // published first, with *.*
        QStringList second; // then the run with --delete, from another tree
        QString pattern;    // the second run's
        long long asked;    // deletions the user was asked about
        QStringList cutoff; // rows put between the runs without a size, as uploads cut off
    };
    const std::vector<guardcase> cases{
        {"another tree",
         {u"a1.htm"_s, u"a2.htm"_s, u"a3.htm"_s, u"a4.htm"_s},
         {u"b1.htm"_s, u"b2.htm"_s, u"b3.htm"_s, u"b4.htm"_s, u"b5.htm"_s},
         u"*.*"_s,
         4,
         {}},
        {"pages among images",
         {u"p1.htm"_s, u"p2.htm"_s, u"i1.gif"_s, u"i2.gif"_s, u"i3.gif"_s, u"i4.gif"_s,
          u"i5.gif"_s},
         {u"readme.txt"_s},
         u"*.htm"_s,
         2,
         {}},
        {"uploads never confirmed",
         {u"a1.htm"_s, u"a2.htm"_s, u"a3.htm"_s},
         {u"a3.htm"_s, u"n1.htm"_s, u"n2.htm"_s, u"n3.htm"_s, u"n4.htm"_s},
         u"*.*"_s,
         2,
         {u"n1.htm"_s, u"n2.htm"_s, u"n3.htm"_s, u"n4.htm"_s}},
    };
    for (const guardcase& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(QDir(server.localpath(u"/www"_s)).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(server.localpath(u"/www"_s)));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QFile::remove(runrecord::recordpath() + QString::fromUtf8(suffix));
        }
        sitetree first;
        for (const QString& name : each.first) {
            first.write(name);
        }
        host.txtsearchdir = first.root();
        host.txtsearchpattern = u"*.*"_s;
        host.deleteremoved = 0;
        host.confirmcounts.clear();
        ASSERT_EQ(go().sentcount, each.first.size());
        for (const QString& name : each.cutoff) {
            putrows({{name.toStdString(), "/www/" + name.toStdString(), -1, -1}});
        }

        sitetree second;
        for (const QString& name : each.second) {
            second.write(name);
        }
        host.txtsearchdir = second.root();
        host.txtsearchpattern = each.pattern;
        host.deleteremoved = 1;
        const runresult result = go();
        EXPECT_EQ(host.confirmcounts, QList<long long>{each.asked});
        EXPECT_EQ(result.deletedcount, 0);
        EXPECT_TRUE(result.deletionsskipped);
        // Only the part files the uploads cut off may have left go.
        for (const QString& command : server.commands().filter(u"DELE "_s)) {
            EXPECT_TRUE(command.endsWith(u".hoister-part"_s)) << command.toStdString();
        }
        for (const QString& name : each.first) {
            EXPECT_TRUE(QFile::exists(server.localpath(u"/www/"_s + name))) << name.toStdString();
        }
    }
}

// A file published, then replaced on the server by someone else (another size), then removed
// locally: the deletion leaves it alone and says so, and the record forgets it; a file still as
// published beside it goes.
TEST_F(recordrun, afilereplacedbysomeoneelsesurvives) {
    for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "e.htm"}) {
        tree.write(QString::fromUtf8(name), "published");
    }
    host.deleteremoved = 1;
    ASSERT_EQ(go().sentcount, 5);
    QFile theirs(server.localpath(u"/www/a.htm"_s));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    theirs.write("their own page, longer");
    theirs.close();
    removelocal(u"a.htm"_s);
    removelocal(u"b.htm"_s);

    const runresult result = go();
    EXPECT_EQ(result.deletedcount, 1);
    EXPECT_EQ(result.leftalone, 1);
    EXPECT_EQ(result.failcount, 0);
    EXPECT_EQ(server.commands().filter(u"DELE "_s), QStringList{u"DELE /www/b.htm"_s});
    EXPECT_EQ(readall(server.localpath(u"/www/a.htm"_s)), QByteArray("their own page, longer"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Files left on the server"_s);
    EXPECT_TRUE(boxes.boxes[0].text.contains(u"/www/a.htm"_s));

    // Forgotten: the next run neither deletes nor mentions it.
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
}

// Rows naming paths outside the remote root (a record edited, restored from elsewhere or
// damaged) never delete there: each is refused, reported and dropped.
TEST_F(recordrun, atamperedrowneverdeletesoutsidetheroot) {
    tree.write(u"keep.htm"_s);
    host.deleteremoved = 1;
    ASSERT_EQ(go().sentcount, 1);
    const QStringList outside{u"/outside.txt"_s, u"/www/../x.txt"_s, u"/other/y.txt"_s,
                              u"/www//z.txt"_s,  u"/www/./w.txt"_s,  u"www/v.txt"_s};
    ASSERT_TRUE(QDir().mkpath(server.localpath(u"/other"_s)));
    for (const QString& name : {u"/outside.txt"_s, u"/x.txt"_s, u"/other/y.txt"_s, u"/www/z.txt"_s,
                                u"/www/w.txt"_s, u"/www/v.txt"_s}) {
        QFile file(server.localpath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    std::vector<publishedfile> rows;
    for (int n = 0; n < outside.size(); ++n) {
        rows.push_back({"gone" + std::to_string(n) + ".htm", outside[n].toStdString(), 1, 1});
    }
    putrows(rows);

    const runresult result = go();
    EXPECT_EQ(result.deletedcount, 0);
    EXPECT_EQ(result.failcount, outside.size());
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
    EXPECT_TRUE(server.commands().filter(u"RMD "_s).isEmpty());
    EXPECT_EQ(testing::filesbelow(server.localpath(u"/"_s)).size(), 7);
    EXPECT_EQ(go().end, runend::nofiles) << "the rows were dropped";
}

// A safe-replace store cut off leaves its part file and a row without a size: the next run
// that touches the file (storing it in place, or deleting it) removes the part file too.
TEST_F(recordrun, apartfileleftbyacutstoreisremovedbythenextrun) {
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "deleted" : "sent in place");
        tree.write(u"page.htm"_s, "first");
        tree.write(u"other.htm"_s, "other");
        tree.write(u"third.htm"_s, "third");
        host.deleteremoved = 1;
        host.safereplace = 1;
        go();
        ASSERT_TRUE(QFile::exists(server.localpath(u"/www/page.htm"_s)));
        // What the kill left: the row without a size, and the part file.
        putrows({{"page.htm", "/www/page.htm", -1, -1}});
        const QString part = server.localpath(u"/www/.page.htm.hoister-part"_s);
        {
            QFile file(part);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("fir");
        }
        if (deleting) {
            removelocal(u"page.htm"_s);
        } else {
            tree.write(u"page.htm"_s, "second");
            host.safereplace = 0;
        }
        const runresult result = go();
        EXPECT_EQ(result.failcount, 0);
        EXPECT_FALSE(QFile::exists(part));
        EXPECT_EQ(QFile::exists(server.localpath(u"/www/page.htm"_s)), !deleting);
    }
}

// A rename refused because a directory stands where one file should go concerns that file
// only: it fails, its part file goes, and the other files still go by safe replace.
TEST_F(recordrun, arenamerefusedforonefilekeepssafereplace) {
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        tree.write(QString::fromUtf8(name));
    }
    ASSERT_TRUE(QDir().mkpath(server.localpath(u"/www/b.htm"_s)));
    host.safereplace = 1;
    const runresult result = go();
    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(result.failcount, 1);
    EXPECT_EQ(server.commands().filter(u".hoister-part"_s).filter(u"STOR "_s).size(), 3);
    for (const QString& name :
         QDir(server.localpath(u"/www"_s)).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_FALSE(name.endsWith(u".hoister-part"_s)) << name.toStdString();
    }
    for (const auto& box : boxes.boxes) {
        EXPECT_NE(box.title, u"Safe replace"_s);
    }
}

// A copy of the tree without its marks meets the record: nothing is sent again, the files are
// marked; a file of the copy that differs is sent.
TEST_F(recordrun, acopyofthetreewithoutmarkssendsnothing) {
    const QStringList names{u"index.htm"_s, u"img/logo.gif"_s, u"docs/page.htm"_s};
    for (const QString& name : names) {
        tree.write(name, name.toUtf8());
    }
    ASSERT_EQ(go().sentcount, 3);

    sitetree copy;
    for (const QString& name : names) {
        copy.write(name, tree.read(name));
        const std::optional<filestamp> stamp = readstamp(tree.path(name));
        ASSERT_TRUE(stamp);
        copy.setmtime(name, stamp->mtimens / 1000000000, long(stamp->mtimens % 1000000000));
        EXPECT_EQ(fileattributes(copy.path(name)), attrarchive);
    }
    host.txtsearchdir = copy.root();
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(stores().isEmpty());
    for (const QString& name : names) {
        EXPECT_EQ(fileattributes(copy.path(name)), attrnormal) << name.toStdString();
    }

    copy.write(u"docs/page.htm"_s, "changed in the copy");
    const runresult changed = go();
    EXPECT_EQ(changed.sentcount, 1);
    EXPECT_EQ(stores(), QStringList{u"STOR /www/docs/page.htm"_s});
}

// The plan's one pass over the destination's rows answers as the look-up of each file does, for
// every way a row can match or not; with marking, the files found alike are marked and a row
// matched by its bytes gets the file's time.
TEST_F(recordrun, thewholetreeatonceanswerslikeeachfile) {
    const struct {
        const char* name;
        bool alike;
    } cases[] = {
        {"same.htm", true},           // same remote path, size and time
        {"touched.htm", true},        // another time, the same bytes by the hash
        {"touchednohash.htm", false}, // another time, no hash to tell
        {"rewritten.htm", false},     // another time and other bytes of the same size
        {"resized.htm", false},       // another size
        {"moved.htm", false},         // recorded under another remote path
        {"Case.htm", false},          // recorded as "case.htm"
        {"elsewhere.htm", false},     // recorded for another destination only
        {"cutoff.htm", false},        // a store of it was cut off (no size)
        {"missing.htm", false},       // no row
        {"sub/nested.htm", true},     // in a directory of its own
        {"caf\u00e9.htm", true},      // a name beyond ASCII
    };
    std::vector<QString> files;
    for (const auto& c : cases) {
        tree.write(QString::fromUtf8(c.name), QByteArray("content of ") + c.name);
        files.push_back(tree.path(QString::fromUtf8(c.name)));
    }
    const auto row = [this](const char* name) {
        const std::optional<filestamp> stamp = readstamp(tree.path(QString::fromUtf8(name)));
        return publishedfile{name, std::string("/www/") + name, stamp->size, stamp->mtimens,
                             contenthash(tree.path(QString::fromUtf8(name)))};
    };
    publishedfile touched = row("touched.htm");
    touched.mtimens -= 1000;
    publishedfile touchednohash = row("touchednohash.htm");
    touchednohash.mtimens -= 1000;
    touchednohash.hash.reset();
    publishedfile rewritten = row("rewritten.htm");
    rewritten.mtimens -= 1000;
    *rewritten.hash += 1;
    publishedfile resized = row("resized.htm");
    resized.size += 1;
    publishedfile moved = row("moved.htm");
    moved.remotepath = "/www/old/moved.htm";
    publishedfile lowered = row("Case.htm");
    lowered.localpath = "case.htm";
    publishedfile cutoff = row("cutoff.htm");
    cutoff.size = -1;
    std::vector<publishedfile> rows{
        row("same.htm"), touched, touchednohash,         rewritten,           resized, moved,
        lowered,         cutoff,  row("sub/nested.htm"), row("caf\u00e9.htm")};
    // Enough more files, each touched with the same bytes, that the pass shares its batch among
    // threads, which read, hash and mark them.
    constexpr int fillers = 1100;
    for (int i = 0; i < fillers; ++i) {
        const std::string name = "filler/f" + std::to_string(i) + ".htm";
        tree.write(QString::fromStdString(name), QByteArray::fromStdString("filler " + name));
        files.push_back(tree.path(QString::fromStdString(name)));
        rows.push_back(row(name.c_str()));
        rows.back().mtimens -= 1000;
    }
    putrows(rows);
    {
        publishrecord other;
        std::string message;
        ASSERT_EQ(other.open(runrecord::recordpath().toStdString(),
                             {host.server.toStdString(), host.portnumber(), host.user.toStdString(),
                              "/other/"},
                             message),
                  publishrecord::openresult::ready);
        ASSERT_TRUE(other.put(row("elsewhere.htm")));
        other.close();
    }

    const std::unique_ptr<ftpclient> ftp = makeftpclient(); // never connected
    const uploadplan plan(files, tree.root(), u"/www/"_s, false);
    for (const bool mark : {false, true}) {
        SCOPED_TRACE(mark ? "marking" : "not marking");
        runrecord record(host, *ftp);
        record.open(u"/www/"_s, !mark);
        ASSERT_TRUE(record.isopen());
        std::vector<char> each;
        if (!mark) {
            for (const uploaditem& item : plan.items()) {
                each.push_back(record.publishedalike(item, tree.root(), false) ? 1 : 0);
            }
        }
        const std::vector<char> all = record.publishedalike(plan.items(), tree.root(), mark);
        record.close();
        ASSERT_EQ(all.size(), files.size());
        for (std::size_t n = 0; n < all.size(); ++n) {
            const bool alike = n < std::size(cases) ? cases[n].alike : true;
            SCOPED_TRACE(n < std::size(cases) ? cases[n].name : "a filler");
            EXPECT_EQ(all[n] != 0, alike);
            if (!mark) {
                EXPECT_EQ(each[n], all[n]);
            }
            EXPECT_EQ(fileattributes(files[n]), mark && alike ? attrnormal : attrarchive);
        }
    }
    publishrecord reader;
    std::string message;
    ASSERT_EQ(reader.open(
                  runrecord::recordpath().toStdString(),
                  {host.server.toStdString(), host.portnumber(), host.user.toStdString(), "/www/"},
                  message, std::chrono::seconds(3), true),
              publishrecord::openresult::ready);
    EXPECT_EQ(reader.find("touched.htm")->mtimens, row("touched.htm").mtimens);
    EXPECT_EQ(reader.find("filler/f1099.htm")->mtimens, row("filler/f1099.htm").mtimens);
    EXPECT_EQ(reader.find("touchednohash.htm")->mtimens, touchednohash.mtimens);
}

// Damage on the server (a file removed, one cut short) is found by the check and repaired; what
// is whole is left alone.
TEST_F(recordrun, checkrepairsremotedamage) {
    tree.write(u"a.htm"_s, "aaaa");
    tree.write(u"img/b.gif"_s, QByteArray(5000, 'b'));
    tree.write(u"img/sub/c.htm"_s, "cccc");
    tree.write(u"d.htm"_s, "dddd");
    ASSERT_EQ(go().sentcount, 4);
    ASSERT_TRUE(QFile::remove(server.localpath(u"/www/a.htm"_s)));
    ASSERT_TRUE(QFile::resize(server.localpath(u"/www/img/b.gif"_s), 100));
    ASSERT_TRUE(QDir(server.localpath(u"/www/img/sub"_s)).removeRecursively());

    const runresult result = go(true);

    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.checked, u"2 missing, 1 different, 1 the same"_s);
    EXPECT_EQ(result.sentcount, 3);
    QStringList sent = stores();
    sent.sort();
    EXPECT_EQ(sent, (QStringList{u"STOR /www/a.htm"_s, u"STOR /www/img/b.gif"_s,
                                 u"STOR /www/img/sub/c.htm"_s}));
    EXPECT_EQ(readall(server.localpath(u"/www/img/b.gif"_s)), QByteArray(5000, 'b'));
    EXPECT_EQ(host.lines[2],
              u"2 missing, 1 different, 1 the same. 3 files transferred, 0 failed."_s);

    EXPECT_EQ(go(true).checked, u"0 missing, 0 different, 4 the same"_s);
    EXPECT_TRUE(stores().isEmpty());
}

// A damaged record never stops a publish: it is set aside with a message and begun anew.
TEST_F(recordrun, adamagedrecordissetaside) {
    tree.write(u"a.htm"_s);
    QFile damaged(runrecord::recordpath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();

    const runresult result = go();

    EXPECT_EQ(result.sentcount, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Record set aside"_s);
    EXPECT_TRUE(QFileInfo::exists(runrecord::recordpath() + u".damaged"_s));
    // The new record holds the file: a copy without marks is not sent again.
    ASSERT_TRUE(clearsentmark(tree.path(u"a.htm"_s)));
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(stores().isEmpty());
}

// The data directory on a full file system (a small tmpfs): the run stops before sending and
// the record is kept as it is, never set aside; once space is freed the deletions it owed are
// made. Needs the right to mount.
TEST_F(recordrun, afulldatadiskkeepstherecordandlosesnodeletion) {
    QTemporaryDir mountpoint;
    ASSERT_TRUE(mountpoint.isValid());
    const QByteArray where = QFile::encodeName(mountpoint.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    struct unmount {
        QByteArray where;
        ~unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmounted{where};
    setprogramdirectory(mountpoint.path());
    for (int n = 0; n < 40; ++n) {
        tree.write(u"page%1.htm"_s.arg(n));
    }
    host.deleteremoved = 1;
    ASSERT_EQ(go().sentcount, 40);
    const QByteArray rows = readall(runrecord::recordpath());

    // Filled to the last byte.
    const QString filler = mountpoint.filePath(u"filler"_s);
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    for (int n = 0; n < 3; ++n) {
        removelocal(u"page%1.htm"_s.arg(n));
    }
    tree.write(u"new.htm"_s);
    const runresult stopped = go();
    EXPECT_EQ(stopped.end, runend::norecord);
    EXPECT_TRUE(stores().isEmpty());
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes[0].title, u"Record cannot be written"_s);
    EXPECT_FALSE(QFileInfo::exists(runrecord::recordpath() + u".damaged"_s));
    EXPECT_EQ(readall(runrecord::recordpath()), rows);

    ASSERT_TRUE(QFile::remove(filler));
    const runresult freed = go();
    EXPECT_EQ(freed.end, runend::finished);
    EXPECT_EQ(freed.sentcount, 1);
    EXPECT_EQ(freed.deletedcount, 3);
    EXPECT_EQ(remotefiles().size(), 38);
    setprogramdirectory(datadir.path());
}

ftpserveroptions nolisting() {
    ftpserveroptions options;
    options.faults.refusecommands = QStringList{u"MLSD"_s, u"LIST"_s};
    return options;
}

class recordrunnolisting : public recordrun {
protected:
    recordrunnolisting() : recordrun(nolisting()) {}
};

// A server that lists nothing: the check stops and sends nothing it is not sure of.
TEST_F(recordrunnolisting, checksendsnothingwithoutalisting) {
    tree.write(u"a.htm"_s);
    const runresult result = go(true);
    EXPECT_EQ(result.end, runend::checkrefused);
    EXPECT_TRUE(stores().isEmpty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Check the server"_s);
    EXPECT_EQ(fileattributes(tree.path(u"a.htm"_s)), attrarchive);
}

// The same server for a run to a destination new to the record: it cannot tell what the server
// holds, so it stops before sending anything, and the marks stay as they were.
TEST_F(recordrunnolisting, anewdestinationsendsnothingwithoutalisting) {
    tree.write(u"a.htm"_s);
    ASSERT_TRUE(setnormalattributes(tree.path(u"a.htm"_s)));
    tree.write(u"b.htm"_s);
    const runresult result = go();
    EXPECT_EQ(result.end, runend::checkrefused);
    EXPECT_EQ(result.sentcount, 0);
    EXPECT_TRUE(stores().isEmpty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Listing the server"_s);
    EXPECT_EQ(fileattributes(tree.path(u"a.htm"_s)), attrnormal);
    EXPECT_EQ(fileattributes(tree.path(u"b.htm"_s)), attrarchive);
    ASSERT_EQ(host.notes.size(), 1);
    EXPECT_TRUE(host.notes[0].startsWith(u"Listing the server first"_s));
}

ftpserveroptions nodele() {
    ftpserveroptions options;
    options.faults.refusecommands = QStringList{u"DELE"_s};
    return options;
}

class recordrunnodele : public recordrun {
protected:
    recordrunnodele() : recordrun(nodele()) {}
};

// A server that refuses to delete: the file is reported and counted, the run goes on, and the
// record keeps the row so that the next run tries again.
TEST_F(recordrunnodele, arefuseddeletionisreportedandtriedagain) {
    for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
        tree.write(QString::fromUtf8(name));
    }
    host.deleteremoved = 1;
    host.logging = 1;
    ASSERT_EQ(go().sentcount, 3);
    removelocal(u"a.htm"_s);

    const runresult refused = go();
    EXPECT_EQ(refused.end, runend::finished);
    EXPECT_EQ(refused.deletedcount, 0);
    EXPECT_EQ(refused.failcount, 1);
    EXPECT_EQ(host.deletions, QStringList{u"delete failed /www/a.htm"_s});
    EXPECT_EQ(host.lines[2], u"0 files transferred, 1 failed, 0 deleted."_s);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Files not deleted"_s);
    EXPECT_TRUE(readall(datadir.filePath(u"hoister.log"_s)).contains("DELETE FAILED /www/a.htm"));
    EXPECT_TRUE(QFile::exists(server.localpath(u"/www/a.htm"_s)));

    go();
    EXPECT_EQ(server.commands().filter(u"DELE "_s), QStringList{u"DELE /www/a.htm"_s});
}

ftpserveroptions refusesone() {
    ftpserveroptions options;
    options.faults.failstor = QStringList{u"x.htm"_s, u".x.htm.hoister-part"_s};
    return options;
}

class recordrunfailstor : public recordrun {
protected:
    recordrunfailstor() : recordrun(refusesone()) {}
};

// A new file the server refused is not Hoister's: when it is later removed locally, the
// same-named file someone else keeps on the server is not deleted.
TEST_F(recordrunfailstor, arefusednewfileisnevertakenforhoisters) {
    tree.write(u"a.htm"_s, "page");
    tree.write(u"x.htm"_s, "ours");
    QDir().mkpath(server.localpath(u"/www"_s));
    QFile theirs(server.localpath(u"/www/x.htm"_s));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("their own page");
    theirs.close();
    host.deleteremoved = 1;
    const runresult first = go();
    EXPECT_EQ(first.sentcount, 1);
    EXPECT_EQ(first.failcount, 1);

    removelocal(u"x.htm"_s);
    const runresult second = go();
    EXPECT_EQ(second.deletedcount, 0);
    EXPECT_TRUE(server.commands().filter(u"DELE "_s).isEmpty());
    EXPECT_EQ(readall(server.localpath(u"/www/x.htm"_s)), QByteArray("their own page"));
}

} // namespace
} // namespace hoister
