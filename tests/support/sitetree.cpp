/*
 * Builds small file trees in a temporary directory for tests, and lists or digests any tree so
 * that two can be compared. The methods of sitetree turn a relative path into an absolute one
 * through path() and report failures to GoogleTest. The free functions take any directory, so they
 * serve for a copy of the tree as well.
 */
#include "support/sitetree.h"

#include <QCryptographicHash>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hoister::testing {

sitetree::sitetree() {
    // EXPECT, since the ASSERT macros return from the function and do not compile in a
    // constructor.
    EXPECT_TRUE(dir_.isValid());
}

QString sitetree::root() const {
    return dir_.path() + u'/';
}

void sitetree::mkdir(const QString& relative) {
    EXPECT_TRUE(QDir().mkpath(path(relative))) << qPrintable(relative);
}

void sitetree::write(const QString& relative, const QByteArray& content) {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    // A failed ASSERT leaves only this method; the calling test goes on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(full);
    ASSERT_EQ(file.write(content), content.size());
}

void sitetree::symlink(const QString& target, const QString& relative) {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    // The target is stored as given, so a relative one resolves from the link's own directory and
    // may dangle.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()),
              0)
        << qPrintable(full);
}

void sitetree::setmtime(const QString& relative, qint64 seconds, long nanoseconds) {
    // The first entry is the access time, left as it is; the second is the modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times, 0), 0);
}

QByteArray sitetree::read(const QString& relative) const {
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sitetree::files() const {
    return filesbelow(dir_.path());
}

QStringList filesbelow(const QString& dir) {
    QStringList found;
    // Links to directories are not followed, so a link cycle cannot trap the walk.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        found.append(base.relativeFilePath(it.next()));
    }
    // The iterator promises no order; sorting makes the lists comparable.
    found.sort();
    return found;
}

QMap<QString, QByteArray> treedigest(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly)) {
            hash.addData(&file);
        }
        files.insert(QDir(dir).relativeFilePath(path), hash.result());
    }
    return files;
}

} // namespace hoister::testing
