#include "platform/idleprocessors.h"

#include <gtest/gtest.h>

#include <string>

namespace hoister {
namespace {

// Two processors, then 200 ticks later: 100 of them idle or waiting (one processor's worth).
constexpr std::string_view before = "cpu  100 5 50 1000 20 1 2 3 7 0\n"
                                    "cpu0 50 2 25 500 10 0 1 1 3 0\n"
                                    "cpu1 50 3 25 500 10 1 1 2 4 0\n"
                                    "intr 12345 1 2 3\n"
                                    "ctxt 999\n";
constexpr std::string_view after = "cpu  150 5 100 1090 30 1 2 3 7 0\n"
                                   "cpu0 75 2 50 545 15 0 1 1 3 0\n"
                                   "cpu1 75 3 50 545 15 1 1 2 4 0\n"
                                   "intr 22345 1 2 3\n";

TEST(idleprocessors, readsthetotalsandcountstheprocessors) {
    const std::optional<processortimes> times = parseprocessortimes(before);
    ASSERT_TRUE(times.has_value());
    // Guest time (the ninth and tenth fields) is within user time already: not counted twice.
    EXPECT_EQ(times->total, 100u + 5 + 50 + 1000 + 20 + 1 + 2 + 3);
    EXPECT_EQ(times->idle, 1020u);
    EXPECT_EQ(times->processors, 2);

    // An older kernel's shorter line, and text with no processor line at all.
    const std::optional<processortimes> old =
        parseprocessortimes("cpu 10 0 10 80\ncpu0 10 0 10 80\n");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->total, 100u);
    EXPECT_EQ(old->idle, 80u);
    EXPECT_EQ(old->processors, 1);
    EXPECT_FALSE(parseprocessortimes("").has_value());
    EXPECT_FALSE(parseprocessortimes("intr 1 2 3\nctxt 4\n").has_value());
    EXPECT_FALSE(parseprocessortimes("cpu  x y z\n").has_value());
}

TEST(idleprocessors, idleisinprocessorsworthandneedsenoughticks) {
    const processortimes first = *parseprocessortimes(before);
    const processortimes second = *parseprocessortimes(after);
    const std::optional<double> idle = idlebetween(first, second);
    ASSERT_TRUE(idle.has_value());
    EXPECT_DOUBLE_EQ(*idle, 1.0); // 100 of 200 ticks, of two processors

    // Fewer than ten ticks a processor between the readings tell nothing; nor do readings in the
    // wrong order.
    processortimes soon = first;
    soon.total += 19;
    soon.idle += 19;
    EXPECT_FALSE(idlebetween(first, soon).has_value());
    soon.total += 1;
    EXPECT_DOUBLE_EQ(*idlebetween(first, soon), 2.0 * 19 / 20);
    EXPECT_FALSE(idlebetween(second, first).has_value());
}

TEST(idleprocessors, thiskernelsaysitsown) {
    const std::optional<processortimes> now = readprocessortimes();
    ASSERT_TRUE(now.has_value());
    EXPECT_GE(now->processors, 1);
    EXPECT_LE(now->idle, now->total);
}

} // namespace
} // namespace hoister
