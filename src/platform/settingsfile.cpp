/*
 * Opens the INI settings store anew on each call, in the directory set for the process or else in
 * the user's scope, and reads configuration values from it.
 */
#include "platform/settingsfile.h"

#include <QDir>

namespace hoister {

namespace {

const QString application = QStringLiteral("TALLOWMERE Software");
QString directory;

} // namespace

std::unique_ptr<QSettings> opensettings() {
    if (!directory.isEmpty()) {
        return std::make_unique<QSettings>(directory + QLatin1Char('/') + application +
                                               QStringLiteral(".ini"),
                                           QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, application);
}

void setsettingsdirectory(const QString& dir) {
    // QDir would take an empty text as the current directory; the absolute path keeps a later
    // change of working directory from moving the file.
    directory = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString configvalue(const QString& key, const QString& fallback) {
    const auto settings = opensettings();
    const QString value = settings->value(QStringLiteral("Config/") + key).toString();
    return value.isEmpty() ? fallback : value;
}

} // namespace hoister
