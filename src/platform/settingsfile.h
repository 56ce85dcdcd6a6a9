#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace hoister {

// The per-user settings store: an INI file named after the application "TALLOWMERE Software" in
// the user's configuration directory. The options live in its section "Hoister", the program's
// configuration values (cipher key, update host, About addresses) in its section "Config".
std::unique_ptr<QSettings> opensettings();

// Moves the settings file into dir for the rest of the process (tests, the demo). An empty text
// returns to the user's configuration directory.
void setsettingsdirectory(const QString& dir);

// A value of the "Config" section, or fallback when the key is missing or empty.
QString configvalue(const QString& key, const QString& fallback);

} // namespace hoister
