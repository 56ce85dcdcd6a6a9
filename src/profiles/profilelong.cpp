/*
 * Keeps, in a JSON file beside the records, the profile texts that are too long for their
 * fixed-width fields, and the keyring ids. Entries are filed under the profile's name as its
 * record keeps it. load fills entries_, whole lays an entry over what a record gave, put replaces
 * an entry in memory, and save drops the entries without a record and writes the rest. A change
 * therefore runs load, put, save; until save the file is untouched. Failures of load and save
 * leave their text in error_.
 */
#include "profiles/profilelong.h"

#include "components/cipher.h"
#include "profiles/windows1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace hoister {

namespace {

const QChar cr(u'\r');

// The fields an entry can hold: its key in the file, the record's field and the text's place in
// a record and in a profile.
struct longfield {
    QLatin1String key;
    profilerec::field where;
    QString profilerec::*stored;
    QString profiledata::*text;
};

// whole and put both walk this table, so they agree on which texts can be long. The keys are the
// names in the file: after a change of one, texts already stored under the old name are no longer
// found. The profile name has no row because it is the key of the entry.
const longfield longfields[] = {
    {QLatin1String("server"), profilerec::serverfield, &profilerec::server, &profiledata::server},
    {QLatin1String("username"), profilerec::usernamefield, &profilerec::username,
     &profiledata::username},
    {QLatin1String("password"), profilerec::passwordfield, &profilerec::password,
     &profiledata::password},
    {QLatin1String("account"), profilerec::accountfield, &profilerec::account,
     &profiledata::account},
    {QLatin1String("defaultdir"), profilerec::defaultdirfield, &profilerec::defaultdir,
     &profiledata::defaultdir},
};

const QLatin1String passwordkey("password");
// Stands in the entry beside the long texts but not in longfields, since no record field
// corresponds to it.
const QLatin1String keyringkey("keyring");

// The name as its record keeps it, padding aside.
QString keyof(const QString& name) {
    // put comes with a name as typed, whole and save with one from a record; the same cut and trim
    // brings both to one key, so "Site" and "Site" padded with spaces meet.
    return windows1252::decode(windows1252::encode(name).left(profilerec::profilenamefield.width))
        .trimmed();
}

} // namespace

QString profilelong::longname() {
    return QStringLiteral("hoister.long");
}

bool profilelong::load(const QString& directory) {
    entries_ = {};
    error_.clear();
    const QString path = QDir(directory).filePath(longname());
    QFile file(path);
    // No file means that no profile has long texts: save removes the file when nothing is left to
    // keep.
    if (!file.exists()) {
        return true;
    }
    const auto damaged = [&](const QString& reason) {
        entries_ = {};
        error_ = QStringLiteral("Hoister could not read the long texts of the profiles in %1; the "
                                "profiles open with what hoister.dat holds.")
                     .arg(path) +
                 cr + reason;
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) {
        return damaged(file.errorString());
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        return damaged(QStringLiteral("The file is damaged."));
    }
    const QJsonObject entries = doc.object();
    // One entry that is not an object condemns the whole file. The values inside an entry are not
    // checked here; whole skips those that are not strings.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject()) {
            return damaged(QStringLiteral("The file is damaged."));
        }
    }
    entries_ = entries;
    return true;
}

profiledata profilelong::whole(const profilerec& rec, profiledata data) const {
    // A name without an entry gives an empty object; the loop then finds nothing and data comes
    // back as it was passed in.
    const QJsonObject entry = entries_.value(keyof(rec.profilename)).toObject();
    for (const longfield& f : longfields) {
        const QJsonValue value = entry.value(f.key);
        if (!value.isString()) {
            continue;
        }
        QString text = value.toString();
        QString stored = text; // as the record keeps it
        if (f.key == passwordkey) {
            // The record holds the enciphered password, so the comparison below needs the
            // enciphered form while the caller gets the clear one. A password that cannot be
            // deciphered is skipped, and the record's version stands.
            const QByteArray enciphered = QByteArray::fromBase64(text.toLatin1());
            const std::optional<QByteArray> clear =
                cipher::decrypt(cipher::cipherkey(), enciphered);
            if (!clear) {
                continue;
            }
            stored = windows1252::decode(enciphered);
            text = windows1252::decode(*clear);
        }
        // Only while the record holds the start of the text: a record written without this
        // file keeps its own.
        if (stored.size() > f.where.width &&
            (rec.*f.stored == stored.left(f.where.width) ||
             rec.*f.stored == profilerec::fitted(stored, f.where))) {
            // Say the field is 4 wide and the kept text "abcdef": a record with "abcd" gets the
            // full text, one with "abxy" was changed since and keeps its own.
            data.*f.text = text;
        }
    }
    // A record that holds a password was written without this file: the keyring is not its.
    const QString keyring = entry.value(keyringkey).toString();
    if (!keyring.isEmpty() && rec.password.trimmed().isEmpty()) {
        // An id together with an empty password tells the caller that the password has yet to be
        // fetched from the keyring.
        data.keyringid = keyring;
        data.password.clear();
    }
    return data;
}

