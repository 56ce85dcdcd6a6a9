/*
 * Turns one directory on disk into a sorted vector of entries. listdirectory reads the raw names,
 * drops those wildcardmatch refuses, learns the kind from the listing or from a stat, and hands
 * the entry to a lambda that decides whether its path can be used. Sorting comes last and works on
 * folded names and indices, so the entries are then moved into order once. Failures give fewer
 * entries, not an error: a directory that does not open yields an empty vector, and a failed stat
 * drops that name.
 */
#include "platform/dirlister.h"

#include "platform/changedmark.h"
#include "platform/printable.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace hoister {

namespace {

qint64 nanoseconds(const struct timespec& ts) {
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Folds one UTF-16 unit at a time, so a letter outside the basic plane, held as two surrogates,
// matches in its exact case only.
bool sameletter(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

bool asciionly(const char* name) {
    for (; *name != '\0'; ++name) {
        if (static_cast<unsigned char>(*name) >= 0x80) {
            return false;
        }
    }
    return true;
}

struct dircloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

bool wildcardmatch(QStringView pattern, QStringView name) {
    if (pattern == u"*.*") {
        return true;
    }
    // Greedy match with one backtrack point: the last "*" seen and where its run ended.
    qsizetype p = 0;
    qsizetype n = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    // With "a*b" against "acbb" the star first takes nothing; "c" fails against "b", so the star
    // takes "c". The first "b" then matches but leaves a "b" over, so the star takes that one too
    // and the last "b" ends the match.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameletter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up: what is left of the pattern may only be stars, so "a*" matches "a" and
    // "a?" does not.
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<direntry> listdirectory(const QString& dir, const QString& pattern, listdetail detail) {
    std::vector<direntry> entries;
    const QByteArray native = QFile::encodeName(dir);
    if (native.isEmpty()) {
        return entries;
    }
    const std::unique_ptr<DIR, dircloser> handle(::opendir(native.constData()));
    if (!handle) {
        return entries;
    }
    // The descriptor belongs to handle, whose closedir closes it too.
    const int fd = ::dirfd(handle.get());
    QByteArray filepath = native;
    if (!filepath.endsWith('/')) {
        filepath += '/';
    }
    const qsizetype prefixlength = filepath.size();
    const bool everyname = pattern == u"*.*";

    // A name Qt cannot give back byte for byte has no text that names it; a path of PATH_MAX bytes
    // or more (a directory's with its closing "/") no call takes.
    const auto unusable = [prefixlength](const char* raw, const QString& name, bool directory) {
        if (!asciionly(raw) && QFile::encodeName(name) != raw) {
            return QStringLiteral("the name is not valid UTF-8");
        }
        // Linux's PATH_MAX of 4096 counts the ending null byte. After a prefix of 4000 bytes a
        // name of 95 makes 4095, which passes for a file but becomes 4096 for a directory with its
        // "/".
        const size_t length =
            static_cast<size_t>(prefixlength) + std::strlen(raw) + (directory ? 1 : 0);
        if (length >= PATH_MAX) {
            return QStringLiteral("the path is longer than the system allows");
        }
        return QString();
    };
    // Needs entry.attributes set beforehand, since the length test depends on it; entry is moved
    // from, and so is name when it is usable.
    const auto keep = [&entries, &unusable](direntry& entry, const char* raw, QString& name) {
        entry.unusable = unusable(raw, name, entry.attributes == attrdirectory);
        entry.name = entry.unusable.isEmpty() ? std::move(name) : printablename(raw);
        entries.push_back(std::move(entry));
    };

    while (const struct dirent* item = ::readdir(handle.get())) {
        QString name = QFile::decodeName(item->d_name);
        if (!everyname && !wildcardmatch(pattern, name)) {
            continue;
        }
        direntry entry;
        if (detail == listdetail::kinds && (item->d_type == DT_DIR || item->d_type == DT_REG)) {
            // The kind is in the listing itself: no stat.
            entry.attributes = item->d_type == DT_DIR ? attrdirectory : 0;
            entry.inode = item->d_ino;
            keep(entry, item->d_name, name);
            continue;
        }
        // Links and unknown kinds go on to the stat, as some file systems leave d_type unset.
        if (detail == listdetail::kinds && item->d_type != DT_LNK && item->d_type != DT_UNKNOWN) {
            continue; // sockets, pipes, devices
        }
        struct stat st {};
        // Follows symlinks: a link shows what it points to, a broken one is left out.
        if (::fstatat(fd, item->d_name, &st, 0) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            entry.attributes = attrdirectory;
        } else if (S_ISREG(st.st_mode)) {
            // With kinds, attributes stays 0, the same as for a file told by the listing alone.
            if (detail == listdetail::full) {
                filepath.truncate(prefixlength);
                filepath += item->d_name;
                entry.attributes = regularfileattributes(fd, item->d_name, filepath,
                                                         nanoseconds(st.st_mtim), st.st_size);
            }
        } else {
            continue; // sockets, pipes, devices
        }
        entry.size = st.st_size;
        entry.lastaccessns = nanoseconds(st.st_atim);
        entry.lastwritens = nanoseconds(st.st_mtim);
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        keep(entry, item->d_name, name);
    }

    // Case-insensitive order, ties case-sensitive; the folded names are made once.
    std::vector<std::pair<QString, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        keys.emplace_back(entries[i].name.toCaseFolded(), i);
    }
    std::sort(keys.begin(), keys.end(), [&entries](const auto& a, const auto& b) {
        if (const int c = QString::compare(a.first, b.first); c != 0) {
            return c < 0;
        }
        return QString::compare(entries[a.second].name, entries[b.second].name) < 0;
    });
    std::vector<direntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(entries[key.second]));
    }
    return sorted;
}

} // namespace hoister
