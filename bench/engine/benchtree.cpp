/*
 * Builds the tree the benchmarks work on: numbered folders filled with tiny identical pages, so
 * that the cost lies in the file count rather than the data.
 */
#include "benchtree.h"

#include <QDir>
#include <QFile>

namespace hoister::bench {

bool maketree(const QString& root, int files, int directories) {
    const int tops = directories >= 10 ? 10 : 1;
    const int perdir = files / directories;
    int written = 0;
    for (int d = 0; d < directories; ++d) {
        // With ten or more directories, number 12 becomes t2/d0012; with fewer, they sit directly
        // in root.
        const QString dir = tops == 1
                                ? QStringLiteral("%1/d%2").arg(root).arg(d, 4, 10, QLatin1Char('0'))
                                : QStringLiteral("%1/t%2/d%3")
                                      .arg(root)
                                      .arg(d % tops)
                                      .arg(d, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(dir)) {
            return false;
        }
        // The last directory takes the remainder: 10 files in 3 directories give 3, 3 and 4.
        const int count = d == directories - 1 ? files - written : perdir;
        for (int f = 0; f < count; ++f) {
            QFile file(QStringLiteral("%1/page%2.htm").arg(dir).arg(f, 5, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write("<p>x</p>\n") != 9) {
                return false;
            }
        }
        written += count;
    }
    return true;
}

} // namespace hoister::bench
