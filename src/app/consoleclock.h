#pragma once

#include "platform/waitclock.h"

namespace hoister {

// The system clock for a run at the console, except that a stop request (SIGINT, SIGTERM) ends
// every wait at once: nobody watches a pause at the console, so the interrupted run goes
// straight on to finishing its file and disconnecting.
class consoleclock final : public waitclock {
public:
    double seconds() const override;
    void processevents(double maxseconds) override;

private:
    mutable double skipped_ = 0;
};

} // namespace hoister
