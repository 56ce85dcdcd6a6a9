#include "components/cipher.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/frmprofile.h"
#include "profiles/profilestore.h"
#include "settings/frmoptions.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/sitetree.h"
#include "ui/frmHoister.h"
#include "ui/frmbrowse.h"
#include "ui/frmstatus.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using hoister::frmHoister;
using hoister::frmstatus;

// Calls step on every few milliseconds of event processing that the run lets through (its
// waits and the FTP client's idle calls), until step returns true.
class probe {
public:
    explicit probe(std::function<bool()> step) : step_(std::move(step)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (!done_ && step_()) {
                done_ = true;
                timer_.stop();
            }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    std::function<bool()> step_;
    QTimer timer_;
    bool done_ = false;
};

// The texts a label showed each time it was painted.
class paintrecorder : public QObject {
public:
    explicit paintrecorder(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::Paint &&
            (texts.isEmpty() || texts.last() != label_->text())) {
            texts << label_->text();
        }
        return false;
    }

private:
    QLabel* label_;
};

// What the windows looked like at one moment of a run.
struct snapshot {
    QString connection;
    bool filelinevisible = false;
    bool countlinevisible = false;
    bool barvisible = false;
    int barvalue = -1;
    int barmaximum = -1;
    bool okenabled = true;
    bool cancelenabled = false;
    Qt::CursorShape pointer = Qt::ArrowCursor;
    std::vector<std::pair<QString, bool>> commands; // name, enabled
};

