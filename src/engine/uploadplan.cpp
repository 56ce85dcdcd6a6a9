#include "engine/uploadplan.h"

#include "engine/pathhelpers.h"

#include <QSet>

#include <algorithm>

namespace hoister {

namespace {

// The local directory keeps its own separators here: two names collide when the same directory
// of the source tree holds them.
QString takenkey(const uploaditem& item) {
    return item.relativedir + item.remotename;
}

} // namespace

uploadplan::uploadplan(const std::vector<QString>& files, const QString& searchdir,
                       const QString& remoteroot, bool lowercase) {
    items_.reserve(files.size());
    for (const QString& path : files) {
        uploaditem item;
        item.localpath = path;
        item.localdir = dirpart(path);
        item.localname = filepart(path);
        item.relativedir = relativepart(item.localdir, searchdir);
        item.remotedir = slashpath(remoteroot + item.relativedir);
        items_.push_back(std::move(item));
    }
    setlowercase(0, lowercase);
}

std::size_t uploadplan::sendcount() const {
    return static_cast<std::size_t>(std::count_if(
        items_.cbegin(), items_.cend(), [](const uploaditem& item) { return !item.collision; }));
}

void uploadplan::setlowercase(std::size_t first, bool lowercase) {
    first = std::min(first, items_.size());
    QSet<QString> taken;
    for (std::size_t n = 0; n < first; ++n) {
        if (!items_[n].collision) {
            taken.insert(takenkey(items_[n]));
        }
    }
    for (std::size_t n = first; n < items_.size(); ++n) {
        uploaditem& item = items_[n];
        item.lowercase = lowercase;
        item.remotename = lowercase ? item.localname.toLower() : item.localname;
        const QString key = takenkey(item);
        item.collision = taken.contains(key);
        taken.insert(key);
    }
}

} // namespace hoister
