#pragma once

#include "profiles/profilecheck.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hoister {

// The profile editor. Created hidden with the main window as its owner and shown modeless; its
// fields are the user's alone (a run reads its profile from the store). "&Cancel" and Escape
// discard what was typed and hide it; "&Save" (also Return, its default button) is carried out
// by modprofile, which connects itself to cmdsave.
class frmprofile : public QDialog {
    Q_OBJECT

public:
    explicit frmprofile(QWidget* owner);

    // Makes the default directory begin and end with "/" (an empty one stays empty).
    void fixdefault();
    // Clears stopflag, then raises errprofileinfo once when the profile name, server, user name
    // or password is empty.
    void checkinfo();
    // The missing-information message; sets stopflag to "y".
    void errprofileinfo();
    // The checks Save makes after checkinfo: every text must be one Windows-1252 can hold and the
    // port a whole number from 1 to 65535. Shows a message and returns false at the first fault.
    bool checkentries();
    // The fields' texts as typed.
    profiletexts texts() const;

    // "y" after the missing-information message, "" after a check that passed.
    QString stopflag() const { return stopflag_; }

    // Shows the dialog modeless, or brings it to the front when it is already up; the focus goes
    // to the profile name, its text selected.
    void showowned();
    // Cancel: empties the fields and hides the dialog.
    void discard();

    QGroupBox* fraServer = nullptr;
    QGroupBox* fraUserinfo = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1[6] = {};
    QLabel* Label2 = nullptr;
    QLineEdit* txtprofile = nullptr;
    QLineEdit* txtserver = nullptr;
    QLineEdit* txtuser = nullptr;
    QLineEdit* txtpassword = nullptr;
    QLineEdit* txtaccount = nullptr;
    QLineEdit* txtdefaultdir = nullptr;
    QLineEdit* txtport = nullptr;
    // The protocol, kept in step with the server text's scheme and the port.
    QLabel* Label3 = nullptr;
    QComboBox* cboprotocol = nullptr;
    // Save puts the password in the system keyring instead of the profile file (keyringstore).
    QCheckBox* chkkeyring = nullptr;
    QPushButton* cmdsave = nullptr;
    QPushButton* Command1 = nullptr;

public Q_SLOTS:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void protocolchosen(int index);
    void servertyped(const QString& text);

    QString stopflag_;
};

} // namespace hoister
