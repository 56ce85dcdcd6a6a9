/*
 * Fills a consolesettings from the store in one fixed order and gives up at the first value that
 * does not parse or is out of range. The steps lambda writes straight into the result, so a
 * failure part-way leaves some fields read and others not. load then puts back the defaults for
 * the options and the directory, while pattern and profile hold whatever they had reached.
 */
#include "app/consolesettings.h"

#include "platform/settingsfile.h"

#include <QSettings>

#include <optional>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// Accepts -32768 to 32767; "40000", letters and an empty text, as a missing key gives, all yield
// nullopt.
std::optional<int> toint16(const QString& text) {
    bool ok = false;
    const short value = text.toShort(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> checkstate(const QString& text) {
    const auto value = toint16(text);
    return value && *value >= 0 && *value <= 2 ? value : std::nullopt;
}

} // namespace

consolesettings consolesettings::load(int profilecount) {
    const auto store = opensettings();
    const auto get = [&store](const QString& key) {
        return store->value(u"Hoister/"_s + key).toString();
    };

    consolesettings loaded;
    const auto steps = [&]() {
        const auto pause = checkstate(get(u"pause"_s));
        if (!pause) {
            return false;
        }
        loaded.pause = *pause;
        loaded.pauselength = get(u"pauselength"_s);
        const auto logging = checkstate(get(u"logging"_s));
        if (!logging) {
            return false;
        }
        loaded.logging = *logging;
        const auto lowercase = checkstate(get(u"case"_s));
        if (!lowercase) {
            return false;
        }
        loaded.lowercase = *lowercase;
        const auto all = checkstate(get(u"all"_s));
        if (!all) {
            return false;
        }
        loaded.all = *all;
        // The value is checked but not kept: a bad one still sends the options back to their
        // defaults.
        if (!checkstate(get(u"browser"_s))) {
            return false;
        }
        loaded.directory = get(u"directory"_s);
        loaded.pattern = get(u"pattern"_s);
        const auto profile = toint16(get(u"profile"_s));
        // With three profiles, -1 to 2 pass and 3 is refused.
        if (!profile || *profile < -1 || *profile >= profilecount) {
            return false;
        }
        loaded.profile = *profile;
        // Reached only after every check has passed.
        if (loaded.pattern.isEmpty()) {
            loaded.pattern = u"*.*"_s;
        }
        return true;
    };

    if (!steps()) {
        // The first-start defaults; the pattern and the selection stay as they are.
        const consolesettings defaults;
        loaded.pause = defaults.pause;
        loaded.pauselength = defaults.pauselength;
        loaded.logging = defaults.logging;
        loaded.lowercase = defaults.lowercase;
        loaded.all = defaults.all;
        loaded.directory = defaults.directory;
    }
    return loaded;
}

} // namespace hoister
