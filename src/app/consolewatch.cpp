/*
 * Publishes once, then stays in a local event loop that runs again for each batch of changes.
 * Three sources can end the loop: a finished batch, a failed watcher and the signal pipe. Each
 * passes the exit status to loop.exit, and exec() returns it.
 */
#include "app/consolewatch.h"

#include "app/consolehost.h"
#include "app/consolesignals.h"
#include "app/consoleterminal.h"
#include "engine/modhoister.h"
#include "engine/pathhelpers.h"
#include "engine/watchbatches.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <memory>

namespace hoister {

using namespace Qt::StringLiterals;

namespace {

constexpr int exitok = 0;
constexpr int exitstopped = 2;
constexpr int exitinterrupted = 130;

// These ends stop the watch; after any other the loop waits for the next batch.
bool cannotgoon(runend end) {
    return end == runend::noprofile || end == runend::badpattern || end == runend::baddir ||
           end == runend::badrules;
}

} // namespace

int watchandpublish(consolehost& host, const std::function<runresult()>& run) {
    host.setstamped(true);
    const runresult first = run();
    if (consolesignals::interrupted()) {
        return exitinterrupted;
    }
    if (cannotgoon(first.end)) {
        return exitstopped;
    }

    const QString top = withslash(host.searchdir());
    watchbatches batches;
    if (!batches.start(top, host.runexcludes())) {
        consoleterminal::err(u"hoister: "_s + batches.error());
        return exitstopped;
    }
    consoleterminal::err(u"Watching "_s + top + u" (Ctrl+C to stop)"_s);

    QEventLoop loop;
    // Tells the signal slot whether it was called from inside run(), where leaving the loop is the
    // batch slot's job.
    bool running = false;
    QObject::connect(&batches, &watchbatches::due, &loop, [&] {
        running = true;
        const runresult result = run();
        running = false;
        if (consolesignals::interrupted()) {
            // A signal that cut the run short gives 130; one that came too late to cancel it gives
            // 0.
            loop.exit(result.end == runend::cancelled ? exitinterrupted : exitok);
        } else if (cannotgoon(result.end)) {
            loop.exit(exitstopped);
        }
    });
    QObject::connect(&batches, &watchbatches::failed, &loop, [&] {
        consoleterminal::err(u"hoister: "_s + batches.error());
        loop.exit(exitstopped);
    });
    std::unique_ptr<QSocketNotifier> signalled;
    // Without a pipe there is no notifier, and a signal is noticed only after a batch's run.
    if (consolesignals::wakefd() >= 0) {
        signalled =
            std::make_unique<QSocketNotifier>(consolesignals::wakefd(), QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, &loop, [&] {
            // During a run, the run stops after its file and the batch's slot ends the loop.
            if (!running) {
                loop.exit(exitok);
            }
        });
    }
    return loop.exec();
}

} // namespace hoister
