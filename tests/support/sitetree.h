#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// Lets GoogleTest print texts readably. Internal to each test file, so that it cannot clash with
// another fixture's printer in a different file.
static inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace hoister::testing {

// A temporary local site tree, removed with the object. Relative paths use "/"; directories
// are made as needed.
class sitetree {
public:
    sitetree();

    // The tree's directory with a closing "/".
    QString root() const;
    QString path(const QString& relative) const { return root() + relative; }

    void write(const QString& relative, const QByteArray& content = QByteArray("x"));
    void mkdir(const QString& relative);
    void symlink(const QString& target, const QString& relative);
    // Sets the modification time, keeping the content.
    void setmtime(const QString& relative, qint64 seconds, long nanoseconds = 0);
    QByteArray read(const QString& relative) const;
    // Every regular file below the root, relative, sorted.
    QStringList files() const;

private:
    QTemporaryDir dir_;
};

// Every regular file below dir (relative to it, sorted).
QStringList filesbelow(const QString& dir);

// Every regular file below dir, by path relative to it, with a SHA-256 digest of its bytes: two
// trees are equal byte for byte when their digests are.
QMap<QString, QByteArray> treedigest(const QString& dir);

} // namespace hoister::testing
