#pragma once

#include "engine/exclusion.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace hoister {

class treewatcher;

// Publishing as files change, for the console's --watch and the window's Watch alike: watches a
// source tree (the directories and files the exclude rules leave out are not watched or do not
// count) and says when a batch of changes is due: once the tree has been quiet for a second, at
// most ten seconds after the first change of a busy burst. The batch runs in a slot of due();
// changes meanwhile make the next batch.
class watchbatches final : public QObject {
    Q_OBJECT
public:
    explicit watchbatches(QObject* parent = nullptr);
    ~watchbatches() override;

    // Watches top with the rules of its .hoisterignore and extra; false with error() set when
    // the rules or the tree cannot be read or the tree is too big to watch.
    bool start(const QString& top, const QStringList& extra);
    const QString& error() const { return error_; }
    // Shorter waits, for tests: the quiet time and the longest wait after a first change.
    void setwaits(int quietms, int longestms);

Q_SIGNALS:
    // A batch is due: the slot makes the run (a direct connection).
    void due();
    // The tree cannot be watched any more (its top removed or renamed, the watch limit reached):
    // see error().
    void failed();

private:
    void fire();

    QString top_;
    exclusion rules_;
    treewatcher* watcher_ = nullptr;
    QTimer quiet_;
    QTimer longest_;
    bool running_ = false;
    bool pending_ = false;
    QString error_;
};

} // namespace hoister