class frmhoisterruntest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir_.isValid());
        ASSERT_TRUE(programdir_.isValid());
        hoister::setsettingsdirectory(settingsdir_.path());
        hoister::setprogramdirectory(programdir_.path());
        server_ = std::make_unique<hoister::testing::ftptestserver>();
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(QDir().mkpath(server_->localpath(QStringLiteral("/www"))));
        writeprofile();
        site_.write(QStringLiteral("index.htm"));
        site_.write(QStringLiteral("about.htm"));
        site_.write(QStringLiteral("img/logo.gif"));
    }

    void TearDown() override {
        main_.reset();
        server_.reset();
        hoister::setprogramdirectory(QString());
        hoister::setsettingsdirectory(QString());
    }

    void writeprofile() {
        hoister::profilestore store;
        ASSERT_TRUE(store.open(programdir_.path())) << store.errortext().toStdString();
        hoister::profiledata data;
        data.profilename = QStringLiteral("site");
        data.server = server_->host();
        data.username = server_->user();
        data.password = server_->password();
        data.defaultdir = QStringLiteral("/www/");
        data.port = static_cast<quint16>(server_->port());
        const auto rec = hoister::profilestore::seal(data, hoister::cipher::cipherkey());
        ASSERT_TRUE(rec.has_value());
        ASSERT_TRUE(store.write(1, *rec));
        store.close();
    }

    frmHoister& build() {
        main_ = std::make_unique<frmHoister>();
        hoister::frmoptions& options = *main_->optionsdialog();
        options.setchkpause(0);
        options.setchklogging(1);
        // One connection unless a test asks for more: the tests count the run's logins and
        // follow its files one by one.
        options.setconnections(1);
        main_->txtsearchdir()->setText(site_.root());
        main_->txtsearchpattern()->setText(QStringLiteral("*.*"));
        main_->show();
        return *main_;
    }

    frmstatus& status() const { return *main_->statusdialog(); }

    QAction* action(const char* name) const {
        return main_->menuBar()->findChild<QAction*>(QString::fromLatin1(name));
    }

    // A click on a run command queues the run; this carries it out before returning.
    void press(const char* name) const {
        action(name)->trigger();
        QCoreApplication::sendPostedEvents(main_.get(), QEvent::MetaCall);
    }

    QWidget* control(const char* name) const {
        return main_->centralWidget()->findChild<QWidget*>(QString::fromLatin1(name));
    }

    // The run-sensitive commands and, last, the options, which stay live.
    snapshot take() const {
        snapshot s;
        s.connection = status().line(1)->text();
        s.filelinevisible = status().line(0)->isVisible();
        s.countlinevisible = status().line(2)->isVisible();
        s.barvisible = status().prgstatus()->isVisible();
        s.barvalue = status().prgstatus()->value();
        s.barmaximum = status().prgstatus()->maximum();
        s.okenabled = status().cmdok()->isEnabled();
        s.cancelenabled = status().cmdcancel()->isEnabled();
        s.pointer = main_->cursor().shape();
        for (const char* name : {"mnuftp", "mnucheck", "mnuExit"}) {
            s.commands.emplace_back(QString::fromLatin1(name), action(name)->isEnabled());
        }
        for (const char* name : {"cmdnew", "cmddelete", "cmdedit", "cmdprofileok", "txtsearchdir",
                                 "txtsearchpattern", "List1"}) {
            s.commands.emplace_back(QString::fromLatin1(name), control(name)->isEnabled());
        }
        // The browser and the editor write the run's source directory and profile.
        s.commands.emplace_back(QStringLiteral("frmbrowse"), main_->browsedialog()->isEnabled());
        s.commands.emplace_back(QStringLiteral("frmprofile"), main_->profiledialog()->isEnabled());
        s.commands.emplace_back(QStringLiteral("mnuoptions"), action("mnuoptions")->isEnabled());
        return s;
    }

    bool statusup() const { return status().isVisible() && status().cmdcancel()->isEnabled(); }

    int logins() const {
        int count = 0;
        for (const QString& command : server_->commands()) {
            count += command.startsWith(QStringLiteral("USER ")) ? 1 : 0;
        }
        return count;
    }

    QString log() const {
        QFile file(hoister::programfile(QStringLiteral("hoister.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir settingsdir_;
    QTemporaryDir programdir_;
    hoister::testing::sitetree site_;
    hoister::testing::messagerecorder boxes_;
    std::unique_ptr<hoister::testing::ftptestserver> server_;
    std::unique_ptr<frmHoister> main_;
};

void expectcommands(const snapshot& s, bool enabled) {
    for (const auto& [name, isenabled] : s.commands) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(isenabled, name == QStringLiteral("mnuoptions") ? true : enabled);
    }
}

TEST_F(frmhoisterruntest, gosendsthetreeshowingprogressandleavesthesummaryuntilok) {
    build();
    paintrecorder fileline(status().line(0));
    snapshot during;
    bool optionsopened = false;
    probe watch([&] {
        if (!statusup()) {
            return false;
        }
        during = take();
        // A second "&Go" does nothing; the options can still be opened.
        action("mnuftp")->trigger();
        action("mnuoptions")->trigger();
        optionsopened = main_->optionsdialog()->isVisible();
        return true;
    });
    press("mnuftp");
    ASSERT_TRUE(watch.done());

    EXPECT_TRUE(during.connection.startsWith(QStringLiteral("Connected to site")));
    EXPECT_TRUE(during.filelinevisible);
    EXPECT_FALSE(during.countlinevisible);
    EXPECT_TRUE(during.barvisible);
    EXPECT_EQ(during.barvalue, 0);
    EXPECT_EQ(during.barmaximum, 3);
    EXPECT_FALSE(during.okenabled);
    EXPECT_TRUE(during.cancelenabled);
    EXPECT_NE(during.pointer, Qt::WaitCursor);
    expectcommands(during, false);
    EXPECT_TRUE(optionsopened);
    EXPECT_EQ(logins(), 1);

    // Repainted after every file, so each one was on screen.
    for (const char* name : {"about.htm", "img/logo.gif", "index.htm"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fileline.texts.contains(QStringLiteral("Transferring ") +
                                            site_.path(QString::fromLatin1(name))));
        EXPECT_TRUE(
            QFile::exists(server_->localpath(QStringLiteral("/www/") + QString::fromLatin1(name))));
    }

    EXPECT_TRUE(status().isVisible());
    EXPECT_EQ(status().line(1)->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(status().line(0)->text(), QStringLiteral("Finished"));
    EXPECT_FALSE(status().line(0)->isVisible());
    EXPECT_TRUE(status().line(2)->isVisible());
    EXPECT_EQ(status().line(2)->text(), QStringLiteral("3 files transferred, 0 failed."));
    EXPECT_FALSE(status().prgstatus()->isVisible());
    EXPECT_TRUE(status().cmdok()->isEnabled());
    EXPECT_FALSE(status().cmdcancel()->isEnabled());
    expectcommands(take(), true);
    EXPECT_EQ(main_->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(log().contains(QStringLiteral("Transfer completed at ")));
    EXPECT_TRUE(boxes_.boxes.empty());

    // HOISTER_SCREENSHOT_DIR=<dir>: the README's pictures, taken at this moment of a real run.
    const QString shots = qEnvironmentVariable("HOISTER_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        EXPECT_TRUE(main_->grab().save(shots + QStringLiteral("/mainwindow.png")));
        EXPECT_TRUE(status().grab().save(shots + QStringLiteral("/status.png")));
    }

    QTest::mouseClick(status().cmdok(), Qt::LeftButton);
    EXPECT_FALSE(status().isVisible());
    EXPECT_EQ(status().tag(), QStringLiteral("ok"));
}

TEST_F(frmhoisterruntest, cancelduringthefirstsecondsendsnothing) {
    build();
    probe watch([&] {
        if (!statusup()) {
            return false;
        }
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(status().cmdcancel(), Qt::LeftButton);
        }
        return true;
    });
    press("mnuftp");
    ASSERT_TRUE(watch.done());

    EXPECT_EQ(status().tag(), QStringLiteral("cancel"));
    EXPECT_EQ(status().line(0)->text(), QStringLiteral("Upload Cancelled"));
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("0 files transferred, 0 failed. 3 not sent."));
    EXPECT_TRUE(status().isVisible());
    EXPECT_TRUE(status().cmdok()->isEnabled());
    for (const QString& command : server_->commands()) {
        EXPECT_FALSE(command.startsWith(QStringLiteral("STOR"))) << command.toStdString();
    }
    EXPECT_TRUE(log().contains(QStringLiteral("Transfer cancelled at ")));
}

// One big file: its own bar moves with its bytes and tells a screen reader its figures, Cancel is
// acknowledged at once, the file is finished and the summary says what was not sent.
TEST_F(frmhoisterruntest, cancelinthemiddleofabigfileissaidatonceandtheendnamestherest) {
    // Large enough that its upload spans several of the FTP client's idle calls.
    const QByteArray big(96 * 1024 * 1024, 'b');
    site_.write(QStringLiteral("a-big.bin"), big);
    build();
    const QString bigline =
        QStringLiteral("Transferring ") + site_.path(QStringLiteral("a-big.bin"));
    QString figures;
    QString spoken;
    int bytesbar = 0;
    QString runfigures;
    QString runspoken;
    QString afterclick;
    probe watch([&] {
        // The file line names the big file, the files' bar has not yet counted it, and its own
        // bar has moved: the upload is under way, and only the FTP client's idle calls let this
        // run. (Whether the bar is on screen yet depends on the machine's speed: it shows once a
        // file has taken a moment.)
        QProgressBar* filebar = status().prgfile();
        if (!statusup() || status().line(0)->text() != bigline ||
            status().prgstatus()->value() != 0 || filebar->value() == 0) {
            return false;
        }
        figures = filebar->text();
        bytesbar = filebar->value();
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(filebar);
        spoken = face != nullptr ? face->text(QAccessible::Description) : QString();
        // The run's bar moves with the same bytes, out of the whole run's.
        runfigures = status().prgrun()->text();
        face = QAccessible::queryAccessibleInterface(status().prgrun());
        runspoken = face != nullptr ? face->text(QAccessible::Description) : QString();
        QTest::mouseClick(status().cmdcancel(), Qt::LeftButton);
        afterclick = status().line(0)->text();
        return true;
    });
    press("mnuftp");
    ASSERT_TRUE(watch.done());
    EXPECT_TRUE(figures.contains(QStringLiteral(" of 96.0 MB"))) << figures.toStdString();
    EXPECT_GT(bytesbar, 0);
    EXPECT_EQ(spoken, figures);
    EXPECT_TRUE(runfigures.contains(QStringLiteral(" of 96.0 MB"))) << runfigures.toStdString();
    EXPECT_FALSE(runfigures.startsWith(QStringLiteral("0 B "))) << runfigures.toStdString();
    EXPECT_EQ(runspoken, runfigures);
    EXPECT_EQ(afterclick, QStringLiteral("Cancelling after the current file…"));
    EXPECT_FALSE(status().prgfile()->isVisible()) << "the file's bar goes with the file";

    QFile sent(server_->localpath(QStringLiteral("/www/a-big.bin")));
    EXPECT_EQ(sent.size(), big.size());
    EXPECT_FALSE(QFile::exists(server_->localpath(QStringLiteral("/www/about.htm"))));
    EXPECT_EQ(status().line(0)->text(), QStringLiteral("Upload Cancelled"));
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("1 files transferred, 0 failed. 3 not sent."));
    EXPECT_TRUE(status().prgrun()->text().startsWith(QStringLiteral("96.0 MB of 96.0 MB")))
        << "the big file counted, the rest not sent";
}

// Go through its accessibility action (a screen reader, an automation tool) returns at once;
// the run follows, as after a click.
TEST_F(frmhoisterruntest, gopressedthroughaccessibilityreturnsbeforetherun) {
    build();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(main_->menuBar());
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* go = nullptr;
    for (int i = 0; i < bar->childCount(); ++i) {
        if (bar->child(i)->text(QAccessible::Name).remove(u'&') == QStringLiteral("Go")) {
            go = bar->child(i);
        }
    }
    ASSERT_NE(go, nullptr);
    ASSERT_NE(go->actionInterface(), nullptr);
    go->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(main_->running());
    EXPECT_FALSE(status().isVisible());
    EXPECT_FALSE(QFile::exists(server_->localpath(QStringLiteral("/www/index.htm"))));

    QCoreApplication::sendPostedEvents(main_.get(), QEvent::MetaCall);
    EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/www/index.htm"))));
    EXPECT_EQ(status().line(2)->text(), QStringLiteral("3 files transferred, 0 failed."));
}

// Edit the second profile, Save: it stays selected, and Go publishes to it, not to the first.
TEST_F(frmhoisterruntest, goaftereditandsavepublishestotheeditedprofile) {
    {
        hoister::profilestore store;
        ASSERT_TRUE(store.open(programdir_.path()));
        hoister::profiledata other;
        other.profilename = QStringLiteral("other");
        other.server = server_->host();
        other.username = server_->user();
        other.password = server_->password();
        other.defaultdir = QStringLiteral("/other/");
        other.port = static_cast<quint16>(server_->port());
        const auto rec = hoister::profilestore::seal(other, hoister::cipher::cipherkey());
        ASSERT_TRUE(rec.has_value());
        ASSERT_TRUE(store.write(2, *rec));
        store.close();
    }
    ASSERT_TRUE(QDir().mkpath(server_->localpath(QStringLiteral("/other"))));
    ASSERT_TRUE(QDir().mkpath(server_->localpath(QStringLiteral("/edited"))));
    build();
    auto* list = main_->findChild<QListWidget*>(QStringLiteral("List1"));
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(1);
    QTest::mouseClick(main_->findChild<QPushButton*>(QStringLiteral("cmdedit")), Qt::LeftButton);
    hoister::frmprofile& editor = *main_->profiledialog();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.txtdefaultdir->text(), QStringLiteral("/other/"));
    editor.txtdefaultdir->setText(QStringLiteral("/edited/"));
    QTest::keyClick(editor.txtdefaultdir, Qt::Key_Return);
    ASSERT_FALSE(editor.isVisible());
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_EQ(list->currentRow(), 1);

    press("mnuftp");
    EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/edited/index.htm"))));
    EXPECT_FALSE(QFile::exists(server_->localpath(QStringLiteral("/www/index.htm"))));
    EXPECT_FALSE(QFile::exists(server_->localpath(QStringLiteral("/other/index.htm"))));
}

