#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "engine/runrecord.h"
#include "platform/changedmark.h"
#include "support/loopbackrun.h"
#include "support/sitetree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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

} // namespace
} // namespace hoister
