/*
 * Runs the whole main window against temporary settings and program directories and checks its
 * layout, menu, dialogs, startup, saving on exit and accessible names. A test first stores
 * whatever profiles and settings it needs, then calls build(), since startup is when the window
 * reads them. Message boxes go to a recorder that supplies scripted answers, so nothing waits for
 * a user. Exit tests read the settings back from storage and log the order in which the dialogs
 * are destroyed. Controls are found by object name, so renaming one breaks its lookup here.
 */
#include "components/cipher.h"
#include "hoisterversion.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/frmprofile.h"
#include "profiles/profilestore.h"
#include "settings/frmoptions.h"
#include "support/layouttesting.h"
#include "support/messagerecorder.h"
#include "ui/frmAbout.h"
#include "ui/frmHoister.h"
#include "ui/frmbrowse.h"
#include "ui/frmstatus.h"
#include "ui/guihelpwindow.h"
#include "ui/modhtmlhelp.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in failure messages.
static inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using hoister::frmHoister;

// Declares main_ last, so that even without TearDown it would be destroyed before the recorder and
// the directories it works with.
class frmhoistertest : public ::testing::Test {
protected:
    // Leaves the window unbuilt, so each test can still prepare the files that startup reads.
    void SetUp() override {
        ASSERT_TRUE(settingsdir_.isValid());
        ASSERT_TRUE(programdir_.isValid());
        hoister::setsettingsdirectory(settingsdir_.path());
        hoister::setprogramdirectory(programdir_.path());
    }

    // Destroys the window while both directories are still set, and only then resets them for the
    // next test.
    void TearDown() override {
        main_.reset();
        hoister::setprogramdirectory(QString());
        hoister::setsettingsdirectory(QString());
    }

    // Call before build(). Records are numbered from 1 while list rows start at 0, so the third
    // name becomes record 3 and shows as row 2.
    void writeprofiles(const QStringList& names) {
        hoister::profilestore store;
        ASSERT_TRUE(store.open(programdir_.path())) << store.errortext().toStdString();
        qint32 n = 0;
        for (const QString& name : names) {
            hoister::profiledata data;
            data.profilename = name;
            data.server = QStringLiteral("127.0.0.1");
            data.username = QStringLiteral("user");
            data.password = QStringLiteral("secret");
            data.defaultdir = QStringLiteral("/www/");
            data.port = 21;
            // Sealing turns the plain fields into a record and can fail, so the result is checked
            // before it is dereferenced.
            const auto rec = hoister::profilestore::seal(data, hoister::cipher::cipherkey());
            ASSERT_TRUE(rec.has_value());
            ASSERT_TRUE(store.write(++n, *rec));
        }
        // Closes the store so that the window built next opens it afresh.
        store.close();
    }

    // Takes the bare key and adds the group: "pause" is stored as "Hoister/pause". The settings
    // object lives for this call alone.
    void storesetting(const char* key, const QString& value) {
        const auto settings = hoister::opensettings();
        settings->setValue(QStringLiteral("Hoister/") + QLatin1String(key), value);
    }

    // Opens the settings anew, so the answer comes from what was stored and not from a control. A
    // key that was never stored gives an empty string.
    QString storedsetting(const char* key) {
        const auto settings = hoister::opensettings();
        return settings->value(QStringLiteral("Hoister/") + QLatin1String(key)).toString();
    }

    // On a second call the new window is constructed while the old one still exists; the
    // assignment then destroys the old one, and pointers into it go stale.
    frmHoister& build() {
        main_ = std::make_unique<frmHoister>();
        main_->show();
        return *main_;
    }

    // The main window's own controls; the dialogs reuse some of the names.
    template <typename T> T* control(const char* name) const {
        // Gives null when no control of that type has the name; the dialog command test uses this
        // to tell buttons from menu entries.
        return main_->centralWidget()->findChild<T*>(QString::fromLatin1(name));
    }

    // The search goes down through submenus, so the Help entries are found as well as those on the
    // bar.
    QAction* action(const char* name) const {
        return main_->menuBar()->findChild<QAction*>(QString::fromLatin1(name));
    }

    QTemporaryDir settingsdir_;
    QTemporaryDir programdir_;
    // Keeps each message box in boxes and takes its replies from answers. The list is not emptied
    // between steps of a test, so counts add up.
    hoister::testing::messagerecorder boxes_;
    std::unique_ptr<frmHoister> main_;
};

