#include "ui/volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace hoister {

namespace {

// File systems that hold no user files: kernel interfaces, memory-backed scratch space and
// read-only package images.
bool pseudofilesystem(const QByteArray& type) {
    static const QSet<QByteArray> pseudo = {
        "proc",        "sysfs",    "devtmpfs",   "devpts",   "tmpfs",    "ramfs",
        "cgroup",      "cgroup2",  "securityfs", "debugfs",  "tracefs",  "pstore",
        "bpf",         "mqueue",   "hugetlbfs",  "configfs", "fusectl",  "binfmt_misc",
        "autofs",      "efivarfs", "rpc_pipefs", "nsfs",     "squashfs", "fuse.gvfsd-fuse",
        "fuse.portal", "selinuxfs"};
    return pseudo.contains(type);
}

// Mount points below the kernel's and the runtime's own trees; removable media mounted below
// /run/media stay.
bool systemmountpoint(const QString& root) {
    const auto under = [&root](const QString& dir) {
        return root == dir || root.startsWith(dir + QLatin1Char('/'));
    };
    if (under(QStringLiteral("/run/media"))) {
        return false;
    }
    return under(QStringLiteral("/proc")) || under(QStringLiteral("/sys")) ||
           under(QStringLiteral("/dev")) || under(QStringLiteral("/run")) ||
           under(QStringLiteral("/snap"));
}

bool removablemountpoint(const QString& root) {
    for (const QString& dir :
         {QStringLiteral("/media/"), QStringLiteral("/run/media/"), QStringLiteral("/mnt/")}) {
        if (root.startsWith(dir) || root == dir.chopped(1)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<volume> mountedvolumes::volumes() const {
    std::vector<volume> removable;
    std::vector<volume> others;
    QSet<QString> seen;
    QString rootname;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        const QString root = QDir::cleanPath(storage.rootPath());
        if (!storage.isValid() || pseudofilesystem(storage.fileSystemType()) ||
            systemmountpoint(root)) {
            continue;
        }
        // Containers bind single files (/etc/hosts) as mounts; only directories are volumes.
        if (!QFileInfo(root).isDir() || seen.contains(root)) {
            continue;
        }
        seen.insert(root);
        const QString name = storage.name();
        if (root == QStringLiteral("/")) {
            rootname = name;
            continue;
        }
        volume entry{root, name.isEmpty() ? root
                                          : root + QStringLiteral("  [") + name + QLatin1Char(']')};
        (removablemountpoint(root) ? removable : others).push_back(std::move(entry));
    }
    const auto byroot = [](const volume& a, const volume& b) { return a.root < b.root; };
    std::sort(removable.begin(), removable.end(), byroot);
    std::sort(others.begin(), others.end(), byroot);

    std::vector<volume> result;
    result.push_back(
        volume{QStringLiteral("/"), rootname.isEmpty()
                                        ? QStringLiteral("/")
                                        : QStringLiteral("/  [") + rootname + QLatin1Char(']')});
    result.insert(result.end(), removable.begin(), removable.end());
    result.insert(result.end(), others.begin(), others.end());
    return result;
}

bool mountedvolumes::canread(const QString& root) const {
    // The mount table only ever refuses a mount that says it is not ready (a drive without its
    // medium): a directory no entry covers, as "/" in a chroot, reads like any other.
    const QStorageInfo storage(root);
    const QFileInfo info(root);
    return info.isDir() && info.isReadable() && info.isExecutable() &&
           (!storage.isValid() || storage.isReady());
}

int volumeholding(const std::vector<volume>& volumes, const QString& path) {
    int best = -1;
    qsizetype bestlength = -1;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const QString& root = volumes[i].root;
        const bool holds =
            root == QStringLiteral("/") || path == root || path.startsWith(root + QLatin1Char('/'));
        if (holds && root.size() > bestlength) {
            best = static_cast<int>(i);
            bestlength = root.size();
        }
    }
    return best;
}

} // namespace hoister
