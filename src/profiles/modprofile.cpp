/*
 * Carries profiles between the store, the long texts, the list and the editor's fields, with the
 * keyring as a second home for passwords. openprofiles comes first: it opens the store and sets
 * the count that listing and adding work from. Reading goes from record through unseal to
 * profilelong::whole; saving goes back through seal, then keyring, record and long texts, in that
 * order. currentprofile_ links the commands: loadprofile or addprofile sets the record number that
 * saveprofile writes to. The Tag tells cmdsave_click whether to add or overwrite.
 */
#include "profiles/modprofile.h"

#include "components/cipher.h"
#include "messages/moderror.h"
#include "platform/programdir.h"
#include "profiles/frmprofile.h"
#include "profiles/keyringstore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace hoister {

modprofile::modprofile(frmprofile& form, QListWidget& List1, std::function<QString()> gettag,
                       std::function<void(const QString&)> settag, QObject* parent)
    : QObject(parent), form_(form), list_(List1), gettag_(std::move(gettag)),
      settag_(std::move(settag)) {
    // With this as the receiver, the connection ends when this object is destroyed, so a later
    // click cannot reach it.
    connect(form_.cmdsave, &QPushButton::clicked, this, &modprofile::cmdsave_click);
}

// Asks for the selection, not the current row, because a list can have a current entry that is not
// selected. The -1 becomes record 0 once callers add 1, and readprofile and keyringidof refuse
// numbers below 1.
int modprofile::selectedposition(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

namespace {

const QString keyringtitle = QStringLiteral("System keyring");

} // namespace

void modprofile::showerror() {
    moderror::errfile(QStringLiteral("Profile file"), store_.errortext());
}

void modprofile::openprofiles() {
    // A store that fails to open is reported and the steps go on, so the window still gets its
    // list.
    if (!store_.open(programdirectory())) {
        showerror();
    }
    if (!long_.load(programdirectory())) {
        moderror::errfile(QStringLiteral("Profile file"), long_.errortext());
    }
    currentprofile_ = 1;
    // At least 1, so the list has an entry even for an empty store and the clamp in listprofiles
    // has a valid range.
    profilecount_ = std::max(1, profilestore::recordcount(store_.length()));
    listprofiles();
}

void modprofile::listprofiles(int row) {
    list_.clear();
    bool failed = false;
    for (qint32 n = 1; n <= profilecount_; ++n) {
        profilerec rec;
        // An unreadable record still gets its entry, so that entry k stays record k + 1.
        if (!store_.read(n, rec)) {
            // Remembered here and shown after the loop, so that several bad records cost one
            // message.
            failed = true;
        }
        list_.addItem(rec.profilename);
    }
    list_.setCurrentRow(std::clamp(row, 0, list_.count() - 1));
    // A store that did not open was reported then.
    if (failed && store_.isopen()) {
        showerror();
    }
}

// unseal deciphers what the record holds; whole then puts back the texts that were too long for
// their fields. Either a failed read or a failed unseal gives nullopt without a message.
std::optional<profiledata> modprofile::readprofile(qint32 n) {
    profilerec rec;
    if (n < 1 || !store_.read(n, rec)) {
        return std::nullopt;
    }
    const std::optional<profiledata> data = profilestore::unseal(rec, cipher::cipherkey());
    if (!data) {
        return std::nullopt;
    }
    // Read again each time: the front end without windows may have changed it meanwhile. A
    // damaged file was reported when the profiles were opened.
    long_.load(programdirectory());
    return long_.whole(rec, *data);
}

void modprofile::savelong(const profiledata* data) {
    // Read again first, so that what the other front end wrote meanwhile is kept.
    profilelong current;
    current.load(programdirectory());
    if (data) {
        current.put(*data, cipher::cipherkey());
    }
    // save keeps the entries whose names are among these records, which is how a deleted or
    // renamed profile loses its old one. The collection must be complete: a record left out would
    // lose its long texts.
    QList<profilerec> records;
    const qint32 count = profilestore::recordcount(store_.length());
    for (qint32 n = 1; n <= count; ++n) {
        profilerec rec;
        if (!store_.read(n, rec)) {
            return; // shown by the caller's listing; the entries stay as they were
        }
        records.append(rec);
    }
    if (!current.save(programdirectory(), records)) {
        moderror::errfile(QStringLiteral("Profile file"), current.errortext());
    }
    long_ = current;
}

QString modprofile::keyringidof(qint32 n) {
    profilerec rec;
    if (n < 1 || !store_.read(n, rec)) {
        return {};
    }
    // The password field is not needed to find the key (and a keyring profile has none).
    profilerec unlocked = rec;
    unlocked.password.clear();
    const std::optional<profiledata> data = profilestore::unseal(unlocked, cipher::cipherkey());
    if (!data) {
        return {};
    }
    long_.load(programdirectory());
    // whole gets the record as read, not the copy with the cleared password: it takes an empty
    // password as the sign of a keyring profile, so the copy would pass for one even when the
    // record holds its own password.
    return long_.whole(rec, *data).keyringid;
}

// On failure data.password stays as it was, which is empty for a profile that came through
// readprofile, since whole clears it when it sets keyringid.
bool modprofile::readkeyring(profiledata& data) {
    const keyringstore::reply kept = keyringstore().read(data.keyringid);
    switch (kept.what) {
    case keyringstore::status::ok:
        data.password = kept.password;
        return true;
    case keyringstore::status::notfound:
        moderror::errfile(keyringtitle, keyringstore::notfoundtext(data.profilename));
        return false;
    default:
        moderror::errfile(keyringtitle,
                          keyringstore::unreachabletext(data.profilename, kept.reason));
        return false;
    }
}

void modprofile::forgetkeyring(const QString& profilename, const QString& keyringid) {
    const keyringstore::reply removed = keyringstore().remove(keyringid);
    if (removed.what != keyringstore::status::ok) {
        moderror::errfile(keyringtitle,
                          QStringLiteral("The password of profile \"%1\" stays in the system "
                                         "keyring (service hoister, key %2): %3")
                              .arg(profilename, keyringid, removed.reason));
    }
}

bool modprofile::loadprofile() {
    // Entry 2 is record 3; no selection gives 0, which readprofile refuses here and saveprofile
    // reports later if Save is pressed.
    currentprofile_ = selectedposition(list_) + 1;
    std::optional<profiledata> data = readprofile(currentprofile_);
    if (!data) {
        settag_(QStringLiteral("error"));
        return false;
    }
    form_.chkkeyring->setChecked(!data->keyringid.isEmpty());
    // Without the keyring the editor opens all the same, its password empty to be typed again.
    if (!data->keyringid.isEmpty()) {
        readkeyring(*data);
    }
    form_.txtprofile->setText(data->profilename);
    form_.txtserver->setText(data->server);
    form_.txtuser->setText(data->username);
    form_.txtpassword->setText(data->password);
    form_.txtaccount->setText(data->account);
    form_.txtdefaultdir->setText(data->defaultdir);
    form_.txtport->setText(QString::number(data->port));
    return true;
}

std::optional<profiledata> modprofile::selectedprofile() {
    return readprofile(selectedposition(list_) + 1);
}

bool modprofile::saveprofile() {
    if (currentprofile_ < 1) {
        moderror::errfile(QStringLiteral("Profile not saved"),
                          QStringLiteral("No profile was selected when the editor was opened.") +
                              QChar(u'\r') +
                              QStringLiteral("Select a profile and choose Edit, or choose New."));
        return false;
    }
    // cmdsave_click has checked already, but this method is public and can be called without it.
    if (!form_.checkentries()) {
        return false;
    }
    profiledata data;
    data.profilename = form_.txtprofile->text();
    data.server = form_.txtserver->text();
    data.username = form_.txtuser->text();
    data.password = form_.txtpassword->text();
    data.account = form_.txtaccount->text();
    data.defaultdir = form_.txtdefaultdir->text();
    data.port = profilerec::portfromtext(form_.txtport->text()).value_or(0);
    // A profile that keeps its password in the keyring keeps its key, renamed or not.
    const QString previous = keyringidof(currentprofile_);
    // previous has to be looked up before the record is written, while the store and hoister.long
    // still describe the old profile.
    if (form_.chkkeyring->isChecked()) {
        data.keyringid = previous.isEmpty() ? keyringstore::newkey() : previous;
    }
    const std::optional<profilerec> rec = profilestore::seal(data, cipher::cipherkey());
    if (!rec) {
        return false;
    }
    // The keyring goes before the record: when it refuses, the record is still untouched and the
    // save can simply stop.
    if (!data.keyringid.isEmpty()) {
        const keyringstore::reply written = keyringstore().write(data.keyringid, data.password);
        if (written.what != keyringstore::status::ok) {
            moderror::errfile(
                keyringtitle,
                QStringLiteral("Hoister could not put the password in the system keyring (%1), so "
                               "the profile was not saved.")
                        .arg(written.reason) +
                    QChar(u'\r') +
                    QStringLiteral("Clear \"Keep the password in the system keyring\" to keep the "
                                   "password in the profile, or give it to each run in the "
                                   "environment variable HOISTER_PASSWORD."));
            return false;
        }
    }
    if (!store_.write(currentprofile_, *rec)) {
        showerror();
        return false;
    }
    savelong(&data);
    // The profile has left the keyring. Its entry goes last, after the record is written, so that
    // a failed write does not lose the stored password.
    if (!previous.isEmpty() && data.keyringid.isEmpty()) {
        forgetkeyring(data.profilename, previous);
    }
    // The next Go publishes to the profile just saved, new or edited.
    listprofiles(currentprofile_ - 1);
    return true;
}

// profilecount_ is 1 both for an empty store and for one record, so the file's length tells them
// apart: no records gives target 1, one record gives target 2.
bool modprofile::addprofile() {
    // The first profile of an empty store takes the placeholder's place as record 1; any other
    // goes after the last record, whatever entry is selected.
    const qint32 target = profilestore::recordcount(store_.length()) == 0 ? 1 : profilecount_ + 1;
    if (!store_.write(target, profilerec::blank())) {
        showerror();
        return false;
    }
    profilecount_ = target;
    currentprofile_ = target;
    return true;
}

void modprofile::deleteprofile() {
    const int position = selectedposition(list_);
    if (position < 0) {
        return;
    }
    // The key and the name are taken before the removal, because afterwards this position belongs
    // to the next record.
    const QString keyringid = keyringidof(position + 1);
    const QString name = list_.item(position)->text().trimmed();
    if (!store_.remove(position + 1, profilecount_)) {
        showerror();
        return;
    }
    if (!keyringid.isEmpty()) {
        forgetkeyring(name, keyringid);
    }
    profilecount_ = std::max(1, profilecount_ - 1);
    // With record 4 of 4 current, a deletion leaves three and the current record becomes 3.
    currentprofile_ = std::min(currentprofile_, profilecount_);
    // The removal can succeed and still leave the store not open. The long texts are then left
    // alone, and since listprofiles is silent in that case, the error is shown at the end.
    if (store_.isopen()) {
        savelong(nullptr);
    }
    // The entry that took the deleted one's place, or the new last one.
    listprofiles(position);
    clearprofileform();
    if (!store_.isopen()) {
        showerror();
    }
}

void modprofile::closeprofiles() {
    store_.close();
}

void modprofile::clearprofileform() {
    form_.txtserver->clear();
    form_.txtaccount->clear();
    form_.txtdefaultdir->clear();
    form_.txtpassword->clear();
    form_.txtuser->clear();
    form_.txtport->setText(QStringLiteral("21"));
    form_.chkkeyring->setChecked(false);
}

void modprofile::cmdnew_click() {
    // No record is made yet; cmdsave_click reads this Tag and adds one when Save is pressed.
    settag_(QStringLiteral("new"));
    clearprofileform();
    form_.txtprofile->setText(QStringLiteral("New profile"));
    form_.showowned();
}

void modprofile::cmdedit_click() {
    // Set before loading, because loadprofile replaces it with "error" on failure.
    settag_(QStringLiteral("edit"));
    loadprofile();
    form_.showowned();
}

void modprofile::cmddelete_click() {
    deleteprofile();
}

void modprofile::cmdsave_click() {
    // The directory is completed first, so that the checks see the text that will be stored.
    form_.fixdefault();
    form_.checkinfo();
    if (form_.stopflag() == QStringLiteral("y")) {
        return;
    }
    // Checked before addprofile, so that refused entries do not make the file grow.
    if (!form_.checkentries()) {
        return;
    }
    const bool adding = gettag_() == QStringLiteral("new");
    // Taken before addprofile, which changes all three; they are what a failed save of a new
    // profile goes back to.
    const qint64 length = store_.length();
    const qint32 count = profilecount_;
    const qint32 current = currentprofile_;
    if (adding && !addprofile()) {
        return;
    }
    if (!saveprofile()) {
        if (adding) {
            // Takes back the blank record, so that the file is as it was.
            store_.truncate(length);
            profilecount_ = count;
            currentprofile_ = current;
        }
        // The editor stays open with what was typed, so that it can be corrected and saved again.
        return;
    }
    form_.hide();
}

} // namespace hoister