using hoister::testing::captionof;
using hoister::testing::controlrow;

TEST_F(frmhoistertest, controlsstandwherethedesignputsthem) {
    build();
    // Each row gives name, class, container, caption and rectangle. Rectangles count from the
    // container: cmdnew at {56, 120} lies within Frame1, not within the window.
    const controlrow rows[] = {
        {"frafiles", "QGroupBox", "client", u"Source Files", {8, 8, 329, 89}},
        {"Label1(0)", "QLabel", "frafiles", u"Directory", {8, 24, 65, 25}},
        {"txtsearchdir", "QLineEdit", "frafiles", u"", {72, 24, 249, 17}},
        {"Label1(1)", "QLabel", "frafiles", u"Pattern", {8, 56, 65, 17}},
        {"txtsearchpattern", "QLineEdit", "frafiles", u"*.*", {72, 56, 145, 17}},
        {"cmdprofileok", "QPushButton", "frafiles", u"&Browse", {256, 48, 65, 25}},
        {"Frame1", "QGroupBox", "client", u"Destination", {8, 104, 329, 153}},
        {"Label2", "QLabel", "Frame1", u"Profile", {8, 24, 57, 17}},
        {"List1", "QListWidget", "Frame1", u"", {56, 24, 249, 86}},
        {"cmdnew", "QPushButton", "Frame1", u"&New", {56, 120, 65, 25}},
        {"cmddelete", "QPushButton", "Frame1", u"&Delete", {128, 120, 65, 25}},
        {"cmdedit", "QPushButton", "Frame1", u"&Edit", {200, 120, 65, 25}},
    };
    // A wider window moves nothing.
    for (const QSize size : {QSize(345, 265), QSize(700, 520)}) {
        // The menu bar takes its height from the window, so it is added to leave the client area
        // at the size under test.
        main_->resize(size.width(), size.height() + main_->menuBar()->height());
        for (const controlrow& row : rows) {
            SCOPED_TRACE(row.name);
            auto* widget = control<QWidget>(row.name);
            ASSERT_NE(widget, nullptr);
            // Compares the exact class name, so a control replaced by a subclass with its own
            // meta-object fails too.
            EXPECT_STREQ(widget->metaObject()->className(), row.kind);
            EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.container));
            EXPECT_EQ(captionof(widget), QString::fromUtf16(row.caption));
            EXPECT_EQ(widget->geometry(), row.geometry);
            if (auto* button = qobject_cast<QPushButton*>(widget)) {
                EXPECT_TRUE(button->isFlat());
            }
        }
    }
    auto* list = control<QListWidget>("List1");
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    // Rows have to keep the order of the store, because the selection is saved as a row number.
    EXPECT_FALSE(list->isSortingEnabled());
}

TEST_F(frmhoistertest, windowhasitscaptioniconsizeandnomaximisebutton) {
    build();
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("Hoister"));
    EXPECT_FALSE(main_->windowIcon().isNull());
    // An icon can be non-null and still yield no picture, so a pixmap is requested as well.
    EXPECT_FALSE(main_->windowIcon().pixmap(32, 32).isNull());
    // Measures the client area, without the menu bar.
    EXPECT_EQ(main_->centralWidget()->size(), QSize(345, 265));
    const Qt::WindowFlags flags = main_->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(main_->font().family(), QStringLiteral("Verdana"));
    EXPECT_EQ(main_->font().pointSize(), 9);
    // The size has a fraction, which the whole-number pointSize() used for the window font cannot
    // show.
    EXPECT_DOUBLE_EQ(control<QPushButton>("cmdnew")->font().pointSizeF(), 8.25);
}

