#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace hoister {

// Watches a directory tree for changes with inotify: every directory below the top (those skip
// does not refuse), and each new one as it appears. No polling: the kernel wakes the loop.
class treewatcher : public QObject {
    Q_OBJECT
public:
    // skip: true for a directory (full path, ending in "/") not to watch; ignore: true for a
    // file (full path) whose changes are no change (an editor's swap file), none when empty.
    explicit treewatcher(std::function<bool(const QString&)> skip,
                         std::function<bool(const QString&)> ignore = {},
                         QObject* parent = nullptr);
    ~treewatcher() override;

    // Starts watching top; false with error() set when inotify cannot watch the whole tree (the
    // system's limit of watches names the setting that raises it).
    bool start(const QString& top);
    const QString& error() const { return error_; }

Q_SIGNALS:
    // Something below the top changed (a file written, created, deleted or renamed).
    void changed();
    // The top itself was removed or renamed, or the tree outgrew the watch limit (see error()).
    void failed();

private:
    bool watchtree(const QString& dir);
    void readevents();

    std::function<bool(const QString&)> skip_;
    std::function<bool(const QString&)> ignore_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<int, QString> dirs_; // watch descriptor -> directory path ending in "/"
    int topwatch_ = -1;
    QString error_;
};

} // namespace hoister
