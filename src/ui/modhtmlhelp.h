#pragma once

#include <QString>

namespace hoister::modhtmlhelp {

// The help file for a help file number: for 1 the file hoister.html beside the executable, or
// in ../share/hoister/ from it for an installed copy, whichever exists first (the one beside
// the executable when neither does); for any other number the empty text.
QString helpfilepath(int number);

// Makes helpfilepath look beside dir instead of the executable's directory (tests). An empty
// text restores the executable's directory.
void setexecutabledirectory(const QString& dir);

} // namespace hoister::modhtmlhelp