TEST_F(frmhoistertest, menubarholdsthecommandsinorder) {
    build();
    const QList<QAction*> top = main_->menuBar()->actions();
    const struct {
        const char* name;
        const char16_t* caption;
        bool opensmenu;
    } rows[] = {
        {"mnuftp", u"&Go", false},      {"mnucheck", u"Check the &server", false},
        {"mnuwatch", u"&Watch", false}, {"mnuoptions", u"&Options", false},
        {"mnuh", u"Help", true},        {"mnuExit", u"&Exit", false},
    };
    // Stops the test on a wrong count, so the indexing below stays within the list.
    ASSERT_EQ(top.size(), static_cast<qsizetype>(std::size(rows)));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        QAction* entry = top.at(static_cast<qsizetype>(i));
        EXPECT_EQ(entry->objectName(), QString::fromLatin1(rows[i].name));
        EXPECT_EQ(entry->text(), QString::fromUtf16(rows[i].caption));
        // Help alone opens a menu; the other entries act directly when chosen.
        EXPECT_EQ(entry->menu() != nullptr, rows[i].opensmenu);
        // The & in a caption gives Alt access, which is separate from a shortcut; no entry has the
        // latter.
        EXPECT_TRUE(entry->shortcut().isEmpty());
    }
    // Index 4 is the Help row of the table above.
    QMenu* help = top.at(4)->menu();
    EXPECT_EQ(help->objectName(), QStringLiteral("mnuh"));
    const QList<QAction*> items = help->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->objectName(), QStringLiteral("mnucontents"));
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("Contents"));
    EXPECT_FALSE(items.at(0)->icon().isNull());
    EXPECT_EQ(items.at(1)->objectName(), QStringLiteral("mnuabout"));
    EXPECT_EQ(items.at(1)->text(), QStringLiteral("About Hoister"));
    EXPECT_TRUE(items.at(1)->icon().isNull());
    for (QAction* item : items) {
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
}

TEST_F(frmhoistertest, startupcreatesthefivedialogshiddenownedandinorder) {
    build();
    std::vector<QString> windows;
    // Children are listed in the order they were added, so this walk also shows the order of
    // creation. isWindow() leaves out the menu bar and the central widget, which are children too.
    for (QObject* child : main_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && widget->isWindow()) {
            SCOPED_TRACE(widget->metaObject()->className());
            EXPECT_FALSE(widget->isVisible());
            EXPECT_EQ(widget->windowModality(), Qt::NonModal);
            windows.push_back(QString::fromLatin1(widget->metaObject()->className()));
        }
    }
    const std::vector<QString> order = {
        QStringLiteral("hoister::frmAbout"), QStringLiteral("hoister::frmoptions"),
        QStringLiteral("hoister::frmstatus"), QStringLiteral("hoister::frmbrowse"),
        QStringLiteral("hoister::frmprofile")};
    // Comparing whole lists also catches an extra window or one created twice.
    EXPECT_EQ(windows, order);
}

TEST_F(frmhoistertest, startupfillsthelistbeforethestoredselectionandstampstheversion) {
    writeprofiles({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    for (const char* key : {"pause", "logging", "case", "all", "browser"}) {
        storesetting(key, QStringLiteral("0"));
    }
    storesetting("pauselength", QStringLiteral("1"));
    storesetting("directory", QStringLiteral("/srv/site/"));
    storesetting("pattern", QStringLiteral("*.htm"));
    // Row numbers start at 0, so "2" means gamma. An empty list could not take that selection,
    // which is why the profiles must be loaded before the setting is applied.
    storesetting("profile", QStringLiteral("2"));
    build();
    auto* list = control<QListWidget>("List1");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 2);
    // Trimmed, so padding around the listed name does not matter.
    EXPECT_EQ(list->currentItem()->text().trimmed(), QStringLiteral("gamma"));
    EXPECT_EQ(control<QLineEdit>("txtsearchdir")->text(), QStringLiteral("/srv/site/"));
    EXPECT_EQ(control<QLineEdit>("txtsearchpattern")->text(), QStringLiteral("*.htm"));
    EXPECT_TRUE(main_->aboutdialog()->lblVersion()->text().contains(
        QString::fromLatin1(hoister::programversion)));
}

// Stores profiles but no settings, so the fields show their defaults, the first row is selected
// and no message appears.
TEST_F(frmhoistertest, firststartshowsdefaultsandthefirstprofile) {
    writeprofiles({QStringLiteral("alpha"), QStringLiteral("beta")});
    build();
    EXPECT_TRUE(control<QLineEdit>("txtsearchdir")->text().isEmpty());
    EXPECT_EQ(control<QLineEdit>("txtsearchpattern")->text(), QStringLiteral("*.*"));
    EXPECT_EQ(control<QListWidget>("List1")->currentRow(), 0);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(frmhoistertest, commandsshowtheirdialogsmodelessandthemainwindowstayslive) {
    build();
    const struct {
        const char* command;
        QWidget* dialog;
    } rows[] = {
        {"mnuoptions", main_->optionsdialog()},
        {"mnuabout", main_->aboutdialog()},
        {"cmdprofileok", main_->browsedialog()},
    };
    // Nothing is closed between the rounds, so the second one gives each command while its dialog
    // is already up; it has to stay visible and modeless.
    for (int round = 0; round < 2; ++round) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.command);
            // Asks for a button first; a null result means that the command is a menu entry.
            if (auto* button = control<QPushButton>(row.command)) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                action(row.command)->trigger();
            }
            EXPECT_TRUE(row.dialog->isVisible());
            EXPECT_TRUE(row.dialog->isWindow());
            EXPECT_EQ(row.dialog->parentWidget(), main_.get());
            EXPECT_EQ(row.dialog->windowModality(), Qt::NonModal);
        }
    }
    // All three are up together and none blocks the main window.
    for (const auto& row : rows) {
        EXPECT_TRUE(row.dialog->isVisible());
    }
    // Checked while all three dialogs are open, when a modal one would show up here.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main_->isEnabled());
    EXPECT_TRUE(control<QLineEdit>("txtsearchdir")->isEnabled());
}

