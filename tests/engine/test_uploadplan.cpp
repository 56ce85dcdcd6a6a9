/*
 * Checks how an upload plan turns a list of local files into remote paths, upload names and
 * collisions. No file is read or written here: the paths are plain text below /site/, and the
 * constructor works out the items. A later change of the lowercase option recomputes the plan from
 * a given item on. Most checks compare the whole plan as text lines, so a wrong directory, name or
 * collision mark shows up in one place.
 */
#include "engine/uploadplan.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

// One item as a line: shown path, where it goes, the name given to the upload and whether it is
// a collision.
QString describe(const uploaditem& item) {
    // The brackets stay empty when the name goes up as it is on disk. With the lowercase option
    // they hold the lowered name, even for a name that was lower case already.
    return item.shownpath() + u" -> "_s + item.remotepath() + u" ["_s + item.uploadname() + u']' +
           (item.collision ? u" collision"_s : QString());
}

QStringList described(const uploadplan& plan) {
    QStringList lines;
    for (const uploaditem& item : plan.items()) {
        lines.append(describe(item));
    }
    return lines;
}

TEST(uploadplan, placeseachfile) {
    // The count to send leaves collisions out: in the case with three spellings of index.htm, five
    // items less two collisions give 3. The index.htm one directory up is no collision, because
    // names are compared within one directory.
    const struct {
        const char* name;
        std::vector<QString> files;
        QString remoteroot;
        bool lowercase;
        QStringList items;
        std::size_t sendcount;
    } cases[] = {
        {"names as on disk",
         {u"/site/index.htm"_s, u"/site/Img/Logo.GIF"_s, u"/site/img/icons/a.gif"_s},
         u"/www/"_s,
         false,
         {u"/site/index.htm -> /www/index.htm []"_s,
          u"/site/Img/Logo.GIF -> /www/Img/Logo.GIF []"_s,
          u"/site/img/icons/a.gif -> /www/img/icons/a.gif []"_s},
         3},
        {"lowered names; the directories keep their case",
         {u"/site/INDEX.HTM"_s, u"/site/Img/Logo.GIF"_s, u"/site/Img/\u00C9T\u00C9.htm"_s},
         u"/www/"_s,
         true,
         {u"/site/index.htm -> /www/index.htm [index.htm]"_s,
          u"/site/Img/logo.gif -> /www/Img/logo.gif [logo.gif]"_s,
          u"/site/Img/\u00E9t\u00E9.htm -> /www/Img/\u00E9t\u00E9.htm [\u00E9t\u00E9.htm]"_s},
         3},
        {"names that lower to one in one directory: the first is sent",
         {u"/site/Img/INDEX.htm"_s, u"/site/Img/Index.HTM"_s, u"/site/Img/index.htm"_s,
          u"/site/Img/other.htm"_s, u"/site/index.htm"_s},
         u"/www/"_s,
         true,
         {u"/site/Img/index.htm -> /www/Img/index.htm [index.htm]"_s,
          u"/site/Img/index.htm -> /www/Img/index.htm [index.htm] collision"_s,
          u"/site/Img/index.htm -> /www/Img/index.htm [index.htm] collision"_s,
          u"/site/Img/other.htm -> /www/Img/other.htm [other.htm]"_s,
          u"/site/index.htm -> /www/index.htm [index.htm]"_s},
         3},
        {"without the option no two names of a directory meet",
         {u"/site/Img/INDEX.htm"_s, u"/site/Img/Index.HTM"_s},
         u"/www/"_s,
         false,
         {u"/site/Img/INDEX.htm -> /www/Img/INDEX.htm []"_s,
          u"/site/Img/Index.HTM -> /www/Img/Index.HTM []"_s},
         2},
        {"\\ is a character of a name, never a separator",
         {u"/site/a.htm"_s, u"/site/a\\b/c.htm"_s},
         u"/www/"_s,
         false,
         {u"/site/a.htm -> /www/a.htm []"_s, u"/site/a\\b/c.htm -> /www/a\\b/c.htm []"_s},
         2},
        {"nothing to send", {}, u"/www/"_s, true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uploadplan plan(c.files, u"/site/"_s, c.remoteroot, c.lowercase);
        EXPECT_EQ(described(plan), c.items);
        EXPECT_EQ(plan.sendcount(), c.sendcount);
    }
}

TEST(uploadplan, itemskeepthelocalfileandthedirectorybelowthesource) {
    // The local path and name keep the spelling on disk, since the file is opened by them; the
    // lowered name appears on the remote side alone. The three directory fields end in a slash, so
    // a name can be appended directly.
    const uploadplan plan({u"/site/Img/icons/Logo.GIF"_s}, u"/site/"_s, u"/www/"_s, true);
    ASSERT_EQ(plan.items().size(), 1u);
    const uploaditem& item = plan.items()[0];
    EXPECT_EQ(item.localpath, u"/site/Img/icons/Logo.GIF");
    EXPECT_EQ(item.localdir, u"/site/Img/icons/");
    EXPECT_EQ(item.localname, u"Logo.GIF");
    EXPECT_EQ(item.relativedir, u"Img/icons/");
    EXPECT_EQ(item.remotedir, u"/www/Img/icons/");
    EXPECT_EQ(item.remotename, u"logo.gif");
}

// The option changed during a run: the items already handled keep their names, and the later ones
// meet the names those took.
TEST(uploadplan, anoptionchangedmidwaycountsfromthatitemon) {
    const std::vector<QString> files{u"/site/A.htm"_s, u"/site/B.htm"_s, u"/site/a.htm"_s,
                                     u"/site/b.htm"_s};
    uploadplan plan(files, u"/site/"_s, u"/www/"_s, false);
    // Items 0 and 1 keep A.htm and B.htm. The later a.htm and b.htm differ from those in case, so
    // nothing collides.
    plan.setlowercase(2, true);
    EXPECT_EQ(described(plan),
              (QStringList{u"/site/A.htm -> /www/A.htm []"_s, u"/site/B.htm -> /www/B.htm []"_s,
                           u"/site/a.htm -> /www/a.htm [a.htm]"_s,
                           u"/site/b.htm -> /www/b.htm [b.htm]"_s}));

    plan = uploadplan(files, u"/site/"_s, u"/www/"_s, true);
    EXPECT_EQ(plan.sendcount(), 2u);
    // The lowered plan had two collisions. From item 1 on names stay as on disk, so B.htm no
    // longer takes b.htm and the last file is free to go. Item 0 still holds a.htm, so the third
    // file still collides.
    plan.setlowercase(1, false);
    EXPECT_EQ(described(plan), (QStringList{u"/site/a.htm -> /www/a.htm [a.htm]"_s,
                                            u"/site/B.htm -> /www/B.htm []"_s,
                                            u"/site/a.htm -> /www/a.htm [] collision"_s,
                                            u"/site/b.htm -> /www/b.htm []"_s}));
}

} // namespace
} // namespace hoister
