#pragma once

#include "profiles/profilelong.h"
#include "profiles/profilestore.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QListWidget;

namespace hoister {

class frmprofile;

// The profile store over the windows: moves records between hoister.dat, the main window's
// profile list List1 (entry k shows record k + 1) and the editor's fields, and carries out the
// profile commands. Failures of the file are shown in a message box and leave it as it was.
// (No Q_OBJECT: it declares no signals or slots, and its header is not beside a .cpp of the same
// name for moc to find.)
class modprofile : public QObject {
public:
    // gettag / settag read and write the main window's Tag. Connects the editor's "&Save".
    modprofile(frmprofile& form, QListWidget& List1, std::function<QString()> gettag,
               std::function<void(const QString&)> settag, QObject* parent = nullptr);

    // Opens hoister.dat in the program's directory, counts its records and fills the list.
    void openprofiles();
    // Refills the list from the file and selects entry row (the last one when there are fewer).
    void listprofiles(int row = 0);
    // Reads the selected entry's record into the editor's fields, password deciphered. On
    // failure (no entry selected, unreadable record) sets Tag to "error", shows nothing and
    // returns false.
    bool loadprofile();
    // The selected entry's profile, password deciphered, for a run to connect with; nullopt when
    // no entry is selected or its record cannot be read. Unlike loadprofile it leaves the
    // editor's fields, the record Save writes to and Tag alone, so a run started while the editor
    // is open takes nothing from it. A profile whose password the system keyring keeps comes
    // with its keyringid and no password: readkeyring fetches it.
    std::optional<profiledata> selectedprofile();
    // Fills data.password from the system keyring (data.keyringid). False, after a message that
    // names the ways around it, when the keyring cannot be reached or holds no such password.
    static bool readkeyring(profiledata& data);
    // Writes the editor's fields into record currentprofile and refills the list. False, after
    // a message, when nothing could be written.
    bool saveprofile();
    // Makes a blank record after the last one (record 1 of an empty store) the current one.
    // False, after a message, when it could not be written.
    bool addprofile();
    // Removes the selected entry's record; with no entry selected, nothing happens.
    void deleteprofile();
    void closeprofiles();
    // Empties every field but the profile name; the port becomes "21".
    void clearprofileform();

    // The main window's "&New", "&Edit" and "&Delete", and the editor's "&Save".
    void cmdnew_click();
    void cmdedit_click();
    void cmddelete_click();
    void cmdsave_click();

    // The list position of the selected entry, -1 when none is selected.
    static int selectedposition(const QListWidget& list);

    qint32 profilecount() const { return profilecount_; }
    qint32 currentprofile() const { return currentprofile_; }
    profilestore& store() { return store_; }

private:
    void showerror();
    // Brings hoister.long in step with hoister.dat after a save or a delete, data being the
    // profile just saved; a failure is shown and costs only the long texts.
    void savelong(const profiledata* data);
    std::optional<profiledata> readprofile(qint32 n);
    // The keyring key record n keeps its password under; empty when it keeps none there.
    QString keyringidof(qint32 n);
    // Removes a keyring entry no profile uses any more; a failure is shown, nothing else.
    static void forgetkeyring(const QString& profilename, const QString& keyringid);

    frmprofile& form_;
    QListWidget& list_;
    std::function<QString()> gettag_;
    std::function<void(const QString&)> settag_;
    profilestore store_;
    profilelong long_;
    qint32 profilecount_ = 1;
    qint32 currentprofile_ = 1;
};

} // namespace hoister
