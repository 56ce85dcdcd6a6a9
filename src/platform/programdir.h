#pragma once

#include <QString>

namespace hoister {

// The directory of the program's own files (hoister.dat, hoister.log): the directory of the
// executable, or the per-user data directory when that one is not writable (an installed copy).
// Without a trailing separator.
QString programdirectory();

// Puts the program's files somewhere else for the rest of the process (a second site set-up,
// the demo, tests). An empty text returns to the default.
void setprogramdirectory(const QString& dir);

// dir + "/" + name, without doubling a separator that dir already ends in.
QString programfile(const QString& name);

} // namespace hoister
