#include "app/consolewatch.h"

#include "app/consolehost.h"
#include "app/consolesignals.h"
#include "app/consoleterminal.h"
#include "engine/exclusion.h"
#include "engine/modhoister.h"
#include "engine/pathhelpers.h"
#include "platform/treewatcher.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace hoister {

using namespace Qt::StringLiterals;

namespace {

constexpr int exitok = 0;
constexpr int exitstopped = 2;
constexpr int exitinterrupted = 130;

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
    // Directories the rules leave out are not watched: node_modules/ costs no watch either.
    exclusion rules;
    QString why;
    rules.load(top, host.runexcludes(), why);
    treewatcher watcher(
        [&](const QString& dir) {
            QString relative = dir.mid(top.size());
            relative.chop(1);
            return rules.excludesdirectory(relative);
        },
        [&](const QString& file) { return rules.excludesrelative(file.mid(top.size())); });
    if (!watcher.start(top)) {
        consoleterminal::err(u"hoister: "_s + watcher.error());
        return exitstopped;
    }
    consoleterminal::err(u"Watching "_s + top + u" (Ctrl+C to stop)"_s);

    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(1000);
    QTimer longest;
    longest.setSingleShot(true);
    longest.setInterval(10000);
    bool running = false;
    bool pending = false;
    const auto publish = [&] {
        quiet.stop();
        longest.stop();
        if (running) {
            pending = true;
            return;
        }
        running = true;
        const runresult result = run();
        running = false;
        if (consolesignals::interrupted()) {
            loop.exit(result.end == runend::cancelled ? exitinterrupted : exitok);
        } else if (cannotgoon(result.end)) {
            loop.exit(exitstopped);
        } else if (pending) {
            pending = false;
            quiet.start();
        }
    };
    QObject::connect(&quiet, &QTimer::timeout, &loop, publish);
    QObject::connect(&longest, &QTimer::timeout, &loop, publish);
    QObject::connect(&watcher, &treewatcher::changed, &loop, [&] {
        quiet.start();
        if (!longest.isActive()) {
            longest.start();
        }
    });
    QObject::connect(&watcher, &treewatcher::failed, &loop, [&] {
        consoleterminal::err(u"hoister: "_s + watcher.error());
        loop.exit(exitstopped);
    });
    std::unique_ptr<QSocketNotifier> signalled;
    if (consolesignals::wakefd() >= 0) {
        signalled =
            std::make_unique<QSocketNotifier>(consolesignals::wakefd(), QSocketNotifier::Read);
        QObject::connect(signalled.get(), &QSocketNotifier::activated, &loop, [&] {
            // During a run, the run stops after its file and publish ends.
            if (!running) {
                loop.exit(exitok);
            }
        });
    }
    return loop.exec();
}

} // namespace hoister
