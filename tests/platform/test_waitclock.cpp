/*
 * Runs pausefor against the real system clock: a positive pause lets a due Qt timer fire and lasts
 * at least as long as asked, while a zero pause returns without processing events.
 */
#include "engine/pausefor.h"
#include "platform/waitclock.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace hoister {
namespace {

TEST(systemclock, pauseprocesseseventsuntilthetimehaspassed) {
    waitclock& clock = systemclock();
    int fired = 0;
    QTimer::singleShot(0, [&fired] { ++fired; });
    const double start = clock.seconds();

    pausefor(clock, 0.2);

    EXPECT_GE(clock.seconds() - start, 0.2);
    EXPECT_EQ(fired, 1);
}

TEST(systemclock, zeropauseprocessesnothing) {
    int fired = 0;
    QTimer::singleShot(0, [&fired] { ++fired; });
    pausefor(systemclock(), 0);
    EXPECT_EQ(fired, 0);
}

} // namespace
} // namespace hoister
