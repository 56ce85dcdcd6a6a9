/*
 * Keeps profiles as numbered fixed-size records in one open file and turns them into plain profile
 * data and back. Reads go through readraw, which pads short data to a full record, and profilerec
 * then splits the bytes into fields; seal and unseal add the character check, the cipher and the
 * trimming. Reads and writes by number work on the file that open leaves in file_, while readall
 * opens the file for itself. Deleting rewrites the remaining records into a temporary file and
 * renames it into place. Failures pass through fail, which stores the message for errortext.
 */
#include "profiles/profilestore.h"

#include "components/cipher.h"
#include "profiles/windows1252.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace hoister {

namespace {

// Separates what failed from the reason in a message.
const QChar cr(u'\r');

// Removes the spaces of a field's padding and nothing else: a tab or a no-break space at the end
// of a password is part of it.
QString trimspaces(const QString& text) {
    // The second loop stops at first, so a text of spaces only ends with both at its size and
    // gives an empty text.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ') {
        ++first;
    }
    while (last > first && text[last - 1] == u' ') {
        --last;
    }
    return text.sliced(first, last - first);
}

// Applied only when the open creates the file; a file that already exists keeps the permissions it
// has.
constexpr QFileDevice::Permissions owneronly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Passing UTF-16 lets std::filesystem do the conversion to the platform's own encoding, so names
// outside ASCII reach the rename intact.
std::filesystem::path nativepath(const QString& path) {
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
}

// Makes what was written to file durable before it is renamed into place.
bool flushtodisk(QFile& file) {
    // QFile's own buffer has to reach the system first, since fsync knows only about data the
    // system already holds.
    if (!file.flush()) {
        return false;
    }
#if defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

// Closes and deletes a half-written file. QFile::remove would keep the file when closing it
// fails, as it does when the data still buffered cannot be written.
void discard(QFile& file) {
    file.close();
    QFile::remove(file.fileName());
}

} // namespace

profilestore::~profilestore() {
    close();
}

QString profilestore::datname() {
    return QStringLiteral("hoister.dat");
}

QString profilestore::tmpname() {
    return QStringLiteral("hoister.tmp");
}

// Doubling the remainder compares it with half a record without fractions. 363 bytes are one
// record and 121 over, exactly half, and the odd 1 goes up to 2; 605 bytes are two and 121 over,
// and the even 2 stays. 121 bytes alone give 0.
qint32 profilestore::recordcount(qint64 length) {
    if (length <= 0) {
        return 0;
    }
    qint64 count = length / profilerec::length;
    const qint64 twice = 2 * (length % profilerec::length);
    if (twice > profilerec::length || (twice == profilerec::length && count % 2 == 1)) {
        ++count;
    }
    return static_cast<qint32>(std::min<qint64>(count, std::numeric_limits<qint32>::max()));
}

bool profilestore::open(const QString& directory) {
    return openfile(directory, QIODevice::ReadWrite | QIODevice::Unbuffered);
}

// Ends any earlier session first, then sets directory_, because datpath builds the name from it.
// An error text from before is cleared only once the open succeeds.
bool profilestore::openfile(const QString& directory, QIODevice::OpenMode mode) {
    close();
    directory_ = directory;
    file_.setFileName(datpath());
    if (!file_.open(mode, owneronly)) {
        return fail(QStringLiteral("Hoister could not open the profile file %1.").arg(datpath()) +
                    cr + file_.errorString());
    }
    error_.clear();
    return true;
}

void profilestore::close() {
    if (file_.isOpen()) {
        file_.close();
    }
}

bool profilestore::isopen() const {
    return file_.isOpen();
}

QString profilestore::datpath() const {
    // With no directory the bare name is used, which resolves against the process's current
    // directory.
    return directory_.isEmpty() ? datname() : QDir(directory_).filePath(datname());
}

QString profilestore::tmppath() const {
    return directory_.isEmpty() ? tmpname() : QDir(directory_).filePath(tmpname());
}

qint64 profilestore::length() const {
    return file_.isOpen() ? file_.size() : 0;
}

// Always returns false, so a caller can store the message and leave in a single return statement.
bool profilestore::fail(const QString& text) {
    error_ = text;
    return false;
}

