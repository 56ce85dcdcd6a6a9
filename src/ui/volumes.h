#pragma once

#include <QString>

#include <vector>

namespace hoister {

// One mounted file system as the directory browser offers it.
struct volume {
    QString root;  // its mount point, e.g. "/" or "/media/usb"
    QString label; // what the drive list shows: the mount point and the volume's name
};

// Where the directory browser's drive list comes from. The machine's own source reads the mount
// table; tests put in one that lists temporary directories and fails on demand.
class volumesource {
public:
    virtual ~volumesource() = default;

    // The volumes to offer, "/" first.
    virtual std::vector<volume> volumes() const = 0;

    // Whether the volume mounted at root can be read now (a removable medium may be gone).
    virtual bool canread(const QString& root) const = 0;
};

// The mounted file systems of this machine: "/", then removable media, then the other volumes,
// without pseudo file systems (proc, sysfs, cgroup, tmpfs, ...) and without file bind mounts.
class mountedvolumes final : public volumesource {
public:
    std::vector<volume> volumes() const override;
    bool canread(const QString& root) const override;
};

// The volume among volumes that holds path: the one with the longest mount point that is a
// prefix of path at a separator; -1 when none does.
int volumeholding(const std::vector<volume>& volumes, const QString& path);

} // namespace hoister
