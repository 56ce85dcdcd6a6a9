// The profile editor's "Keep the password in the system keyring" against a keyring of the test's
// own (gnome-keyring on a private session bus).
#include "components/cipher.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/frmprofile.h"
#include "profiles/modprofile.h"
#include "support/keyringsession.h"
#include "support/messagerecorder.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace hoister {
namespace {

using testing::keyringsession;
using testing::messagerecorder;

// One keyring for the whole process, ended only when it exits: GLib ends a process whose session
// bus goes away while it still runs.
keyringsession& sharedkeyring() {
    static keyringsession session;
    return session;
}

class editorkeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && config.isValid());
        keyringsession& keyring = sharedkeyring();
        if (!keyring.skipreason().isEmpty()) {
            GTEST_SKIP() << keyring.skipreason().toStdString();
        }
        ASSERT_TRUE(keyring.started());
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
        setprogramdirectory(dir.path());
        setsettingsdirectory(config.path());
        store.openprofiles();
    }
    void TearDown() override {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    std::map<QString, QString> entries() const { return sharedkeyring().entries(); }
    profilerec record() const {
        QFile file(dir.filePath(QStringLiteral("hoister.dat")));
        return profilerec::frombytes(file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                    : QByteArray());
    }
    void edit() {
        List1->setCurrentRow(0);
        store.cmdedit_click();
    }
    void save() { QTest::mouseClick(form->cmdsave, Qt::LeftButton); }

    QTemporaryDir dir;
    QTemporaryDir config;
    QWidget main;
    QListWidget* List1 = new QListWidget(&main);
    frmprofile* form = new frmprofile(&main);
    QString tag;
    modprofile store{*form, *List1, [this] { return tag; },
                     [this](const QString& text) { tag = text; }};
    messagerecorder boxes;
};

// Save puts the password in the keyring and none in the record; Edit and a run read it back; a
// rename keeps the entry; clearing the box moves the password back; Delete removes the entry.
TEST_F(editorkeyring, checkboxkeepsthepasswordinthekeyring) {
    const QString password = QStringLiteral("editor-keyring-pw");
    store.cmdnew_click();
    EXPECT_FALSE(form->chkkeyring->isChecked());
    form->txtprofile->setText(QStringLiteral("Site"));
    form->txtserver->setText(QStringLiteral("ftp.example.com"));
    form->txtuser->setText(QStringLiteral("me"));
    form->txtpassword->setText(password);
    QTest::mouseClick(form->chkkeyring, Qt::LeftButton);
    ASSERT_TRUE(form->chkkeyring->isChecked());
    save();
    ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(record().password.trimmed().isEmpty());
    const std::map<QString, QString> kept = entries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.begin()->second, password);

    form->txtpassword->clear();
    edit();
    EXPECT_TRUE(form->chkkeyring->isChecked());
    EXPECT_EQ(form->txtpassword->text(), password);
    std::optional<profiledata> selected = store.selectedprofile();
    ASSERT_TRUE(selected.has_value());
    EXPECT_TRUE(selected->password.isEmpty());
    ASSERT_TRUE(modprofile::readkeyring(*selected));
    EXPECT_EQ(selected->password, password);

    form->txtprofile->setText(QStringLiteral("Renamed"));
    save();
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(record().profilename.trimmed(), QStringLiteral("Renamed"));

    edit();
    form->chkkeyring->setChecked(false);
    save();
    EXPECT_TRUE(entries().empty());
    const std::optional<profiledata> plain = profilestore::unseal(record(), cipher::cipherkey());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->password, password);

    edit();
    form->chkkeyring->setChecked(true);
    save();
    EXPECT_EQ(entries().size(), 1u);
    List1->setCurrentRow(0);
    store.cmddelete_click();
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
} // namespace hoister
