/*
 * Builds real directory trees on disk and checks which files a walk gathers from them, in which
 * order, and what it leaves out or reports. The pattern *.* takes a depth-first walk, while other
 * patterns group their matches by directory; a flag decides whether files without the changed mark
 * are dropped. That filter is also tested alone, on lists built by hand. The search object that
 * hands out one entry per call is tested for the state it keeps between calls. Most expectations
 * are paths relative to the tree, so they don't depend on where it lies.
 */
#include "engine/clsfindfile.h"
#include "engine/filecollection.h"
#include "platform/changedmark.h"
#include "support/messagerecorder.h"
#include "support/sitetree.h"
#include "support/unsendablenames.h"

#include <QDateTime>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::messagerecorder;
using testing::sitetree;
using ::testing::UnorderedElementsAreArray;

// Paths relative to the tree, for readable expectations.
QStringList relative(const std::vector<QString>& files, const sitetree& tree) {
    QStringList out;
    for (const QString& file : files) {
        // A path outside the tree is kept whole, so a stray one is plain to see in the failure
        // message. The root itself becomes an empty string.
        out.append(file.startsWith(tree.root()) ? file.mid(tree.root().size()) : file);
    }
    return out;
}

class collection : public ::testing::Test {
protected:
    void SetUp() override {
        // The names cover the special cases: Zeta.htm shows that sorting ignores case, b.d is a
        // directory that matches a file pattern, and .htaccess is a hidden file that is taken. The
        // contents of the hidden directories .git and .well-known must turn up in no result.
        for (const char* name : {"index.htm", "Zeta.htm", "about.txt", "noext", ".htaccess",
                                 "img/logo.gif", "img/icons/a.gif", "img/icons/b.htm", "b.d/a.d",
                                 ".git/config", ".well-known/x.htm"}) {
            tree.write(QString::fromLatin1(name));
        }
    }
    sitetree tree;
};

// The lists are compared in order. Blanks around *.* are ignored and still select the depth-first
// walk, and *.* also takes names without a dot, such as noext.
TEST_F(collection, walksintheirorder) {
    const struct {
        const char* pattern;
        QStringList files;
    } cases[] = {
        // Depth-first: a subdirectory's whole subtree where it is met in its parent's listing.
        {"*.*",
         {u".htaccess"_s, u"about.txt"_s, u"b.d/a.d"_s, u"img/icons/a.gif"_s, u"img/icons/b.htm"_s,
          u"img/logo.gif"_s, u"index.htm"_s, u"noext"_s, u"Zeta.htm"_s}},
        {"  *.*  ",
         {u".htaccess"_s, u"about.txt"_s, u"b.d/a.d"_s, u"img/icons/a.gif"_s, u"img/icons/b.htm"_s,
          u"img/logo.gif"_s, u"index.htm"_s, u"noext"_s, u"Zeta.htm"_s}},
        // Grouped by directory, the source directory first, then the others in pre-order.
        {"*.htm", {u"index.htm"_s, u"Zeta.htm"_s, u"img/icons/b.htm"_s}},
        {"?NDEX.HTM", {u"index.htm"_s}},
        {"*.gif", {u"img/logo.gif"_s, u"img/icons/a.gif"_s}},
        // A subdirectory whose own name matches is listed once, under its own entry.
        {"*.d", {u"b.d/a.d"_s}},
        {".ht*", {u".htaccess"_s}},
        {"*.zip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(
            relative(collectsourcefiles(tree.root(), QString::fromLatin1(c.pattern), true), tree),
            c.files);
    }
}