// Several connections: every file is on screen as it starts, the bar and the summary count each
// file once, the log names each once, and every connection logs in once and ends with QUIT.
TEST_F(frmhoisterruntest, severalconnectionsshoweachfileandcounteachonce) {
    for (int i = 0; i < 6; ++i) {
        site_.write(QStringLiteral("more/m%1.htm").arg(i), "more");
    }
    // Stores a fifth of a second each: after the first file the work left outlasts the extra
    // logins, which the run then opens whatever the machine's speed.
    hoister::testing::ftpserveroptions slow;
    slow.port = server_->port();
    slow.faults.slow = {{QStringLiteral("STOR"), 0.2}};
    server_.reset();
    server_ = std::make_unique<hoister::testing::ftptestserver>(slow);
    ASSERT_TRUE(server_->started());
    ASSERT_TRUE(QDir().mkpath(server_->localpath(QStringLiteral("/www"))));
    build();
    main_->optionsdialog()->setconnections(3);
    paintrecorder fileline(status().line(0));

    press("mnuftp");

    const QStringList files = site_.files();
    ASSERT_EQ(files.size(), 9);
    EXPECT_EQ(status().line(2)->text(), QStringLiteral("9 files transferred, 0 failed."));
    EXPECT_EQ(status().prgstatus()->maximum(), 9);
    EXPECT_EQ(status().prgstatus()->value(), 9);
    const QString logtext = log();
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(fileline.texts.contains(QStringLiteral("Transferring ") + site_.path(file)));
        EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/www/") + file)));
        EXPECT_EQ(logtext.count(site_.path(file) + QStringLiteral("\r\n")), 1);
    }
    EXPECT_EQ(logins(), 4);
    EXPECT_EQ(server_->commands().count(QStringLiteral("QUIT")), 4);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(frmhoisterruntest, gowiththeeditoropenonanewprofilekeepsthetypingandsaveaddsit) {
    build();
    QTest::mouseClick(control("cmdnew"), Qt::LeftButton);
    hoister::frmprofile& editor = *main_->profiledialog();
    ASSERT_TRUE(editor.isVisible());
    editor.txtprofile->setText(QStringLiteral("Brand new"));
    editor.txtserver->setText(QStringLiteral("new.example.org"));
    editor.txtuser->setText(QStringLiteral("ann"));
    editor.txtpassword->setText(QStringLiteral("typed"));
    editor.txtdefaultdir->setText(QStringLiteral("/htdocs/"));

    press("mnuftp");

    // The run connected with the selected profile, not with what was typed.
    EXPECT_EQ(logins(), 1);
    EXPECT_EQ(status().line(2)->text(), QStringLiteral("3 files transferred, 0 failed."));
    EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/www/index.htm"))));
    // The editor is as the user left it.
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.isEnabled());
    EXPECT_EQ(editor.txtprofile->text(), QStringLiteral("Brand new"));
    EXPECT_EQ(editor.txtserver->text(), QStringLiteral("new.example.org"));
    EXPECT_EQ(editor.txtuser->text(), QStringLiteral("ann"));
    EXPECT_EQ(editor.txtpassword->text(), QStringLiteral("typed"));
    EXPECT_EQ(editor.txtdefaultdir->text(), QStringLiteral("/htdocs/"));
    EXPECT_EQ(editor.txtport->text(), QStringLiteral("21"));

    // Save still adds a profile: the one the run used is kept.
    QTest::mouseClick(editor.cmdsave, Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    hoister::profilestore store;
    ASSERT_TRUE(store.open(programdir_.path()));
    EXPECT_EQ(store.profilenames(),
              (QStringList{QStringLiteral("site"), QStringLiteral("Brand new")}));
    const std::optional<hoister::profiledata> kept = store.findprofile(QStringLiteral("site"));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->server, server_->host());
    EXPECT_EQ(kept->password, server_->password());
    store.close();
    auto* list = main_->findChild<QListWidget*>(QStringLiteral("List1"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text().trimmed(), QStringLiteral("Brand new"));
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(frmhoisterruntest, cancelendsapauseatonce) {
    build();
    hoister::frmoptions& options = *main_->optionsdialog();
    options.setchkpause(1);
    options.settxtpause(QStringLiteral("30"));
    QElapsedTimer sincecancel;
    probe watch([&] {
        // The first file is counted: the run is in the pause after it.
        if (!statusup() || status().prgstatus()->value() != 1) {
            return false;
        }
        QTest::mouseClick(status().cmdcancel(), Qt::LeftButton);
        sincecancel.start();
        return true;
    });
    press("mnuftp");
    ASSERT_TRUE(watch.done());

    EXPECT_LT(sincecancel.elapsed(), 5000);
    EXPECT_EQ(status().line(0)->text(), QStringLiteral("Upload Cancelled"));
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("1 files transferred, 0 failed. 2 not sent."));
    EXPECT_EQ(status().line(1)->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(log().contains(QStringLiteral("Transfer cancelled at ")));
}

TEST_F(frmhoisterruntest, badsourceraisesitsboxwiththemainwindowhidden) {
    const struct {
        const char* name;
        const char16_t* pattern;
        bool gooddir;
        const char16_t* text;
    } rows[] = {
        {"two-character pattern", u"ab", true, u"You have not entered a valid search pattern"},
        {"missing directory", u"*.*", false, u"You have not entered a valid search directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        main_->txtsearchpattern()->setText(QString::fromUtf16(row.pattern));
        if (!row.gooddir) {
            main_->txtsearchdir()->setText(site_.path(QStringLiteral("no-such-dir")));
        }
        boxes_.boxes.clear();
        bool mainvisible = true;
        Qt::CursorShape pointer = Qt::ArrowCursor;
        boxes_.onshow = [&](const hoister::message&) {
            mainvisible = main_->isVisible();
            pointer = main_->cursor().shape();
        };
        press("mnuftp");
        boxes_.onshow = nullptr;

        ASSERT_EQ(boxes_.boxes.size(), 1U);
        EXPECT_EQ(boxes_.boxes[0].text, QString::fromUtf16(row.text));
        EXPECT_EQ(boxes_.boxes[0].title, QStringLiteral("Error"));
        EXPECT_EQ(boxes_.boxes[0].icon, hoister::msgicon::critical);
        EXPECT_FALSE(mainvisible);
        EXPECT_EQ(pointer, Qt::WaitCursor);
        // Shown again after the box, with the normal pointer, and nothing was sent.
        EXPECT_TRUE(main_->isVisible());
        EXPECT_EQ(main_->cursor().shape(), Qt::ArrowCursor);
        EXPECT_FALSE(status().isVisible());
        EXPECT_EQ(logins(), 0);
        expectcommands(take(), true);
    }
}

TEST_F(frmhoisterruntest, closingduringaruncancelsdisconnectsandthencloses) {
    build();
    QPointer<frmstatus> dialog = main_->statusdialog();
    bool refused = false;
    probe watch([&] {
        if (!statusup()) {
            return false;
        }
        refused = !main_->close();
        return true;
    });
    press("mnuftp");
    ASSERT_TRUE(watch.done());
    EXPECT_TRUE(refused);
    // The run had every window until its end: the summary and the closing lines are there.
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(dialog->line(0)->text(), QStringLiteral("Upload Cancelled"));
    EXPECT_EQ(dialog->line(1)->text(), QStringLiteral("Disconnected"));
    EXPECT_TRUE(log().contains(QStringLiteral("Transfer cancelled at ")));

    for (int wait = 0; wait < 200 && main_->isVisible(); ++wait) {
        QTest::qWait(10);
    }
    EXPECT_FALSE(main_->isVisible());
    EXPECT_TRUE(dialog.isNull());
}

} // namespace

// The record in the window: deleting most of the site asks first (No leaves the files, Yes
// deletes them), and "Check the server" sends back a file removed on the server.
TEST_F(frmhoisterruntest, deletionasksfirstandcheckrepairs) {
    build();
    main_->optionsdialog()->setchkdeleteremoved(1);
    press("mnuftp");
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("3 files transferred, 0 failed, 0 deleted."));

    ASSERT_TRUE(QFile::remove(site_.path(QStringLiteral("about.htm"))));
    ASSERT_TRUE(QFile::remove(site_.path(QStringLiteral("img/logo.gif"))));
    boxes_.boxes.clear();
    boxes_.answers = {hoister::msganswer::no};
    press("mnuftp");
    ASSERT_GE(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].title, QStringLiteral("Delete files"));
    EXPECT_TRUE(boxes_.boxes[0].text.startsWith(QStringLiteral("2 files were removed locally")));
    EXPECT_TRUE(boxes_.boxes[0].text.contains(QStringLiteral("/www/about.htm")));
    EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/www/about.htm"))));

    boxes_.boxes.clear();
    boxes_.answers = {hoister::msganswer::yes};
    press("mnuftp");
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("0 files transferred, 0 failed, 2 deleted."));
    EXPECT_FALSE(QFile::exists(server_->localpath(QStringLiteral("/www/about.htm"))));
    EXPECT_FALSE(QFileInfo::exists(server_->localpath(QStringLiteral("/www/img"))));

    ASSERT_TRUE(QFile::remove(server_->localpath(QStringLiteral("/www/index.htm"))));
    press("mnucheck");
    EXPECT_EQ(status().line(2)->text(),
              QStringLiteral("1 missing, 0 different, 0 the same. 1 files transferred, 0 failed, "
                             "0 deleted."));
    EXPECT_TRUE(QFile::exists(server_->localpath(QStringLiteral("/www/index.htm"))));
}

