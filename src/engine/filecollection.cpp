#include "engine/filecollection.h"

#include "engine/clsfindfile.h"
#include "engine/exclusion.h"
#include "platform/changedmark.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <utility>

#include <linux/magic.h>

namespace hoister {

namespace {

const QString everyname = QStringLiteral("*.*");

using dirid = std::pair<dev_t, ino_t>;

// The kernel's views of itself, processes and devices: endless or alive, never a site. A link
// into one (to "/", to "/proc/self") must not walk it.
bool pseudofilesystem(const QByteArray& dir, dev_t device) {
    struct statfs fs {};
    if (::statfs(dir.constData(), &fs) == 0) {
        switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
            return true;
        default:
            break;
        }
    }
    // /dev is an ordinary tmpfs to statfs: known by its device, when it has one of its own.
    static const dev_t devices = [] {
        struct stat dev {};
        struct stat root {};
        return ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev != root.st_dev
                   ? dev.st_dev
                   : dev_t(0);
    }();
    return devices != 0 && device == devices;
}

struct walker {
    const QString& pattern;
    std::vector<QString>* files;
    std::vector<QString>* dirs;
    bool wantdirs;
    bool descend;
    std::vector<unsendable>* unsendables;
    const collectionstop& stop;
    // The exclude rules; without them only directories whose names begin with "." are left out.
    exclusion* rules;
    // Every directory entered, by device and inode: one reached again (a link back into the
    // tree, a second name for a directory, a link to "/") is never walked twice, so no link can
    // make the walk endless or repeat a tree.
    std::set<dirid> visited;
    bool stopped = false;
    int sincecheck = 0;

    static bool identify(const QString& dir, dirid& id) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0) {
            return false;
        }
        id = {st.st_dev, st.st_ino};
        return true;
    }

    // Asked often enough that a stop request ends even a walk of a whole disk within a moment.
    bool stopping() {
        if (!stopped && stop && ++sincecheck >= 32) {
            sincecheck = 0;
            stopped = stop();
        }
        return stopped;
    }

    void start(QString path, bool toplevel) {
        if (!path.endsWith(u'/')) {
            path += u'/';
        }
        dirid id;
        if (identify(path, id)) {
            walk(path, id, toplevel);
        }
    }

    void walk(const QString& path, const dirid& id, bool toplevel) {
        visited.insert(id);
        clsfindfile finder(listdetail::kinds);
        QString name = finder.find(path + pattern, false);
        while (!name.isEmpty() && !stopping()) {
            if (!finder.unusable().isEmpty()) {
                unusable(path, name, finder, toplevel);
            } else if ((finder.fileattributes() & attrdirectory) != 0) {
                const QString sub = path + name + u'/';
                dirid subid;
                // An excluded directory is not even entered.
                const bool taken = wantdirs || toplevel || descend;
                if (taken && !excluded(sub, name, true) && identify(sub, subid)) {
                    if (visited.contains(subid)) {
                        leftout(taken, sub,
                                QStringLiteral("a link to a directory already "
                                               "collected; left out"));
                    } else if (pseudofilesystem(QFile::encodeName(sub), subid.first)) {
                        leftout(taken, sub,
                                QStringLiteral("a link into the system's own files (such as "
                                               "/proc, /sys or /dev); left out"));
                    } else {
                        if (wantdirs || toplevel) {
                            dirs->push_back(sub);
                        }
                        if (descend) {
                            walk(sub, subid, false);
                        }
                    }
                }
            } else if (!wantdirs || toplevel) {
                QString file = path + name;
                if (!excluded(file, name, false)) {
                    files->push_back(std::move(file));
                }
            }
            name = finder.findnext();
        }
    }

    // A directory the walk would have taken but leaves out: said once, where it was met.
    void leftout(bool taken, const QString& sub, const QString& why) const {
        if (taken && unsendables != nullptr) {
            unsendables->push_back({sub, why});
        }
    }

    bool excluded(const QString& fullpath, const QString& name, bool isdir) const {
        // "." and ".." are no entries of the tree: never a rule's business.
        if (rules == nullptr || name == u"." || name == u"..") {
            return isdir && name.startsWith(u'.');
        }
        return rules->leavesout(fullpath, isdir);
    }

    // Reported where the entry would have been taken: a directory once (its files cannot be
    // reached by path either), a file in the walk that collects files.
    void unusable(const QString& path, const QString& name, const clsfindfile& finder,
                  bool toplevel) const {
        if (unsendables == nullptr) {
            return;
        }
        if ((finder.fileattributes() & attrdirectory) != 0) {
            if ((wantdirs || toplevel || descend) && !excluded(path + name + u'/', name, true)) {
                unsendables->push_back(
                    {path + name + u'/',
                     finder.unusable() + QStringLiteral("; nothing in it was sent")});
            }
        } else if ((!wantdirs || toplevel) && !excluded(path + name, name, false)) {
            unsendables->push_back({path + name, finder.unusable()});
        }
    }
};

} // namespace