// A name no path can hold is reported where the walk would have taken it, once, by the walk of
// either kind and whatever the marks; a hidden directory stays unseen as before.
TEST_F(collection, namesnopathcanholdarereportedonceineverywalk) {
    // The names are given as raw bytes because they aren't valid text. \xE9 opens a three-byte
    // UTF-8 sequence that the dot doesn't continue, and \xFF occurs nowhere in UTF-8.
    testing::writerawfile(tree.root(), "caf\xE9.htm");
    testing::writerawfile(tree.root(), "img/\xFFlogo.gif");
    testing::writerawfile(tree.root(), "d\xFF/inside.htm");
    testing::writerawfile(tree.root(), ".git/\xFF.htm");
    const QString file = u": the name is not valid UTF-8"_s;
    const QString dir = u": the name is not valid UTF-8; nothing in it was sent"_s;
    // A bad file name is reported only if the pattern would have taken it: *.htm reports the caf
    // file but not the logo. The bad directory is reported under each pattern, since its files
    // can't be reached to be matched.
    const struct {
        const char* pattern;
        bool allfiles;
        QStringList reported;
        QStringList files; // the ordinary files, as without those names
    } cases[] = {
        {"*.*",
         true,
         {u"caf\\xE9.htm"_s + file, u"d\\xFF/"_s + dir, u"img/\\xFFlogo.gif"_s + file},
         {u".htaccess"_s, u"about.txt"_s, u"b.d/a.d"_s, u"img/icons/a.gif"_s, u"img/icons/b.htm"_s,
          u"img/logo.gif"_s, u"index.htm"_s, u"noext"_s, u"Zeta.htm"_s}},
        {"*.*",
         false,
         {u"caf\\xE9.htm"_s + file, u"d\\xFF/"_s + dir, u"img/\\xFFlogo.gif"_s + file},
         {u".htaccess"_s, u"about.txt"_s, u"b.d/a.d"_s, u"img/icons/a.gif"_s, u"img/icons/b.htm"_s,
          u"img/logo.gif"_s, u"index.htm"_s, u"noext"_s, u"Zeta.htm"_s}},
        {"*.htm",
         true,
         {u"caf\\xE9.htm"_s + file, u"d\\xFF/"_s + dir},
         {u"index.htm"_s, u"Zeta.htm"_s, u"img/icons/b.htm"_s}},
        {"*.gif",
         false,
         {u"d\\xFF/"_s + dir, u"img/\\xFFlogo.gif"_s + file},
         {u"img/logo.gif"_s, u"img/icons/a.gif"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.allfiles ? " all" : " changed"));
        std::vector<unsendable> unsendables;
        const std::vector<QString> files = collectsourcefiles(
            tree.root(), QString::fromLatin1(c.pattern), c.allfiles, &unsendables);
        EXPECT_EQ(relative(files, tree), c.files);
        QStringList reported;
        for (const unsendable& entry : unsendables) {
            // The shown path spells a bad byte as a backslash, x and two hex digits, so the report
            // is valid text. value(0) takes the single path back out of the list.
            reported.append(relative({entry.shownpath}, tree).value(0) + u": "_s + entry.reason);
        }
        // The order of the reports is left open, but entries are matched one to one, so a name
        // reported twice fails.
        EXPECT_THAT(reported, UnorderedElementsAreArray(c.reported));
    }
}

// The leading blank belongs to the pattern here, and no name in the tree starts with one. Only the
// *.* walk ignores such blanks.
TEST_F(collection, patternisnottrimmedforthepatternwalk) {
    EXPECT_TRUE(collectsourcefiles(tree.root(), u" *.htm"_s, true).empty());
}

TEST_F(collection, directorylistsofthetwowalks) {
    // The source directory is put in by the caller and the walk appends to the list; it is the
    // empty string in the expectation. No file list is needed, so null is passed for it.
    std::vector<QString> dirs{tree.root()};
    collectfiles(tree.root(), u"*.*"_s, nullptr, &dirs, true, false);
    EXPECT_EQ(relative(dirs, tree), (QStringList{u""_s, u"b.d/"_s, u"img/"_s, u"img/icons/"_s}));

    std::vector<QString> files;
    std::vector<QString> firstlevel;
    // With the two flags swapped, only the directories directly below the source are listed, so
    // img/icons is missing.
    collectfiles(tree.root(), u"*.*"_s, &files, &firstlevel, false, true);
    EXPECT_EQ(relative(firstlevel, tree), (QStringList{u"b.d/"_s, u"img/"_s}));
}