namespace {

// What a screen reader does: from a thread of its own (a screen reader's questions reach the
// program from outside, through its event loop), read the status window's elements, each
// property a question of its own, again and again until told to stop. Each reading's time is
// kept.
class screenreader {
public:
    explicit screenreader(QWidget* window) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            elements_.push_back(widget);
        }
        elements_.push_back(window);
    }
    void start() {
        reader_ = std::thread([this] {
            while (!stop_) {
                QElapsedTimer reading;
                reading.start();
                for (QWidget* widget : elements_) {
                    for (const auto property : {QAccessible::Name, QAccessible::Description}) {
                        QMetaObject::invokeMethod(
                            widget,
                            [widget, property] {
                                if (QAccessibleInterface* face =
                                        QAccessible::queryAccessibleInterface(widget)) {
                                    face->text(property);
                                }
                            },
                            Qt::BlockingQueuedConnection);
                    }
                }
                readings_.push_back(static_cast<double>(reading.nsecsElapsed()) / 1e6);
            }
            done_ = true;
        });
    }
    // The readings' mean, median and slowest tenth, in milliseconds, and how many there were.
    struct figures {
        double mean = 0;
        double median = 0;
        double tenth = 0;
        std::size_t count = 0;
    };
    figures stop() {
        stop_ = true;
        // The last reading needs the event loop to end.
        while (!finished()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        reader_.join();
        std::sort(readings_.begin(), readings_.end());
        figures f;
        f.count = readings_.size();
        if (f.count > 0) {
            for (const double ms : readings_) {
                f.mean += ms / static_cast<double>(f.count);
            }
            f.median = readings_[f.count / 2];
            f.tenth = readings_[f.count * 9 / 10];
        }
        return f;
    }
    std::size_t questions() const { return elements_.size() * 2; }

private:
    bool finished() {
        std::this_thread::yield();
        return done_.load();
    }
    std::vector<QWidget*> elements_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::vector<double> readings_;
};

} // namespace

// How fast the status window answers a screen reader while idle and during an upload at one
// connection and at four. A measurement, not a test: run it by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*answers*'.
TEST_F(frmhoisterruntest, DISABLED_statuswindowanswersduringarunasfastasidle) {
    site_.write(QStringLiteral("a-big.bin"), QByteArray(160 * 1024 * 1024, 'b'));
    for (int i = 0; i < 400; ++i) {
        site_.write(QStringLiteral("small/f%1.htm").arg(i), QByteArray(20000, 's'));
    }
    build();
    status().showowned();
    for (const int connections : {0, 1, 4}) {
        screenreader reader(&status());
        main_->optionsdialog()->setconnections(std::max(connections, 1));
        reader.start();
        if (connections == 0) {
            QTest::qWait(2000);
        } else {
            main_->optionsdialog()->setchkallfiles(1);
            press("mnuftp");
        }
        const screenreader::figures f = reader.stop();
        std::printf("%d connection(s) (0: idle): %zu readings of %zu questions, mean %.2f ms, "
                    "median %.2f ms, slowest tenth from %.2f ms\n",
                    connections, f.count, reader.questions(), f.mean, f.median, f.tenth);
        status().cmdok()->click();
    }
}
