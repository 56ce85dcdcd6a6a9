/*
 * Gives a run its access to the windows by passing most calls straight on to the main window, the
 * options dialog or the status dialog, where the state stays. The exception is the profile:
 * loadprofile copies it into profile_, and the server, user, password, port and default directory
 * getters answer from that copy, so they give default values until it has been called. Options are
 * asked of the dialog at each call. The main window is held by reference and must outlive this
 * object.
 */
#include "ui/guirunhost.h"

#include "messages/moderror.h"
#include "profiles/modprofile.h"
#include "settings/frmoptions.h"
#include "ui/frmHoister.h"
#include "ui/frmstatus.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>

namespace hoister {

namespace {

// The bar counts in int; a run of more files than that still fills it proportionally enough.
int barvalue(long long value) {
    // Clamped before the cast, so a large count cannot wrap to a negative number: -5 gives 0, and
    // 3000000000 gives 2147483647 where int has 32 bits.
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

} // namespace

guirunhost::guirunhost(frmHoister& main, bool quiet) : main_(main), quiet_(quiet) {}

QString guirunhost::searchdir() const {
    return main_.txtsearchdir()->text();
}

void guirunhost::setsearchdir(const QString& dir) {
    main_.txtsearchdir()->setText(dir);
}

QString guirunhost::searchpattern() const {
    return main_.txtsearchpattern()->text();
}

QString guirunhost::selectedprofiletext() const {
    const QList<QListWidgetItem*> selected = main_.List1()->selectedItems();
    // With several rows selected the first in the returned list counts; with none the text is
    // null.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void guirunhost::settag(const QString& tag) {
    main_.settag(tag);
}

void guirunhost::setbusypointer(bool busy) {
    if (busy) {
        // Child widgets without a cursor of their own show this one too, until unsetCursor gives
        // the inherited shape back.
        main_.setCursor(Qt::WaitCursor);
    } else {
        main_.unsetCursor();
    }
}

void guirunhost::hidemain() {
    main_.hide();
}

void guirunhost::showmain() {
    main_.show();
}

bool guirunhost::loadprofile() {
    std::optional<profiledata> selected = main_.profiles()->selectedprofile();
    // A password the system keyring keeps is read now; HOISTER_PASSWORD, when set, stands in for
    // it, as it does for the front end without windows. Without either the run does not start.
    if (selected && !selected->keyringid.isEmpty()) {
        if (qEnvironmentVariableIsSet("HOISTER_PASSWORD")) {
            // A variable that is set but empty still counts: the password becomes empty and the
            // keyring is not asked. A profile without a keyring id keeps its stored password
            // whatever the variable says.
            selected->password = qEnvironmentVariable("HOISTER_PASSWORD");
        } else if (!modprofile::readkeyring(*selected)) {
            selected.reset();
        }
    }
    // A failed load also overwrites the copy, so the getters cannot go on answering with an
    // earlier run's server or password.
    profile_ = selected.value_or(profiledata{});
    return selected.has_value();
}

QString guirunhost::txtserver() const {
    return profile_.server;
}

QString guirunhost::txtuser() const {
    return profile_.username;
}

QString guirunhost::txtpassword() const {
    return profile_.password;
}

int guirunhost::portnumber() const {
    return profile_.port;
}

QString guirunhost::txtdefaultdir() const {
    return profile_.defaultdir;
}

std::optional<std::chrono::duration<double>> guirunhost::pauseafterfile() const {
    return pauseof(main_.optionsdialog()->chkpause(), main_.optionsdialog()->txtpause());
}

bool guirunhost::logtransfers() const {
    // Compared with 1, so a grayed box (2) leaves logging off.
    return main_.optionsdialog()->chklogging() == 1;
}

bool guirunhost::lowercasenames() const {
    return main_.optionsdialog()->chkcase() == 1;
}

bool guirunhost::deleteremovedfiles() const {
    return main_.optionsdialog()->chkdeleteremoved() == 1;
}

bool guirunhost::confirmdeletions(long long count, const QStringList& names) {
    return moderror::confirmdeletions(count, names);
}

bool guirunhost::usesafereplace() const {
    // Unlike the options tested for 1, this one is on for a grayed box as well.
    return main_.optionsdialog()->chksafereplace() != 0;
}

int guirunhost::connections() const {
    return main_.optionsdialog()->connections();
}

// A grayed box (2) sends every file too.
bool guirunhost::sendallfiles() const {
    return main_.optionsdialog()->chkallfiles() != 0;
}

void guirunhost::setstatusline(int index, const QString& text) {
    main_.statusdialog()->setline(index, text);
}

void guirunhost::setstatuslinevisible(int index, bool visible) {
    main_.statusdialog()->line(index)->setVisible(visible);
}

long long guirunhost::progressvalue() const {
    return main_.statusdialog()->prgstatus()->value();
}

void guirunhost::setprogressvalue(long long value) {
    // QProgressBar ignores a value outside its range, so the maximum has to be set first: with a
    // maximum of 10, a value of 11 leaves the bar where it was.
    main_.statusdialog()->prgstatus()->setValue(barvalue(value));
}

void guirunhost::setprogressmaximum(long long maximum) {
    // The dialog gets the full count; the clamped one goes to the bar alone.
    main_.statusdialog()->beginfiles(maximum);
    main_.statusdialog()->prgstatus()->setMaximum(barvalue(maximum));
}

void guirunhost::setprogressvisible(bool visible) {
    main_.statusdialog()->prgstatus()->setVisible(visible);
}

void guirunhost::setokenabled(bool enabled) {
    main_.statusdialog()->cmdok()->setEnabled(enabled);
}

void guirunhost::setcancelenabled(bool enabled) {
    main_.statusdialog()->cmdcancel()->setEnabled(enabled);
}

QString guirunhost::statustag() const {
    return main_.statusdialog()->tag();
}

void guirunhost::setstatustag(const QString& tag) {
    main_.statusdialog()->settag(tag);
}

void guirunhost::showstatus() {
    main_.statusdialog()->showowned(!quiet_);
}

void guirunhost::hidestatus() {
    main_.statusdialog()->hide();
}

void guirunhost::repaintstatus() {
    // Paints at once instead of at the next return to the event loop, so a new text shows even
    // while the run keeps the thread busy.
    main_.statusdialog()->repaint();
}

void guirunhost::fileprogress(long long sent, long long total) {
    main_.statusdialog()->setfileprogress(sent, total);
}

void guirunhost::runprogress(long long sent, long long total) {
    main_.statusdialog()->setrunprogress(sent, total);
}

void guirunhost::runfinished() {
    main_.statusdialog()->showoutcome();
}

void guirunhost::filehandled(const QString& pathtext, bool sent, long long, const QString& reason) {
    // Zeroes the per-file progress before the result is handed on, whether the file was sent or
    // not.
    main_.statusdialog()->setfileprogress(0, 0);
    main_.statusdialog()->filehandled(pathtext, sent, reason);
}

} // namespace hoister
