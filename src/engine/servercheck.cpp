/*
 * Compares an upload plan with what the server lists, by size alone, and gathers what has to be
 * sent again. checkserver() goes through the items and asks a walker for the listing of each one's
 * directory; the walker settles the parent first and keeps every answer, so files that share a
 * directory cost one listing. The first listing that fails sets problem, which ends the check
 * without findings.
 */
#include "engine/servercheck.h"

#include "engine/storefile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

using listing = std::optional<std::vector<remoteentry>>; // none: the directory does not exist

// The search starts before a closing slash: "/a/b/" gives "/a/", and "a/" gives "".
QString parentof(const QString& dir) {
    const qsizetype slash = dir.lastIndexOf(u'/', dir.endsWith(u'/') ? -2 : -1);
    return slash < 0 ? QString() : dir.left(slash + 1);
}

QString lastname(const QString& dir) {
    const QString trimmed = dir.endsWith(u'/') ? dir.chopped(1) : dir;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

const remoteentry* findentry(const std::vector<remoteentry>& entries, const QString& name) {
    for (const remoteentry& entry : entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// The reference of() returns holds only until another directory enters the cache, since a QHash
// may move its values when it grows.
class walker {
public:
    walker(ftpclient& ftp, const QString& root, const std::function<void(const QString&)>& status)
        : ftp_(ftp), root_(root), status_(status) {}

    // The listing of dir; none when it does not exist. Sets problem when it cannot be known.
    const listing& of(const QString& dir) {
        if (const auto known = cache_.find(dir); known != cache_.end()) {
            return *known;
        }
        listing result;
        bool exists = true;
        // The root is listed without asking its parent. With root "/www/", a first call for
        // "/www/a/b/" lists "/www/", then "/www/a/" if "a" shows there as a directory, then
        // "/www/a/b/" likewise; without "a" both are cached as missing and not requested.
        if (dir.size() > root_.size()) {
            const listing& parent = of(parentof(dir));
            const remoteentry* entry = parent ? findentry(*parent, lastname(dir)) : nullptr;
            exists = entry != nullptr && entry->type == remoteentry::kind::directory;
        }
        // After a problem at a parent nothing more is requested. The empty result then means
        // unknown, not missing, so a caller must look at problem first.
        if (exists && problem.isEmpty()) {
            if (status_) {
                status_(dir);
            }
            std::vector<remoteentry> entries;
            if (ftp_.listdir(dir, entries) == 1) {
                result = std::move(entries);
            } else {
                problem = ftp_.lasterror();
                if (problem.isEmpty()) {
                    problem = u"The server did not list %1."_s.arg(dir);
                }
            }
        }
        return *cache_.insert(dir, std::move(result));
    }

    QString problem;

private:
    ftpclient& ftp_;
    QString root_;
    const std::function<void(const QString&)>& status_;
    QHash<QString, listing> cache_;
};

} // namespace

QString checkfindings::summary() const {
    return u"%1 missing, %2 different, %3 the same"_s.arg(missing).arg(different).arg(same);
}

checkfindings checkserver(ftpclient& ftp, const uploadplan& plan, const QString& remoteroot,
                          const std::function<void(const QString&)>& status) {
    checkfindings found;
    walker tree(ftp, remoteroot, status);
    // A local file may bear a part file's name: it is the plan's, not a leftover.
    QSet<QString> planned;
    for (const uploaditem& item : plan.items()) {
        planned.insert(item.remotedir + item.remotename);
    }
    QSet<QString> seen;
    for (const uploaditem& item : plan.items()) {
        // Such an item enters none of the three counts, though its path is still among the planned
        // ones.
        if (item.collision) {
            continue;
        }
        const listing& entries = tree.of(item.remotedir);
        if (!tree.problem.isEmpty()) {
            // The counts so far are dropped too, so that half a check cannot pass for a whole one.
            found = checkfindings{};
            found.problem = tree.problem;
            return found;
        }
        // Only the first item of a directory gathers its part files; later ones would add the same
        // paths again.
        if (entries && !seen.contains(item.remotedir)) {
            seen.insert(item.remotedir);
            for (const remoteentry& entry : *entries) {
                const QString path = item.remotedir + entry.name;
                if (entry.type == remoteentry::kind::file && ispartname(entry.name) &&
                    !planned.contains(path)) {
                    found.partfiles.append(path);
                }
            }
        }
        const remoteentry* entry = entries ? findentry(*entries, item.remotename) : nullptr;
        if (entry == nullptr) {
            ++found.missing;
            found.tosend.insert(item.localpath, sendreason::missing);
        } else if (entry->type == remoteentry::kind::directory ||
                   (entry->size >= 0 && entry->size != QFileInfo(item.localpath).size())) {
            ++found.different;
            found.tosend.insert(item.localpath, sendreason::different);
        } else {
            // A file whose size the server did not tell (below 0) also lands here: only a known,
            // differing size sends it again.
            ++found.same;
        }
    }
    return found;
}

} // namespace hoister
