#include "settings/runsettings.h"

#include "platform/settingsfile.h"

#include <QFile>
#include <QMap>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <cmath>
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
    // A number the dialog would refuse (1e308 seconds, say) must not reach a run that pauses:
    // it fails like any value that does not load. Any other text means no pause, as it always
    // has, and the dialog judges it once the pause is ticked there.
    if (values.pause == 1 && !runsettings::pauselengthaccepted(values.pauselength)) {
        bool number = false;
        values.pauselength.toDouble(&number);
        if (number) {
            return false;
        }
    }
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

bool runsettings::pauselengthaccepted(const QString& text) {
    bool number = false;
    const double seconds = text.toDouble(&number);
    return number && std::isfinite(seconds) && std::floor(seconds) >= 0 &&
           std::floor(seconds) <= 32767;
}

bool runsettings::load(int profilecount) {
    const auto store = opensettings();
    // Newer than the others: absent from older stores, where it is on, and never a reason to
    // reset the rest.
    const std::optional<int> safe =
        tocheckstate(store->value(section + QLatin1String("safereplace")).toString());
    safereplace = safe && *safe <= 1 ? *safe : 1;
    // Deleting on the server is asked for, never assumed.
    const std::optional<int> deleting =
        tocheckstate(store->value(section + QLatin1String("deleteremoved")).toString());
    deleteremoved = deleting && *deleting == 1 ? 1 : 0;
    bool isnumber = false;
    const long long count = store->value(section + QLatin1String("connections"))
                                .toString()
                                .trimmed()
                                .toLongLong(&isnumber);
    connections =
        isnumber ? static_cast<int>(std::clamp<long long>(count, minconnections, maxconnections))
                 : 4;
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
    auto store = opensettings();
    const QStringList keys = store->allKeys(); // reads the file, which sets the status
    if (store->status() == QSettings::FormatError) {
        // Qt will not write over a file it could not read in full, so a settings file damaged by
        // hand would refuse every save from now on. What it could read is carried into a new
        // file; the damaged one stays beside it for the user.
        const QString file = store->fileName();
        QMap<QString, QVariant> readable;
        for (const QString& key : keys) {
            readable.insert(key, store->value(key));
        }
        store.reset();
        const QString aside = file + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(file, aside)) {
            return false;
        }
        store = opensettings();
        for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
            store->setValue(it.key(), it.value());
        }
    }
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
    put("deleteremoved", QString::number(deleteremoved));
    put("connections", QString::number(std::clamp(connections, minconnections, maxconnections)));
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
