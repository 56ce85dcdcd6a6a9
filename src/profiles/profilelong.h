#pragma once

#include "profiles/profilerec.h"
#include "profiles/profilestore.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace hoister {

// hoister.long, beside hoister.dat: the server, user name, password, account and default
// directory of a profile kept whole when they are longer than their record's field. The record
// keeps what fits, so hoister.dat stays valid on its own. Entries are keyed by the profile's name
// and used only while the record still holds the start of each text, so a record changed
// without this file (renamed, edited, removed) never takes a stale text. The file is replaced
// whole (temporary file, flushed to disk, renamed), readable and writable by its owner only.
// An entry also holds the key of the profile's password in the system keyring ("keyring"), used
// only while the record's password field is empty.
class profilelong {
public:
    static QString longname(); // "hoister.long"

    // Reads the file of directory. A missing file is an empty one. False, with errortext() and
    // no entries, when it cannot be read or is damaged.
    bool load(const QString& directory);

    // data (unsealed from rec) with the whole texts of the entry of rec's name that still match
    // what rec holds, and its keyring key (keyringid) while rec holds no password.
    profiledata whole(const profilerec& rec, profiledata data) const;

    // The fields of data (after whole) that are still cut: their whole text is not in this
    // file. A run never uses them.
    static QStringList cutfields(const profiledata& data);

    // Sets the entry of data's name (as typed; its record is what seal makes of it) to the texts
    // longer than their fields and the keyring key, or removes it when there is neither. The
    // password of a profile with a keyring key is never written.
    void put(const profiledata& data, const QString& key);
    // Removes the entry of a name.
    void forget(const QString& name);

    // Writes the entries whose profile is among records (the others are dropped) to the file of
    // directory; with no entry left, removes the file. False, with errortext(), when it could
    // not; the file is then as it was.
    bool save(const QString& directory, const QList<profilerec>& records);

    QString errortext() const { return error_; }

    // The longest texts the profile fields take: a scheme, a host of 253 characters and a port
    // for the server; the record's width for the profile name.
    static constexpr int maxserver = 8 + 253 + 6;
    static constexpr int maxusername = 255;
    static constexpr int maxpassword = 255;
    static constexpr int maxaccount = 255;
    static constexpr int maxdefaultdir = 1024;

private:
    QJsonObject entries_;
    QString error_;
};

} // namespace hoister
