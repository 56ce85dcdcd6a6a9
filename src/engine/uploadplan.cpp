#include "engine/uploadplan.h"

#include "engine/pathhelpers.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace hoister {

namespace {

// The local directory keeps its own separators here: two names collide when the same directory
// of the source tree holds them.
QString takenkey(const uploaditem& item) {
    return item.relativedir + item.remotename;
}

} // namespace

uploadplan::uploadplan(const std::vector<QString>& files, const QString& searchdir,
                       const QString& remoteroot, bool lowercase,
                       std::function<QStringList(const QString& localdir)> siblings)
    : siblings_(std::move(siblings)) {
    items_.reserve(files.size());
    // The files of one directory come together: they share its three directory texts instead
    // of holding copies of their own, which on a large tree is most of the plan's memory.
    const uploaditem* previous = nullptr;
    for (const QString& path : files) {
        uploaditem item;
        item.localpath = path;
        const qsizetype slash = path.lastIndexOf(u'/');
        if (previous != nullptr && previous->localdir.size() == slash + 1 &&
            QStringView(path).left(slash + 1) == previous->localdir) {
            item.localdir = previous->localdir;
            item.relativedir = previous->relativedir;
            item.remotedir = previous->remotedir;
        } else {
            item.localdir = dirpart(path);
            item.relativedir = relativepart(item.localdir, searchdir);
            item.remotedir = slashpath(remoteroot + item.relativedir);
        }
        item.localname = filepart(path);
        previous = &items_.emplace_back(std::move(item));
    }
    setlowercase(0, lowercase);
}

uploadplan
uploadplan::narrowed(const std::function<bool(const uploaditem&)>& keep,
                     std::function<QStringList(const QString& localdir)> siblings) const {
    uploadplan plan;
    plan.siblings_ = std::move(siblings);
    for (const uploaditem& item : items_) {
        if (keep(item)) {
            plan.items_.push_back(item);
        }
    }
    const bool lowercase = !items_.empty() && items_.front().lowercase;
    plan.setlowercase(0, lowercase);
    return plan;
}

QStringList localfilesof(const QString& localdir) {
    return QDir(localdir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

std::size_t uploadplan::sendcount() const {
    return static_cast<std::size_t>(std::count_if(
        items_.cbegin(), items_.cend(), [](const uploaditem& item) { return !item.collision; }));
}

void uploadplan::setlowercase(std::size_t first, bool lowercase) {
    first = std::min(first, items_.size());
    if (first == 0 && !lowercase) {
        // Every collected path is another file, so names kept as they are cannot collide.
        for (uploaditem& item : items_) {
            item.lowercase = false;
            item.remotename = item.localname;
            item.collision = false;
            item.collideswith.clear();
        }
        return;
    }
    QHash<QString, QString> taken; // remote key -> the local path that took it
    for (std::size_t n = 0; n < first; ++n) {
        if (!items_[n].collision) {
            taken.insert(takenkey(items_[n]), items_[n].localpath);
        }
    }
    // The files of a directory that this run does not send, by their lowered names.
    QSet<QString> listed;
    QHash<QString, QHash<QString, QString>> unlisted; // local dir -> lowered name -> local path
    if (lowercase && siblings_) {
        for (const uploaditem& item : items_) {
            listed.insert(item.localpath);
        }
    }
    auto unlistedin = [&](const QString& localdir) -> const QHash<QString, QString>& {
        auto found = unlisted.find(localdir);
        if (found == unlisted.end()) {
            QHash<QString, QString> names;
            for (const QString& name : siblings_(localdir)) {
                if (!listed.contains(localdir + name)) {
                    names.insert(name.toLower(), localdir + name);
                }
            }
            found = unlisted.insert(localdir, names);
        }
        return *found;
    };
    for (std::size_t n = first; n < items_.size(); ++n) {
        uploaditem& item = items_[n];
        item.lowercase = lowercase;
        item.remotename = lowercase ? item.localname.toLower() : item.localname;
        const QString key = takenkey(item);
        const auto found = taken.constFind(key);
        item.collision = found != taken.cend();
        item.collideswith = item.collision ? *found : QString();
        if (!item.collision && lowercase && siblings_) {
            const QString other = unlistedin(item.localdir).value(item.remotename);
            if (!other.isEmpty() && other != item.localpath) {
                item.collision = true;
                item.collideswith = other;
            }
        }
        if (!item.collision) {
            taken.insert(key, item.localpath);
        }
    }
}

} // namespace hoister
