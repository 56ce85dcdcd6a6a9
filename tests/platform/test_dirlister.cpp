/*
 * Checks wildcardmatch() by itself, then listdirectory() on trees built on disk, where pattern,
 * order, attribute values and omissions show together. Names are compared as whole lists, so an
 * extra, missing or misplaced entry fails. In a full listing a file's value depends on the mark
 * set by setnormalattributes(), while listdetail::kinds gives 0 for files. A directory that cannot
 * be opened yields an empty list.
 */
#include "platform/changedmark.h"
#include "platform/dirlister.h"
#include "support/sitetree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::sitetree;

// "*.*" takes every name, even one without a dot, whereas "*.htm" insists on its dot and so
// refuses "htm". A star may stand for nothing, a question mark needs exactly one character, and
// case is ignored beyond ASCII too, as "ä" against "Äpfel.htm" shows.
TEST(wildcardmatch, patterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "noext", true},
        {"*.*", ".", true},
        {"*.*", ".htaccess", true},
        {"*.htm", "index.htm", true},
        {"*.htm", "INDEX.HTM", true},
        {"*.HTM", "index.htm", true},
        {"*.htm", "index.html", false},
        {"*.htm", "htm", false},
        {"?ndex.htm", "index.htm", true},
        {"?ndex.htm", "ndex.htm", false},
        {"i*x*.htm", "index.htm", true},
        {"*", "", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"***.gif", "a.gif", true},
        {"*.d", "x.d", true},
        {"x??", "xyz", true},
        {"x??", "xy", false},
        {"ä*.htm", "Äpfel.htm", true},
        {"*.h?m", "a.htm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(wildcardmatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match);
    }
}

QStringList names(const std::vector<direntry>& entries) {
    QStringList out;
    for (const direntry& entry : entries) {
        out.append(entry.name);
    }
    return out;
}

TEST(listdirectory, sortedcaseinsensitivelytiescasesensitively) {
    sitetree tree;
    for (const char* name : {"b.htm", "B.htm", "a.htm", "C.htm", "_x", "Zz"}) {
        tree.write(QString::fromLatin1(name));
    }
    tree.mkdir(u"dir"_s);
    // "B.htm" and "b.htm" tie when case is ignored, and the case-sensitive comparison then puts
    // the capital first. "_x" ahead of "a.htm" shows that letters compare as lower case: the
    // underscore sorts before "a" but after "Z".
    EXPECT_EQ(names(listdirectory(tree.root(), u"*.*"_s)),
              (QStringList{u"."_s, u".."_s, u"_x"_s, u"a.htm"_s, u"B.htm"_s, u"b.htm"_s, u"C.htm"_s,
                           u"dir"_s, u"Zz"_s}));
    // The root without its final slash must list just as well. "?.HTM" needs one character before
    // the dot, which also drops "." and "..".
    EXPECT_EQ(names(listdirectory(tree.root().chopped(1), u"?.HTM"_s)),
              (QStringList{u"a.htm"_s, u"B.htm"_s, u"b.htm"_s, u"C.htm"_s}));
}

TEST(listdirectory, attributevaluesandwhatisleftout) {
    sitetree tree;
    tree.write(u"new.htm"_s, "12345");
    tree.write(u"sent.htm"_s);
    ASSERT_TRUE(setnormalattributes(tree.path(u"sent.htm"_s)));
    tree.mkdir(u"dir"_s);
    tree.symlink(u"dir"_s, u"dirlink"_s);
    tree.symlink(u"sent.htm"_s, u"filelink"_s);
    // A link without a target is left out of the listing, as is the fifo below, being neither a
    // file nor a directory.
    tree.symlink(u"nowhere"_s, u"broken"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(u"fifo"_s)).constData(), 0600), 0);

    const std::vector<direntry> entries = listdirectory(tree.root(), u"*.*"_s);
    QStringList seen;
    for (const direntry& entry : entries) {
        seen.append(entry.name + u' ' + QString::number(entry.attributes));
    }
    // 16 is a directory, 32 a file without a mark and 128 a marked one. "filelink" shows 128
    // because the mark is read from sent.htm, through the link.
    EXPECT_EQ(seen, (QStringList{u". 16"_s, u".. 16"_s, u"dir 16"_s, u"dirlink 16"_s,
                                 u"filelink 128"_s, u"new.htm 32"_s, u"sent.htm 128"_s}));
    // The indices rest on the order just checked: 5 is new.htm with its five bytes, 2 and 3 are
    // dir and dirlink.
    EXPECT_EQ(entries[5].size, 5);
    EXPECT_GT(entries[5].lastwritens, 0);
    EXPECT_EQ(entries[2].inode, entries[3].inode) << "a link shows what it points to";
}

TEST(listdirectory, kindsonlytellsdirectoriesfromfiles) {
    sitetree tree;
    tree.write(u"new.htm"_s);
    tree.mkdir(u"dir"_s);
    tree.symlink(u"dir"_s, u"dirlink"_s);
    tree.symlink(u"new.htm"_s, u"filelink"_s);
    tree.symlink(u"nowhere"_s, u"broken"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(u"fifo"_s)).constData(), 0600), 0);

    QStringList seen;
    for (const direntry& entry : listdirectory(tree.root(), u"*.*"_s, listdetail::kinds)) {
        seen.append(entry.name + u' ' + QString::number(entry.attributes));
    }
    // new.htm would be 32 in a full listing; here files stay at 0, yet links are still followed
    // and the broken one and the fifo still left out.
    EXPECT_EQ(seen, (QStringList{u". 16"_s, u".. 16"_s, u"dir 16"_s, u"dirlink 16"_s,
                                 u"filelink 0"_s, u"new.htm 0"_s}));
}

TEST(listdirectory, unopenabledirectoryyieldsnothing) {
    sitetree tree;
    tree.write(u"locked/a.htm"_s);
    EXPECT_TRUE(listdirectory(tree.path(u"missing"_s), u"*.*"_s).empty());
    EXPECT_TRUE(listdirectory(tree.path(u"locked/a.htm"_s), u"*.*"_s).empty());
    EXPECT_TRUE(listdirectory(QString(), u"*.*"_s).empty());
    if (::geteuid() != 0) { // root reads whatever the permissions say
        // Mode 0 takes away reading and searching for the owner as well; 0700 is put back
        // afterwards so that the directory can be entered again.
        ASSERT_EQ(::chmod(QFile::encodeName(tree.path(u"locked"_s)).constData(), 0), 0);
        EXPECT_TRUE(listdirectory(tree.path(u"locked"_s), u"*.*"_s).empty());
        ::chmod(QFile::encodeName(tree.path(u"locked"_s)).constData(), 0700);
    }
}

} // namespace
} // namespace hoister
