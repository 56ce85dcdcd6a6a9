#include "ui/guiwatch.h"

#include "engine/watchbatches.h"
#include "platform/messagebox.h"

#include <QAction>
#include <QLabel>
#include <QSignalBlocker>
#include <QTime>

namespace hoister {

namespace {

// While a batch runs: a batch with nothing to send (a file saved unchanged) is no news, and a
// box saying so at every such save would be in the way. Other boxes go on as before.
class nonews final : public messagepresenter {
public:
    nonews() : next_(currentmessagepresenter()) { setmessagepresenter(this); }
    ~nonews() override { setmessagepresenter(&next_); }
    nonews(const nonews&) = delete;
    nonews& operator=(const nonews&) = delete;

    msganswer present(const message& box) override {
        if (box.title == nofilestitle) {
            nothing = true;
            return msganswer::ok;
        }
        return next_.present(box);
    }

    bool nothing = false;

private:
    static inline const QString nofilestitle = QStringLiteral("No files found");
    messagepresenter& next_;
};

} // namespace

guiwatch::guiwatch(QAction& toggle, QLabel& line, hooks calls, QObject* parent)
    : QObject(parent), toggle_(toggle), line_(line), calls_(std::move(calls)) {
    toggle_.setCheckable(true);
    retry_.setSingleShot(true);
    retry_.setInterval(500);
    connect(&retry_, &QTimer::timeout, this, &guiwatch::publish);
    connect(&toggle_, &QAction::toggled, this, &guiwatch::turn);
}

guiwatch::~guiwatch() = default;

void guiwatch::turn(bool on) {
    if (on == watching()) {
        return;
    }
    retry_.stop();
    if (!on) {
        // Turned off during a batch, the watcher is still in the signal that started it.
        disconnect(batches_.get(), nullptr, this, nullptr);
        batches_.release()->deleteLater();
        line_.clear();
        calls_.watching(false);
        return;
    }
    top_ = calls_.directory();
    auto batches = std::make_unique<watchbatches>();
    if (!batches->start(top_, {})) {
        // Said where the state is shown; the command stays off.
        const QSignalBlocker quiet(&toggle_);
        toggle_.setChecked(false);
        show(QStringLiteral("Not watching: ") + batches->error());
        calls_.watching(false);
        return;
    }
    batches_ = std::move(batches);
    connect(batches_.get(), &watchbatches::due, this, &guiwatch::publish);
    // Queued: turning off deletes the watcher, which is then still in the signal.
    connect(
        batches_.get(), &watchbatches::failed, this,
        [this] {
            if (!watching()) {
                return;
            }
            const QString why = batches_->error();
            toggle_.setChecked(false); // through turn(false)
            show(QStringLiteral("Not watching: ") + why);
            calls_.watching(false);
        },
        Qt::QueuedConnection);
    show(QStringLiteral("Watching ") + top_);
    calls_.watching(true);
    // What changed before the watch began goes first, as the console's watch does.
    retry_.start(0);
}

void guiwatch::publish() {
    if (!watching()) {
        return;
    }
    if (calls_.busy()) {
        retry_.start();
        return;
    }
    bool nothing = false;
    {
        nonews quiet;
        calls_.run();
        nothing = quiet.nothing;
    }
    if (watching()) {
        show(QStringLiteral("Watching ") + top_ + QStringLiteral("; last batch at ") +
             QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") +
             (nothing ? QStringLiteral("nothing to send.") : calls_.countline()));
    }
}

void guiwatch::show(const QString& text) {
    line_.setText(text);
    line_.setToolTip(text);
}

} // namespace hoister