TEST_F(collection, archivefilterkeepsonlychangedfiles) {
    for (const char* name : {"b.htm", "c.htm", "d.htm", "e.htm"}) {
        tree.write(QString::fromLatin1(name));
    }
    // Two failing entries in a row, and one removed since the walk.
    ASSERT_TRUE(setnormalattributes(tree.path(u"b.htm"_s)));
    // Two dropped entries side by side catch a loop that erases one and then steps over its
    // neighbour, which would keep c.htm.
    ASSERT_TRUE(setnormalattributes(tree.path(u"c.htm"_s)));
    std::vector<QString> files{tree.path(u"a.htm"_s), tree.path(u"b.htm"_s), tree.path(u"c.htm"_s),
                               tree.path(u"d.htm"_s), tree.path(u"e.htm"_s)};
    // a.htm is written only after the list was made. The filter goes by the state on disk when it
    // is called, so the file is kept as a changed one.
    tree.write(u"a.htm"_s);
    ASSERT_TRUE(QFile::remove(tree.path(u"e.htm"_s)));

    archivefilter(files);

    EXPECT_EQ(relative(files, tree), (QStringList{u"a.htm"_s, u"d.htm"_s}));
}

TEST(archivefilter, manyfilesacrossdirectorieskeeptheirorder) {
    // Enough files for the filter to read the list in several slices at once.
    sitetree tree;
    std::vector<QString> files;
    QStringList expected;
    // With 700 files to a directory, the last index 8999 falls in d12. Every third file is marked
    // as unchanged, 3000 in all, and so is the whole run from 4001 to 4599, which adds 399 more.
    // That leaves 5601 expected names, with a long gap in the middle that the filter must close
    // without disturbing the order.
    for (int i = 0; i < 9000; ++i) {
        const QString name = QStringLiteral("d%1/f%2.htm").arg(i / 700).arg(i);
        tree.write(name);
        files.push_back(tree.path(name));
        if (i % 3 == 0 || (i > 4000 && i < 4600)) {
            ASSERT_TRUE(setnormalattributes(tree.path(name)));
        } else {
            expected.append(name);
        }
    }
    // The later position is filled first, so the second insertion doesn't shift the place where
    // this one goes. File 4500 belongs to d6, as 4500 / 700 is 6, and missing.htm was never
    // written.
    files.insert(files.begin() + 4500, tree.path(u"d6/missing.htm"_s));
    files.insert(files.begin() + 100, tree.path(u"d0"_s)); // a directory is no file to send

    archivefilter(files);

    EXPECT_EQ(relative(files, tree), expected);
}

// With false, a file whose mark was cleared is left out; with true, the mark has no influence.
TEST_F(collection, allfilesoptionkeepsmarkedfiles) {
    ASSERT_TRUE(setnormalattributes(tree.path(u"index.htm"_s)));
    EXPECT_EQ(relative(collectsourcefiles(tree.root(), u"*.htm"_s, false), tree),
              (QStringList{u"Zeta.htm"_s, u"img/icons/b.htm"_s}));
    EXPECT_EQ(relative(collectsourcefiles(tree.root(), u"*.htm"_s, true), tree),
              (QStringList{u"index.htm"_s, u"Zeta.htm"_s, u"img/icons/b.htm"_s}));
}

