#include "platform/changedmark.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace hoister {

namespace {

class realxattr final : public xattraccess {
public:
    ssize_t get(const char* path, const char* name, void* value, size_t size) override {
        return ::getxattr(path, name, value, size);
    }
    int set(const char* path, const char* name, const void* value, size_t size) override {
        return ::setxattr(path, name, value, size, 0);
    }
};

realxattr realaccess;
xattraccess* installed = &realaccess;

qint64 nanoseconds(const struct timespec& ts) {
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The mark's text: "<mtime ns> <size>". Text rather than binary so that getfattr shows it.
int formatmark(char* buffer, size_t size, qint64 mtimens, qint64 size_) {
    return std::snprintf(buffer, size, "%lld %lld", static_cast<long long>(mtimens),
                         static_cast<long long>(size_));
}

} // namespace

void setxattraccess(xattraccess* access) {
    installed = access ? access : &realaccess;
}

quint32 regularfileattributes(const QByteArray& nativepath, qint64 mtimens, qint64 size) {
    char expected[48];
    const int expectedlength = formatmark(expected, sizeof expected, mtimens, size);
    char stored[64];
    // One byte more than the expected value, so that a longer value cannot pass as a match.
    const ssize_t length = installed->get(nativepath.constData(), sentmarkname, stored,
                                          static_cast<size_t>(expectedlength) + 1);
    if (length == expectedlength &&
        std::string_view(stored, static_cast<size_t>(length)) ==
            std::string_view(expected, static_cast<size_t>(expectedlength))) {
        return attrnormal;
    }
    // No mark, a stale one, or a file system without extended attributes.
    return attrarchive;
}

quint32 fileattributes(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0) {
        return attrinvalid;
    }
    if (S_ISDIR(st.st_mode)) {
        return attrdirectory;
    }
    if (!S_ISREG(st.st_mode)) {
        return attrinvalid;
    }
    return regularfileattributes(native, nanoseconds(st.st_mtim), st.st_size);
}

std::optional<filestamp> readstamp(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return filestamp{nanoseconds(st.st_mtim), st.st_size};
}

bool setnormalattributes(const QString& path, const filestamp& stamp) {
    const QByteArray native = QFile::encodeName(path);
    char mark[48];
    const int length = formatmark(mark, sizeof mark, stamp.mtimens, stamp.size);
    return !native.isEmpty() &&
           installed->set(native.constData(), sentmarkname, mark, static_cast<size_t>(length)) == 0;
}

bool setnormalattributes(const QString& path) {
    const std::optional<filestamp> stamp = readstamp(path);
    return stamp && setnormalattributes(path, *stamp);
}

} // namespace hoister
