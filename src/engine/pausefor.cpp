#include "engine/pausefor.h"

namespace hoister {

void pausefor(waitclock& clock, double seconds, const std::function<bool()>& stop) {
    if (!(seconds > 0)) {
        return; // also a NaN, which would otherwise never be reached
    }
    // A monotonic clock: no midnight wrap to account for.
    const double start = clock.seconds();
    for (;;) {
        const double elapsed = clock.seconds() - start;
        if (elapsed >= seconds || (stop && stop())) {
            return;
        }
        clock.processevents(seconds - elapsed);
    }
}

} // namespace hoister
