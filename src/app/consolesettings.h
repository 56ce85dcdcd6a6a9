#pragma once

#include <QString>

namespace hoister {

// The saved options and run fields as the windows would load them at start-up: section
// "Hoister" of the settings store, and at the first value that does not load, the first-start
// defaults for the options and the source directory (the pattern and profile selection keep what
// they had then). Read only; the console never writes the store.
struct consolesettings {
    int pause = 1;
    QString pauselength = QStringLiteral("1");
    int logging = 0;
    int lowercase = 0;
    int all = 0;
    QString directory;
    QString pattern = QStringLiteral("*.*");
    int profile = 0; // the selected entry of the profile list; -1 for none

    // profilecount: the entries of the profile list (at least 1, the placeholder of an empty
    // store), against which the stored selection is checked.
    static consolesettings load(int profilecount);
};

} // namespace hoister
