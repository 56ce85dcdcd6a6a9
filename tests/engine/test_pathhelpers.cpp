/*
 * Pins down the helpers that split and complete remote paths, and the wait that runs on a clock
 * handed to it. In the paths only "/" separates; a backslash or a colon is part of a name. The
 * waits use a fake clock advancing by its step, so even 600 seconds cost no real time.
 */
#include "engine/pathhelpers.h"
#include "engine/pausefor.h"
#include "support/fakeclock.h"
#include "support/sitetree.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

// The directory part keeps its closing slash, so both parts joined give the path back.
TEST(pathhelpers, splitatthelastslashonly) {
    const struct {
        QString path, dir, file;
    } cases[] = {
        {u"/site/img/logo.gif"_s, u"/site/img/"_s, u"logo.gif"_s},
        {u"/site/img/"_s, u"/site/img/"_s, u""_s},
        {u"logo.gif"_s, u""_s, u"logo.gif"_s},
        {u"/site/c:d.htm"_s, u"/site/"_s, u"c:d.htm"_s}, // ":" is a name character
        {u"/site/a\\b.htm"_s, u"/site/"_s, u"a\\b.htm"_s},
        {u""_s, u""_s, u""_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(dirpart(c.path), c.dir);
        EXPECT_EQ(filepart(c.path), c.file);
    }
}

TEST(pathhelpers, relativepartisfoundbylength) {
    EXPECT_EQ(relativepart(u"/site/img/"_s, u"/site/"_s), u"img/");
    EXPECT_EQ(relativepart(u"/site/img/icons/"_s, u"/site/"_s), u"img/icons/");
    EXPECT_EQ(relativepart(u"/site/"_s, u"/site/"_s), u"");
    // "/a/" has 3 characters against the root's 6, so nothing is left to return.
    EXPECT_EQ(relativepart(u"/a/"_s, u"/site/"_s), u"");
}

TEST(pathhelpers, slashpathkeepsbackslashasanamecharacter) {
    EXPECT_EQ(slashpath(u"img\\icons\\"_s), u"img\\icons\\");
    EXPECT_EQ(slashpath(u"/www/a\\b/c.htm"_s), u"/www/a\\b/c.htm");
    EXPECT_EQ(slashpath(u"/www/img/"_s), u"/www/img/");
    EXPECT_EQ(slashpath(u""_s), u"");
}

TEST(pathhelpers, withslashclosesanonemptytextonly) {
    EXPECT_EQ(withslash(u"/site"_s), u"/site/");
    EXPECT_EQ(withslash(u"/site/"_s), u"/site/");
    EXPECT_EQ(withslash(u""_s), u"") << "an empty source must fail the directory check";
}

TEST(pausefor, waitsontheclockandnotatallforzero) {
    const struct {
        double seconds;
        double waited;
        // At 0.25 a round, 2 seconds take 8 rounds; 0.3 takes 2, the second cut to the remaining
        // 0.05.
        int calls;
    } cases[] = {{2, 2, 8}, {0.3, 0.3, 2}, {0, 0, 0}, {-1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        testing::fakeclock clock;
        clock.step = 0.25;
        const double start = clock.now;
        pausefor(clock, c.seconds);
        EXPECT_NEAR(clock.now - start, c.waited, 1e-9);
        EXPECT_EQ(clock.processcalls, c.calls);
    }
}

TEST(pausefor, endsassoonasstopanswerstrue) {
    testing::fakeclock clock;
    clock.step = 0.25;
    bool cancelled = false;
    // A click on Cancel handled during the third round of events.
    clock.onprocess = [&] { cancelled = cancelled || clock.processcalls == 3; };
    pausefor(clock, 600, [&] { return cancelled; });
    EXPECT_EQ(clock.processcalls, 3);
    // Three rounds of 0.25 make 0.75.
    EXPECT_NEAR(clock.now, 0.75, 1e-9);

    // Asked to stop before it began, it does not wait at all.
    pausefor(clock, 600, [] { return true; });
    EXPECT_EQ(clock.processcalls, 3);
}

} // namespace
} // namespace hoister