// iscut is given the text alone, not the record, so this is meant for data that whole has already
// completed. The names are words for messages, not the keys of the file.
QStringList profilelong::cutfields(const profiledata& data) {
    QStringList cut;
    const std::pair<const QString*, QString> fields[] = {
        {&data.server, QStringLiteral("server")},
        {&data.username, QStringLiteral("user name")},
        {&data.account, QStringLiteral("account")},
        {&data.defaultdir, QStringLiteral("default directory")},
    };
    for (const auto& [text, name] : fields) {
        if (profilerec::iscut(*text)) {
            cut.append(name);
        }
    }
    return cut;
}

void profilelong::put(const profiledata& data, const QString& key) {
    // Built from nothing and not from the old entry, so that a text which has become short enough
    // for its field drops out.
    QJsonObject entry;
    for (const longfield& f : longfields) {
        const QString& text = data.*f.text;
        // A text exactly as wide as its field is complete in the record and needs no copy here.
        if (text.size() <= f.where.width) {
            continue;
        }
        // The keyring holds this password, so no copy of it goes into the file, however long it
        // is.
        if (f.key == passwordkey && !data.keyringid.isEmpty()) {
            continue;
        }
        if (f.key == passwordkey) {
            const std::optional<QByteArray> enciphered =
                cipher::encrypt(key, windows1252::encode(text));
            if (enciphered) {
                // Base64, because the enciphered bytes are not text that JSON could hold; whole
                // reverses it.
                entry.insert(f.key, QString::fromLatin1(enciphered->toBase64()));
            }
        } else {
            entry.insert(f.key, text);
        }
    }
    if (!data.keyringid.isEmpty()) {
        entry.insert(keyringkey, data.keyringid);
    }
    // Nothing is left to keep, so an entry from an earlier save must go, or whole could still
    // apply it.
    if (entry.isEmpty()) {
        entries_.remove(keyof(data.profilename));
    } else {
        entries_.insert(keyof(data.profilename), entry);
    }
}

void profilelong::forget(const QString& name) {
    entries_.remove(keyof(name));
}

bool profilelong::save(const QString& directory, const QList<profilerec>& records) {
    // Entries are carried over by the names of the records, so one whose profile was deleted or
    // renamed is left behind.
    QJsonObject kept;
    for (const profilerec& rec : records) {
        const QString name = keyof(rec.profilename);
        if (entries_.contains(name)) {
            kept.insert(name, entries_.value(name));
        }
    }
    entries_ = kept;
    const QString path = QDir(directory).filePath(longname());
    if (entries_.isEmpty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            error_ = QStringLiteral("Hoister could not remove %1.").arg(path);
            return false;
        }
        return true;
    }
    // QSaveFile writes a temporary file beside it, flushes it to disk and renames it over the
    // old one: a reader sees the old file or the new one, never part of either.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("Hoister could not write %1.").arg(path) + cr + file.errorString();
        return false;
    }
    // Set before the contents are written, so that the texts go into a file that is already
    // limited to its owner.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(entries_).toJson());
    // commit also fails when an earlier write did, so the result of write needs no test of its
    // own; the old file then stays in place.
    if (!file.commit()) {
        error_ = QStringLiteral("Hoister could not write %1.").arg(path) + cr + file.errorString();
        return false;
    }
    return true;
}

} // namespace hoister
