// The settings file, as any editor or another program may have left it. The input's first byte is
// the number of entries of the profile list (at least 1), the rest is the file. Whatever it holds,
// the loaded values are within what the windows can show (check states 0 to 2, a selection in the
// list or none); and what a load gives is saved and loaded again unchanged.

#include "fuzzcheck.h"
#include "platform/settingsfile.h"
#include "settings/runsettings.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>

using hoister::runsettings;
using hoister::fuzz::require;

namespace {

// A folder of its own for the whole run, holding the one settings file.
const QString& settingsfile() {
    // The lambda's return type is stated: deduced, it would be a string builder still pointing
    // into the destroyed local dir.
    static const QString path = []() -> QString {
        char folder[] = "/tmp/hoister-fuzz-settings-XXXXXX";
        require(::mkdtemp(folder) != nullptr, "a temporary folder can be made");
        const QString dir = QString::fromLocal8Bit(folder);
        hoister::setsettingsdirectory(dir);
        return dir + QStringLiteral("/TALLOWMERE Software.ini");
    }();
    return path;
}

bool checkstate(int value) {
    return value >= 0 && value <= 2;
}

bool same(const runsettings& a, const runsettings& b) {
    return a.pause == b.pause && a.pauselength == b.pauselength && a.logging == b.logging &&
           a.lowercase == b.lowercase && a.allfiles == b.allfiles && a.browser == b.browser &&
           a.directory == b.directory && a.pattern == b.pattern && a.profile == b.profile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int profilecount = 1 + data[0] % 64;
    {
        QFile file(settingsfile());
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be written");
        const QByteArrayView rest = hoister::fuzz::bytesof(data + 1, size - 1);
        require(file.write(rest.data(), rest.size()) == rest.size(), "the file is written whole");
    }

    runsettings loaded;
    const bool whole = loaded.load(profilecount);
    require(checkstate(loaded.pause) && checkstate(loaded.logging) &&
                checkstate(loaded.lowercase) && checkstate(loaded.allfiles) &&
                checkstate(loaded.browser),
            "every check state is 0, 1 or 2");
    require(loaded.profile >= -1 && loaded.profile < profilecount,
            "the selection is an entry of the list or none");
    require(!whole || !loaded.pattern.isEmpty(), "a whole load has a pattern");

    // Saved and loaded again, the values come back; an empty pattern kept by a failed load
    // becomes the default, as it would at any start.
    require(loaded.save(), "the settings can be saved");
    runsettings again;
    require(again.load(profilecount), "saved settings load whole");
    runsettings expected = loaded;
    if (expected.pattern.isEmpty()) {
        expected.pattern = QStringLiteral("*.*");
    }
    require(same(again, expected), "saved settings load back unchanged");
    return 0;
}
