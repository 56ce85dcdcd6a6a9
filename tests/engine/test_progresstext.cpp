/*
 * Checks the texts shown for sizes, rates and a file's progress, mostly at the edges of their
 * units.
 */
#include "engine/progresstext.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

TEST(progresstext, sizesratesandthefileonitsway) {
    EXPECT_EQ(sizetext(0), u"0 B");
    EXPECT_EQ(sizetext(1023), u"1023 B");
    EXPECT_EQ(sizetext(1536), u"1.5 KB");
    EXPECT_EQ(sizetext(200.0 * 1024 * 1024), u"200.0 MB");
    // GB is the largest unit, so 3 * 1024 GB is not shortened further.
    EXPECT_EQ(sizetext(3.0 * 1024 * 1024 * 1024 * 1024), u"3072.0 GB");
    EXPECT_EQ(ratetext(5.5 * 1024 * 1024), u"5.5 MB/s");
    EXPECT_EQ(fileprogresstext(0, 2048, 0), u"0 B of 2.0 KB") << "no rate in the first moment";
    // 10 MB in 2 seconds give 5.0 MB/s.
    EXPECT_EQ(fileprogresstext(10 * 1024 * 1024, 100 * 1024 * 1024, 2),
              u"10.0 MB of 100.0 MB, 5.0 MB/s");
}

} // namespace
} // namespace hoister
