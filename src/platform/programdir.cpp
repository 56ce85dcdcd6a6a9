#include "platform/programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace hoister {

namespace {

QString overridden;

// An installed copy has its shared data beside the executable's bin directory; its files are
// the user's, not the system's, even when the user may write to the bin directory.
bool isinstalled(const QString& exedir) {
    return QFileInfo(exedir + QStringLiteral("/../share/hoister/hoister.html")).isFile();
}

QString defaultdirectory() {
    const QString exedir = QCoreApplication::applicationDirPath();
    const QFileInfo info(exedir);
    if (!exedir.isEmpty() && info.isDir() && info.isWritable() && !isinstalled(exedir)) {
        return QDir::cleanPath(exedir);
    }
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    data = QDir::cleanPath(data + QStringLiteral("/hoister"));
    QDir().mkpath(data);
    return data;
}

} // namespace

QString programdirectory() {
    if (!overridden.isEmpty()) {
        return overridden;
    }
    static const QString dir = defaultdirectory();
    return dir;
}

void setprogramdirectory(const QString& dir) {
    overridden = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString programfile(const QString& name) {
    QString dir = programdirectory();
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    return dir + name;
}

} // namespace hoister
