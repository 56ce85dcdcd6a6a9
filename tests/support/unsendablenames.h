#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace hoister::testing {

// An entry the program cannot name by path, as a run reports it: where the path is shown (the
// directory's path and the name with its undecodable bytes escaped; a directory's ends in "/")
// and why.
struct unsendablepath {
    QString shown;
    QString reason;
};

// Writes dir/relative, where relative holds raw file-system bytes ("d\xFF/page.htm"), making the
// directories on the way; a test failure when that fails.
void writerawfile(const QString& dir, const QByteArray& relative,
                  const QByteArray& content = QByteArray("x"));

// Below dir/top, a chain of directories named by levelname, built through mkdirat and openat so
// that it can pass PATH_MAX, as deep as a directory can still be opened by path. The deepest such
// directory holds a file whose path passes PATH_MAX and a directory whose path (with its closing
// "/") does, with a file inside. Returns what a run reports: that file and that directory.
std::vector<unsendablepath> writedeeptree(const QString& dir, const QString& top);

// Removes path and everything below it, however deep (QDir stops at PATH_MAX).
void removedeep(const QString& path);

} // namespace hoister::testing
