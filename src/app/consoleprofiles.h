#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace hoister {

// "hoister profile list|add|edit|remove": the profiles of hoister.dat without the windows.
struct profilecommand {
    enum class verb { list, add, edit, remove };
    verb what = verb::list;
    QString name;
    std::optional<QString> server;
    std::optional<QString> user;
    std::optional<QString> port;
    std::optional<QString> dir;
    std::optional<QString> account;
    std::optional<QString> datadir;
    // --keyring (true) or --no-keyring (false): whether the password goes to the system keyring;
    // unset keeps what the profile does (a new one keeps it in the record).
    std::optional<bool> keyring;
};

struct profileparse {
    profilecommand command;
    QString error; // one line naming the problem; empty when the arguments are sound
};

// Reads the arguments after "profile".
profileparse parseprofilecommand(const QStringList& arguments);

// Carries out a parsed command on the store in the program's directory. 0 when done, 2 after a
// refusal (with nothing written), among them a keyring that cannot be reached when the password
// is to be written to it or read from it.
int runprofilecommand(const profilecommand& command);

} // namespace hoister
