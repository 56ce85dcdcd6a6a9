/*
 * Advances simulated time on each wait, after the hook has run, without sleeping.
 */
#include "support/fakeclock.h"

namespace hoister::testing {

void fakeclock::processevents(double maxseconds) {
    ++processcalls;
    if (onprocess) {
        onprocess();
    }
    now += step > 0 && step < maxseconds ? step : maxseconds;
}

} // namespace hoister::testing
