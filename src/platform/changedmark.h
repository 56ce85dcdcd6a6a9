#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

#include <sys/types.h>

namespace hoister {

// Attribute values as the run reads them.
inline constexpr quint32 attrdirectory = 16;
inline constexpr quint32 attrarchive = 32; // created or changed since its last upload
inline constexpr quint32 attrnormal = 128; // unchanged since its last upload
// The path names nothing that can be read (removed meanwhile, a broken link, no access).
inline constexpr quint32 attrinvalid = 0xFFFFFFFFu;

// The "changed since upload" mark: the extended attribute user.hoister.sent holds the file's
// modification time (ns) and size as they were when the file was last set normal. A file reads
// 128 while both still match and 32 otherwise, and also 32 where the file system refuses
// extended attributes, so that a file is never wrongly skipped.
inline constexpr char sentmarkname[] = "user.hoister.sent";

// The attribute value of path, symlinks followed: 16 for a directory, 32 or 128 for a regular
// file, attrinvalid for anything else (missing, a socket, a pipe, a device).
quint32 fileattributes(const QString& path);

// The value of a regular file whose modification time and size are already known (a listing has
// just stat'ed it): the file name inside the open directory dirfd, and its whole path, both in
// the file system's encoding.
quint32 regularfileattributes(int dirfd, const char* name, const QByteArray& nativepath,
                              qint64 mtimens, qint64 size);

// What the mark records of a regular file.
struct filestamp {
    qint64 mtimens = 0;
    qint64 size = 0;
};

// Reads the attribute values of many paths, keeping the directory of the last one open so that
// the files of one directory are looked up relative to it. One reader per thread.
class attributereader {
public:
    attributereader() = default;
    ~attributereader();
    attributereader(const attributereader&) = delete;
    attributereader& operator=(const attributereader&) = delete;

    // As fileattributes(path).
    quint32 read(const QString& path);
    // As readstamp(path); with marked given, it also says whether the file's mark holds that
    // very stamp (the file reads 128).
    std::optional<filestamp> stamp(const QString& path, bool* marked = nullptr);

private:
    // The open directory of path, whose last "/" is at slash; -1 when it cannot be opened.
    int directoryof(const QString& path, qsizetype slash);

    QString dir_;
    int dirfd_ = -1;
};

// Sets a regular file "normal": writes the mark for its current modification time and size.
// False when the file cannot be stat'ed or the file system refuses the attribute; the file then
// keeps reading 32 and is sent again by the next run.
bool setnormalattributes(const QString& path);

// The stamp of a regular file (symlinks followed); none for anything else.
std::optional<filestamp> readstamp(const QString& path);

// Sets the file normal as of stamp, taken before its content was read: a change made while the
// file was being sent leaves the mark stale, so that the next run sends the file again.
bool setnormalattributes(const QString& path, const filestamp& stamp);

// Makes the file read 32 whatever it held: its mark is emptied. Done before the file goes out,
// so that a transfer cut off half way (a kill, a crash) leaves the file to be sent again. False
// when the file system refuses the attribute (the file reads 32 there anyway).
bool clearsentmark(const QString& path);

// The extended-attribute calls, replaceable so that a test can fake a file system that refuses
// them. They follow symlinks and behave as getxattr(2) and setxattr(2): -1 with errno set on
// failure. getat reads the attribute of the file name inside the open directory dirfd, whose
// whole path is path; by default it reads by path.
class xattraccess {
public:
    virtual ~xattraccess() = default;
    virtual ssize_t get(const char* path, const char* name, void* value, size_t size) = 0;
    virtual int set(const char* path, const char* name, const void* value, size_t size) = 0;
    virtual ssize_t getat(int dirfd, const char* file, const char* path, const char* name,
                          void* value, size_t size) {
        (void)dirfd;
        (void)file;
        return get(path, name, value, size);
    }
};

// Installs the access used from now on; nullptr returns to the real calls.
void setxattraccess(xattraccess* access);

} // namespace hoister
