#include "platform/waitclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace hoister {

namespace {

class realclock final : public waitclock {
public:
    realclock() { timer_.start(); }

    double seconds() const override { return static_cast<double>(timer_.nsecsElapsed()) / 1e9; }

    // Sleeps in the event loop until an event arrives or maxseconds have passed, whichever is
    // first, and handles what arrived: the caller sees a click as soon as it happens, and no
    // processor time is spent while nothing happens.
    void processevents(double maxseconds) override {
        // At most what a timer takes (about 24 days); a longer wait simply comes round again.
        const int ms =
            maxseconds <= 0
                ? 0
                : static_cast<int>(std::min(std::ceil(maxseconds * 1000.0), double{INT_MAX}));
        if (QCoreApplication::instance() == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        QTimer wakeup;
        wakeup.setSingleShot(true);
        wakeup.start(ms);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    bool wakeable() const override { return QCoreApplication::instance() != nullptr; }

    // An empty call posted to the event loop: the wait ends as it is delivered.
    void wake() override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
        }
    }

private:
    QElapsedTimer timer_;
};

} // namespace

waitclock& systemclock() {
    static realclock clock;
    return clock;
}

} // namespace hoister
