/*
 * Drives the directory browser with simulated mouse and key events over a temporary directory tree
 * and a made-up list of volumes, then checks the path-to-volume lookup and the machine's own mount
 * list separately. The fixture builds the tree, makes a directory in it the process's current one,
 * and shows the dialog, in that order. The tests then read back the open path, the drive list and
 * the source field. Opening a directory moves the browser, while the source field takes the path
 * when Ok is pressed. The volume list belongs to the fixture, so a test can make a volume
 * unreadable while the dialog is up.
 */
#include "support/messagerecorder.h"
#include "support/sitetree.h"
#include "ui/frmbrowse.h"
#include "ui/volumes.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <unistd.h>

namespace hoister {
namespace {

using testing::messagerecorder;
using testing::sitetree;

// Volumes of the test's own making: temporary directories that can be made unreadable on demand.
class fakevolumes final : public volumesource {
public:
    std::vector<volume> volumes() const override { return list; }
    // The count goes up before the answer is worked out, so refused volumes are counted too. A
    // test can zero it and see how many volumes one change of drive asked about.
    bool canread(const QString& root) const override {
        ++reads;
        return !unreadable.contains(root);
    }

    std::vector<volume> list;
    QSet<QString> unreadable;
    // Mutable because canread is const yet has to record the call.
    mutable int reads = 0;
};

// Gives paths the form the dialog reports: cleanPath drops a trailing separator, so "/tmp/x/disk/"
// becomes "/tmp/x/disk", while "/" stays "/".
QString noslash(const QString& path) {
    return QDir::cleanPath(path);
}

// Layout: disk/ is one volume, card/ another, and disk/site the process's current directory.
class browsetest : public ::testing::Test {
protected:
    // The order matters: the directories must exist before one of them can become current, and the
    // current directory is set before the dialog is built because the dialog opens there.
    void SetUp() override {
        for (const char* dir :
             {"disk/site/alpha/inner", "disk/site/Beta", "disk/site/gamma", "disk/site/.hidden",
              "disk/site/media/stick/photos", "card/pages"}) {
            tree.mkdir(QString::fromLatin1(dir));
        }
        disk = noslash(tree.path(QStringLiteral("disk")));
        site = disk + QStringLiteral("/site");
        card = noslash(tree.path(QStringLiteral("card")));
        stick = site + QStringLiteral("/media/stick");
        // The mount points nest: stick lies inside disk, and disk lies under "/". Several entries
        // can therefore contain one path, and the deepest must win.
        volumes.list = {{QStringLiteral("/"), QStringLiteral("/")},
                        {card, card + QStringLiteral("  [CARD]")},
                        {disk, disk},
                        {stick, stick + QStringLiteral("  [STICK]")}};
        previous = QDir::currentPath();
        QDir::setCurrent(site);
        searchdir = new QLineEdit(&owner);
        browse = std::make_unique<frmbrowse>(&owner, searchdir, &volumes);
        drvdrive = browse->findChild<QComboBox*>(QStringLiteral("drvdrive"));
        dirdirectory = browse->findChild<QTreeWidget*>(QStringLiteral("dirdirectory"));
        ok = browse->findChild<QPushButton*>(QStringLiteral("cmdprofileok"));
        // findChild gives null when the object name or the type does not match. Failing here keeps
        // the tests from using a null pointer.
        ASSERT_TRUE(drvdrive && dirdirectory && ok);
        show();
    }

    // The current directory belongs to the whole process, so it is restored before the temporary
    // tree is removed and the next test starts.
    void TearDown() override {
        browse.reset();
        QDir::setCurrent(previous);
    }

    // Also used to reopen the same dialog after Ok or Escape has hidden it, which is how tests see
    // what it remembers. Waiting for exposure means the tree is laid out before click asks where
    // an item is.
    void show() {
        browse->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(browse.get()));
    }

    // Searches the whole tree, not just the top level. A name found twice gives null just like a
    // missing one, so a test cannot act on the wrong entry; directory names in the fixture have to
    // be unique for this to work.
    QTreeWidgetItem* entry(const QString& name) const {
        const auto found = dirdirectory->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.size() == 1 ? found.front() : nullptr;
    }

