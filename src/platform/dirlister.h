#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <vector>

namespace hoister {

// One entry of a directory listing. Times are nanoseconds since 1970 (UTC); 0 when unknown.
struct direntry {
    QString name;
    quint32 attributes = 0; // 16 directory; 32 or 128 regular file (see changedmark.h)
    qint64 size = 0;
    qint64 creationns = 0; // not kept by POSIX file systems: always 0
    qint64 lastaccessns = 0;
    qint64 lastwritens = 0;
    quint64 device = 0;
    quint64 inode = 0;
    // Why no path of this program can name the entry, in words for the user; "" for an ordinary
    // entry. A name that is not valid UTF-8 has no text that names it: name then only shows it
    // (see printablename). A path that reaches PATH_MAX cannot be opened: for a directory, its
    // path with the closing "/".
    QString unusable;
};

// How much a listing reads of each entry.
enum class listdetail {
    full,  // attribute value, size, times and identity of every entry
    kinds, // only whether an entry is a directory (16) or a file (0): plain files are not
           // stat'ed, which makes walking a large tree several times cheaper
};

// The entries of dir whose names match pattern, "." and ".." included, sorted by name
// case-insensitively with ties broken case-sensitively. Symlinks are followed (an entry shows
// what it points to; a broken link is left out); sockets, pipes and devices are left out. A
// directory that cannot be opened yields nothing. Entries that cannot be named are listed with
// the reason in unusable, so that a caller can report them instead of losing them.
std::vector<direntry> listdirectory(const QString& dir, const QString& pattern,
                                    listdetail detail = listdetail::full);

// Wildcard match: "*" any run of characters, "?" any one character, letters without regard to
// case; "*.*" matches every name, with or without a dot.
bool wildcardmatch(QStringView pattern, QStringView name);

} // namespace hoister
