/*
 * Drives the options dialog with simulated clicks, keys and events, then checks what it shows,
 * what it stores and which message boxes it raises. The base fixture points the settings and
 * program directories at temporary folders and the update host at a loopback server, all before it
 * builds the dialog. Message boxes land in a recorder that is fed the answers in advance, and
 * pages to open land in a list, so the tests read both afterwards. Derived fixtures add a table of
 * cases or a window that is already on screen.
 */
#include "settings/frmoptions.h"

#include "components/updatechecker.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "settings/modsettings.h"
#include "support/loopbackhttp.h"
#include "support/messagerecorder.h"
#include "translog/modlogging.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

using namespace hoister;
using hoister::testing::loopbackhttp;

namespace {

class optionstest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir.isValid());
        ASSERT_TRUE(programdir.isValid());
        setsettingsdirectory(settingsdir.path());
        setprogramdirectory(programdir.path());
        ASSERT_TRUE(server.listening());
        // The update host is read when the dialog builds its checker.
        opensettings()->setValue(QStringLiteral("Config/updatehost"), server.base());
        options = std::make_unique<frmoptions>(&owner);
        // Fixed at 1.4 so that the server's answers can be newer (1.5) or the same (1.4).
        options->checker().setversion(QStringLiteral("1.4"));
        // Returns true as a successful opener would, but only notes the address.
        options->checker().setpageopener([this](const QUrl& page) {
            opened.append(page.toString());
            return true;
        });
        list.addItems({QStringLiteral("alpha"), QStringLiteral("beta")});
        // Row 1 is "beta"; a save writes this row number, so the tests expect "1" as the stored
        // profile.
        list.setCurrentRow(1);
        searchdir.setText(QStringLiteral("/home/ann/site"));
        pattern.setText(QStringLiteral("*.htm"));
        // The dialog is given pointers to these widgets, and its save writes their contents too,
        // so they have to outlive it.
        options->setmainfields(&searchdir, &pattern, &list);
    }
    void TearDown() override {
        // The dialog is held by the unique_ptr and is also a child of owner. Deleted here, it
        // leaves its parent's list of children, so owner does not delete it a second time.
        options.reset();
        setsettingsdirectory(QString());
        setprogramdirectory(QString());
    }

    // A missing child is reported by name, yet null is still returned: a test that goes on to
    // dereference the result needs its own ASSERT to stop cleanly.
    template <typename T> T* child(const char* name) const {
        T* found = options->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTabWidget* tabs() const { return options->findChild<QTabWidget*>(); }
    // Answers for all three pause controls from the text box alone, and fails the test when either
    // label disagrees with it, so each call also checks that they switch together.
    bool pausecontrolsenabled() const {
        const bool box = child<QLineEdit>("txtpause")->isEnabled();
        EXPECT_EQ(child<QLabel>("lbltime")->isEnabled(), box);
        EXPECT_EQ(child<QLabel>("lblseconds")->isEnabled(), box);
        return box;
    }
    // Opens the store anew on each call, so it sees what was saved and not what the dialog holds.
    // A key that was never written reads as an empty string.
    QString stored(const char* key) const {
        return opensettings()->value(QStringLiteral("Hoister/") + QLatin1String(key)).toString();
    }
    void clickok() { QTest::mouseClick(child<QPushButton>("cmdok"), Qt::LeftButton); }
    // The events go straight to the label, so a link can be clicked while the dialog is hidden or
    // another tab is in front.
    void clicklink(const char* name) { QTest::mouseClick(child<QLabel>(name), Qt::LeftButton); }
    // Waits until the update check has reported its outcome to the dialog.
    void waitforcheck() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !options->checker().busy(); }, 10000));
        QTest::qWait(20);
    }

    QTemporaryDir settingsdir;
    QTemporaryDir programdir;
    loopbackhttp server;
    hoister::testing::messagerecorder recorder;
    QWidget owner;
    QLineEdit searchdir;
    QLineEdit pattern;
    QListWidget list;
    // Declared after the server, the owner and the main fields, so it would be destroyed before
    // them. The page opener also writes to opened, which is declared later and would go first;
    // TearDown avoids that by resetting the dialog while every member is alive.
    std::unique_ptr<frmoptions> options;
    QStringList opened;
};