    // The position is in viewport coordinates, so the events go to the viewport and not to the
    // tree widget. A failed assertion here leaves this helper only; the calling test carries on.
    void click(const QString& name, bool twice) {
        QTreeWidgetItem* item = entry(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPoint at = dirdirectory->visualItemRect(item).center();
        // A double click arrives as a click, then the double-click press, then its release.
        QTest::mouseClick(dirdirectory->viewport(), Qt::LeftButton, {}, at);
        if (twice) {
            QTest::mouseDClick(dirdirectory->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(dirdirectory->viewport(), Qt::LeftButton, {}, at);
        }
    }

    // The open directory's subdirectories, as listed below it.
    QStringList subdirectories() const {
        QStringList names;
        // The file name of "/" is empty, so no entry can be found by it; the root is taken as the
        // first top-level item instead. An open directory that is not found gives an empty list.
        QTreeWidgetItem* open = entry(QFileInfo(browse->path()).fileName());
        if (browse->path() == QStringLiteral("/")) {
            open = dirdirectory->topLevelItem(0);
        }
        for (int i = 0; open && i < open->childCount(); ++i) {
            names << open->child(i)->text(0);
        }
        return names;
    }

    // The chain from "/" down to the open directory, one entry a level.
    QStringList chain() const {
        QStringList names;
        // Follows the first child at each level, which works because a directory above the open
        // one lists just the next step down. The match on the stored path ends the walk; without
        // it the open directory's first subdirectory would be added too.
        for (QTreeWidgetItem* item = dirdirectory->topLevelItem(0); item;
             item = item->childCount() ? item->child(0) : nullptr) {
            names << item->text(0);
            if (item->data(0, Qt::UserRole).toString() == browse->path()) {
                break;
            }
        }
        return names;
    }

    // Each drive entry carries its volume's root as item data, so the label with its "[CARD]" part
    // plays no role. A root that is not listed gives -1.
    int driveindex(const QString& root) const { return drvdrive->findData(root); }

    sitetree tree;
    fakevolumes volumes;
    QString disk, site, card, stick, previous;
    QWidget owner;
    QLineEdit* searchdir = nullptr;
    std::unique_ptr<frmbrowse> browse;
    QComboBox* drvdrive = nullptr;
    QTreeWidget* dirdirectory = nullptr;
    QPushButton* ok = nullptr;
};

TEST_F(browsetest, opensatthecurrentdirectoryonitsvolume) {
    EXPECT_EQ(browse->path(), site);
    EXPECT_EQ(drvdrive->currentIndex(), driveindex(disk));
    // For a site at "/tmp/x/disk/site" the expected chain is "/", "tmp", "x", "disk", "site".
    // Skipping empty parts drops the piece before the leading separator.
    QStringList expected{QStringLiteral("/")};
    expected << site.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    EXPECT_EQ(chain(), expected);
    // Sorted without regard to case; dot directories left out.
    EXPECT_EQ(subdirectories(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                             QStringLiteral("gamma"), QStringLiteral("media")}));
    EXPECT_EQ(dirdirectory->currentItem()->text(0), QStringLiteral("site"));
    EXPECT_EQ(browse->windowTitle(), QStringLiteral("Select Directory"));
    EXPECT_EQ(browse->size(), QSize(249, 209));

    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(searchdir->text(), site);
    EXPECT_FALSE(browse->isVisible());
}

// Highlighting and opening are separate states: a single click moves the current item but leaves
// path() alone, and Ok takes path().
TEST_F(browsetest, onlyadoubleclickopensandoktakestheopendirectory) {
    click(QStringLiteral("alpha"), false);
    EXPECT_EQ(dirdirectory->currentItem()->text(0), QStringLiteral("alpha"));
    EXPECT_EQ(browse->path(), site);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(searchdir->text(), site);

    show();
    click(QStringLiteral("alpha"), true);
    EXPECT_EQ(browse->path(), site + QStringLiteral("/alpha"));
    EXPECT_EQ(subdirectories(), QStringList{QStringLiteral("inner")});
    click(QStringLiteral("inner"), false); // highlighted, not opened
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(searchdir->text(), site + QStringLiteral("/alpha"));

    // Up again through an entry of the chain.
    show();
    click(QStringLiteral("site"), true);
    EXPECT_EQ(browse->path(), site);
}

// Return in the tree must not reach Ok as a default button would, or the dialog would close and
// fill the source field.
TEST_F(browsetest, returnopensthehighlighteddirectorywithouttakingit) {
    click(QStringLiteral("gamma"), false);
    QTest::keyClick(dirdirectory, Qt::Key_Return);
    EXPECT_EQ(browse->path(), site + QStringLiteral("/gamma"));
    EXPECT_TRUE(browse->isVisible());
    EXPECT_TRUE(searchdir->text().isEmpty());
}

TEST_F(browsetest, escapeleaveswithouttakingthedirectory) {
    click(QStringLiteral("gamma"), true);
    // Each of these widgets could swallow Escape itself, so the key is sent to each in turn. The
    // dialog is shown again for every round because the round before has hidden it.
    for (QWidget* target : std::initializer_list<QWidget*>{dirdirectory, drvdrive, ok}) {
        SCOPED_TRACE(target->objectName().toStdString());
        show();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(browse->isVisible());
        EXPECT_TRUE(searchdir->text().isEmpty());
    }
}

TEST_F(browsetest, thesourcefieldnevermovesthebrowser) {
    click(QStringLiteral("Beta"), true);
    QTest::mouseClick(ok, Qt::LeftButton);
    searchdir->clear();
    // The text names a directory that exists on another volume, so a browser that followed the
    // field would visibly move to card.
    QTest::keyClicks(searchdir, card);
    show();
    EXPECT_EQ(browse->path(), site + QStringLiteral("/Beta"));
    EXPECT_EQ(drvdrive->currentIndex(), driveindex(disk));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(searchdir->text(), site + QStringLiteral("/Beta"));
}

TEST_F(browsetest, eachvolumekeepsitsowndirectory) {
    click(QStringLiteral("gamma"), true);
    drvdrive->setCurrentIndex(driveindex(card));
    // A volume not visited before opens at its root; on a return it opens where it was left, as
    // the two later switches show.
    EXPECT_EQ(browse->path(), card);
    click(QStringLiteral("pages"), true);
    drvdrive->setCurrentIndex(driveindex(disk));
    EXPECT_EQ(browse->path(), site + QStringLiteral("/gamma"));
    drvdrive->setCurrentIndex(driveindex(card));
    EXPECT_EQ(browse->path(), card + QStringLiteral("/pages"));

    // The root of everything is the one path that keeps its separator.
    drvdrive->setCurrentIndex(driveindex(QStringLiteral("/")));
    EXPECT_EQ(browse->path(), QStringLiteral("/"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(searchdir->text(), QStringLiteral("/"));
}

TEST_F(browsetest, avolumesvanisheddirectoryfallsbacktothenearestoneabove) {
    click(QStringLiteral("alpha"), true);
    click(QStringLiteral("inner"), true);
    // The removal happens while another volume is shown, so the remembered path goes stale
    // unnoticed and is checked on the way back. With inner gone, its parent alpha is the nearest
    // directory left.
    drvdrive->setCurrentIndex(driveindex(card));
    ASSERT_TRUE(QDir(site + QStringLiteral("/alpha/inner")).removeRecursively());
    drvdrive->setCurrentIndex(driveindex(disk));
    EXPECT_EQ(browse->path(), site + QStringLiteral("/alpha"));
    EXPECT_TRUE(subdirectories().isEmpty());
}

// media is an ordinary directory on disk, so the drive list stays put. stick is itself a mount
// point, and its longer root wins over disk, which also contains it.
TEST_F(browsetest, openingamountpointmovesthedrivelist) {
    click(QStringLiteral("media"), true);
    EXPECT_EQ(drvdrive->currentIndex(), driveindex(disk));
    click(QStringLiteral("stick"), true);
    EXPECT_EQ(drvdrive->currentIndex(), driveindex(stick));
    EXPECT_EQ(subdirectories(), QStringList{QStringLiteral("photos")});
}

TEST_F(browsetest, anunreadablevolumeisreportedandthedrivelistgoesback) {
    struct row {
        const char* name;
        bool currentfailstoo; // the volume shown is gone as well: the way back must not loop
    };
    for (const row& r : {row{"other volume unreadable", false}, row{"both unreadable", true}}) {
        SCOPED_TRACE(r.name);
        // Assigned afresh for each row, so the disk entry of one row cannot leak into another.
        volumes.unreadable = {card};
        if (r.currentfailstoo) {
            volumes.unreadable.insert(disk);
        }
        volumes.reads = 0;
        searchdir->setText(QStringLiteral("typed"));
        // Lives for one row, so the box count starts at zero each time. It must exist before the
        // drive changes, because the message comes up during that call.
        messagerecorder recorder;

        drvdrive->setCurrentIndex(driveindex(card));

        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, QStringLiteral("Hoister could not access that disk."));
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Could not find disk"));
        EXPECT_EQ(recorder.boxes[0].icon, msgicon::critical);
        // One read means that only card was tried. Going back to disk must not test disk again, or
        // in the second row that would fail too and raise another message.
        EXPECT_EQ(volumes.reads, 1);
        EXPECT_EQ(drvdrive->currentIndex(), driveindex(disk));
        EXPECT_EQ(browse->path(), site);
        EXPECT_EQ(searchdir->text(), QStringLiteral("typed"));
    }
}

TEST_F(browsetest, adirectorythatcannotbelistedshowsnosubdirectories) {
    // Permission bits do not stop the superuser from listing a directory, so the condition cannot
    // be set up there.
    if (geteuid() == 0) {
        GTEST_SKIP() << "the superuser lists every directory";
    }
    const QString locked = site + QStringLiteral("/alpha");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
    messagerecorder recorder;
    click(QStringLiteral("alpha"), true);
    // Restored before the checks, so the temporary tree can be removed whatever they find.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(browse->path(), locked);
    EXPECT_TRUE(subdirectories().isEmpty());
    EXPECT_TRUE(recorder.boxes.empty());
}

// A plain prefix test is not enough: "/media/usb2" starts with "/media/usb" but is not below it,
// so the root at index 0 holds it. "/media/usb/inner/x" matches all three and the longest, index
// 2, wins. With no match the result is -1.
TEST(volumeholding, picksthelongestmountpointataseparator) {
    const std::vector<volume> mounts = {{QStringLiteral("/"), {}},
                                        {QStringLiteral("/media/usb"), {}},
                                        {QStringLiteral("/media/usb/inner"), {}}};
    struct row {
        const char* path;
        int expected;
    };
    for (const row& r :
         {row{"/", 0}, row{"/home/me", 0}, row{"/media/usb", 1}, row{"/media/usb/site", 1},
          row{"/media/usb2", 0}, row{"/media/usb/inner/x", 2}}) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(volumeholding(mounts, QString::fromLatin1(r.path)), r.expected);
    }
    EXPECT_EQ(volumeholding({{QStringLiteral("/media/usb"), {}}}, QStringLiteral("/home")), -1);
}

// Reads the mounts of the machine running the test, so it checks rules that hold for any list and
// not particular entries.
TEST(mountedvolumes, offerstherootfirstandonlydirectorieswithfiles) {
    const std::vector<volume> found = mountedvolumes().volumes();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().root, QStringLiteral("/"));
    QSet<QString> roots;
    for (const volume& entry : found) {
        SCOPED_TRACE(entry.root.toStdString());
        EXPECT_TRUE(QFileInfo(entry.root).isDir());
        EXPECT_TRUE(entry.label.startsWith(entry.root));
        for (const char* system : {"/proc", "/sys", "/dev"}) {
            const QString dir = QString::fromLatin1(system);
            // The separator is added before the prefix test so that a name such as "/devices" is
            // not mistaken for something under "/dev".
            EXPECT_FALSE(entry.root == dir || entry.root.startsWith(dir + QLatin1Char('/')));
        }
        EXPECT_FALSE(roots.contains(entry.root));
        roots.insert(entry.root);
    }
    EXPECT_TRUE(mountedvolumes().canread(QStringLiteral("/")));
}

} // namespace
} // namespace hoister