bool direxists(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    QString dir = path;
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    clsfindfile finder(listdetail::kinds);
    return !finder.find(dir + everyname, false).isEmpty();
}

QString whynotsourcedir(const QString& path) {
    if (path.isEmpty()) {
        return QStringLiteral("no source directory was given");
    }
    // A run's source directory ends in "/", which would hide a file of that name.
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(u'/')) {
        bare.chop(1);
    }
    const QFileInfo info(bare);
    const QString quoted = u'"' + path + u'"';
    if (!info.exists()) {
        return quoted + QStringLiteral(" does not exist");
    }
    if (!info.isDir()) {
        return quoted + QStringLiteral(" is not a directory");
    }
    if (!info.isReadable() || !info.isExecutable()) {
        return quoted + QStringLiteral(" cannot be read");
    }
    return quoted + QStringLiteral(" is empty");
}

QString whynotpattern(const QString& pattern) {
    return QStringLiteral("the pattern \"%1\" is shorter than 3 characters").arg(pattern);
}

void collectfiles(const QString& path, const QString& pattern, std::vector<QString>* files,
                  std::vector<QString>* dirs, bool wantdirs, bool toplevel, bool descend,
                  std::vector<unsendable>* unsendables, const collectionstop& stop,
                  exclusion* rules) {
    walker w{pattern, files, dirs, wantdirs, descend, unsendables, stop, rules, {}};
    w.start(path, toplevel);
}

std::vector<QString> allfileswalk(const QString& searchdir, std::vector<unsendable>* unsendables,
                                  const collectionstop& stop, exclusion* rules) {
    std::vector<QString> files;
    std::vector<QString> dirs{searchdir};
    collectfiles(searchdir, everyname, &files, &dirs, false, true, true, unsendables, stop, rules);
    return files;
}

std::vector<QString> patternwalk(const QString& searchdir, const QString& pattern,
                                 std::vector<unsendable>* unsendables, const collectionstop& stop,
                                 exclusion* rules) {
    std::vector<QString> dirs{searchdir};
    // The directories are reported by this walk, the files by the walks of their directories.
    collectfiles(searchdir, everyname, nullptr, &dirs, true, false, true, unsendables, stop, rules);
    std::vector<QString> files;
    // Each directory lists only its own files: its subdirectories have entries of their own.
    for (const QString& dir : dirs) {
        if (stop && stop()) {
            break;
        }
        collectfiles(dir, pattern, &files, nullptr, false, false, false, unsendables, stop, rules);
    }
    return files;
}

void archivefilter(std::vector<QString>& files) {
    // Two system calls per file (stat and the mark) are most of a run's collection time: the
    // list is read in a few contiguous slices at once, each keeping its directory open.
    std::vector<char> keep(files.size());
    const auto readslice = [&files, &keep](size_t begin, size_t end) {
        attributereader reader;
        for (size_t i = begin; i < end; ++i) {
            keep[i] = reader.read(files[i]) == attrarchive;
        }
    };
    constexpr size_t minimumslice = 2000;
    const size_t workers = std::clamp<size_t>(
        std::min<size_t>(std::thread::hardware_concurrency(), files.size() / minimumslice), 1, 4);
    const size_t slice = (files.size() + workers - 1) / workers;
    {
        std::vector<std::jthread> helpers;
        for (size_t w = 1; w < workers; ++w) {
            helpers.emplace_back(readslice, w * slice, std::min(files.size(), (w + 1) * slice));
        }
        readslice(0, std::min(files.size(), slice));
    }
    size_t kept = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        if (keep[i]) {
            files[kept++] = std::move(files[i]);
        }
    }
    files.resize(kept);
}

std::vector<QString> collectsourcefiles(const QString& searchdir, const QString& pattern,
                                        bool allfiles, std::vector<unsendable>* unsendables,
                                        const collectionstop& stop, exclusion* rules) {
    std::vector<QString> files = pattern.trimmed() == everyname
                                     ? allfileswalk(searchdir, unsendables, stop, rules)
                                     : patternwalk(searchdir, pattern, unsendables, stop, rules);
    if (!allfiles) {
        archivefilter(files);
    }
    return files;
}

} // namespace hoister
