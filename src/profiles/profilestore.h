#pragma once

#include "profiles/profilerec.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hoister {

// One profile as the user sees it: texts without leading or trailing spaces (tabs and no-break
// spaces are kept), the password in the clear.
struct profiledata {
    QString profilename;
    QString server;
    QString username;
    QString password;
    QString account;
    QString defaultdir;
    quint16 port = 0;
    // The key of the password's entry in the system keyring (keyringstore) when the profile keeps
    // it there; empty when the record holds the password. A profile with a key never has its
    // password written to hoister.dat or hoister.long: seal and profilelong::put leave it out,
    // and password is empty until the caller reads the keyring.
    QString keyringid;
};

// The profile file hoister.dat: fixed records of profilerec::length bytes numbered from 1, kept
// open from open() to close(). Every operation that fails returns false and leaves the file as
// it was; errortext() then says what failed and why, in words for a message box.
class profilestore {
public:
    profilestore() = default;
    ~profilestore();
    profilestore(const profilestore&) = delete;
    profilestore& operator=(const profilestore&) = delete;

    static QString datname(); // "hoister.dat"
    static QString tmpname(); // "hoister.tmp"

    // The records a file of length bytes holds: length / 242 rounded to the nearest whole
    // number, halves to the even neighbour. Can be 0.
    static qint32 recordcount(qint64 length);

    // Opens hoister.dat in directory for reading and writing, creating it empty and readable
    // and writable by its owner only when it is missing.
    bool open(const QString& directory);
    void close();
    bool isopen() const;
    QString datpath() const;
    QString tmppath() const;

    // The file's length in bytes; 0 when it is not open.
    qint64 length() const;

    // Record n (from 1). A record at or beyond the end reads as zeros, as does a cut-off tail.
    bool read(qint32 n, profilerec& rec);
    // Writes record n (from 1); writing past the end extends the file.
    bool write(qint32 n, const profilerec& rec);
    // Cuts the file back to length bytes (undoes an append).
    bool truncate(qint64 length);

    // Removes record k of records 1 … count: writes the others in order to hoister.tmp (a
    // leftover one is removed first), flushes it to disk and renames it over hoister.dat, so a
    // whole hoister.dat exists at every moment. On failure hoister.dat is untouched. True once
    // hoister.dat has been replaced; should it then not open again, isopen() is false and
    // errortext() says why.
    bool remove(qint32 k, qint32 count);

    QString errortext() const { return error_; }

    // For front ends without the editor: the names of the stored records without their padding
    // spaces, in order, and the first profile whose name equals name, leading and trailing spaces
    // aside, password deciphered with the configured key.
    QStringList profilenames();
    std::optional<profiledata> findprofile(const QString& name);

    // For front ends that only read: every record of hoister.dat in directory, in order, without
    // creating the file when it is missing (there are no records then, and that is no failure).
    // False, with errortext(), when the file is there but cannot be opened or a record cannot be
    // read; records then holds the ones before it.
    bool readall(const QString& directory, QList<profilerec>& records);

    // The names of records without their padding spaces, in order.
    static QStringList names(const QList<profilerec>& records);
    // The position (from 0) of the first of records whose name equals name, leading and trailing
    // spaces of both aside; -1 when there is none.
    static qsizetype findname(const QList<profilerec>& records, const QString& name);

    // A record as the user sees it (padding removed, password deciphered); nullopt when the cipher
    // refuses the stored password.
    static std::optional<profiledata> unseal(const profilerec& rec, const QString& key);
    // The record of a profile as typed (texts untrimmed, password enciphered; an empty password
    // field when the keyring keeps it); nullopt when a text holds a character Windows-1252 has
    // not or the cipher refuses the password.
    static std::optional<profilerec> seal(const profiledata& data, const QString& key);

private:
    bool openfile(const QString& directory, QIODevice::OpenMode mode);
    bool fail(const QString& text);
    bool readraw(qint32 n, QByteArray& bytes);
    // Every record of the open file, in order; false at the first that cannot be read.
    bool readrecords(QList<profilerec>& records);

    QString directory_;
    QFile file_;
    QString error_;
};

} // namespace hoister
