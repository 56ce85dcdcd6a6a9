#include "app/consoleclock.h"

#include "app/consolesignals.h"

#include <algorithm>

namespace hoister {

namespace {

// Far enough ahead to end any pause a run can ask for.
constexpr double pastanywait = 1e9;
// A signal does not wake the event loop, so a wait looks at the flag this often.
constexpr double flagcheck = 0.1;

} // namespace

double consoleclock::seconds() const {
    // Every reading after a stop request lies far past the one before, so a wait ends whether it
    // began before the request or after it.
    if (consolesignals::interrupted()) {
        skipped_ += pastanywait;
    }
    return systemclock().seconds() + skipped_;
}

void consoleclock::processevents(double maxseconds) {
    if (consolesignals::interrupted()) {
        return;
    }
    systemclock().processevents(std::min(maxseconds, flagcheck));
}

} // namespace hoister
