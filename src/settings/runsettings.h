#pragma once

#include <QString>

namespace hoister {

// The eleven values of section "Hoister" of the settings store: the options and the main window's
// run fields, as they are loaded at start-up and saved by the Options dialog's OK and by Exit.
// Widget-free, so that the windows and the front end without windows read the store alike. The
// members start as a first start leaves them.
struct runsettings {
    int pause = 1;                             // "pause", chkpause: check state 0, 1 or 2
    QString pauselength = QStringLiteral("1"); // "pauselength", txtpause
    int logging = 0;                           // "logging", chklogging
    int lowercase = 0;                         // "case", chkcase
    int allfiles = 0;                          // "all", chkallfiles
    int browser = 0;                           // "browser", chkbrowser
    int safereplace = 1;                       // "safereplace", chksafereplace: 0 or 1
    int deleteremoved = 0;                     // "deleteremoved", chkdeleteremoved: 0 or 1
    int connections = 4;                       // "connections", spnconnections: 1 to 8
    QString directory;                         // "directory", txtsearchdir
    QString pattern = QStringLiteral("*.*");   // "pattern", txtsearchpattern
    int profile = 0; // "profile": the selected entry of the profile list, -1 for none

    static constexpr int minconnections = 1;
    static constexpr int maxconnections = 8;

    // Reads the store over the current values, in the order pause, pauselength, logging, case,
    // all, browser, directory, pattern, profile. A check state must be a 16-bit whole number from
    // 0 to 2 and the profile one from -1 to profilecount - 1 (blanks around the number allowed).
    // At the first value that does not load, the options and the directory get their first-start
    // defaults (the ones loaded before it included), while the pattern and the profile keep what
    // they hold then; the result is false. Otherwise an empty pattern becomes "*.*" and the result
    // is true. "safereplace" loads on its own: 0 or 1, and 1 when absent or anything else;
    // so does "deleteremoved": 0 or 1, and 0 when absent or anything else. "connections" loads
    // on its own too: a whole number held to 1 to 8, and 4 when absent or not a number.
    // profilecount: the entries of the profile list.
    bool load(int profilecount);

    // Writes all twelve values. False when the store could not be written (storepath() names it).
    bool save() const;

    // The settings store's file, for a message about it.
    static QString storepath();

    // Whether a pause length is one the Options dialog's OK accepts while pausing: a number whose
    // whole seconds lie from 0 to 32767, as a 16-bit setting holds them.
    static bool pauselengthaccepted(const QString& text);
};

} // namespace hoister
