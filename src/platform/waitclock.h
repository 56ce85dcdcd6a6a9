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
    // Whether wake() ends a processevents wait; without it such a wait only times out.
    virtual bool wakeable() const { return false; }
    // Ends the processevents wait under way or the next one; safe from any thread.
    virtual void wake() {}
};

// The real clock: a monotonic timer and the Qt event loop.
waitclock& systemclock();

} // namespace hoister
