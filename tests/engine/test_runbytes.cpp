/*
 * Checks the byte counts of a run's progress: the plan fixes the size of each file and the total,
 * a progress report moves the count of one file, and handling a file settles it at its planned
 * size.
 */
#include "engine/runbytes.h"
#include "support/sitetree.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

// Three files of 100, 200 and 300 bytes and one gone before the run reads it.
TEST(runbytes, sumsthehandledfilesandeveryfileonitsway) {
    testing::sitetree tree;
    tree.write(u"a.htm"_s, QByteArray(100, 'a'));
    tree.write(u"b/b.bin"_s, QByteArray(200, 'b'));
    tree.write(u"c.bin"_s, QByteArray(300, 'c'));
    const uploadplan plan({tree.path(u"a.htm"_s), tree.path(u"b/b.bin"_s), tree.path(u"c.bin"_s),
                           tree.path(u"gone.htm"_s)},
                          tree.root(), u"/www/"_s, false);
    runbytes bytes;
    bytes.plan(plan);
    EXPECT_EQ(bytes.total(), 600);
    EXPECT_EQ(bytes.sent(), 0);

    // The steps build on one another, so their order matters. 50 and 120 bytes under way make 170;
    // handling the first file adds its whole 100 for 270; handling the second lifts its 50 to 200
    // for 420; 999 reported for the 300-byte file is held at 300, which gives 600.
    const struct {
        const char* step;
        int index;
        long long sent; // -1: the file is handled
        long long expected;
    } steps[] = {
        {"two connections under way", 1, 50, 50},
        {"", 2, 120, 170},
        {"the first file handled whole", 0, -1, 270},
        {"a file handled counts whole, sent or not", 1, -1, 420},
        {"a file that grew counts its planned size", 2, 999, 600},
        {"", 2, -1, 600},
        {"a file the disk no longer had counts nothing", 3, -1, 600},
        {"an index outside the plan is ignored", 9, 40, 600},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.sent < 0) {
            bytes.handled(static_cast<std::size_t>(step.index));
        } else {
            bytes.progress(static_cast<std::size_t>(step.index), step.sent);
        }
        EXPECT_EQ(bytes.sent(), step.expected);
    }

    // A new plan starts from nothing.
    bytes.plan(uploadplan({tree.path(u"a.htm"_s)}, tree.root(), u"/www/"_s, false));
    EXPECT_EQ(bytes.total(), 100);
    EXPECT_EQ(bytes.sent(), 0);
}

} // namespace
} // namespace hoister