TEST_F(frmhoistertest, leavingadialogonlyhidesit) {
    build();
    // A QPointer turns null when its object is destroyed, which tells a hidden dialog from a
    // deleted one.
    QPointer<QWidget> options = main_->optionsdialog();
    action("mnuoptions")->trigger();
    ASSERT_TRUE(options->isVisible());
    options->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(options.isNull());
    EXPECT_FALSE(options->isVisible());
    // The same dialog object must come back; options still points to it.
    action("mnuoptions")->trigger();
    EXPECT_TRUE(options->isVisible());
}

TEST_F(frmhoistertest, contentsopensthehelpfileandamissingoneshowsnothing) {
    // Help is looked up in the executable's directory, so that is pointed at the temporary folder
    // before the first command.
    hoister::modhtmlhelp::setexecutabledirectory(programdir_.path());
    build();
    action("mnucontents")->trigger();
    // With no hoister.html in the folder, the command opens no window and reports nothing.
    EXPECT_EQ(hoister::modhtmlhelp::helpwindow(), nullptr);
    EXPECT_TRUE(boxes_.boxes.empty());

    QFile help(programdir_.filePath(QStringLiteral("hoister.html")));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.write("<html><body><h1>Publishing</h1><p>Text.</p></body></html>");
    // Closing flushes the page to disk before the command is given again.
    help.close();
    action("mnucontents")->trigger();
    QPointer<hoister::guihelpwindow> window = hoister::modhtmlhelp::helpwindow();
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    window->close();
    // No event loop runs in a test, so the deletion that closing the window scheduled has to be
    // delivered by hand. After that the QPointer is null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    // TearDown resets the other two directories but not this one.
    hoister::modhtmlhelp::setexecutabledirectory(QString());
}

// Records the order in which the dialogs are destroyed.
std::shared_ptr<std::vector<QString>> watchdestruction(frmHoister& main) {
    // Shared between the caller and the connected lambdas, so the list can still be read once the
    // dialogs are gone.
    auto order = std::make_shared<std::vector<QString>>();
    // Names are stored as text because, by the time destroyed is emitted, the object has shrunk to
    // a plain QObject and cannot give its class. The order of this table has no effect on the
    // result.
    const std::pair<QObject*, QString> dialogs[] = {
        {main.aboutdialog(), QStringLiteral("frmAbout")},
        {main.optionsdialog(), QStringLiteral("frmoptions")},
        {main.statusdialog(), QStringLiteral("frmstatus")},
        {main.browsedialog(), QStringLiteral("frmbrowse")},
        {main.profiledialog(), QStringLiteral("frmprofile")},
    };
    for (const auto& [dialog, name] : dialogs) {
        QObject::connect(dialog, &QObject::destroyed, &main,
                         [order, name] { order->push_back(name); });
    }
    return order;
}

// Destruction is expected in the order of creation, first to last. The three exit tests compare
// against this list.
const std::vector<QString> startuporder = {QStringLiteral("frmAbout"), QStringLiteral("frmoptions"),
                                           QStringLiteral("frmstatus"), QStringLiteral("frmbrowse"),
                                           QStringLiteral("frmprofile")};

