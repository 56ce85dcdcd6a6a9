#pragma once

#include "platform/waitclock.h"

#include <functional>

namespace hoister::testing {

// A clock that only moves when the run waits: each processevents call first runs onprocess (a
// click on Cancel, say) and then moves the time on by maxseconds, or by step when step is set
// and smaller.
class fakeclock final : public waitclock {
public:
    double seconds() const override { return now; }
    void processevents(double maxseconds) override;

    double now = 0.0;
    double step = 0.0;
    int processcalls = 0;
    std::function<void()> onprocess;
};

} // namespace hoister::testing
