/*
 * Creates files whose names or paths ordinary path-based calls cannot handle: raw byte names, and
 * paths longer than PATH_MAX. Both builders go down one directory at a time, holding a descriptor
 * for the current level and naming only the next one, so no system call sees the full path. Trees
 * from writedeeptree are removed with removedeep.
 */
#include "support/unsendablenames.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hoister::testing {

namespace {

// Creates name inside the open directory at, unless it exists, and opens it; -1 on failure.
int openlevel(int at, const QByteArray& name) {
    if (::mkdirat(at, name.constData(), 0755) != 0 && errno != EEXIST) {
        return -1;
    }
    return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY);
}

bool writeat(int at, const QByteArray& name, const QByteArray& content) {
    const int fd = ::openat(at, name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    // A short write counts as failure, and the file is closed either way.
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

} // namespace

void writerawfile(const QString& dir, const QByteArray& relative, const QByteArray& content) {
    int at = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0) << dir.toStdString();
    const QList<QByteArray> parts = relative.split('/');
    // The last part is the file name, so the loop stops before it: "a/b/c" opens a and b and
    // leaves c for writeat.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = openlevel(at, parts[i]);
        ::close(at);
        ASSERT_GE(next, 0) << relative.toStdString();
        at = next;
    }
    // The result is kept so that the directory is closed before the ASSERT can return.
    const bool written = writeat(at, parts.last(), content);
    ::close(at);
    ASSERT_TRUE(written) << relative.toStdString();
}

std::vector<unsendablepath> writedeeptree(const QString& dir, const QString& top) {
    // Both names fit the usual limit of 255 bytes for one name (200, and 250 + 4 = 254); only the
    // whole path becomes too long.
    const QByteArray level(200, 'd');
    const QByteArray longname = QByteArray(250, 'f') + ".htm";
    QString path = dir + u'/' + top + u'/';
    int at = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(at, 0);
    // If the open above failed, this fails too, and the -1 skips the loop and leads to the empty
    // result.
    int fd = openlevel(at, QFile::encodeName(top));
    ::close(at);
    at = fd;
    // Down while the next level's path, with its closing "/", still fits.
    while (at >= 0 && QFile::encodeName(path).size() + level.size() + 1 < PATH_MAX) {
        fd = openlevel(at, level);
        ::close(at);
        at = fd;
        path += QString::fromLatin1(level) + u'/';
    }
    EXPECT_GE(at, 0) << "the chain below " << top.toStdString() << " could not be built";
    if (at < 0) {
        return {};
    }
    // With a PATH_MAX of 4096 and a start of 9 bytes, "/tmp/t/a/", twenty levels of 201 bytes give
    // 4029. Another level would make 4230, so the loop ends, and the file's path has 4029 + 254 =
    // 4283 bytes.
    EXPECT_GE(QFile::encodeName(path).size() + longname.size(), PATH_MAX);
    EXPECT_TRUE(writeat(at, longname, "too long"));
    fd = openlevel(at, level);
    EXPECT_GE(fd, 0);
    // The file is not in the result by itself; the entry for its directory covers it.
    EXPECT_TRUE(writeat(fd, "inside.htm", "unreachable"));
    ::close(fd);
    ::close(at);
    const QString reason = QStringLiteral("the path is longer than the system allows");
    return {{path + QString::fromLatin1(longname), reason},
            {path + QString::fromLatin1(level) + u'/',
             reason + QStringLiteral("; nothing in it was sent")}};
}

void removedeep(const QString& path) {
    // GNU rm walks by descriptor: no depth is too deep for it.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), path});
}

} // namespace hoister::testing