TEST_F(frmhoistertest, closecontrolunloadsthedialogsinstartuporderandsavesasexitdoes) {
    writeprofiles({QStringLiteral("alpha")});
    build();
    action("mnuoptions")->trigger();
    // Connected after build(), when the dialogs exist, and before the close that destroys them.
    const auto order = watchdestruction(*main_);
    control<QLineEdit>("txtsearchdir")->setText(QStringLiteral("/typed/after/last/save/"));
    EXPECT_TRUE(main_->close());
    // The main window object still exists here, so it was the close that destroyed the dialogs,
    // not the window's destructor.
    EXPECT_EQ(*order, startuporder);
    EXPECT_FALSE(main_->isVisible());
    // The text was typed just before closing and saved by no other step, so finding it in storage
    // shows that closing saves.
    EXPECT_EQ(storedsetting("directory"), QStringLiteral("/typed/after/last/save/"));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(frmhoistertest, exitsavestherunfieldsthenclosesandthenextstartrestoresthem) {
    writeprofiles({QStringLiteral("alpha"), QStringLiteral("beta")});
    build();
    control<QLineEdit>("txtsearchdir")->setText(QStringLiteral("/srv/www/"));
    control<QLineEdit>("txtsearchpattern")->setText(QStringLiteral("*.html"));
    // Picks the second row, so the saved "1" cannot be confused with the default first row.
    control<QListWidget>("List1")->setCurrentRow(1);
    const auto order = watchdestruction(*main_);
    action("mnuExit")->trigger();
    EXPECT_EQ(*order, startuporder);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(storedsetting("directory"), QStringLiteral("/srv/www/"));
    EXPECT_EQ(storedsetting("pattern"), QStringLiteral("*.html"));
    EXPECT_EQ(storedsetting("profile"), QStringLiteral("1"));

    // Starts a second window on the same directories; what it shows must come from the values just
    // stored.
    build();
    EXPECT_EQ(control<QLineEdit>("txtsearchdir")->text(), QStringLiteral("/srv/www/"));
    EXPECT_EQ(control<QLineEdit>("txtsearchpattern")->text(), QStringLiteral("*.html"));
    EXPECT_EQ(control<QListWidget>("List1")->currentRow(), 1);
}

TEST_F(frmhoistertest, listkeepsanentryselectedandexitsavesit) {
    writeprofiles({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    build();
    // The clicks below need item rectangles, so wait until the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    auto* list = control<QListWidget>("List1");
    // Qt keeps the selected rows apart from the current row, and they can differ, so the steps
    // check both.
    const auto selectedrows = [list] {
        std::vector<int> rows;
        for (const QListWidgetItem* item : list->selectedItems()) {
            rows.push_back(list->row(item));
        }
        return rows;
    };
    // Item rectangles are in viewport coordinates, and the viewport is the widget that receives
    // the mouse.
    const auto ctrlclick = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(row)).center());
    };
    list->setCurrentRow(1);

    // Each step starts from the state the last one left. The first three try to deselect row 1 and
    // must fail, the fourth moves to row 2, and a current row of -1 falls back to row 0.
    const struct {
        const char* name;
        std::function<void()> act;
        int selected;
    } steps[] = {
        {"Ctrl+click on the selected entry", [&] { ctrlclick(1); }, 1},
        {"Ctrl+Space on it", [&] { QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier); }, 1},
        {"selection cleared", [&] { list->clearSelection(); }, 1},
        {"Ctrl+click on another entry selects that one", [&] { ctrlclick(2); }, 2},
        {"no current entry", [&] { list->setCurrentRow(-1); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(selectedrows(), std::vector<int>{step.selected});
        EXPECT_EQ(list->currentRow(), step.selected);
    }
    // Row 0 is selected already, so Ctrl+click would normally deselect it. The exit must still
    // save "0", not -1.
    ctrlclick(0);
    action("mnuExit")->trigger();
    EXPECT_EQ(storedsetting("profile"), QStringLiteral("0"));
}

TEST_F(frmhoistertest, storednoselectionstartswiththefirstprofileselected) {
    writeprofiles({QStringLiteral("alpha"), QStringLiteral("beta")});
    for (const char* key : {"pause", "logging", "case", "all", "browser"}) {
        storesetting(key, QStringLiteral("0"));
    }
    storesetting("pauselength", QStringLiteral("1"));
    storesetting("pattern", QStringLiteral("*.htm"));
    // Stands for no selection. Startup has to turn it into row 0, as the list does when the
    // current row is set to -1.
    storesetting("profile", QStringLiteral("-1"));
    build();
    auto* list = control<QListWidget>("List1");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().first()), 0);
    EXPECT_EQ(list->currentRow(), 0);
    // The rest loaded as stored.
    EXPECT_EQ(control<QLineEdit>("txtsearchpattern")->text(), QStringLiteral("*.htm"));
}

