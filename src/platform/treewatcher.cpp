/*
 * Watches a directory tree through inotify and signals when something in it changed. start opens
 * the descriptor, hooks it to the event loop and has watchtree add a watch per directory,
 * recording each watch number's path in dirs_. readevents then runs when the descriptor is
 * readable, looks paths up in dirs_, adds watches for new directories and emits changed once for
 * the whole burst. When the top directory goes or the watches run out, it leaves the reason in
 * error_, disables the notifier and emits failed.
 */
#include "platform/treewatcher.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace hoister {

namespace {

// IN_CLOSE_WRITE reports a written file once its writer closes it, not at each write. IN_ONLYDIR
// makes adding the watch fail when the path is no longer a directory.
constexpr uint32_t watchedevents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

QString watchlimit() {
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QStringLiteral("?");
}

} // namespace

treewatcher::treewatcher(std::function<bool(const QString&)> skip,
                         std::function<bool(const QString&)> ignore, QObject* parent)
    : QObject(parent), skip_(std::move(skip)), ignore_(std::move(ignore)) {}

treewatcher::~treewatcher() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool treewatcher::start(const QString& top) {
    // Non-blocking, because readevents reads until a read fails; a blocking descriptor would hang
    // there once the queue is empty.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error_ = QStringLiteral("the tree cannot be watched: ") +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &treewatcher::readevents);
    const QString dir = top.endsWith(u'/') ? top : top + u'/';
    if (!watchtree(dir)) {
        return false;
    }
    topwatch_ = dirs_.key(dir, -1);
    return true;
}

bool treewatcher::watchtree(const QString& dir) {
    // The watch goes in before the subdirectories are listed: one created in between is reported
    // as an event, and one seen both ways gets the same watch number, so dirs_ holds it once.
    const int wd = inotify_add_watch(fd_, QFile::encodeName(dir).constData(), watchedevents);
    if (wd < 0) {
        if (errno == ENOSPC) {
            error_ = QStringLiteral("the tree has more directories than the system lets one user "
                                    "watch (fs.inotify.max_user_watches = ") +
                     watchlimit() +
                     QStringLiteral("); raise it, for example with \"sudo sysctl "
                                    "fs.inotify.max_user_watches=524288\"");
            return false;
        }
        if (dirs_.isEmpty()) {
            error_ = u'"' + dir + QStringLiteral("\" cannot be watched: ") +
                     QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // A directory gone or unreadable meanwhile is simply not there to watch.
        return true;
    }
    dirs_.insert(wd, dir);
    // Leaving symlinks out keeps a link to a parent directory from sending the recursion round in
    // circles.
    const QStringList subs =
        QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& sub : subs) {
        const QString path = dir + sub + u'/';
        if (!skip_(path) && !watchtree(path)) {
            return false;
        }
    }
    return true;
}

void treewatcher::readevents() {
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) {
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Advances before the event is handled, so that each continue below goes on to the
            // next one; len counts the name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                any = true; // events were lost: the next run finds what changed all the same
                continue;
            }
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 && event->wd == topwatch_) {
                error_ = QStringLiteral("the watched directory was removed or renamed");
                notifier_->setEnabled(false);
                Q_EMIT failed();
                return;
            }
            if (event->mask & IN_IGNORED) {
                dirs_.remove(event->wd);
                continue;
            }
            const QString dir = dirs_.value(event->wd);
            // Files put into the new directory before its watch exists cause no event of their
            // own; the directory's own event still sets any.
            if ((event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
                !dir.isEmpty()) {
                const QString sub = dir + QFile::decodeName(event->name) + u'/';
                if (!skip_(sub) && !watchtree(sub)) {
                    notifier_->setEnabled(false);
                    Q_EMIT failed();
                    return;
                }
            }
            // The parent's watch reports the same removal or move, and that event sets any.
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                continue;
            }
            // A file the run would never publish (a swap file written while typing) wakes no
            // batch.
            if ((event->mask & IN_ISDIR) == 0 && ignore_ && event->len > 0 && !dir.isEmpty() &&
                ignore_(dir + QFile::decodeName(event->name))) {
                continue;
            }
            any = true;
        }
    }
    if (any) {
        Q_EMIT changed();
    }
}

} // namespace hoister
