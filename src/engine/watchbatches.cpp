/*
 * Turns the change events of a tree watcher into batches, using two single-shot timers that end in
 * one handler. start() loads the rules before it creates the watcher, whose filters read them.
 * Each change then restarts the quiet timer, and whichever timer runs out first leads to due().
 * Changes that come up while due() is being handled are held back for one following batch.
 */
#include "engine/watchbatches.h"

#include "engine/pathhelpers.h"
#include "platform/treewatcher.h"

namespace hoister {

watchbatches::watchbatches(QObject* parent) : QObject(parent) {
    quiet_.setSingleShot(true);
    longest_.setSingleShot(true);
    setwaits(1000, 10000);
    connect(&quiet_, &QTimer::timeout, this, &watchbatches::fire);
    connect(&longest_, &QTimer::timeout, this, &watchbatches::fire);
}

watchbatches::~watchbatches() = default;

void watchbatches::setwaits(int quietms, int longestms) {
    quiet_.setInterval(quietms);
    longest_.setInterval(longestms);
}

bool watchbatches::start(const QString& top, const QStringList& extra) {
    top_ = withslash(top);
    if (!rules_.load(top_, extra, error_)) {
        return false;
    }
    watcher_ = new treewatcher(
        [this](const QString& dir) {
            QString relative = dir.mid(top_.size());
            // Drops the closing "/": with top_ "/src/", the directory "/src/img/" is put to the
            // rules as "img".
            relative.chop(1);
            return rules_.excludesdirectory(relative);
        },
        [this](const QString& file) { return rules_.excludesrelative(file.mid(top_.size())); },
        this);
    if (!watcher_->start(top_)) {
        error_ = watcher_->error();
        return false;
    }
    connect(watcher_, &treewatcher::changed, this, [this] {
        quiet_.start();
        // Only the first change of a burst starts this timer; restarting it each time would let
        // steady changes put the batch off for good.
        if (!longest_.isActive()) {
            longest_.start();
        }
    });
    connect(watcher_, &treewatcher::failed, this, [this] {
        quiet_.stop();
        longest_.stop();
        error_ = watcher_->error();
        Q_EMIT failed();
    });
    return true;
}

void watchbatches::fire() {
    quiet_.stop();
    longest_.stop();
    if (running_) {
        // A change arrived while the batch ran (its run let events through): the next batch.
        pending_ = true;
        return;
    }
    running_ = true;
    Q_EMIT due();
    running_ = false;
    if (pending_) {
        pending_ = false;
        quiet_.start();
    }
}

} // namespace hoister