// Fills bytes with exactly one record or reports why not. Record 3 starts at byte 484; if the file
// ends at byte 500, the 16 bytes present are kept and 226 zeros follow.
bool profilestore::readraw(qint32 n, QByteArray& bytes) {
    if (!file_.isOpen()) {
        return fail(QStringLiteral("The profile file %1 is not open.").arg(datpath()));
    }
    if (n < 1) {
        return fail(QStringLiteral("There is no profile number %1.").arg(n));
    }
    // Widened before multiplying, since a large n times 242 would not fit in 32 bits.
    const qint64 offset = qint64(n - 1) * profilerec::length;
    bytes.clear();
    if (offset < file_.size()) {
        if (!file_.seek(offset)) {
            return fail(
                QStringLiteral("Hoister could not read the profile file %1.").arg(datpath()) + cr +
                file_.errorString());
        }
        bytes = file_.read(profilerec::length);
        // A failed read also just returns fewer bytes, so only the error state tells it from the
        // end of the file. The reason is copied first because unsetError clears it.
        if (file_.error() != QFileDevice::NoError) {
            const QString reason = file_.errorString();
            file_.unsetError();
            return fail(
                QStringLiteral("Hoister could not read the profile file %1.").arg(datpath()) + cr +
                reason);
        }
    }
    bytes.append(profilerec::length - bytes.size(), '\0');
    return true;
}

bool profilestore::read(qint32 n, profilerec& rec) {
    QByteArray bytes;
    if (!readraw(n, bytes)) {
        return false;
    }
    rec = profilerec::frombytes(bytes);
    return true;
}

bool profilestore::write(qint32 n, const profilerec& rec) {
    if (!file_.isOpen()) {
        return fail(QStringLiteral("The profile file %1 is not open.").arg(datpath()));
    }
    if (n < 1) {
        return fail(QStringLiteral("There is no profile number %1.").arg(n));
    }
    // The size before the write tells an append from an overwrite if the write fails: only an
    // offset at or past the old end allows cutting the file back, and an overwrite never shortens
    // it.
    const qint64 before = file_.size();
    const qint64 offset = qint64(n - 1) * profilerec::length;
    const QByteArray bytes = rec.tobytes();
    if (!file_.seek(offset) || file_.write(bytes) != bytes.size()) {
        const QString reason = file_.errorString();
        file_.unsetError();
        // A cut-off append would leave part of a record behind.
        if (file_.size() > before && offset >= before) {
            file_.resize(before);
        }
        return fail(
            QStringLiteral("Hoister could not write to the profile file %1.").arg(datpath()) + cr +
            reason);
    }
    return true;
}

bool profilestore::truncate(qint64 length) {
    if (!file_.isOpen() || !file_.resize(length)) {
        const QString reason = file_.errorString();
        file_.unsetError();
        return fail(
            QStringLiteral("Hoister could not write to the profile file %1.").arg(datpath()) + cr +
            reason);
    }
    return true;
}

// Works in a fixed order: clear a leftover, copy, flush, close, rename, reopen. Each failure up to
// the rename returns with hoister.dat as it was. Only records 1 to count are copied, so the
// caller's count decides what survives at the end of the file.
bool profilestore::remove(qint32 k, qint32 count) {
    if (!file_.isOpen()) {
        return fail(QStringLiteral("The profile file %1 is not open.").arg(datpath()));
    }
    const QString notdeleted = QStringLiteral("No profile was deleted.");
    const QString tmp = tmppath();
    const QFileInfo leftover(tmp);
    // exists follows symbolic links and is false for one whose target is gone, so the link itself
    // is tested too; it would still make the NewOnly open below fail.
    if (leftover.exists() || leftover.isSymLink()) {
        QFile old(tmp);
        if (!old.remove()) {
            return fail(QStringLiteral("Hoister could not remove the temporary file %1.").arg(tmp) +
                        cr + old.errorString() + cr + notdeleted);
        }
    }

    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, owneronly)) {
        return fail(QStringLiteral("Hoister could not create the temporary file %1.").arg(tmp) +
                    cr + out.errorString() + cr + notdeleted);
    }
    // The reason is evaluated before the call, so closing the file in discard cannot replace it
    // with another error.
    const auto abandon = [&](const QString& reason) {
        discard(out);
        return fail(QStringLiteral("Hoister could not write the temporary file %1.").arg(tmp) + cr +
                    reason + cr + notdeleted);
    };
    for (qint32 n = 1; n <= count; ++n) {
        if (n == k) {
            continue;
        }
        // Records are copied as raw bytes, neither decoded nor deciphered, so no key is needed and
        // the others stay unchanged. A cut-off last record within count comes out at full length,
        // padded with zeros.
        QByteArray bytes;
        if (!readraw(n, bytes)) {
            // readraw's message already names the file that failed, so the temporary file is not
            // blamed through abandon.
            const QString reason = error_;
            discard(out);
            return fail(reason + cr + notdeleted);
        }
        if (out.write(bytes) != bytes.size()) {
            return abandon(out.errorString());
        }
    }
    if (!flushtodisk(out)) {
        return abandon(out.errorString());
    }
    out.close();
    // close returns nothing, so a failure while closing shows only in the error state. It must be
    // checked before the rename puts this file in place.
    if (out.error() != QFileDevice::NoError) {
        return abandon(out.errorString());
    }

    // The rename replaces hoister.dat in one step: it is whole before and whole after.
    std::error_code error;
    std::filesystem::rename(nativepath(tmp), nativepath(datpath()), error);
    if (error) {
        QFile::remove(tmp);
        return fail(QStringLiteral("Hoister could not replace the profile file %1 with %2.")
                        .arg(datpath(), tmp) +
                    cr + QString::fromStdString(error.message()) + cr + notdeleted);
    }

    // The handle still belongs to the file that was replaced, so later reads and writes need a
    // fresh open. A failure here only sets the error text, because the deletion itself is already
    // done.
    file_.close();
    if (!file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered, owneronly)) {
        fail(QStringLiteral("Hoister could not open the profile file %1 again.").arg(datpath()) +
             cr + file_.errorString());
    }
    return true;
}

