/*
 * Runs the profile store together with the real form and list, over files in temporary
 * directories. A test prepares hoister.dat as bytes or starts without it, opens it, acts through
 * the list, the store's click methods and the Save button, and then compares the raw file, the
 * list entries and the recorded messages. The tag string carries the mode between calls: New and
 * Edit set it, and the store can read it back through a callback. The file is a plain row of
 * fixed-length records counted from 1, while list rows count from 0.
 */
#include "components/cipher.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/frmprofile.h"
#include "profiles/modprofile.h"
#include "support/faultinjection.h"
#include "support/messagerecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace hoister {
namespace {

using testing::messagerecorder;

// The server is made from the name, so a record can be told from its neighbours: profile "2" has
// the server 2.example.com.
profiledata profile(const QString& name, const QString& password = QStringLiteral("pw")) {
    profiledata data;
    data.profilename = name;
    data.server = name + QStringLiteral(".example.com");
    data.username = QStringLiteral("user");
    data.password = password;
    data.defaultdir = QStringLiteral("/www/");
    data.port = 21;
    return data;
}

// List entries show the name filled up with spaces to 40 characters, so Site is followed by 36 of
// them. A longer name comes back unchanged.
QString padded(const QString& name) {
    return name.leftJustified(40, u' ');
}

using testing::filesizelimit;

// The order of the members matters. main owns List1 and form, and store refers to both, and to tag
// through its callbacks, so store is declared after them and destroyed before them. The store is
// not opened in SetUp: a test opens it once the file it wants is in place.
class profiles : public ::testing::Test {
protected:
    // The program directory must be set before the store opens its file, since hoister.dat is
    // looked for there.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && config.isValid());
        setprogramdirectory(dir.path());
        setsettingsdirectory(config.path());
    }
    // The directories are set for the whole process and would otherwise outlast the fixture, whose
    // temporary directories are removed with it.
    void TearDown() override {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    QString dat() const { return dir.filePath(QStringLiteral("hoister.dat")); }
    // A missing or unreadable file gives the same empty result as an empty one, so check
    // separately that the file exists where that matters.
    QByteArray filebytes() const {
        QFile file(dat());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Replaces the whole content. A failed assertion leaves this helper but not the calling test,
    // which goes on.
    void writefile(const QByteArray& bytes) {
        QFile file(dat());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // Records lie back to back with no header or separator, each sealed with the program's own key
    // so that the store can read them.
    void writeprofiles(const QList<profiledata>& list) {
        QByteArray bytes;
        for (const profiledata& data : list) {
            bytes += profilestore::seal(data, cipher::cipherkey())->tobytes();
        }
        writefile(bytes);
    }
    // Profiles "1" … "n", opened as at start-up.
    void startwith(int n) {
        QList<profiledata> list;
        for (int i = 1; i <= n; ++i) {
            list.append(profile(QString::number(i)));
        }
        // The file comes first because openprofiles builds the list from it.
        writeprofiles(list);
        store.openprofiles();
    }
    // n counts from 1. A record is 242 bytes long, so record 3 begins at byte 484; beyond the end
    // of the file the result is empty.
    QByteArray record(int n) const {
        return filebytes().mid((n - 1) * profilerec::length, profilerec::length);
    }
    QString storedname(int n) const {
        return profilerec::frombytes(record(n)).profilename.trimmed();
    }
    QStringList entries() const {
        QStringList texts;
        for (int row = 0; row < List1->count(); ++row) {
            texts.append(List1->item(row)->text());
        }
        return texts;
    }
    // Goes past the typing limits, as setText does, and does not set account, directory or port,
    // which New or Edit has prepared.
    void type(const QString& name, const QString& server, const QString& user,
              const QString& password) {
        form->txtprofile->setText(name);
        form->txtserver->setText(server);
        form->txtuser->setText(user);
        form->txtpassword->setText(password);
    }
    // A click on the real button runs the form's checks as well as the store's writing, so a
    // refusal by either shows in the form staying open.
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

TEST_F(profiles, firststartcreatesthefileandnewprofilereplacestheplaceholder) {
    store.openprofiles();
    ASSERT_TRUE(QFileInfo::exists(dat()));
    // The file is created empty, yet the list has one blank entry and the count is 1: the
    // placeholder has no record in the file.
    EXPECT_EQ(QFileInfo(dat()).size(), 0);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dat()).constData(), &info), 0);
    // Just the owner may read or write the file, which will hold passwords.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), QStringList(QString()));
    EXPECT_EQ(List1->currentRow(), 0);
    EXPECT_EQ(store.profilecount(), 1);

    store.cmdedit_click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(tag, QStringLiteral("edit"));
    for (const QLineEdit* edit : {form->txtprofile, form->txtserver, form->txtuser,
                                  form->txtpassword, form->txtaccount, form->txtdefaultdir}) {
        EXPECT_EQ(edit->text(), QString()) << edit->objectName().toStdString();
    }
    // The placeholder shows port 0, unlike New, which offers 21.
    EXPECT_EQ(form->txtport->text(), QStringLiteral("0"));
    QTest::mouseClick(form->Command1, Qt::LeftButton);

    store.cmdnew_click();
    EXPECT_EQ(tag, QStringLiteral("new"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->txtprofile->text(), QStringLiteral("New profile"));
    EXPECT_EQ(form->txtport->text(), QStringLiteral("21"));
    EXPECT_EQ(form->txtserver->text(), QString());
    type(form->txtprofile->text(), QStringLiteral("ftp.example.com"), QStringLiteral("me"),
         QStringLiteral("secret"));
    save();

    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes.empty());
    // One record, not two: the new profile took the place of the placeholder.
    EXPECT_EQ(filebytes().size(), profilerec::length);
    EXPECT_EQ(entries(), QStringList(padded(QStringLiteral("New profile"))));
    EXPECT_EQ(List1->currentRow(), 0);
    const std::optional<profiledata> saved =
        store.store().findprofile(QStringLiteral("New profile"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->password, QStringLiteral("secret"));
    EXPECT_EQ(saved->port, 21);
}

// The count is the length divided by 242, rounded with halves going to the even number, and at
// least 1. So 121 bytes give 0.5, which rounds to 0 and is raised to 1; 363 give 1.5 and 605 give
// 2.5, both rounded to 2; 847 give 3.5, rounded to 4.
TEST_F(profiles, anyfilelengthopens) {
    const struct {
        qsizetype length;
        int count;
    } cases[] = {{0, 1}, {121, 1}, {122, 1}, {242, 1}, {363, 2}, {605, 2}, {847, 4}};
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray garbage;
        for (qsizetype i = 0; i < c.length; ++i) {
            garbage.append(static_cast<char>(random() % 256));
        }
        writefile(garbage);
        store.openprofiles();
        EXPECT_EQ(store.profilecount(), c.count);
        EXPECT_EQ(List1->count(), c.count);
        for (int row = 0; row < List1->count(); ++row) {
            List1->setCurrentRow(row);
            // Random bytes must load without a message, even where the file ends inside a record.
            // currentprofile counts from 1, the row from 0.
            EXPECT_TRUE(store.loadprofile());
            EXPECT_EQ(store.currentprofile(), row + 1);
        }
        EXPECT_TRUE(boxes.boxes.empty());
        store.closeprofiles();
    }
}

TEST_F(profiles, newprofileisappendedwhateverisselected) {
    const struct {
        const char* name;
        int row;
    } cases[] = {{"first selected", 0}, {"last selected", 1}, {"none selected", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startwith(2);
        const QByteArray before = filebytes();
        // A row of -1 stands for no selection. Qt keeps the current row and the selection apart,
        // so both are cleared.
        if (c.row < 0) {
            List1->setCurrentRow(-1);
            List1->clearSelection();
        } else {
            List1->setCurrentRow(c.row);
        }
        store.cmdnew_click();
        type(QStringLiteral("three"), QStringLiteral("s"), QStringLiteral("u"),
             QStringLiteral("p"));
        save();
        // The old records must stay byte for byte, which shows that nothing was put ahead of them
        // or rewritten.
        EXPECT_EQ(filebytes().left(before.size()), before);
        EXPECT_EQ(filebytes().size(), 3 * profilerec::length);
        EXPECT_EQ(storedname(3), QStringLiteral("three"));
        EXPECT_EQ(entries().size(), 3);
        EXPECT_EQ(List1->currentRow(), 2) << "the new profile is the selected one";
        EXPECT_EQ(store.selectedprofile()->profilename, QStringLiteral("three"));
        store.closeprofiles();
    }
}

TEST_F(profiles, refusedsavewritesnothingandasecondsaveaddsonce) {
    // spoil makes one field of a complete form bad and mend repairs the same field. The title
    // tells which check refused the save, so a case cannot pass for the wrong reason.
    const struct {
        const char* name;
        std::function<void(frmprofile&)> spoil;
        std::function<void(frmprofile&)> mend;
        QString title;
    } cases[] = {
        {"server missing", [](frmprofile& f) { f.txtserver->clear(); },
         [](frmprofile& f) { f.txtserver->setText(QStringLiteral("s")); },
         QStringLiteral("Invalid Information")},
        {"port out of range", [](frmprofile& f) { f.txtport->setText(QStringLiteral("70000")); },
         [](frmprofile& f) { f.txtport->setText(QStringLiteral("2121")); },
         QStringLiteral("Invalid Port")},
        {"name the file cannot hold",
         [](frmprofile& f) { f.txtprofile->setText(QStringLiteral(u"\u0141\u00F3d\u017A")); },
         [](frmprofile& f) { f.txtprofile->setText(QStringLiteral("Lodz")); },
         QStringLiteral("Invalid Characters")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startwith(1);
        const QByteArray before = filebytes();
        const QStringList listed = entries();
        boxes.boxes.clear();

        store.cmdnew_click();
        type(QStringLiteral("two"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"));
        // Must follow type, which would write over a server or name spoiled earlier.
        c.spoil(*form);
        save();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, c.title);
        EXPECT_EQ(filebytes(), before);
        EXPECT_EQ(entries(), listed);
        EXPECT_TRUE(form->isVisible());
        // The form stays open and the mode stays new, so the next Save repeats the attempt without
        // another New.
        EXPECT_EQ(tag, QStringLiteral("new"));

        c.mend(*form);
        save();
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_FALSE(form->isVisible());
        // Two records, not three: the refused attempt left no record behind.
        EXPECT_EQ(filebytes().size(), 2 * profilerec::length);
        EXPECT_EQ(filebytes().left(profilerec::length), before);
        EXPECT_EQ(entries().size(), 2);
        store.closeprofiles();
    }
}

TEST_F(profiles, saveaftereditwritestheloadedrecordwhateverisselected) {
    startwith(3);
    List1->setCurrentRow(1);
    store.cmdedit_click();
    EXPECT_EQ(form->txtprofile->text(), QStringLiteral("2"));
    EXPECT_EQ(form->txtserver->text(), QStringLiteral("2.example.com"));
    EXPECT_EQ(form->txtpassword->text(), QStringLiteral("pw"));

    // The selection moves after Edit has loaded record 2. Save must go by the loaded record, or
    // the texts of the second profile would replace the third.
    List1->setCurrentRow(2);
    const QByteArray third = record(3);
    form->txtserver->setText(QStringLiteral("changed.example.com"));
    save();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(profilerec::frombytes(record(2)).server.trimmed(),
              QStringLiteral("changed.example.com"));
    EXPECT_EQ(record(3), third);
    EXPECT_EQ(filebytes().size(), 3 * profilerec::length);
    // The edited profile is the selected one: the next run publishes to it.
    EXPECT_EQ(List1->currentRow(), 1);
    EXPECT_EQ(store.selectedprofile()->server, QStringLiteral("changed.example.com"));
}

TEST_F(profiles, savedprofileloadsbackasthestorekeepsit) {
    store.openprofiles();
    store.cmdnew_click();
    // Spaces at either end are gone when the profile is loaded again, while the one inside the
    // password must stay.
    type(QStringLiteral("Site  "), QStringLiteral(" ftp.example.com"), QStringLiteral("me"),
         QStringLiteral("  two words  "));
    form->txtdefaultdir->setText(QString(50, u'd'));
    form->txtport->setText(QStringLiteral("65535"));
    save();
    ASSERT_TRUE(boxes.boxes.empty());
    // Save put a slash at each end: 50 characters became 52, two more than the field of the record
    // holds.
    EXPECT_EQ(form->txtdefaultdir->text().size(), 52);
    EXPECT_EQ(entries(), QStringList(padded(QStringLiteral("Site"))));
    // The port fills the last two bytes of the record, without a sign, so 65535 is ffff.
    EXPECT_EQ(record(1).mid(240).toHex(), QByteArray("ffff"));
    EXPECT_EQ(profilerec::frombytes(record(1)).defaultdir,
              u'/' + QString(48, u'd') + QChar(profilerec::cutmark))
        << "cut to the field's 50 characters, the last marking the cut";

    // Empties the form, so that the texts checked below come from the files. clearprofileform
    // leaves the name, which is why it is cleared separately.
    store.clearprofileform();
    form->txtprofile->clear();
    ASSERT_TRUE(store.loadprofile());
    EXPECT_EQ(form->txtprofile->text(), QStringLiteral("Site"));
    EXPECT_EQ(form->txtserver->text(), QStringLiteral("ftp.example.com"));
    EXPECT_EQ(form->txtpassword->text(), QStringLiteral("two words"));
    // The record keeps the first 50 characters; hoister.long the whole directory.
    EXPECT_EQ(form->txtdefaultdir->text(), u'/' + QString(50, u'd') + u'/');
    EXPECT_EQ(form->txtport->text(), QStringLiteral("65535"));
}

// Texts longer than their fields are typed, saved and loaded whole; deleting the profile drops
// them from hoister.long.
TEST_F(profiles, longtextsaretypedsavedandloadedwhole) {
    store.openprofiles();
    store.cmdnew_click();
    // Seven characters of scheme, 240 of host and three of port make 250, far more than the 30 in
    // the field of the record but still within the typing limit.
    const QString server = QStringLiteral("sftp://") + QString(240, u's') + QStringLiteral(":22");
    const QString password = QString(64, u'p');
    form->txtserver->setFocus();
    form->txtserver->clear();
    // Sent as keys because setText would not meet the typing limit at all.
    QTest::keyClicks(form->txtserver, server);
    EXPECT_EQ(form->txtserver->text(), server) << "typing stops at the real limit only";
    type(QStringLiteral("Long"), server, QStringLiteral("me"), password);
    save();
    ASSERT_TRUE(boxes.boxes.empty());
    // The record keeps 29 characters, and the thirtieth place marks the cut.
    EXPECT_EQ(profilerec::frombytes(record(1)).server,
              server.left(29) + QChar(profilerec::cutmark));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(profilelong::longname())));

    store.clearprofileform();
    ASSERT_TRUE(store.loadprofile());
    EXPECT_EQ(form->txtserver->text(), server);
    EXPECT_EQ(form->txtpassword->text(), password);
    EXPECT_EQ(store.selectedprofile()->server, server);

    // Past the real limit, Save refuses with a message.
    form->txtuser->setText(QString(256, u'u'));
    save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Text Too Long"));

    List1->setCurrentRow(0);
    store.cmddelete_click();
    // No other profile has long texts, so the file goes too instead of staying behind empty.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(profilelong::longname())));
}

// A damaged hoister.long: one message, and the profiles open with what their records hold.
TEST_F(profiles, damagedlongtextsfileshowsonemessage) {
    writeprofiles({profile(QStringLiteral("One"))});
    QFile damaged(dir.filePath(profilelong::longname()));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not json");
    damaged.close();
    store.openprofiles();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(profilelong::longname()));
    EXPECT_EQ(entries(), QStringList(padded(QStringLiteral("One"))));
    ASSERT_TRUE(store.loadprofile());
    EXPECT_EQ(form->txtserver->text(), QStringLiteral("One.example.com"));
}

TEST_F(profiles, deleteremovestheselectedrecord) {
    const struct {
        const char* name;
        int count;
        int row;
        QStringList left;
    } cases[] = {
        {"first of three", 3, 0, {QStringLiteral("2"), QStringLiteral("3")}},
        {"middle of three", 3, 1, {QStringLiteral("1"), QStringLiteral("3")}},
        {"last of three", 3, 2, {QStringLiteral("1"), QStringLiteral("2")}},
        {"the only one", 1, 0, {QString()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startwith(c.count);
        // Edit loads the last record, then the selection moves to the row under test. In the first
        // two cases this tells deleting the selected record from deleting the loaded one.
        List1->setCurrentRow(c.count - 1);
        store.cmdedit_click(); // the last record is current
        List1->setCurrentRow(c.row);
        store.cmddelete_click();

        QStringList expected;
        for (const QString& name : c.left) {
            expected.append(name.isEmpty() ? QString() : padded(name));
        }
        EXPECT_EQ(entries(), expected);
        // The entry that took the deleted one's place, or the new last one.
        EXPECT_EQ(List1->currentRow(), std::min(c.row, std::max(0, c.count - 2)));
        // Deleting row 2 of three leaves row 1 selected, deleting row 0 leaves row 0, and deleting
        // the only record leaves row 0 on the placeholder. The position taken from the selection
        // must agree, since Qt keeps it apart from the current row.
        EXPECT_EQ(modprofile::selectedposition(*List1), List1->currentRow());
        // Deleting the only record leaves an empty file, yet the count stays 1 for the
        // placeholder, as on the first start.
        EXPECT_EQ(filebytes().size(), (c.count - 1) * profilerec::length);
        EXPECT_EQ(store.profilecount(), std::max(1, c.count - 1));
        EXPECT_EQ(store.currentprofile(), std::max(1, c.count - 1));
        EXPECT_EQ(form->txtprofile->text(), QString::number(c.count)) << "the name stays";
        EXPECT_EQ(form->txtserver->text(), QString());
        EXPECT_EQ(form->txtpassword->text(), QString());
        EXPECT_EQ(form->txtport->text(), QStringLiteral("21"));
        // A delete must not leave its working file behind, since a leftover that cannot be removed
        // stops the next one.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("hoister.tmp"))));
        EXPECT_TRUE(boxes.boxes.empty());
        store.closeprofiles();
    }
}

TEST_F(profiles, deletewithnoselectiondeletesnothing) {
    startwith(2);
    List1->setCurrentRow(1);
    store.cmdedit_click();
    const QByteArray before = filebytes();
    List1->setCurrentRow(-1);
    List1->clearSelection();
    store.cmddelete_click();
    EXPECT_EQ(filebytes(), before);
    EXPECT_EQ(List1->count(), 2);
    EXPECT_EQ(form->txtserver->text(), QStringLiteral("2.example.com"));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(profiles, editwithnoselectionsetserrorandsavewritesnothing) {
    startwith(2);
    List1->setCurrentRow(-1);
    List1->clearSelection();
    store.cmdedit_click();
    // Edit with nothing selected still opens the form and reports the failure in tag alone; the
    // message comes when the user tries to save.
    EXPECT_EQ(tag, QStringLiteral("error"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(boxes.boxes.empty());

    const QByteArray before = filebytes();
    // These texts are complete, so the refusal comes from the failed Edit and not from the form's
    // own checks.
    type(QStringLiteral("x"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"));
    save();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Profile not saved"));
    EXPECT_EQ(filebytes(), before);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(profiles, failedfileoperationsareshownandchangenothing) {
    startwith(3);
    const QByteArray before = filebytes();
    const QStringList listed = entries();

    // A leftover hoister.tmp that cannot be removed stops the delete.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("hoister.tmp/inside")));
    // A directory with something inside cannot be removed as a file, so the failure does not
    // depend on the rights of the account running the test.
    List1->setCurrentRow(1);
    store.cmddelete_click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Profile file"));
    EXPECT_EQ(boxes.boxes[0].icon, msgicon::critical);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("hoister.tmp")));
    EXPECT_EQ(filebytes(), before);
    // The list and the count must still match the unchanged file, or later rows would point at the
    // wrong records.
    EXPECT_EQ(entries(), listed);
    EXPECT_EQ(store.profilecount(), 3);
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("hoister.tmp"))).removeRecursively());

    // A new profile that cannot be written leaves no blank record behind, and the same Save
    // succeeds once there is room.
    store.cmdnew_click();
    type(QStringLiteral("four"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"));
    {
        // Three records take 726 bytes and a fourth brings the file to 968, so a limit of 826
        // makes the write fail. The limit ends with this block, before the second Save.
        const filesizelimit limit(before.size() + 100);
        save();
    }
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, QStringLiteral("Profile file"));
    EXPECT_EQ(filebytes(), before);
    EXPECT_EQ(entries(), listed);
    EXPECT_EQ(store.profilecount(), 3);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(tag, QStringLiteral("new"));
    // Nothing is typed or set again: the texts and the mode kept after the failure are enough for
    // the second attempt.
    save();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(filebytes().size(), 4 * profilerec::length);
    EXPECT_EQ(storedname(4), QStringLiteral("four"));
}

TEST_F(profiles, unopenablefileisshownandtheprogramgoeson) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hoister.dat")));
    // A directory bears the name of the file, so opening fails. The list still gets its blank
    // entry.
    store.openprofiles();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Profile file"));
    EXPECT_TRUE(boxes.boxes[0].text.contains(dat()));
    EXPECT_EQ(entries(), QStringList(QString()));

    // A failed load reports through its result and the tag, without a box. The counts below run on
    // from the one box shown at opening: Save makes two, Delete three.
    EXPECT_FALSE(store.loadprofile());
    EXPECT_EQ(tag, QStringLiteral("error"));

    store.cmdnew_click();
    type(QStringLiteral("n"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("p"));
    save();
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(form->isVisible());
    store.cmddelete_click();
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(entries(), QStringList(QString()));
}

// Profiles added on the command line are the window's: the list shows them and Edit loads them.
TEST_F(profiles, windowlistsprofilesaddedonthecommandline) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty()) << "HOISTER_BINARY names the program";
    // Runs one profile command on the data and settings directories that the window uses, passes
    // the input on standard input and expects success.
    const auto hoister = [&](const QStringList& args, const QByteArray& input) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // A password set in the surrounding environment must not take part; the one on standard
        // input is the one under test.
        env.remove(QStringLiteral("HOISTER_PASSWORD"));
        process.setProcessEnvironment(env);
        process.start(
            binary, QStringList{QStringLiteral("--data-dir"), dir.path(), QStringLiteral("profile")}
                        << args);
        process.write(input);
        // Marks the end of the input, so the program cannot wait for more.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    hoister({QStringLiteral("add"), QStringLiteral("First"), QStringLiteral("--server"),
             QStringLiteral("one.example"), QStringLiteral("--user"), QStringLiteral("me")},
            "secret one\n");
    hoister({QStringLiteral("add"), QStringLiteral("Second"), QStringLiteral("--server"),
             QStringLiteral("two.example"), QStringLiteral("--user"), QStringLiteral("you"),
             QStringLiteral("--port"), QStringLiteral("2121"), QStringLiteral("--dir"),
             QStringLiteral("site")},
            "secret two\n");

    store.openprofiles();
    ASSERT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(entries(),
              QStringList({padded(QStringLiteral("First")), padded(QStringLiteral("Second"))}));
    List1->setCurrentRow(1);
    store.cmdedit_click();
    EXPECT_EQ(form->txtprofile->text(), QStringLiteral("Second"));
    EXPECT_EQ(form->txtserver->text(), QStringLiteral("two.example"));
    EXPECT_EQ(form->txtuser->text(), QStringLiteral("you"));
    EXPECT_EQ(form->txtpassword->text(), QStringLiteral("secret two"));
    EXPECT_EQ(form->txtdefaultdir->text(), QStringLiteral("/site/"));
    EXPECT_EQ(form->txtport->text(), QStringLiteral("2121"));

    // A long server set on the command line while the window is open is the one Edit loads.
    const QString longserver =
        QStringLiteral("ftpes://") + QString(70, u'x') + QStringLiteral(".example");
    // The input is an empty line, and the stored password stays as it was, as the last check
    // shows.
    hoister(
        {QStringLiteral("edit"), QStringLiteral("Second"), QStringLiteral("--server"), longserver},
        "\n");
    // The store is not opened again, so Edit has to read what the command wrote instead of relying
    // on what it held since the start. Row 1 is still selected.
    store.cmdedit_click();
    EXPECT_EQ(form->txtserver->text(), longserver);
    EXPECT_EQ(form->txtpassword->text(), QStringLiteral("secret two"));
}

} // namespace
} // namespace hoister
