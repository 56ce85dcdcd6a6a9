#include "settings/runsettings.h"

#include "platform/settingsfile.h"

#include <QSettings>

#include <optional>

namespace hoister {

namespace {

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

std::optional<int> tocheckstate(const QString& text) {
    const std::optional<int> value = toint16(text);
    if (!value || *value < 0 || *value > 2) {
        return std::nullopt;
    }
    return value;
}

// The steps of the load; false at the first value that does not load, the later ones untouched.
bool loadall(QSettings& store, runsettings& values, int profilecount) {
    auto get = [&store](const char* key) {
        return store.value(section + QLatin1String(key)).toString();
    };
    auto loadcheck = [&](const char* key, int& state) {
        const std::optional<int> loaded = tocheckstate(get(key));
        if (loaded) {
            state = *loaded;
        }
        return loaded.has_value();
    };

    if (!loadcheck("pause", values.pause)) {
        return false;
    }
    values.pauselength = get("pauselength");
    if (!loadcheck("logging", values.logging) || !loadcheck("case", values.lowercase) ||
        !loadcheck("all", values.allfiles) || !loadcheck("browser", values.browser)) {
        return false;
    }
    values.directory = get("directory");
    values.pattern = get("pattern");
    const std::optional<int> profile = toint16(get("profile"));
    if (!profile || *profile < -1 || *profile >= profilecount) {
        return false;
    }
    values.profile = *profile;
    if (values.pattern.isEmpty()) {
        values.pattern = QStringLiteral("*.*");
    }
    return true;
}

} // namespace

bool runsettings::load(int profilecount) {
    const auto store = opensettings();
    // Newer than the others: absent from older stores, where it is on, and never a reason to
    // reset the rest.
    const std::optional<int> safe =
        tocheckstate(store->value(section + QLatin1String("safereplace")).toString());
    safereplace = safe && *safe <= 1 ? *safe : 1;
    if (loadall(*store, *this, profilecount)) {
        return true;
    }
    pause = 1;
    pauselength = QStringLiteral("1");
    logging = 0;
    allfiles = 0;
    browser = 0;
    lowercase = 0;
    directory.clear();
    return false;
}

bool runsettings::save() const {
    const auto store = opensettings();
    auto put = [&store](const char* key, const QString& text) {
        store->setValue(section + QLatin1String(key), text);
    };
    put("pause", QString::number(pause));
    put("pauselength", pauselength);
    put("case", QString::number(lowercase));
    put("all", QString::number(allfiles));
    put("browser", QString::number(browser));
    put("logging", QString::number(logging));
    put("safereplace", QString::number(safereplace));
    put("directory", directory);
    put("pattern", pattern);
    put("profile", QString::number(profile));
    store->sync();
    return store->status() == QSettings::NoError;
}

QString runsettings::storepath() {
    return opensettings()->fileName();
}

} // namespace hoister
