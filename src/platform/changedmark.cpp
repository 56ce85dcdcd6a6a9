/*
 * Tells whether a file has changed since it was last sent by comparing its modification time and
 * size, written as text, with the text kept in an extended attribute. Writing and checking a mark
 * both use formatmark(); if the two sides differed in format, marked files would read as changed.
 * attributereader keeps one directory open between calls, while fileattributes() and readstamp()
 * walk the whole path each time. The attribute calls go through one shared pointer, which
 * setxattraccess() can swap.
 */
#include "platform/changedmark.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/types.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace hoister {

namespace {

// getxattrat(2), Linux 6.13 and later; glibc has no wrapper yet.
constexpr long sysgetxattrat = 464;
// Read by the kernel, which is also told its size, so the layout must stay as it is: 8 + 4 + 4 =
// 16 bytes without padding. The buffer's address travels as a 64-bit number.
struct xattrargs {
    __u64 value;
    __u32 size;
    __u32 flags;
};

class realxattr final : public xattraccess {
public:
    ssize_t get(const char* path, const char* name, void* value, size_t size) override {
        return ::getxattr(path, name, value, size);
    }
    int set(const char* path, const char* name, const void* value, size_t size) override {
        // Flags of 0 create the attribute or replace the one there, so a file can be marked again
        // and again.
        return ::setxattr(path, name, value, size, 0);
    }
    // Relative to the open directory where the kernel can: it saves walking the whole path
    // again for every file.
    ssize_t getat(int dirfd, const char* file, const char* path, const char* name, void* value,
                  size_t size) override {
        if (dirfd >= 0 && getxattrat_.load(std::memory_order_relaxed)) {
            xattrargs args{reinterpret_cast<__u64>(value), static_cast<__u32>(size), 0};
            const long result = ::syscall(sysgetxattrat, dirfd, file, 0, name, &args, sizeof args);
            // Any other error, such as a missing attribute, is a real answer and is returned. Only
            // ENOSYS, a kernel without this call, goes on to the lookup by path.
            if (result >= 0 || errno != ENOSYS) {
                return static_cast<ssize_t>(result);
            }
            getxattrat_.store(false, std::memory_order_relaxed);
        }
        return ::getxattr(path, name, value, size);
    }

private:
    // Relaxed order is enough, as the flag guards no other data: a thread that still sees true
    // merely gets ENOSYS once more.
    std::atomic<bool> getxattrat_{true};
};

realxattr realaccess;
std::atomic<xattraccess*> installed{&realaccess};

// 2 s and 5 ns give 2000000005. A signed 64-bit count of nanoseconds reaches to the year 2262.
qint64 nanoseconds(const struct timespec& ts) {
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The mark's text: "<mtime ns> <size>". Text rather than binary so that getfattr shows it.
// Made for every file a run looks at: to_chars rather than a formatted print.
int formatmark(char* buffer, size_t size, qint64 mtimens, qint64 filesize) {
    // No closing zero is written, so callers must go by the returned length. Two 64-bit numbers
    // and the space take at most 20 + 1 + 20 characters, which fits the callers' 48 bytes. 1.5 s
    // and 42 bytes give "1500000000 42", length 13.
    char* const end = buffer + size;
    char* at = std::to_chars(buffer, end, static_cast<long long>(mtimens)).ptr;
    if (at < end) {
        *at++ = ' ';
    }
    at = std::to_chars(at, end, static_cast<long long>(filesize)).ptr;
    return static_cast<int>(at - buffer);
}

// The file type is settled first, so only a regular file costs a read of its mark. name may be
// null when dirfd is -1.
quint32 attributesof(const struct stat& st, int dirfd, const char* name,
                     const QByteArray& nativepath) {
    if (S_ISDIR(st.st_mode)) {
        return attrdirectory;
    }
    if (!S_ISREG(st.st_mode)) {
        return attrinvalid;
    }
    return regularfileattributes(dirfd, name, nativepath, nanoseconds(st.st_mtim), st.st_size);
}

} // namespace

// The object is not owned and must outlive its use: a call that has already loaded the old pointer
// carries on with it.
void setxattraccess(xattraccess* access) {
    installed.store(access ? access : &realaccess);
}

quint32 regularfileattributes(int dirfd, const char* name, const QByteArray& nativepath,
                              qint64 mtimens, qint64 size) {
    char expected[48];
    const int expectedlength = formatmark(expected, sizeof expected, mtimens, size);
    char stored[64];
    // One byte more than the expected value, so that a longer value cannot pass as a match.
    const ssize_t length =
        installed.load()->getat(dirfd, name, nativepath.constData(), sentmarkname, stored,
                                static_cast<size_t>(expectedlength) + 1);
    // The length comes first: a failed read gives -1, which must not reach the cast to size_t.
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
    return attributesof(st, -1, nullptr, native);
}

attributereader::~attributereader() {
    if (dirfd_ >= 0) {
        ::close(dirfd_);
    }
}

int attributereader::directoryof(const QString& path, qsizetype slash) {
    // A failed open leaves -1 here, so the next path tries again even when its directory is the
    // same.
    if (dirfd_ < 0 || QStringView(path).left(slash + 1) != dir_) {
        if (dirfd_ >= 0) {
            ::close(dirfd_);
        }
        // The "/" is kept so that "/x" gives the root and not an empty name.
        dir_ = path.left(slash + 1);
        // O_PATH opens the directory for lookups only, so one that may be entered but not listed
        // works too.
        dirfd_ = ::open(QFile::encodeName(dir_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return dirfd_;
}

quint32 attributereader::read(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // A path such as "a/b/" leaves no file name to look up, so it is read whole.
    if (slash < 0 || slash == path.size() - 1 || directoryof(path, slash) < 0) {
        return fileattributes(path);
    }
    const QByteArray native = QFile::encodeName(path);
    // The "/" is searched for again because slash counts UTF-16 units and the encoded path may be
    // longer. name points into native, which must outlive it.
    const char* name = native.constData() + (native.lastIndexOf('/') + 1);
    struct stat st {};
    if (::fstatat(dirfd_, name, &st, 0) != 0) {
        return attrinvalid;
    }
    return attributesof(st, dirfd_, name, native);
}

// marked is written only when a stamp is returned; otherwise it keeps the caller's value.
std::optional<filestamp> attributereader::stamp(const QString& path, bool* marked) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const int dirfd = slash < 0 || slash == path.size() - 1 ? -1 : directoryof(path, slash);
    const QByteArray native = QFile::encodeName(path);
    const char* name = dirfd >= 0 ? native.constData() + (native.lastIndexOf('/') + 1) : nullptr;
    struct stat st {};
    if (native.isEmpty() ||
        (dirfd >= 0 ? ::fstatat(dirfd, name, &st, 0) : ::stat(native.constData(), &st)) != 0 ||
        !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // The mark is checked against this same stat result, so the stamp and marked describe one
    // moment.
    const filestamp found{nanoseconds(st.st_mtim), st.st_size};
    if (marked != nullptr) {
        *marked =
            regularfileattributes(dirfd, name, native, found.mtimens, found.size) == attrnormal;
    }
    return found;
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
    return !native.isEmpty() && installed.load()->set(native.constData(), sentmarkname, mark,
                                                      static_cast<size_t>(length)) == 0;
}

bool clearsentmark(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An empty mark matches no file's stamp.
    return !native.isEmpty() && installed.load()->set(native.constData(), sentmarkname, "", 0) == 0;
}

// Takes the stamp at the time of the call, so it suits a file whose content has not changed since
// it was read; otherwise pass the earlier stamp.
bool setnormalattributes(const QString& path) {
    const std::optional<filestamp> stamp = readstamp(path);
    return stamp && setnormalattributes(path, *stamp);
}

} // namespace hoister
