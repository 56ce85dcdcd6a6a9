#pragma once

#include <QString>

namespace hoister {

// Above either bound a deletion needs the user's consent: more than this many files, or more
// than half of what the destination held under the run's pattern before the run began. The
// run's own uploads never count, or a run over another tree would pass its own guard; nor do
// uploads the server never confirmed, on either side.
constexpr long long deletionsaskabove = 100;

inline bool deletionsneedconsent(long long count, long long heldbefore) {
    return count > deletionsaskabove || 2 * count > heldbefore;
}

// Whether path (a remote path taken from the record) lies strictly below root, the run's remote
// directory: it begins with root, names something below it, and holds no empty, "." or ".."
// level. An empty root is the login directory: the path must then be relative. A row that fails
// this was edited, restored from elsewhere or damaged; deleting by it could reach anything.
bool confinedbelow(const QString& root, const QString& path);

} // namespace hoister