// Links are followed, but a directory already entered is never walked again (a loop, a second
// name) and the system's own files never at all; each link left out is reported once.
TEST(collectlinks, followslinksandendsloops) {
    sitetree tree;
    tree.write(u"a/x.htm"_s);
    tree.symlink(u".."_s, u"a/up"_s);          // a loop back to the source directory
    tree.symlink(u"a"_s, u"alias"_s);          // a second name for a
    tree.symlink(u"a/x.htm"_s, u"link.htm"_s); // a linked file
    tree.symlink(u"missing"_s, u"broken.htm"_s);
    tree.symlink(u"/proc/self"_s, u"self"_s);
    tree.symlink(u"/sys"_s, u"a/sys"_s);

    // Both kinds of walk must treat links alike, so each pattern has the same expectations.
    for (const char* pattern : {"*.*", "*.htm"}) {
        SCOPED_TRACE(pattern);
        std::vector<unsendable> left;
        QStringList files = relative(
            collectsourcefiles(tree.root(), QString::fromLatin1(pattern), true, &left), tree);
        files.sort();
        // Whichever name of a the listing gives first is walked; the other is the link left out.
        const bool asa = files.contains(u"a/x.htm"_s);
        // If a is met first, the files are a/x.htm and link.htm, and the links left out are
        // a/sys/, a/up/, alias/ and self/. If alias is met first, the two names change places
        // throughout.
        const QString walked = asa ? u"a/"_s : u"alias/"_s;
        const QString other = asa ? u"alias/"_s : u"a/"_s;
        EXPECT_EQ(files, (QStringList{walked + u"x.htm"_s, u"link.htm"_s}));
        QStringList reported;
        for (const unsendable& entry : left) {
            reported.append(entry.shownpath.mid(tree.root().size()));
        }
        reported.sort();
        QStringList expected{walked + u"sys/"_s, walked + u"up/"_s, other, u"self/"_s};
        expected.sort();
        // broken.htm is in neither list: a link without a target is passed over without a report.
        EXPECT_EQ(reported, expected);
    }
}

// A link to "/" is walked (its files may be wanted) but a stop request ends the walk at once.
TEST(collectlinks, astoprequestendsthewalk) {
    sitetree tree;
    tree.write(u"index.htm"_s);
    tree.symlink(u"/"_s, u"everything"_s);
    int asked = 0;
    int afterstop = 0;
    // Answers false twenty times and true from the 21st call on. Each call after that point is
    // counted, which shows how long the walk goes on once told to stop.
    const collectionstop stop = [&] {
        if (++asked > 20) {
            ++afterstop;
            return true;
        }
        return false;
    };
    collectsourcefiles(tree.root(), u"*.*"_s, true, nullptr, stop);
    // Proves that the stop was really given; a walk that ended earlier by itself would pass the
    // next check without testing anything. The limit of two leaves room for one more question on
    // the way out.
    EXPECT_GT(asked, 20);
    EXPECT_LE(afterstop, 2) << "the walk went on after the stop";
}

// Each name ends in .htm and would match the pattern, so only the kind of entry can keep the pipe
// and the socket out. Opening a pipe without a writer could block a transfer for good.
TEST(collectspecial, skipssocketsandpipes) {
    sitetree tree;
    tree.write(u"page.htm"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tree.path(u"pipe.htm"_s)).constData(), 0600), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketpath = QFile::encodeName(tree.path(u"sock.htm"_s));
    // sun_path is a short array of fixed size and the temporary directory may have a long path.
    // The strict comparison also leaves room for the closing zero, which the {} above has already
    // put there.
    ASSERT_LT(static_cast<size_t>(socketpath.size()), sizeof address.sun_path);
    std::copy(socketpath.begin(), socketpath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(relative(collectsourcefiles(tree.root(), u"*.*"_s, true), tree),
              QStringList{u"page.htm"_s});
    ::close(fd);
}

TEST(direxists, onlylistabledirectories) {
    sitetree tree;
    tree.write(u"file.htm"_s);
    tree.mkdir(u"dir"_s);
    EXPECT_TRUE(direxists(tree.path(u"dir"_s)));
    // A closing slash makes no difference to the answer.
    EXPECT_TRUE(direxists(tree.path(u"dir/"_s)));
    EXPECT_FALSE(direxists(tree.path(u"file.htm"_s)));
    EXPECT_FALSE(direxists(tree.path(u"missing"_s)));
    EXPECT_FALSE(direxists(QString())) << "an empty text would name the whole file system";
}

