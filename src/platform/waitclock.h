#pragma once

namespace hoister {

// The clock and the event processing behind every wait of a run. Tests inject their own.
class waitclock {
public:
    virtual ~waitclock() = default;
    // Seconds on a monotonic clock.
    virtual double seconds() const = 0;
    // Processes pending window events, waiting for them at most maxseconds.
    virtual void processevents(double maxseconds) = 0;
};

// The real clock: a monotonic timer and the Qt event loop.
waitclock& systemclock();

} // namespace hoister