TEST_F(frmhoistertest, exitafterafailedsaveasksandnokeepstheprogramopen) {
    writeprofiles({QStringLiteral("alpha")});
    // A directory where the settings file should be: nothing can be written there.
    const QString ini = settingsdir_.filePath(QStringLiteral("TALLOWMERE Software.ini"));
    // A directory cannot be made where a file of that name exists, so a file is removed first. The
    // result is ignored because there may be none.
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    build();
    const auto order = watchdestruction(*main_);

    // One answer for each box the exit shows: ok for the notice that saving failed, no for the
    // question whether to quit.
    boxes_.answers = {hoister::msganswer::ok, hoister::msganswer::no};
    action("mnuExit")->trigger();
    ASSERT_EQ(boxes_.boxes.size(), 2U);
    EXPECT_EQ(boxes_.boxes[0].title, QStringLiteral("Could not save settings"));
    EXPECT_EQ(boxes_.boxes[1].buttons, hoister::msgbuttons::yesno);
    EXPECT_EQ(boxes_.boxes[1].icon, hoister::msgicon::question);
    EXPECT_TRUE(boxes_.boxes[1].text.contains(QStringLiteral("Quit anyway?")));
    EXPECT_TRUE(main_->isVisible());
    // Answering no has to come before any dialog is unloaded, so nothing may have been destroyed
    // yet.
    EXPECT_TRUE(order->empty());
    // The profile store is still open: a new profile can still be saved.
    QTest::mouseClick(control<QPushButton>("cmdnew"), Qt::LeftButton);
    hoister::frmprofile& editor = *main_->profiledialog();
    editor.txtprofile->setText(QStringLiteral("beta"));
    editor.txtserver->setText(QStringLiteral("s"));
    editor.txtuser->setText(QStringLiteral("u"));
    editor.txtpassword->setText(QStringLiteral("p"));
    QTest::mouseClick(editor.cmdsave, Qt::LeftButton);
    EXPECT_EQ(control<QListWidget>("List1")->count(), 2);
    // Saving the profile showed no box of its own, so the count is still the two from the refused
    // exit.
    ASSERT_EQ(boxes_.boxes.size(), 2U);

    boxes_.answers = {hoister::msganswer::ok, hoister::msganswer::yes};
    action("mnuExit")->trigger();
    // Two boxes from the first attempt and two from this one, as the recorder keeps them all.
    EXPECT_EQ(boxes_.boxes.size(), 4U);
    EXPECT_FALSE(main_->isVisible());
    // Answering yes leaves the program by the usual route, with the dialogs destroyed in the same
    // order as after a successful save.
    EXPECT_EQ(*order, startuporder);
}

QString accessiblename(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face == nullptr ? QStringLiteral("<none>") : face->text(QAccessible::Name);
}

TEST_F(frmhoistertest, everycontrolandmenuentryhasanaccessiblename) {
    build();
    const struct {
        const char* name;
        const char16_t* accessible;
    } rows[] = {
        {"frafiles", u"Source Files"},
        {"txtsearchdir", u"Directory"},
        {"txtsearchpattern", u"Pattern"},
        {"cmdprofileok", u"Browse"},
        {"Frame1", u"Destination"},
        {"List1", u"Profile"},
        {"cmdnew", u"New"},
        {"cmddelete", u"Delete"},
        {"cmdedit", u"Edit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(accessiblename(control<QWidget>(row.name)), QString::fromUtf16(row.accessible));
    }

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(main_->menuBar());
    ASSERT_NE(bar, nullptr);
    QStringList entries;
    // Goes through the bar's accessible children rather than its actions, so the names and their
    // order are those a screen reader gets.
    for (int i = 0; i < bar->childCount(); ++i) {
        entries << bar->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Go"), QStringLiteral("Check the server"),
                                    QStringLiteral("Watch"), QStringLiteral("Options"),
                                    QStringLiteral("Help"), QStringLiteral("Exit")}));
    // Asking for a QMenu picks the Help menu itself. Its entries are read without opening it.
    QAccessibleInterface* help = QAccessible::queryAccessibleInterface(
        main_->menuBar()->findChild<QMenu*>(QStringLiteral("mnuh")));
    ASSERT_NE(help, nullptr);
    QStringList items;
    for (int i = 0; i < help->childCount(); ++i) {
        items << help->child(i)->text(QAccessible::Name);
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Contents"), QStringLiteral("About Hoister")}));
}

} // namespace
