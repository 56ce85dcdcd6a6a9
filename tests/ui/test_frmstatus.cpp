/*
 * Checks the transfer status dialog without any transfer: the tests call the methods a run would
 * use, click its buttons, and read back geometry, texts, the tag and the accessible names. The tag
 * is how the dialog tells its caller which button was pressed, empty until then, "cancel" or "ok"
 * after. The extra rows for run progress and failed files come and go, and the window must return
 * to its designed size afterwards. A run is told in order: beginfiles with the count, filehandled
 * for each file, then showoutcome.
 */
#include "support/layouttesting.h"
#include "ui/frmstatus.h"

#include <QAccessible>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

using hoister::frmstatus;

class frmstatustest : public ::testing::Test {
protected:
    // The owner is shown but the dialog is not, so a test can check that it starts hidden. Tests
    // that look at the visibility of its controls show it first, since a child of a hidden window
    // counts as hidden.
    void SetUp() override {
        owner_ = std::make_unique<QWidget>();
        owner_->show();
        status_ = new frmstatus(owner_.get());
    }

    // Gives null when no child has both this object name and this type.
    template <typename T> T* child(const char* name) const {
        return status_->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QWidget> owner_;
    frmstatus* status_ = nullptr; // owned by owner_
};

TEST_F(frmstatustest, windowisafixedowneddialogwithoutclosecontrol) {
    EXPECT_EQ(status_->windowTitle(), QStringLiteral("Hoister: Status"));
    EXPECT_TRUE(status_->isWindow());
    EXPECT_EQ(status_->parentWidget(), owner_.get());
    EXPECT_FALSE(status_->isVisible());
    EXPECT_FALSE(status_->isModal());
    EXPECT_EQ(status_->size(), QSize(440, 136));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(status_->minimumSize(), status_->maximumSize());
    const Qt::WindowFlags flags = status_->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(status_->tag().isEmpty());
}

using hoister::testing::captionof;
using hoister::testing::controlrow;

TEST_F(frmstatustest, controlsstandwherethedesignputsthem) {
    // Labels size themselves to their text, so only their places are fixed.
    const controlrow rows[] = {
        {"Frame1(0)", "QGroupBox", "frmstatus", u"Information", {8, 8, 417, 89}},
        {"Label1(1)", "QLabel", "Frame1(0)", u"Disconnected", {8, 16, -1, -1}},
        {"Label1(0)", "QLabel", "Frame1(0)", u"Transfering", {8, 40, -1, -1}},
        {"Label1(2)", "QLabel", "Frame1(0)", u"0 files transferred", {8, 64, -1, -1}},
        {"prgstatus", "QProgressBar", "Frame1(0)", u"100%", {104, 64, 225, 17}},
        {"cmdok", "QPushButton", "frmstatus", u"&Ok", {288, 104, 65, 25}},
        {"cmdcancel", "QPushButton", "frmstatus", u"&Cancel", {360, 104, 65, 25}},
    };
    for (const controlrow& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = child<QWidget>(row.name);
        ASSERT_NE(widget, nullptr);
        // Compares the exact class name, so a control replaced by a subclass with its own
        // meta-object would fail here.
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.container));
        EXPECT_EQ(captionof(widget), QString::fromUtf16(row.caption));
        // A width of -1 marks a label that sizes itself: its corner is compared with the table and
        // its size with its own hint, which varies with the font. The other rows must match the
        // whole rectangle.
        if (row.geometry.width() < 0) {
            EXPECT_EQ(widget->pos(), row.geometry.topLeft());
            EXPECT_EQ(widget->size(), widget->sizeHint());
        } else {
            EXPECT_EQ(widget->geometry(), row.geometry);
        }
    }
    auto* bar = status_->prgstatus();
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_TRUE(bar->isTextVisible());
    EXPECT_TRUE(status_->cmdok()->isFlat());
    EXPECT_TRUE(status_->cmdcancel()->isFlat());
}

