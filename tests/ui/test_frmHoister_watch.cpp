// The main window's Watch against a real loopback FTP server: on, it publishes what changed and
// then each save, and its status line says so; off, or with the window closed, nothing more.
#include "components/cipher.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"
#include "settings/frmoptions.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/sitetree.h"
#include "ui/frmHoister.h"
#include "ui/frmstatus.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Qt::StringLiterals;

class frmhoisterwatchtest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir_.isValid());
        ASSERT_TRUE(programdir_.isValid());
        hoister::setsettingsdirectory(settingsdir_.path());
        hoister::setprogramdirectory(programdir_.path());
        server_ = std::make_unique<hoister::testing::ftptestserver>();
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(QDir().mkpath(server_->localpath(u"/www"_s)));
        hoister::profilestore store;
        ASSERT_TRUE(store.open(programdir_.path())) << store.errortext().toStdString();
        hoister::profiledata data;
        data.profilename = u"site"_s;
        data.server = server_->host();
        data.username = server_->user();
        data.password = server_->password();
        data.defaultdir = u"/www/"_s;
        data.port = static_cast<quint16>(server_->port());
        const auto rec = hoister::profilestore::seal(data, hoister::cipher::cipherkey());
        ASSERT_TRUE(rec.has_value());
        ASSERT_TRUE(store.write(1, *rec));
        store.close();
        site_.write(u"index.htm"_s, "home");

        main_ = std::make_unique<hoister::frmHoister>();
        main_->optionsdialog()->setchkpause(0);
        main_->optionsdialog()->setconnections(1);
        main_->txtsearchdir()->setText(site_.root());
        main_->show();
    }

    void TearDown() override {
        main_.reset();
        server_.reset();
        hoister::setprogramdirectory(QString());
        hoister::setsettingsdirectory(QString());
    }

    QAction* watch() const { return main_->menuBar()->findChild<QAction*>(u"mnuwatch"_s); }
    QLabel* line() const { return main_->findChild<QLabel*>(u"lblwatch"_s); }
    QByteArray remote(const QString& name) const {
        QFile file(server_->localpath(u"/www/"_s + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir settingsdir_;
    QTemporaryDir programdir_;
    hoister::testing::sitetree site_;
    hoister::testing::messagerecorder boxes_;
    std::unique_ptr<hoister::testing::ftptestserver> server_;
    std::unique_ptr<hoister::frmHoister> main_;
};

TEST_F(frmhoisterwatchtest, watchpublisheseachsaveuntilturnedoff) {
    ASSERT_NE(watch(), nullptr);
    ASSERT_NE(line(), nullptr);
    EXPECT_TRUE(watch()->isCheckable());
    EXPECT_FALSE(watch()->isChecked());
    EXPECT_FALSE(watch()->toolTip().isEmpty());
    EXPECT_FALSE(line()->accessibleName().isEmpty());
    EXPECT_FALSE(main_->statusBar()->isVisible());
    // The menu bar still shows Exit, at its end, beside the new command.
    QAction* exit = main_->menuBar()->findChild<QAction*>(u"mnuExit"_s);
    EXPECT_FALSE(main_->menuBar()->actionGeometry(exit).isEmpty());
    EXPECT_LE(main_->menuBar()->actionGeometry(exit).right(), main_->menuBar()->width());

    watch()->trigger();
    EXPECT_TRUE(watch()->isChecked());
    EXPECT_TRUE(main_->statusBar()->isVisible());
    EXPECT_TRUE(line()->text().startsWith(u"Watching "_s)) << line()->text().toStdString();
    // The watched directory stays as it is while watching.
    EXPECT_TRUE(main_->txtsearchdir()->isReadOnly());
    // What changed before goes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"index.htm"_s) == "home"; }, 20000));

    site_.write(u"new/page.htm"_s, "saved");
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"new/page.htm"_s) == "saved"; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return line()->text().contains(u"1 files transferred, 0 failed."_s); }, 5000))
        << line()->text().toStdString();
    EXPECT_TRUE(line()->text().contains(u"last batch at "_s));
    // Go still works while watching.
    EXPECT_TRUE(main_->menuBar()->findChild<QAction*>(u"mnuftp"_s)->isEnabled());

    watch()->trigger();
    EXPECT_FALSE(watch()->isChecked());
    EXPECT_FALSE(main_->statusBar()->isVisible());
    EXPECT_FALSE(main_->txtsearchdir()->isReadOnly());
    site_.write(u"index.htm"_s, "after");
    QTest::qWait(2500);
    EXPECT_EQ(remote(u"index.htm"_s), "home");

    // On again: what changed meanwhile goes; a batch with nothing to send raises no box.
    watch()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"index.htm"_s) == "after"; }, 20000));
    // Saved again, unchanged.
    site_.write(u"index.htm"_s, "after");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return line()->text().endsWith(u": nothing to send."_s); }, 20000))
        << line()->text().toStdString();
    EXPECT_TRUE(boxes_.boxes.empty());
}

// A batch shows its progress without taking the focus from the window being typed in, at the
// first batch and at each save after it; Go, asked for there and then, still brings the status
// to the front. (A platform without a window system activates every window it shows: what is
// checked is what the dialog asks of the window system.)
TEST_F(frmhoisterwatchtest, abatchleavesthefocuswhereitis) {
    hoister::frmstatus& status = *main_->statusdialog();
    watch()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"index.htm"_s) == "home"; }, 20000));
    EXPECT_TRUE(status.isVisible());
    EXPECT_TRUE(status.testAttribute(Qt::WA_ShowWithoutActivating));
    site_.write(u"index.htm"_s, "saved");
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"index.htm"_s) == "saved"; }, 20000));
    EXPECT_TRUE(status.isVisible());
    EXPECT_TRUE(status.testAttribute(Qt::WA_ShowWithoutActivating));

    watch()->trigger();
    status.hide();
    site_.write(u"index.htm"_s, "sent by Go");
    main_->menuBar()->findChild<QAction*>(u"mnuftp"_s)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote(u"index.htm"_s) == "sent by Go"; }, 20000));
    EXPECT_TRUE(status.isVisible());
    EXPECT_FALSE(status.testAttribute(Qt::WA_ShowWithoutActivating));
}

// A directory that cannot be watched: the command stays off and the line says why.
TEST_F(frmhoisterwatchtest, adirectorythatcannotbewatchedleavesitoff) {
    main_->txtsearchdir()->setText(site_.root() + u"missing"_s);
    watch()->trigger();
    EXPECT_FALSE(watch()->isChecked());
    EXPECT_TRUE(main_->statusBar()->isVisible());
    EXPECT_TRUE(line()->text().startsWith(u"Not watching: "_s)) << line()->text().toStdString();
}

} // namespace
