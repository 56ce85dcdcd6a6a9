/*
 * Checks the mark that setnormalattributes() puts on a file and that fileattributes() reads back
 * as attrnormal, until a changed size or modification time turns the answer to attrarchive. The
 * same questions then go to an attributereader, one object used over many paths, whose answers
 * must equal the single-path calls. Where a file system without marks is needed, setxattraccess()
 * swaps in a refusing object; that setting outlives the call, so nullptr has to put the real calls
 * back before anything else reads a mark.
 */
#include "platform/changedmark.h"
#include "support/faultinjection.h"
#include "support/sitetree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::sitetree;

using testing::refusingxattr;

struct stat statof(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

TEST(changedmark, statesofafile) {
    const struct {
        const char* name;
        // A failed ASSERT inside one of these lambdas leaves only the lambda, so the loop below
        // still compares the attribute value for that case.
        std::function<void(sitetree&, const QString&)> change;
        quint32 expected;
    } cases[] = {
        {"NewFile", [](sitetree&, const QString&) {}, attrarchive},
        {"Cleared",
         [](sitetree& t, const QString& f) { ASSERT_TRUE(setnormalattributes(t.path(f))); },
         attrnormal},
        {"ModifiedAfterClearing",
         [](sitetree& t, const QString& f) {
             ASSERT_TRUE(setnormalattributes(t.path(f)));
             // Fourteen bytes against the seven of "content", so the size alone gives the change
             // away even if both writes get the same time.
             t.write(f, "longer content");
         },
         attrarchive},
        {"SameSizeNewModificationTime",
         [](sitetree& t, const QString& f) {
             ASSERT_TRUE(setnormalattributes(t.path(f)));
             const struct stat st = statof(t.path(f));
             // The size stays the same and the time moves by one nanosecond. The modulo keeps
             // tv_nsec in range: 999999999 becomes 0 within the same second, which is still a
             // different time.
             t.setmtime(f, st.st_mtim.tv_sec, (st.st_mtim.tv_nsec + 1) % 1000000000);
         },
         attrarchive},
        {"ClearedAgainAfterAChange",
         [](sitetree& t, const QString& f) {
             ASSERT_TRUE(setnormalattributes(t.path(f)));
             t.write(f, "changed");
             ASSERT_TRUE(setnormalattributes(t.path(f)));
         },
         attrnormal},
        {"ForeignMarkValue",
         [](sitetree& t, const QString& f) {
             const QByteArray path = QFile::encodeName(t.path(f));
             // The length 7 leaves out the terminating null. A mark that holds no valid stamp has
             // to count as changed.
             ASSERT_EQ(::setxattr(path.constData(), sentmarkname, "garbage", 7, 0), 0);
         },
         attrarchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sitetree tree;
        tree.write(u"page.htm"_s, "content");
        c.change(tree, u"page.htm"_s);
        EXPECT_EQ(fileattributes(tree.path(u"page.htm"_s)), c.expected);
    }
}

TEST(changedmark, refusingfilesystemreadschangedandreportsthefailedclear) {
    sitetree tree;
    tree.write(u"page.htm"_s);
    // Marked first, so that attrarchive further down can come only from the refusal.
    ASSERT_TRUE(setnormalattributes(tree.path(u"page.htm"_s)));
    refusingxattr refusing;
    setxattraccess(&refusing);
    const quint32 value = fileattributes(tree.path(u"page.htm"_s));
    const bool cleared = setnormalattributes(tree.path(u"page.htm"_s));
    setxattraccess(nullptr);

    EXPECT_EQ(value, attrarchive) << "never wrongly skipped";
    EXPECT_FALSE(cleared);
    EXPECT_EQ(fileattributes(tree.path(u"page.htm"_s)), attrnormal) << "the real calls are back";
}

TEST(changedmark, readeragreeswithsinglepathreads) {
    sitetree tree;
    tree.write(u"a/new.htm"_s);
    tree.write(u"a/sent.htm"_s);
    tree.write(u"b/sent.htm"_s);
    tree.write(u"b/new.htm"_s);
    ASSERT_TRUE(setnormalattributes(tree.path(u"a/sent.htm"_s)));
    ASSERT_TRUE(setnormalattributes(tree.path(u"b/sent.htm"_s)));
    tree.mkdir(u"a/sub"_s);
    // The order hops between directories and comes back to a/sent.htm after b/, with missing paths
    // in between, so anything the reader wrongly carried over from an earlier path would show.
    const QString paths[] = {
        tree.path(u"a/new.htm"_s),  tree.path(u"a/sent.htm"_s), tree.path(u"a/missing"_s),
        tree.path(u"a/sub"_s),      tree.path(u"b/sent.htm"_s), tree.path(u"b/new.htm"_s),
        tree.path(u"a/sent.htm"_s), tree.path(u"gone/x.htm"_s), tree.root(),
        u"relative.htm"_s};
    attributereader reader;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(reader.read(path), fileattributes(path));
        bool marked = false;
        const std::optional<filestamp> stamp = reader.stamp(path, &marked);
        const std::optional<filestamp> single = readstamp(path);
        // Has to stop the test on a mismatch, because single is dereferenced below on the strength
        // of stamp alone.
        ASSERT_EQ(stamp.has_value(), single.has_value());
        if (stamp) {
            EXPECT_EQ(stamp->mtimens, single->mtimens);
            EXPECT_EQ(stamp->size, single->size);
            EXPECT_EQ(marked, fileattributes(path) == attrnormal);
        }
    }
    // The same reader has already seen both files as marked; it must not repeat those answers now.
    refusingxattr refusing;
    setxattraccess(&refusing);
    const quint32 refused = reader.read(tree.path(u"a/sent.htm"_s));
    // Starts as true, so the false expected below must have been written by stamp(), which still
    // returns the size and time.
    bool marked = true;
    EXPECT_TRUE(reader.stamp(tree.path(u"b/sent.htm"_s), &marked));
    setxattraccess(nullptr);
    EXPECT_EQ(refused, attrarchive);
    EXPECT_FALSE(marked) << "a file system that refuses the mark never skips a file";
}

TEST(changedmark, whatisnotaregularfile) {
    sitetree tree;
    tree.mkdir(u"dir"_s);
    EXPECT_EQ(fileattributes(tree.path(u"dir"_s)), attrdirectory);
    EXPECT_EQ(fileattributes(tree.path(u"missing"_s)), attrinvalid);
    EXPECT_EQ(fileattributes(QString()), attrinvalid);
    EXPECT_FALSE(setnormalattributes(tree.path(u"dir"_s)));
    EXPECT_FALSE(setnormalattributes(tree.path(u"missing"_s)));
}

} // namespace
} // namespace hoister