// The 200 letters in the middle are too wide for the frame, so the line has to be shortened with
// an ellipsis (U+2026). Both the start and the file name must survive, and the label must still
// end inside its frame.
TEST_F(frmstatustest, alongpathlosesitsmiddlenotitsfilename) {
    QLabel* line = status_->line(0);
    const QString longname = QStringLiteral("Transferring /site/") +
                             QString(200, QLatin1Char('n')) + QStringLiteral("/index.htm");
    status_->setline(0, longname);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("Transferring /site/")));
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("/index.htm")));
    EXPECT_TRUE(line->text().contains(QChar(0x2026)));
    EXPECT_LE(line->x() + line->width(), line->parentWidget()->width());
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(face, nullptr);
    // The accessible name is kept apart from the shown text, so it must be set again with each
    // line; otherwise the short line below would still be read out as the long one.
    EXPECT_EQ(face->text(QAccessible::Name), longname) << "a screen reader hears it whole";
    // A file name is shown as written, never as markup; a short line is its own name.
    status_->setline(0, QStringLiteral("Transferring <b>x</b>.htm"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_EQ(line->text(), QStringLiteral("Transferring <b>x</b>.htm"));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Transferring <b>x</b>.htm"));
}

TEST_F(frmstatustest, barfillsinredanddrawsitspercentage) {
    auto* bar = status_->prgstatus();
    // One of four steps gives 25%. At the designed width of 225 the fill ends near x = 56, so the
    // sample at 225 / 8 = 28 falls inside it and the one at 196 well outside.
    bar->setRange(0, 4);
    bar->setValue(1);
    EXPECT_EQ(bar->text(), QStringLiteral("25%"));
    status_->show();
    const QImage image = bar->grab().toImage();
    // Inside the filled quarter, away from the caption in the middle.
    const QColor filled = image.pixelColor(image.width() / 8, image.height() / 2);
    EXPECT_EQ(filled, QColor(192, 0, 0));
    const QColor empty = image.pixelColor(image.width() * 7 / 8, image.height() / 2);
    // Checks just that the colour is not the fill, since the background depends on the style.
    EXPECT_NE(empty, QColor(192, 0, 0));
}

TEST_F(frmstatustest, cancelissaidatonceandleavesthedialogup) {
    status_->show();
    status_->setline(0, QStringLiteral("Transferring /site/big.bin"));
    // Ok is disabled while a run is going on, which is the state in which Cancel is pressed.
    status_->cmdok()->setEnabled(false);
    // Repeated clicks must change nothing further: the dialog stays up, because the current file
    // is still being finished, and Ok stays disabled.
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(status_->cmdcancel(), Qt::LeftButton);
        EXPECT_EQ(status_->tag(), QStringLiteral("cancel"));
        EXPECT_EQ(status_->line(0)->text(), QStringLiteral("Cancelling after the current file…"));
        EXPECT_TRUE(status_->isVisible());
        EXPECT_FALSE(status_->cmdok()->isEnabled());
    }
    // A disabled Ok ignores the click.
    QTest::mouseClick(status_->cmdok(), Qt::LeftButton);
    EXPECT_EQ(status_->tag(), QStringLiteral("cancel"));
    EXPECT_TRUE(status_->isVisible());
}

TEST_F(frmstatustest, okstoresokandhidesthedialog) {
    status_->show();
    // Starting from "cancel" shows that Ok replaces an earlier answer and does not merely fill an
    // empty tag.
    status_->settag(QStringLiteral("cancel"));
    QTest::mouseClick(status_->cmdok(), Qt::LeftButton);
    EXPECT_EQ(status_->tag(), QStringLiteral("ok"));
    EXPECT_FALSE(status_->isVisible());
}

