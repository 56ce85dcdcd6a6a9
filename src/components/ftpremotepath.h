#pragma once

#include <QString>

namespace hoister {

// Resolves a remote directory argument against the current directory: "/" separates ("\" is an
// ordinary character of a name, as on the servers' own POSIX file systems), "." and ".." are
// applied, the result is absolute without a trailing "/".
QString resolveremotepath(const QString& current, const QString& path);

// CR or LF would end an FTP command early and let the rest be read as a command of its own;
// NUL ends a text inside libcurl. A name holding one is refused by every client, never sent.
bool unsafetext(const QString& text);

} // namespace hoister
