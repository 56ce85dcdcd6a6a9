/*
 * Finds the help file by testing two places in order, starting from the application's directory or
 * from the override held in executabledir, which stays in force for later calls.
 */
#include "ui/modhtmlhelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace hoister::modhtmlhelp {

namespace {

const QString helpfile = QStringLiteral("hoister.html");
QString executabledir;

} // namespace

QString helpfilepath(int number) {
    if (number != 1) {
        return {};
    }
    const QString dir = QDir::cleanPath(
        executabledir.isEmpty() ? QCoreApplication::applicationDirPath() : executabledir);
    const QString beside = QDir(dir).filePath(helpfile);
    // An installed copy keeps its data in <prefix>/share/hoister beside <prefix>/bin.
    const QString installed =
        QDir::cleanPath(dir + QStringLiteral("/../share/hoister/") + helpfile);
    for (const QString& candidate : {beside, installed}) {
        // A directory of that name does not count.
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return beside;
}

void setexecutabledirectory(const QString& dir) {
    executabledir = dir;
}

} // namespace hoister::modhtmlhelp