TEST_F(optionstest, builtasdesigned) {
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Options"));
    EXPECT_EQ(options->parentWidget(), &owner);
    EXPECT_FALSE(options->isVisible());
    EXPECT_FALSE(options->isModal());
    EXPECT_EQ(options->size(), QSize(337, 217));
    // Equal smallest and largest sizes mean that the dialog cannot be resized.
    EXPECT_EQ(options->minimumSize(), options->maximumSize());
    const Qt::WindowFlags flags = options->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowSystemMenuHint));
    EXPECT_EQ(options->font().family(), QStringLiteral("Verdana"));

    ASSERT_NE(tabs(), nullptr);
    ASSERT_EQ(tabs()->count(), 3);
    // One row for each tab. A null second entry marks a tab with a single frame, and both loops
    // over this table skip it.
    const char* const frames[3][2] = {
        {"fraupdate", nullptr}, {"fraconvert", nullptr}, {"frapause", "fralogging"}};
    const char* const titles[] = {"Update", "Misc", "Transfers"};
    for (int tab = 0; tab < 3; ++tab) {
        EXPECT_EQ(tabs()->tabText(tab), QString::fromLatin1(titles[tab]));
        for (const char* frame : frames[tab]) {
            if (frame != nullptr) {
                EXPECT_TRUE(tabs()->widget(tab)->isAncestorOf(child<QGroupBox>(frame))) << frame;
            }
        }
    }
    struct box {
        const char* name;
        const char* caption;
        const char* frame;
    };
    for (const box& b : {box{"chkbrowser", "Open in Browser", "fraupdate"},
                         box{"chkcase", "Convert filenames to lower case", "fraconvert"},
                         box{"chkallfiles", "Transfer all files", "fraconvert"},
                         box{"chkpause", "Pause after each file transfer", "frapause"},
                         box{"chklogging", "Log transfers", "fralogging"}}) {
        SCOPED_TRACE(b.name);
        auto* check = child<QCheckBox>(b.name);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), QString::fromLatin1(b.caption));
        EXPECT_EQ(check->parentWidget(), child<QGroupBox>(b.frame));
        EXPECT_EQ(check->checkState(), Qt::Unchecked);
    }
    auto* ok = child<QPushButton>("cmdok");
    EXPECT_EQ(ok->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(ok->isFlat());
    auto* txtpause = child<QLineEdit>("txtpause");
    EXPECT_EQ(txtpause->maxLength(), 4);
    EXPECT_TRUE(txtpause->alignment() & Qt::AlignRight);
    EXPECT_EQ(child<QLabel>("lbltime")->buddy(), txtpause);
    // The pause box starts unticked, so its length controls have to start disabled.
    EXPECT_FALSE(pausecontrolsenabled());
    for (const char* name : {"lblupdate", "lblclearlog"}) {
        const QFont font = child<QLabel>(name)->font();
        EXPECT_TRUE(font.bold()) << name;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75) << name;
    }
    EXPECT_EQ(child<QLabel>("lblupdate")->text(), QStringLiteral("Update Now"));

    // Frames stand where designed relative to the tab control, whatever the tab row's height.
    options->show();
    for (int tab = 0; tab < 3; ++tab) {
        tabs()->setCurrentIndex(tab);
        for (const char* frame : frames[tab]) {
            if (frame != nullptr) {
                // Each frame starts 16 from the left. fralogging shares its tab with frapause and
                // stands below it, so its top is 112 where the others have 31.
                const int top = QLatin1String(frame) == QLatin1String("fralogging") ? 112 : 31;
                EXPECT_EQ(child<QGroupBox>(frame)->mapTo(tabs(), QPoint(0, 0)), QPoint(16, top))
                    << frame;
            }
        }
    }
    EXPECT_EQ(child<QLabel>("lblclearlog")->text(), QStringLiteral("Clear Log"));
}

// "Delete files removed locally" sits in the Files frame of the Misc tab, below the other
// options on files, whole inside the frame at any scale, off until ticked.
TEST_F(optionstest, deleteremovedisinthefilesframe) {
    auto* check = child<QCheckBox>("chkdeleteremoved");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Delete files removed locally"));
    EXPECT_EQ(check->accessibleName(), check->text());
    EXPECT_EQ(options->chkdeleteremoved(), 0);
    options->show();
    tabs()->setCurrentIndex(frmoptions::tabmisc);
    auto* files = child<QGroupBox>("fraconvert");
    EXPECT_EQ(check->parentWidget(), files);
    // Both rectangles are in the coordinates of the frame, since geometry() is relative to the
    // parent, so they can be compared without mapping.
    EXPECT_TRUE(files->contentsRect().contains(check->geometry()));
    // A box lower than its size hint would cut its text when fonts are large.
    EXPECT_GE(check->height(), check->sizeHint().height());
    QWidget* page = tabs()->widget(frmoptions::tabmisc);
    EXPECT_TRUE(page->rect().contains(files->geometry()));
    // QRect::bottom() is top + height - 1, so a box that starts on the very next row, at bottom +
    // 1, passes.
    EXPECT_GE(check->y(), child<QCheckBox>("chksafereplace")->geometry().bottom());
    check->click();
    EXPECT_EQ(options->chkdeleteremoved(), 1);
}

