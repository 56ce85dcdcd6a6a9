#pragma once

#include "app/consoleprofiles.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace hoister {

// What the command line asks of the console: a run, a dry run, help or the version, with the
// values that override the saved settings for this one run. Nothing here is ever saved.
struct consoleoptions {
    enum class action { go, dryrun, verify, watch, help, version, profile };
    action what = action::go;

    std::optional<QString> profile; // the profile's trimmed name
    std::optional<QString> dir;
    std::optional<QString> pattern;
    std::optional<QString> pause; // seconds, as typed
    std::optional<QString> datadir;
    bool all = false;
    bool lower = false;
    bool inplace = false;
    bool deleteremoved = false; // --delete
    bool yes = false;           // --yes: many deletions need no question
    std::optional<bool> log;
    std::optional<int> connections; // 1 to 8
    QStringList excludes;           // --exclude, in order
    bool explain = false;           // --explain: the dry run says what the rules left out
    profilecommand profiles;        // for action::profile
};

struct consoleparse {
    consoleoptions options;
    QString error; // one line naming the problem; empty when the arguments are sound
};

// Reads the arguments after the program's name.
consoleparse parseconsoleoptions(const QStringList& arguments);

// True when the command line asks for something the windows do not do (a run, a dry run, help,
// the version, a profile command, or an option nobody knows): main() then hands it to runconsole()
// before any window system is touched. "--demo" and "--data-dir DIR" on their own start the
// windows.
bool wantsconsole(int argc, char** argv);

// The text of --help.
QString consoleusage();

} // namespace hoister