// Follows one search from before its start to past its end. The size and the attributes belong to
// the entry returned last, and A.htm comes before b.htm because case is ignored.
TEST(clsfindfile, listsoneentryatatimeandclosesattheend) {
    sitetree tree;
    tree.write(u"b.htm"_s, "12345");
    tree.write(u"A.htm"_s);
    tree.write(u"c.txt"_s);
    clsfindfile finder;
    EXPECT_EQ(finder.fileattributes(), 0u);

    EXPECT_EQ(finder.find(tree.path(u"*.htm"_s), false), u"A.htm");
    EXPECT_NE(finder.findhandle(), 0u);
    EXPECT_EQ(finder.fileattributes(), attrarchive);
    EXPECT_EQ(finder.getshortname(), u"A.htm");
    EXPECT_EQ(finder.findnext(), u"b.htm");
    EXPECT_EQ(finder.finddata().sizelow, 5u);
    EXPECT_EQ(finder.normalattribute(), 128u);
    EXPECT_FALSE(finder.iscompressed());
    // Running out of entries closes the search by itself: the handle and the attributes go back to
    // 0, and further calls return an empty name instead of failing.
    EXPECT_EQ(finder.findnext(), u"");
    EXPECT_EQ(finder.findhandle(), 0u);
    EXPECT_EQ(finder.fileattributes(), 0u);
    EXPECT_EQ(finder.findnext(), u"");
    EXPECT_EQ(finder.getshortname(), u"");
}

TEST(clsfindfile, promptsonlywhenasked) {
    sitetree tree;
    tree.write(u"a.htm"_s);
    tree.write(u"b.htm"_s);
    messagerecorder boxes;
    clsfindfile finder;

    EXPECT_EQ(finder.find(tree.path(u"*.zip"_s), false), u"");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(finder.find(tree.path(u"*.zip"_s), true), u"");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QString(tree.path(u"*.zip"_s) + u" could not be found!"));
    EXPECT_EQ(boxes.boxes[0].icon, msgicon::exclamation);

    // Leaves a search open on its first match, which is what makes the next call ask before it
    // starts another.
    ASSERT_EQ(finder.find(tree.path(u"*.htm"_s), true), u"a.htm");
    boxes.answers.push_back(msganswer::no);
    EXPECT_EQ(finder.find(tree.path(u"*.htm"_s), true), u"") << "No keeps the open search";
    EXPECT_EQ(boxes.boxes.back().text, u"cancel then current search?");
    // After No the old search stands where it was, so its second match follows. After Yes a new
    // search starts and gives a.htm again.
    EXPECT_EQ(finder.findnext(), u"b.htm");
    boxes.answers.push_back(msganswer::yes);
    EXPECT_EQ(finder.find(tree.path(u"*.htm"_s), true), u"a.htm");
}

TEST(clsfindfile, datesinthedateformat) {
    sitetree tree;
    tree.write(u"page.htm"_s);
    // A local time, turned into seconds for the file and read back as local time, so the result
    // doesn't depend on the time zone.
    const QDateTime when(QDate(2002, 12, 14), QTime(22, 58, 3));
    tree.setmtime(u"page.htm"_s, when.toSecsSinceEpoch());
    clsfindfile finder;
    QDate date;
    QTime time;
    EXPECT_EQ(finder.getlastwritedate(date, time), u"") << "no open search";

    ASSERT_EQ(finder.find(tree.path(u"page.htm"_s), false), u"page.htm");
    EXPECT_EQ(finder.getlastwritedate(date, time), u"12/14/02 10:58:03 pm");
    EXPECT_EQ(date, when.date());
    EXPECT_EQ(time, when.time());
    // In this format mm is the month and nn the minutes. Without an am/pm mark the hour is written
    // on the 24-hour clock, so 10:58 pm becomes 22:58.
    finder.dateformat(u"yyyy-mm-dd hh:nn"_s);
    EXPECT_EQ(finder.getlastwritedate(date, time), u"2002-12-14 22:58");
    // No creation time is available here, so a placeholder text is returned. Changing that text
    // takes effect at once, without a new search.
    EXPECT_EQ(finder.getcreationdate(date, time), u"unknown");
    finder.unknowndatetext(u"?"_s);
    EXPECT_EQ(finder.getcreationdate(date, time), u"?");
}

} // namespace
} // namespace hoister