// The dialog's numbers are 0 for off, 1 for ticked and 2 for greyed. Qt::CheckState has the last
// two the other way round (1 partly checked, 2 checked), so a plain cast between them would swap
// ticked and greyed.
TEST_F(optionstest, clicksgiveonlytickedornot) {
    auto* pause = child<QCheckBox>("chkpause");
    pause->click();
    EXPECT_EQ(options->chkpause(), 1);
    EXPECT_TRUE(pausecontrolsenabled());
    options->settxtpause(QStringLiteral("12"));
    pause->click();
    EXPECT_EQ(options->chkpause(), 0);
    EXPECT_FALSE(pausecontrolsenabled());
    // Turning the pause off disables the length but does not clear it.
    EXPECT_EQ(options->txtpause(), QStringLiteral("12"));

    // A greyed box from the store ticks on its first click and never greys again.
    options->setchkpause(2);
    EXPECT_FALSE(pausecontrolsenabled());
    EXPECT_EQ(pause->checkState(), Qt::PartiallyChecked);
    // Qt's own three-state cycle would go from greyed to ticked, off and greyed again, which reads
    // 1, 0, 2 here. The third click is the one that tells the two apart.
    std::vector<int> states;
    for (int i = 0; i < 3; ++i) {
        pause->click();
        states.push_back(options->chkpause());
    }
    EXPECT_EQ(states, (std::vector<int>{1, 0, 1}));
}

// Activating the window may enable the pause controls but does not disable them. With pause 1 they
// go from disabled to enabled; with pause 0 controls that were forced on stay on; with pause 2,
// greyed, controls that were off stay off, because only a full tick counts.
TEST_F(optionstest, activationonlyenablesthepauselength) {
    struct row {
        int pause;
        bool before;
        bool after;
    };
    for (const row& r : {row{1, false, true}, row{0, true, true}, row{2, false, false}}) {
        SCOPED_TRACE(r.pause);
        options->setchkpause(r.pause);
        // Forced after setchkpause, which sets the enabled state itself and would otherwise
        // overwrite the starting state of the row.
        for (const char* name : {"lbltime", "txtpause", "lblseconds"}) {
            options->findChild<QWidget*>(QString::fromLatin1(name))->setEnabled(r.before);
        }
        // Sent by hand, so the result does not depend on a window manager giving the dialog the
        // focus.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(options.get(), &activate);
        EXPECT_EQ(pausecontrolsenabled(), r.after);
    }
}

// One press of Ok: whether the pause is on, the length as text, and whether the dialog should save
// and close (accepted) or complain and stay open.
struct okcase {
    const char* name;
    bool pause;
    const char* text;
    bool accepted;
};

// Joins the dialog fixture with the table, so every row gets a newly built dialog and an empty
// settings folder of its own.
class optionsok : public optionstest, public ::testing::WithParamInterface<okcase> {};