// During a run Escape is Cancel and Return nothing; once it has finished both are Ok. The
// window manager's close never dismisses it.
TEST_F(frmstatustest, keysdowhatthelivebuttondoes) {
    const struct {
        const char* name;
        bool finished;
        Qt::Key key;
        const char* tag;
        bool visible;
    } rows[] = {
        {"Escape while running", false, Qt::Key_Escape, "cancel", true},
        {"Return while running", false, Qt::Key_Return, "", true},
        {"Escape when finished", true, Qt::Key_Escape, "ok", false},
        {"Return when finished", true, Qt::Key_Return, "ok", false},
        {"Enter when finished", true, Qt::Key_Enter, "ok", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, since the row before may have left "cancel" or "ok" behind and the
        // Return row expects no tag at all.
        status_->settag(QString());
        // Needed in each row because the finished ones end with the dialog hidden.
        status_->showowned();
        status_->cmdok()->setEnabled(row.finished);
        status_->cmdcancel()->setEnabled(!row.finished);
        // close() returns false when the window refuses the close event. It comes before the key,
        // so the tag and visibility checked below also show that the refusal had no side effect.
        EXPECT_FALSE(status_->close());
        QTest::keyClick(status_, row.key);
        // A null QString equals an empty one, so the cleared tag matches the "" of the Return row.
        EXPECT_EQ(status_->tag(), QString::fromLatin1(row.tag));
        EXPECT_EQ(status_->isVisible(), row.visible);
    }
}

TEST_F(frmstatustest, thefilesbarmoveswithitsbytesandsayssotoascreenreader) {
    status_->show();
    QProgressBar* bar = status_->prgfile();
    status_->setfileprogress(0, 200LL * 1024 * 1024);
    // The first call alone does not bring the bar up; the wait lets enough time pass for the next
    // report to show it.
    QTest::qWait(350); // shown once the file has taken a moment
    status_->setfileprogress(80LL * 1024 * 1024, 200LL * 1024 * 1024);
    EXPECT_TRUE(bar->isVisible());
    // Compares a ratio, so the bar may use a scale of its own: 80 of 200 MB is 0.4, and times ten
    // in whole numbers that is 4.
    EXPECT_EQ(bar->value() * 10 / bar->maximum(), 4);
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("80.0 MB of 200.0 MB")))
        << bar->text().toStdString();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("File progress"));
    EXPECT_EQ(face->text(QAccessible::Description), bar->text());
    ASSERT_NE(face->valueInterface(), nullptr);
    // The accessible value must follow the bar, not just its text, so that assistive tools can
    // report the movement.
    EXPECT_EQ(face->valueInterface()->currentValue().toInt(), bar->value());
    // A total of zero means there is no file to show, and hides the bar at once.
    status_->setfileprogress(0, 0);
    EXPECT_FALSE(bar->isVisible());
}

// The run's bytes in a row of the frame under the files' bar; the rows below move down by it.
TEST_F(frmstatustest, therunsbarsaysitsbytesandtheframegrowstoholdit) {
    status_->show();
    constexpr long long megabyte = 1024 * 1024;
    QProgressBar* bar = status_->prgrun();
    status_->setrunprogress(0, 200 * megabyte);
    status_->setrunprogress(50 * megabyte, 200 * megabyte);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->parentWidget()->objectName(), QStringLiteral("Frame1(0)"));
    // The new row sits 24 below the main bar, 64 + 24 = 88. The same 24 is added to the frame's
    // height (89 to 113), the window's (136 to 160) and the buttons' place (104 to 128).
    EXPECT_EQ(bar->geometry(), QRect(104, 88, 225, 17));
    // 50 of 200 MB is a quarter, which times four gives 1 whatever the bar's maximum is.
    EXPECT_EQ(bar->value() * 4 / bar->maximum(), 1);
    EXPECT_TRUE(bar->text().startsWith(QStringLiteral("50.0 MB of 200.0 MB")))
        << bar->text().toStdString();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Run progress"));
    EXPECT_EQ(face->text(QAccessible::Description), bar->text());
    ASSERT_NE(face->valueInterface(), nullptr);
    EXPECT_EQ(face->valueInterface()->currentValue().toInt(), bar->value());

    EXPECT_EQ(child<QGroupBox>("Frame1(0)")->geometry(), QRect(8, 8, 417, 113));
    EXPECT_EQ(status_->size(), QSize(440, 160));
    EXPECT_EQ(status_->cmdok()->geometry(), QRect(288, 128, 65, 25));
    EXPECT_EQ(status_->cmdcancel()->geometry(), QRect(360, 128, 65, 25));
    EXPECT_EQ(status_->prgfile()->y(), 128);

    // With failures their list comes between the frame and the buttons.
    status_->beginfiles(1);
    status_->filehandled(QStringLiteral("/site/b.htm"), false, QStringLiteral("550 Denied"));
    status_->showoutcome();
    // The list takes the place the buttons had at 128 and pushes them down.
    EXPECT_EQ(status_->lstfailed()->y(), 128);
    EXPECT_GE(status_->cmdok()->y(), status_->lstfailed()->geometry().bottom());
    // The window grows by exactly as much as the buttons moved: with Ok at 228, for example, the
    // height would be 160 + 100 = 260.
    EXPECT_EQ(status_->height(), 160 + status_->cmdok()->y() - 128);

    // Nothing to send: the window as designed.
    status_->beginfiles(0);
    // beginfiles takes away the list of failures, and a run total of zero takes away the row for
    // the bytes. Both are needed to get back to the designed size.
    status_->setrunprogress(0, 0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(child<QGroupBox>("Frame1(0)")->geometry(), QRect(8, 8, 417, 89));
    EXPECT_EQ(status_->size(), QSize(440, 136));
    EXPECT_EQ(status_->cmdok()->geometry(), QRect(288, 104, 65, 25));
}

