#include "platform/programdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace hoister {

namespace {

QString overridden;

QString defaultdirectory() {
    const QString exedir = QCoreApplication::applicationDirPath();
    const QFileInfo info(exedir);
    if (!exedir.isEmpty() && info.isDir() && info.isWritable()) {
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