// The length is judged only while the pause is on; with it off even "abc" is saved as it stands.
// Either the dialog saves everything and hides without a box, or it shows one box, saves nothing
// and takes the user to the field at fault.
TEST_P(optionsok, teststhepauselengthonlywhenpausing) {
    const okcase& row = GetParam();
    options->setchkpause(row.pause ? 1 : 0);
    // The setter is not held to the four characters that typing allows, which is how "32767.5"
    // gets into the box.
    options->settxtpause(QString::fromLatin1(row.text));
    options->show();
    // Starts on another tab, so that the jump to the Transfers tab after a refusal can be seen.
    tabs()->setCurrentIndex(frmoptions::tabupdate);

    clickok();

    if (row.accepted) {
        EXPECT_TRUE(recorder.boxes.empty());
        EXPECT_FALSE(options->isVisible());
        EXPECT_EQ(stored("pause"), row.pause ? QStringLiteral("1") : QStringLiteral("0"));
        EXPECT_EQ(stored("pauselength"), QString::fromLatin1(row.text));
        EXPECT_EQ(stored("directory"), QStringLiteral("/home/ann/site"));
        EXPECT_EQ(stored("pattern"), QStringLiteral("*.htm"));
        EXPECT_EQ(stored("profile"), QStringLiteral("1"));
        EXPECT_EQ(options->txtpause(), QString::fromLatin1(row.text));
    } else {
        ASSERT_EQ(recorder.boxes.size(), 1U);
        EXPECT_EQ(recorder.boxes[0].text,
                  QStringLiteral("Sorry you have entered an invalid delay time"));
        EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Oops!"));
        EXPECT_EQ(recorder.boxes[0].icon, msgicon::exclamation);
        EXPECT_TRUE(options->isVisible());
        // The refused text is cleared and the focus put in the box, ready for a new entry.
        EXPECT_TRUE(options->txtpause().isEmpty());
        EXPECT_EQ(tabs()->currentIndex(), frmoptions::tabtransfers);
        EXPECT_EQ(options->focusWidget(), child<QLineEdit>("txtpause"));
        // SetUp has already written the update host to this file, so the file being there proves
        // nothing; the absence of the pause key shows that no save took place.
        EXPECT_FALSE(
            QFile::exists(settingsdir.path() + QStringLiteral("/TALLOWMERE Software.ini")) &&
            opensettings()->contains(QStringLiteral("Hoister/pause")))
            << "nothing is saved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    pauselengths, optionsok,
    ::testing::Values(
        okcase{"onempty", true, "", false}, okcase{"onword", true, "abc", false},
        okcase{"onminusone", true, "-1", false}, okcase{"onminushalf", true, "-0.5", false},
        okcase{"oninfinity", true, "inf", false}, okcase{"onnotanumber", true, "nan", false},
        okcase{"onzero", true, "0", true}, okcase{"ontwoandahalf", true, "2.5", true},
        okcase{"onfournines", true, "9999", true}, okcase{"ononee9", true, "1e9", false},
        okcase{"onhugeexponent", true, "9e99", false}, okcase{"ontenthousand", true, "1e4", true},
        okcase{"onlongest", true, "32767", true},
        okcase{"onlongestandahalf", true, "32767.5", true},
        okcase{"onbeyondlongest", true, "32768", false}, okcase{"offonee9", false, "1e9", true},
        okcase{"offbeyondlongest", false, "100000", true}, okcase{"offempty", false, "", true},
        okcase{"offword", false, "abc", true}, okcase{"offminusone", false, "-1", true},
        okcase{"offminushalf", false, "-0.5", true}, okcase{"offzero", false, "0", true},
        okcase{"offtwoandahalf", false, "2.5", true}, okcase{"offfournines", false, "9999", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing stops at four characters, but a longer stored text is shown whole, never cut (with the
// pause off the dialog accepts any text; with it on the loader refuses a length beyond range).
TEST_F(optionstest, pauselengthtypedstopsatfourandastoredoneisnevercut) {
    options->setchkpause(1);
    auto* box = child<QLineEdit>("txtpause");
    box->clear();
    // Six keys go in and the last two are dropped.
    QTest::keyClicks(box, QStringLiteral("123456"));
    EXPECT_EQ(options->txtpause(), QStringLiteral("1234"));

    {
        const auto store = opensettings();
        const std::pair<const char*, const char*> values[] = {
            {"pause", "0"},  {"pauselength", "100000"}, {"logging", "0"},  {"case", "0"},
            {"all", "0"},    {"browser", "0"},          {"directory", ""}, {"pattern", "*.*"},
            {"profile", "0"}};
        for (const auto& [key, value] : values) {
            store->setValue(QStringLiteral("Hoister/") + QLatin1String(key),
                            QString::fromLatin1(value));
        }
    }
    // Called directly, without the dialog's own buttons, so that loading and saving are tested on
    // the same long text; it fills the main window fields as well.
    modsettings::loadsettings(*options, searchdir, pattern, list);
    EXPECT_EQ(options->txtpause(), QStringLiteral("100000"));
    ASSERT_TRUE(modsettings::savesettings(*options, searchdir, pattern, list));
    EXPECT_EQ(stored("pauselength"), QStringLiteral("100000"));

    // Edited, it never grows past its length, and once down to four it takes no more.
    options->setchkpause(1);
    QTest::keyClick(box, Qt::Key_End);
    // The text already has six characters, over the limit of four, so the 7 is not added and
    // nothing is cut either.
    QTest::keyClicks(box, QStringLiteral("7"));
    EXPECT_EQ(options->txtpause(), QStringLiteral("100000"));
    // From the start of "100000" the first Delete leaves "00000" and the second "0000", with the
    // cursor still at 0.
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(options->txtpause(), QStringLiteral("0000"));
    EXPECT_EQ(box->cursorPosition(), 0);
    // Four characters are the limit again, so even at the start of the text the 5 finds no room.
    QTest::keyClicks(box, QStringLiteral("5"));
    EXPECT_EQ(options->txtpause(), QStringLiteral("0000"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(optionstest, failedsaveisshownandthedialogstillcloses) {
    // A directory where the settings file should be: nothing can be written there, by anyone.
    const QString ini = settingsdir.path() + QStringLiteral("/TALLOWMERE Software.ini");
    // The file exists because SetUp stored the update host in it; it has to go before a directory
    // can take its name.
    ASSERT_TRUE(QFile::remove(ini));
    ASSERT_TRUE(QDir().mkpath(ini));
    options->show();
    clickok();
    // One box reports the failure, and the dialog hides all the same, so a broken settings file
    // cannot trap the user in it.
    ASSERT_EQ(recorder.boxes.size(), 1U);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Could not save settings"));
    EXPECT_FALSE(options->isVisible());
}

TEST_F(optionstest, escapeleavesasokdoesandtheownercanclose) {
    options->show();
    // Differs from the default of 4, so a stored 3 can only come from the save that Escape makes.
    child<QSpinBox>("spnconnections")->setValue(3);
    QTest::keyClick(options.get(), Qt::Key_Escape);
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(stored("connections"), QStringLiteral("3")) << "saved, as Ok saves";
    options->show();
    QCloseEvent close;
    // QWidget::close() gives up when its close event is ignored, so acceptance is checked by
    // itself before the real close below.
    QCoreApplication::sendEvent(options.get(), &close);
    EXPECT_TRUE(close.isAccepted()) << "the owner may still close it";
    options->close();
    EXPECT_FALSE(options->isVisible());
}

// Hover colours of the link-like labels.
class optionshover : public optionstest {
protected:
    void SetUp() override {
        // The base builds the dialog, so it has to run before anything here touches options.
        optionstest::SetUp();
        options->show();
        // Pointer moves made through QTest need a window that is really on screen, or the label
        // would not notice the pointer entering it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(options.get()));
    }
    QColor colour(const char* link) const {
        return child<QLabel>(link)->palette().color(QPalette::WindowText);
    }
    QColor buttontext() const { return options->palette().color(QPalette::ButtonText); }
    // Hands a move straight to one widget, with at in that widget's coordinates, while the real
    // pointer stays where it is. This way a frame can be given a move at a point that one of its
    // children covers.
    void move(QWidget* over, QPoint at) {
        QMouseEvent e(QEvent::MouseMove, at, over->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(over, &e);
    }
    const QColor red{255, 0, 0};
};

// A link turns red when the pointer enters it and stays red until its own frame gets a move at a
// point with no child. Leaving the label is not enough by itself, and neither is a move over
// another control.
TEST_F(optionshover, redunderthepointeruntilitsframeseesamove) {
    struct row {
        const char* link;
        const char* frame;
        const char* sibling; // a check box in the same frame
        int tab;
    };
    for (const row& r :
         {row{"lblupdate", "fraupdate", "chkbrowser", frmoptions::tabupdate},
          row{"lblclearlog", "fralogging", "chklogging", frmoptions::tabtransfers}}) {
        SCOPED_TRACE(r.link);
        // A link on a hidden tab cannot have the pointer over it.
        tabs()->setCurrentIndex(r.tab);
        auto* link = child<QLabel>(r.link);
        auto* frame = child<QGroupBox>(r.frame);
        EXPECT_EQ(colour(r.link), buttontext());

        QTest::mouseMove(link, link->rect().center());
        // The move is delivered through the event loop, so the colour is polled for up to two
        // seconds instead of being read at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return colour(r.link) == red; }, 2000));

        // Moves elsewhere leave it red: off the dialog, over a check box of the frame.
        QTest::mouseMove(&owner, QPoint(1, 1));
        auto* sibling = child<QCheckBox>(r.sibling);
        // The check box's geometry is in frame coordinates, so its centre is a point of the frame
        // that a child covers; the frame has to see this and leave the link red.
        move(frame, sibling->geometry().center());
        // Gives a wrong change of colour time to appear before the check that there was none.
        QTest::qWait(20);
        EXPECT_EQ(colour(r.link), red);

        // A move over the bare frame turns it back.
        const QPoint bare(frame->width() - 3, frame->height() - 3);
        // Makes sure that the point, three pixels in from the far corner, really is bare; a child
        // there would turn the next step into a repeat of the last one.
        ASSERT_EQ(frame->childAt(bare), nullptr);
        QTest::mouseMove(frame, bare);
        EXPECT_TRUE(QTest::qWaitFor([&] { return colour(r.link) == buttontext(); }, 2000));
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

// The number of connections: a spin box in the pause frame, clear of its other controls, named
// through its label, held to 1 to 8 and saved by OK.
TEST_F(optionstest, connectionsbesidethepause) {
    auto* spin = child<QSpinBox>("spnconnections");
    auto* label = child<QLabel>("lblconnections");
    ASSERT_NE(spin, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(spin->parentWidget(), child<QGroupBox>("frapause"));
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 8);
    EXPECT_EQ(options->connections(), 4);
    EXPECT_EQ(label->text(), QStringLiteral("Connections:"));
    EXPECT_EQ(label->buddy(), spin);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(spin);
    ASSERT_NE(accessible, nullptr);
    // The spin box has no text of its own to announce: its name comes from the label that has it
    // as buddy.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Connections:"));

    tabs()->setCurrentIndex(frmoptions::tabtransfers);
    options->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options.get()));
    const QWidget* frame = spin->parentWidget();
    for (const QWidget* added :
         {static_cast<const QWidget*>(spin), static_cast<const QWidget*>(label)}) {
        SCOPED_TRACE(added->objectName().toStdString());
        EXPECT_TRUE(frame->contentsRect().contains(added->geometry()));
        // Narrower than the size hint, the label or the number would be cut.
        EXPECT_GE(added->width(), added->sizeHint().width());
        EXPECT_TRUE(added->isVisible());
        // The frame's children can include objects that are not widgets, such as layouts; for
        // those the cast gives null and they are skipped.
        for (const QObject* other : frame->children()) {
            const auto* widget = qobject_cast<const QWidget*>(other);
            if (widget != nullptr && widget != spin && widget != label &&
                widget->parentWidget() == frame) {
                EXPECT_FALSE(widget->geometry().intersects(added->geometry()))
                    << widget->objectName().toStdString();
            }
        }
    }

    // Values out of range are moved to the nearest limit and not refused: 12 becomes 8 and 0
    // becomes 1.
    options->setconnections(12);
    EXPECT_EQ(options->connections(), 8);
    options->setconnections(0);
    EXPECT_EQ(options->connections(), 1);
    // With the pause on, the box shows that it does not apply: a run uses one connection.
    options->setchkpause(1);
    EXPECT_FALSE(spin->isEnabled());
    EXPECT_FALSE(label->isEnabled());
    // The disabled box also tells assistive tools why, through a description that must not be
    // empty.
    EXPECT_FALSE(accessible->text(QAccessible::Description).isEmpty());
    options->setchkpause(0);
    EXPECT_TRUE(spin->isEnabled());
    // Again a value other than the default 4, so that the stored number proves the save.
    spin->setValue(3);
    clickok();
    EXPECT_EQ(stored("connections"), QStringLiteral("3"));
}

TEST_F(optionstest, clearlogdeletesthelogsilently) {
    const QString log = modlogging::logpath();
    // The log lies under the temporary program directory, so clearing it cannot touch a real one.
    EXPECT_TRUE(log.startsWith(programdir.path()));
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "log present" : "no log");
        if (present) {
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("Files transferred on the ...\r\n \r\n");
        }
        recorder.boxes.clear();
        // No, the default, keeps the log; Yes deletes it. Without a log nothing is asked.
        for (const msganswer answer : {msganswer::no, msganswer::yes}) {
            recorder.answers.push_back(answer);
            clicklink("lblclearlog");
        }
        EXPECT_FALSE(QFile::exists(log));
        EXPECT_TRUE(child<QLabel>("lblclearlog")->isEnabled());
        // Two boxes also prove that No kept the log: had the first click deleted it, the second
        // would not have asked.
        ASSERT_EQ(recorder.boxes.size(), present ? 2U : 0U);
        if (present) {
            EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Clear Log"));
            EXPECT_EQ(recorder.boxes[0].buttons, msgbuttons::yesno);
            EXPECT_TRUE(recorder.boxes[0].text.contains(log)) << "it names what goes";
        }
        // Answers left over from the round without a log must not reach a later question.
        recorder.answers.clear();
    }
}

// Deleting a file needs write permission on its directory, not on the file, so the directory is
// what gets locked. The user is asked first and told of the failure second, which makes two boxes.
TEST_F(optionstest, clearlogthatcannotdeleteisshown) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser may delete from a read-only directory";
    }
    const QString log = modlogging::logpath();
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QFile::Permissions writable = QFile::permissions(programdir.path());
    ASSERT_TRUE(QFile::setPermissions(programdir.path(), QFile::ReadOwner | QFile::ExeOwner));
    recorder.answers.push_back(msganswer::yes);
    clicklink("lblclearlog");
    // Restored before any ASSERT can end the test, since the temporary directory could not be
    // removed while it is read-only.
    QFile::setPermissions(programdir.path(), writable);
    EXPECT_TRUE(QFile::exists(log));
    ASSERT_EQ(recorder.boxes.size(), 2U);
    EXPECT_EQ(recorder.boxes[1].title, QStringLiteral("Clear Log"));
    EXPECT_TRUE(recorder.boxes[1].text.contains(log));
    EXPECT_TRUE(child<QLabel>("lblclearlog")->isEnabled());
}

// Update Now against a loopback server, with each outcome's box.
enum class expectbox { none, newversion, nonewversion, failed };

// One update check: the setting of the browser box (0 off, 1 ticked, 2 greyed), the server's
// answer, the box expected and whether a page should be opened.
struct updatecase {
    const char* name;
    int browser;
    int status; // 0: a port nothing listens on
    QByteArray body;
    expectbox box;
    bool opens;
};

class optionsupdate : public optionstest, public ::testing::WithParamInterface<updatecase> {};

// Wants no box for none and exactly one for the rest, with its text, title, icon and lone Ok
// button. An ASSERT that fails here ends this function only, not the test that called it.
void expectbox_is(const std::vector<message>& boxes, expectbox want) {
    if (want == expectbox::none) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1U);
    const message& box = boxes[0];
    EXPECT_EQ(box.buttons, msgbuttons::ok);
    switch (want) {
    case expectbox::newversion:
        EXPECT_EQ(box.text, QStringLiteral("There is a new version available."));
        EXPECT_EQ(box.title, QStringLiteral("Update"));
        EXPECT_EQ(box.icon, msgicon::information);
        break;
    case expectbox::nonewversion:
        EXPECT_EQ(box.text, QStringLiteral("There is no new version available."));
        EXPECT_EQ(box.title, QStringLiteral("Update"));
        EXPECT_EQ(box.icon, msgicon::information);
        break;
    case expectbox::failed:
        EXPECT_EQ(box.text, QStringLiteral("Hoister could not check the server for an update.\r"
                                           "Please check that you are on-line."));
        EXPECT_EQ(box.title, QStringLiteral("Could not connect"));
        EXPECT_EQ(box.icon, msgicon::critical);
        break;
    // Dealt with at the top; listed so that the switch names every value of the enum.
    case expectbox::none:
        break;
    }
}

TEST_P(optionsupdate, showstheoutcome) {
    const updatecase& row = GetParam();
    // Proves that the dialog took the host from the settings: SetUp stored only the base address,
    // and the path was added by the checker.
    EXPECT_EQ(options->checker().url(), server.url()) << "the configured update host";
    options->setchkbrowser(row.browser);
    if (row.status == 0) {
        // Replaces the address just before the click, so the check runs into a refused connection
        // instead of an HTTP error.
        options->checker().seturl(loopbackhttp::refusedurl());
    } else {
        server.respond(row.status, row.body);
    }
    clicklink("lblupdate");
    waitforcheck();
    expectbox_is(recorder.boxes, row.box);
    // Only a full tick sets the flag; greyed (2) leaves it off.
    EXPECT_EQ(options->checker().openinbrowser(), row.browser == 1);
    EXPECT_EQ(opened, row.opens ? QStringList{QStringLiteral("https://example.test/hoister")}
                                : QStringList());
}

// The first line is the version and the second the page to open.
const QByteArray newer = "1.5\r\nhttps://example.test/hoister\r\n";

// The browser box decides how a newer version is announced: off shows a box, ticked opens the page
// without one, and greyed does neither. Without a newer version the page is not opened even when
// the answer names one and the box is ticked. A 404, a refused connection and a body with no
// version in it all end in the same failure box.
INSTANTIATE_TEST_SUITE_P(
    outcomes, optionsupdate,
    ::testing::Values(updatecase{"newerbrowseroff", 0, 200, newer, expectbox::newversion, false},
                      updatecase{"newerbrowseron", 1, 200, newer, expectbox::none, true},
                      updatecase{"newerbrowsergreyed", 2, 200, newer, expectbox::none, false},
                      updatecase{"same", 0, 200, "1.4\r\n", expectbox::nonewversion, false},
                      updatecase{"samebrowseron", 1, 200, "1.4\r\nhttps://example.test/x\r\n",
                                 expectbox::nonewversion, false},
                      updatecase{"missing", 0, 404, "Not Found", expectbox::failed, false},
                      updatecase{"refused", 0, 0, "", expectbox::failed, false},
                      updatecase{"garbage", 1, 200, "<html>sorry</html>", expectbox::failed,
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag in the checker is switched on by a ticked box but not switched off by an unticked one.
// The first check opens the page and shows no box. After the untick the second check does both:
// the flag still opens the page, making two, and the dialog, which goes by the box, now shows its
// message.
TEST_F(optionstest, browserflagstayssetonceupdatenowsetit) {
    server.respond(200, newer);
    options->setchkbrowser(1);
    clicklink("lblupdate");
    waitforcheck();
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(opened.size(), 1);

    child<QCheckBox>("chkbrowser")->click();
    ASSERT_EQ(options->chkbrowser(), 0);
    clicklink("lblupdate");
    waitforcheck();
    EXPECT_TRUE(options->checker().openinbrowser());
    EXPECT_EQ(opened.size(), 2) << "the component still opens the page";
    expectbox_is(recorder.boxes, expectbox::newversion);
    // One request for each click, so the second outcome was fetched anew and not remembered.
    EXPECT_EQ(server.requests.size(), 2);
}

// Presses Tab in window until target holds its keyboard focus; false after a full round.
bool tabto(QWidget* window, QWidget* target) {
    for (int press = 0; press < 40; ++press) {
        // Asks the window for its focus widget and not the application, so it works even when the
        // window is not the active one. With no focus yet, the first Tab goes to the window
        // itself.
        QWidget* at = window->focusWidget() != nullptr ? window->focusWidget() : window;
        QTest::keyClick(at, Qt::Key_Tab);
        if (window->focusWidget() == target) {
            return true;
        }
    }
    return false;
}

// Each link is a label that has to act as a button: Tab reaches it, Enter and Space run it, and
// the accessibility interface offers the same press. Three actions are run, one each by Return,
// Space and the press action, and each raises one box.
TEST_F(optionstest, linksarereachedbytabandrunbyenterspaceoranassistivetool) {
    options->show();
    const QColor buttontext = options->palette().color(QPalette::ButtonText);

    tabs()->setCurrentIndex(frmoptions::tabupdate);
    auto* update = child<QLabel>("lblupdate");
    ASSERT_TRUE(tabto(options.get(), update));
    server.respond(200, "1.4\r\n");
    QTest::keyClick(update, Qt::Key_Return);
    waitforcheck();
    expectbox_is(recorder.boxes, expectbox::nonewversion);

    tabs()->setCurrentIndex(frmoptions::tabtransfers);
    auto* clearlog = child<QLabel>("lblclearlog");
    ASSERT_TRUE(tabto(options.get(), clearlog));
    const QString log = modlogging::logpath();
    // Puts a log back so that the next action has something to delete. The file is closed when the
    // lambda returns, before the dialog touches it, and false means that it could not be written.
    const auto writelog = [&log] {
        QFile file(log);
        return file.open(QIODevice::WriteOnly) && file.write("a line\r\n") > 0;
    };
    ASSERT_TRUE(writelog());
    // One Yes for the Space key and one for the press action further down.
    recorder.answers.assign({msganswer::yes, msganswer::yes});
    QTest::keyClick(clearlog, Qt::Key_Space);
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(options->focusWidget(), clearlog) << "the focus stays on the link";

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(clearlog);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Link);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Clear Log"));
    EXPECT_TRUE(face->state().focusable);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    ASSERT_TRUE(writelog());
    // This is the route a screen reader takes, with no key or mouse event involved.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(QFile::exists(log));

    // The keyboard leaves the colours alone: they are the pointer's business.
    for (QLabel* link : {update, clearlog}) {
        EXPECT_EQ(link->palette().color(QPalette::WindowText), buttontext)
            << link->text().toStdString();
    }
    // Update's answer, then Clear Log's question each time.
    EXPECT_EQ(recorder.boxes.size(), 3U);
}

} // namespace
