/*
 * Connects the profile list, the editor and the record store. New and Edit set a tag held outside
 * this class and show the editor; Save reads the tag to decide whether a record is added first.
 * List entries count from 0 and records from 1, and m_currentprofile holds the record a save
 * writes to. openprofiles must run first, as it opens the store and sets the count the other
 * methods work with.
 */
#include "profiles/modprofile.h"

#include "components/cipher.h"
#include "messages/moderror.h"
#include "platform/programdir.h"
#include "profiles/frmprofile.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace hoister {

// The form and the list are held by reference and must outlive this object. The tag is reached
// only through the two functions.
modprofile::modprofile(frmprofile& form, QListWidget& List1, std::function<QString()> gettag,
                       std::function<void(const QString&)> settag, QObject* parent)
    : QObject(parent), m_form(form), m_list(List1), m_gettag(std::move(gettag)),
      m_settag(std::move(settag)) {
    connect(m_form.cmdsave, &QPushButton::clicked, this, &modprofile::cmdsave_click);
}

int modprofile::selectedposition(const QListWidget& list) {
    // Asks for the selection, not the current row, since a list can have a current row with
    // nothing selected.
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

void modprofile::showerror() {
    moderror::errfile(QStringLiteral("Profile file"), m_store.errortext());
}

void modprofile::openprofiles() {
    if (!m_store.open(programdirectory())) {
        showerror();
    }
    m_currentprofile = 1;
    // At least 1, so that an empty store still shows one entry as a placeholder. addprofile
    // therefore asks the store itself whether it is empty.
    m_profilecount = std::max(1, profilestore::recordcount(m_store.length()));
    listprofiles();
}

void modprofile::listprofiles() {
    m_list.clear();
    bool failed = false;
    for (qint32 n = 1; n <= m_profilecount; ++n) {
        // Made anew in each round, so that a failed read cannot show the name of the record before
        // it.
        profilerec rec;
        // An unreadable record still gets its entry, so that entry k stays record k + 1.
        if (!m_store.read(n, rec)) {
            failed = true;
        }
        m_list.addItem(rec.profilename);
    }
    m_list.setCurrentRow(0);
    // A store that did not open was reported then.
    if (failed && m_store.isopen()) {
        showerror();
    }
}

bool modprofile::loadprofile() {
    // With nothing selected this is -1 + 1 = 0: no record is read, and saveprofile later refuses
    // to write.
    m_currentprofile = selectedposition(m_list) + 1;
    profilerec rec;
    std::optional<profiledata> data;
    if (m_currentprofile >= 1 && m_store.read(m_currentprofile, rec)) {
        data = profilestore::unseal(rec, cipher::cipherkey());
    }
    if (!data) {
        m_settag(QStringLiteral("error"));
        return false;
    }
    m_form.txtprofile->setText(data->profilename);
    m_form.txtserver->setText(data->server);
    m_form.txtuser->setText(data->username);
    m_form.txtpassword->setText(data->password);
    m_form.txtaccount->setText(data->account);
    m_form.txtdefaultdir->setText(data->defaultdir);
    m_form.txtport->setText(QString::number(data->port));
    return true;
}

// Writes the fields to m_currentprofile, not to the entry selected now: the editor is modeless, so
// the selection may have changed since it opened. Whatever can refuse the data comes before the
// write.
bool modprofile::saveprofile() {
    if (m_currentprofile < 1) {
        moderror::errfile(QStringLiteral("Profile not saved"),
                          QStringLiteral("No profile was selected when the editor was opened.") +
                              QChar(u'\r') +
                              QStringLiteral("Select a profile and choose Edit, or choose New."));
        return false;
    }
    if (!m_form.checkentries()) {
        return false;
    }
    profiledata data;
    data.profilename = m_form.txtprofile->text();
    data.server = m_form.txtserver->text();
    data.username = m_form.txtuser->text();
    data.password = m_form.txtpassword->text();
    data.account = m_form.txtaccount->text();
    data.defaultdir = m_form.txtdefaultdir->text();
    data.port = profilerec::portfromtext(m_form.txtport->text()).value_or(0);
    const std::optional<profilerec> rec = profilestore::seal(data, cipher::cipherkey());
    if (!rec) {
        return false;
    }
    if (!m_store.write(m_currentprofile, *rec)) {
        showerror();
        return false;
    }
    listprofiles();
    return true;
}

bool modprofile::addprofile() {
    // The first profile of an empty store takes the placeholder's place as record 1; any other
    // goes after the last record, whatever entry is selected.
    const qint32 target = profilestore::recordcount(m_store.length()) == 0 ? 1 : m_profilecount + 1;
    if (!m_store.write(target, profilerec::blank())) {
        showerror();
        return false;
    }
    // Changed only after the write succeeded. With three records the target is 4, and count and
    // current both become 4, so that the saveprofile that follows fills this blank record.
    m_profilecount = target;
    m_currentprofile = target;
    return true;
}

void modprofile::deleteprofile() {
    const int position = selectedposition(m_list);
    if (position < 0) {
        return;
    }
    if (!m_store.remove(position + 1, m_profilecount)) {
        showerror();
        return;
    }
    m_profilecount = std::max(1, m_profilecount - 1);
    // Keeps the number within the shorter list: with record 3 current, deleting one of three
    // leaves 2.
    m_currentprofile = std::min(m_currentprofile, m_profilecount);
    listprofiles();
    clearprofileform();
    // listprofiles says nothing about a store that is not open, so one that the removal left
    // closed is reported here.
    if (!m_store.isopen()) {
        showerror();
    }
}

void modprofile::closeprofiles() {
    m_store.close();
}

// Leaves the profile name alone; cmdnew_click sets it right afterwards.
void modprofile::clearprofileform() {
    m_form.txtserver->clear();
    m_form.txtaccount->clear();
    m_form.txtdefaultdir->clear();
    m_form.txtpassword->clear();
    m_form.txtuser->clear();
    m_form.txtport->setText(QStringLiteral("21"));
}

// Nothing is written to the store yet, so cancelling a new profile leaves no record behind.
void modprofile::cmdnew_click() {
    m_settag(QStringLiteral("new"));
    clearprofileform();
    m_form.txtprofile->setText(QStringLiteral("New profile"));
    m_form.showowned();
}

void modprofile::cmdedit_click() {
    // Set before loading, because a failed load replaces the tag with "error"; the other way round
    // that would be lost.
    m_settag(QStringLiteral("edit"));
    loadprofile();
    m_form.showowned();
}

void modprofile::cmddelete_click() {
    deleteprofile();
}

void modprofile::cmdsave_click() {
    // Runs before the checks, so that they see the directory as it will be saved.
    m_form.fixdefault();
    m_form.checkinfo();
    if (m_form.stopflag() == QStringLiteral("y")) {
        return;
    }
    if (!m_form.checkentries()) {
        return;
    }
    const bool adding = m_gettag() == QStringLiteral("new");
    // Taken before addprofile, which changes all three. If saving a fourth profile fails, the file
    // returns to its old length and the count to 3.
    const qint64 length = m_store.length();
    const qint32 count = m_profilecount;
    const qint32 current = m_currentprofile;
    if (adding && !addprofile()) {
        return;
    }
    if (!saveprofile()) {
        if (adding) {
            // Takes back the blank record, so that the file is as it was.
            m_store.truncate(length);
            m_profilecount = count;
            m_currentprofile = current;
        }
        return;
    }
    m_form.hide();
}

} // namespace hoister
