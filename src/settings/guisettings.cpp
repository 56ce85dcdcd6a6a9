/*
 * Copies option values between the settings store and the widgets that hold them, each value kept
 * as text under its own key. Loading goes key by key straight into the widgets and stops at the
 * first bad value, after which loadsettings puts defaults over the options, including those
 * already loaded. Saving runs the other way and ends with a check that the store took the values.
 * The profile list must be filled before loading, because its length decides which stored row is
 * valid.
 */
#include "settings/modsettings.h"

#include "components/updatechecker.h"
#include "messages/moderror.h"
#include "platform/settingsfile.h"
#include "settings/frmoptions.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>

#include <optional>

namespace hoister::modsettings {

namespace {

// QSettings takes the slash as a group separator, so "Hoister/" plus "pause" is the key pause in
// the group Hoister.
const QString section = QStringLiteral("Hoister/");

// A stored text as a 16-bit signed integer: decimal digits with an optional sign, blanks around
// it allowed; nothing when empty, not such a number, or outside -32768 to 32767.
std::optional<int> toint16(const QString& text) {
    bool ok = false;
    const short value = text.trimmed().toShort(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Narrows toint16 to the three check states: " 2 " gives 2, while "3", "-1" and an empty text give
// nothing.
std::optional<int> tocheckstate(const QString& text) {
    const std::optional<int> value = toint16(text);
    if (!value || *value < 0 || *value > 2) {
        return std::nullopt;
    }
    return value;
}

// Steps 1 to 10 of the load; false at the first value that does not load, the later ones
// untouched.
bool loadall(QSettings& store, frmoptions& options, QLineEdit& searchdir, QLineEdit& pattern,
             QListWidget& list) {
    // A missing key comes back as an empty text, which the number checks below refuse like any
    // other bad value.
    auto get = [&store](const char* key) {
        return store.value(section + QLatin1String(key)).toString();
    };
    using setter = void (frmoptions::*)(int);
    // The box is touched only when its text is a valid state; the result tells the caller whether
    // to go on.
    auto loadcheck = [&](const char* key, setter set) {
        const std::optional<int> state = tocheckstate(get(key));
        if (state) {
            (options.*set)(*state);
        }
        return state.has_value();
    };

    if (!loadcheck("pause", &frmoptions::setchkpause)) {
        return false;
    }
    // Set after the pause box, whose change handling has run by now, so the stored length is what
    // remains. The text is taken unchecked.
    options.settxtpause(get("pauselength"));
    if (!loadcheck("logging", &frmoptions::setchklogging) ||
        !loadcheck("case", &frmoptions::setchkcase) ||
        !loadcheck("all", &frmoptions::setchkallfiles) ||
        !loadcheck("browser", &frmoptions::setchkbrowser)) {
        return false;
    }
    searchdir.setText(get("directory"));
    pattern.setText(get("pattern"));
    const std::optional<int> profile = toint16(get("profile"));
    // With three profiles, -1 to 2 pass and 3 stops the load; -1 means no selection.
    if (!profile || *profile < -1 || *profile >= list.count()) {
        return false;
    }
    list.setCurrentRow(*profile);
    if (pattern.text().isEmpty()) {
        pattern.setText(QStringLiteral("*.*"));
    }
    return true;
}

} // namespace

void setversion(frmoptions& options, QLabel& aboutversion) {
    const QString number = QString::number(programversion);
    options.checker().setversion(number);
    // The sign position of a non-negative number is a blank.
    aboutversion.setText(QStringLiteral("version ") + QLatin1Char(' ') + number);
}

void loadsettings(frmoptions& options, QLineEdit& searchdir, QLineEdit& pattern,
                  QListWidget& list) {
    const auto store = opensettings();
    if (loadall(*store, options, searchdir, pattern, list)) {
        return;
    }
    // A store without a "pause" entry ends here at once, so these are also the values of a first
    // start.
    options.setchkpause(1);
    options.settxtpause(QStringLiteral("1"));
    options.setchklogging(0);
    options.setchkallfiles(0);
    options.setchkbrowser(0);
    options.setchkcase(0);
    searchdir.setText(QString());
}

bool savesettings(const frmoptions& options, const QLineEdit& searchdir, const QLineEdit& pattern,
                  const QListWidget& list) {
    const auto store = opensettings();
    auto put = [&store](const char* key, const QString& text) {
        store->setValue(section + QLatin1String(key), text);
    };
    put("pause", QString::number(options.chkpause()));
    put("pauselength", options.txtpause());
    put("case", QString::number(options.chkcase()));
    put("all", QString::number(options.chkallfiles()));
    put("browser", QString::number(options.chkbrowser()));
    put("logging", QString::number(options.chklogging()));
    put("directory", searchdir.text());
    put("pattern", pattern.text());
    put("profile", QString::number(list.currentRow()));
    // setValue may keep changes in memory; sync writes them out now, so that the status below can
    // report a failed write.
    store->sync();
    if (store->status() != QSettings::NoError) {
        moderror::errfile(QStringLiteral("Could not save settings"),
                          QStringLiteral("Hoister could not save its settings to ") +
                              store->fileName() + QLatin1Char('.'));
        return false;
    }
    return true;
}

} // namespace hoister::modsettings