// Appends without clearing, so the caller supplies an empty list. With no open file length is 0,
// which gives no records and counts as success.
bool profilestore::readrecords(QList<profilerec>& records) {
    const qint32 count = recordcount(length());
    for (qint32 n = 1; n <= count; ++n) {
        profilerec rec;
        if (!read(n, rec)) {
            return false;
        }
        records.append(rec);
    }
    return true;
}

QStringList profilestore::profilenames() {
    QList<profilerec> records;
    readrecords(records); // the list ends before a record that cannot be read
    return names(records);
}

// nullopt has two causes here: no profile of that name, or a stored password the cipher refuses.
std::optional<profiledata> profilestore::findprofile(const QString& name) {
    QList<profilerec> records;
    readrecords(records); // a profile after a record that cannot be read is not found
    const qsizetype index = findname(records, name);
    if (index < 0) {
        return std::nullopt;
    }
    return unseal(records.at(index), cipher::cipherkey());
}

bool profilestore::readall(const QString& directory, QList<profilerec>& records) {
    records.clear();
    close();
    directory_ = directory;
    error_.clear();
    // A missing file returns success with the store left closed and the list empty.
    if (!QFileInfo::exists(datpath())) {
        return true;
    }
    // Opened as open() opens it, so that a file the windows could not use is refused here too;
    // but never created, should it vanish meanwhile.
    return openfile(directory,
                    QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly) &&
           readrecords(records);
}

QStringList profilestore::names(const QList<profilerec>& records) {
    QStringList list;
    for (const profilerec& rec : records) {
        list.append(trimspaces(rec.profilename));
    }
    return list;
}

qsizetype profilestore::findname(const QList<profilerec>& records, const QString& name) {
    const QString wanted = trimspaces(name);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (trimspaces(records.at(i).profilename) == wanted) {
            return i;
        }
    }
    return -1;
}

// The password field still has its padding when it is deciphered; spaces are trimmed from the
// clear text. A cut text keeps its mark, which is not a space, so iscut still recognises it
// afterwards. keyringid stays empty, as the record has no place for it.
std::optional<profiledata> profilestore::unseal(const profilerec& rec, const QString& key) {
    const std::optional<QByteArray> password =
        cipher::decrypt(key, windows1252::encode(rec.password));
    if (!password) {
        return std::nullopt;
    }
    profiledata data;
    data.profilename = trimspaces(rec.profilename);
    data.server = trimspaces(rec.server);
    data.username = trimspaces(rec.username);
    data.password = trimspaces(windows1252::decode(*password));
    data.account = trimspaces(rec.account);
    data.defaultdir = trimspaces(rec.defaultdir);
    data.port = rec.port;
    return data;
}

// Characters are checked before anything is encoded, because encode would silently turn an unknown
// one into "?". The check covers the password even when the keyring keeps it.
std::optional<profilerec> profilestore::seal(const profiledata& data, const QString& key) {
    for (const QString* text : {&data.profilename, &data.server, &data.username, &data.password,
                                &data.account, &data.defaultdir}) {
        if (!windows1252::canhold(*text)) {
            return std::nullopt;
        }
    }
    // With a keyring key an empty text is enciphered in place of the password, so a password still
    // present in data does not reach the record.
    const QString kept = data.keyringid.isEmpty() ? data.password : QString();
    const std::optional<QByteArray> password = cipher::encrypt(key, windows1252::encode(kept));
    if (!password) {
        return std::nullopt;
    }
    profilerec rec;
    rec.profilename = data.profilename;
    rec.server = profilerec::fitted(data.server, profilerec::serverfield);
    rec.username = profilerec::fitted(data.username, profilerec::usernamefield);
    // The enciphered bytes are carried as Windows-1252 characters so that they fit a QString
    // field; tobytes encodes them again, and unseal does the same before deciphering. They are not
    // passed through fitted, since a mark would alter the cipher text.
    rec.password = windows1252::decode(*password);
    rec.account = profilerec::fitted(data.account, profilerec::accountfield);
    rec.defaultdir = profilerec::fitted(data.defaultdir, profilerec::defaultdirfield);
    rec.port = data.port;
    return rec;
}

} // namespace hoister