TEST_F(frmstatustest, theoutcomenamesthefailedfilesandwhatacancelleftunsent) {
    status_->show();
    // Five files are announced and two reported, one sent and one failed, so the outcome after a
    // cancel must say that 3 were not sent.
    status_->beginfiles(5);
    status_->filehandled(QStringLiteral("/site/a.htm"), true, QString());
    status_->filehandled(QStringLiteral("/site/b.htm"), false,
                         QStringLiteral("550 Permission denied"));
    status_->line(2)->show();
    // The caller writes the counts; showoutcome adds the unsent part to the text already there, so
    // this line has to be set first.
    status_->setline(2, QStringLiteral("1 files transferred, 1 failed."));
    QTest::mouseClick(status_->cmdcancel(), Qt::LeftButton);
    status_->showoutcome();
    EXPECT_EQ(status_->line(2)->text(),
              QStringLiteral("1 files transferred, 1 failed. 3 not sent."));
    QListWidget* failed = status_->lstfailed();
    ASSERT_TRUE(failed->isVisible());
    // Only the failed file is listed, with its path and the server's reply; the one that was sent
    // stays out.
    ASSERT_EQ(failed->count(), 1);
    EXPECT_EQ(failed->item(0)->text(), QStringLiteral("/site/b.htm: 550 Permission denied"));
    EXPECT_GT(status_->height(), 136);
    EXPECT_GE(status_->cmdok()->y(), failed->geometry().bottom());
    // The next run starts in the window as designed.
    status_->beginfiles(2);
    EXPECT_FALSE(failed->isVisible());
    EXPECT_EQ(status_->size(), QSize(440, 136));
    EXPECT_EQ(status_->cmdok()->geometry(), QRect(288, 104, 65, 25));
}

// The names must be free of the "&" that marks a shortcut, so "&Ok" is read as "Ok". The labels
// are named by their own text, while the bars, whose text is a changing figure, need a fixed name.
// The run bar must have its name even with no run progress set.
TEST_F(frmstatustest, everycontrolhasanaccessiblename) {
    const struct {
        const char* name;
        const char16_t* accessible;
    } rows[] = {
        {"Frame1(0)", u"Information"},
        {"Label1(0)", u"Transfering"},
        {"Label1(1)", u"Disconnected"},
        {"Label1(2)", u"0 files transferred"},
        {"prgstatus", u"Progress"},
        {"prgrun", u"Run progress"},
        {"cmdok", u"Ok"},
        {"cmdcancel", u"Cancel"},
    };
    status_->show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(child<QWidget>(row.name));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf16(row.accessible));
    }
}

} // namespace
