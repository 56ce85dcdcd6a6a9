#include "support/layouttesting.h"
#include "ui/frmstatus.h"

#include <QAccessible>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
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
    void SetUp() override {
        owner_ = std::make_unique<QWidget>();
        owner_->show();
        status_ = new frmstatus(owner_.get());
    }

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
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromLatin1(row.container));
        EXPECT_EQ(captionof(widget), QString::fromUtf16(row.caption));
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

TEST_F(frmstatustest, alinegrowswithitstextandtheframecutsitoff) {
    QLabel* line = status_->line(0);
    const QString longname = QStringLiteral("Transferring ") + QString(200, QLatin1Char('n'));
    status_->setline(0, longname);
    EXPECT_EQ(line->text(), longname);
    EXPECT_EQ(line->width(), line->sizeHint().width());
    EXPECT_GT(line->width(), line->parentWidget()->width());
    // A file name is shown as written, never as markup.
    status_->setline(0, QStringLiteral("Transferring <b>x</b>.htm"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

TEST_F(frmstatustest, barfillsinredanddrawsitspercentage) {
    auto* bar = status_->prgstatus();
    bar->setRange(0, 4);
    bar->setValue(1);
    EXPECT_EQ(bar->text(), QStringLiteral("25%"));
    status_->show();
    const QImage image = bar->grab().toImage();
    // Inside the filled quarter, away from the caption in the middle.
    const QColor filled = image.pixelColor(image.width() / 8, image.height() / 2);
    EXPECT_EQ(filled, QColor(192, 0, 0));
    const QColor empty = image.pixelColor(image.width() * 7 / 8, image.height() / 2);
    EXPECT_NE(empty, QColor(192, 0, 0));
}

TEST_F(frmstatustest, cancelonlyrequeststhestopandleavesthedialogup) {
    status_->show();
    status_->cmdok()->setEnabled(false);
    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(status_->cmdcancel(), Qt::LeftButton);
        EXPECT_EQ(status_->tag(), QStringLiteral("cancel"));
        EXPECT_TRUE(status_->isVisible());
        EXPECT_TRUE(status_->cmdcancel()->isEnabled());
        EXPECT_FALSE(status_->cmdok()->isEnabled());
    }
    // A disabled Ok ignores the click.
    QTest::mouseClick(status_->cmdok(), Qt::LeftButton);
    EXPECT_EQ(status_->tag(), QStringLiteral("cancel"));
    EXPECT_TRUE(status_->isVisible());
}

TEST_F(frmstatustest, okstoresokandhidesthedialog) {
    status_->show();
    status_->settag(QStringLiteral("cancel"));
    QTest::mouseClick(status_->cmdok(), Qt::LeftButton);
    EXPECT_EQ(status_->tag(), QStringLiteral("ok"));
    EXPECT_FALSE(status_->isVisible());
}

TEST_F(frmstatustest, onlyokdismissesit) {
    status_->showowned();
    status_->cmdcancel()->setFocus();
    // Not by the window manager's close (Alt+F4), not by Escape, not by Enter.
    EXPECT_FALSE(status_->close());
    QTest::keyClick(status_, Qt::Key_Escape);
    QTest::keyClick(status_, Qt::Key_Return);
    status_->reject();
    EXPECT_TRUE(status_->isVisible());
    EXPECT_TRUE(status_->tag().isEmpty());
}

TEST_F(frmstatustest, everycontrolhasanaccessiblename) {
    const struct {
        const char* name;
        const char16_t* accessible;
    } rows[] = {
        {"Frame1(0)", u"Information"},  {"Label1(0)", u"Transfering"},
        {"Label1(1)", u"Disconnected"}, {"Label1(2)", u"0 files transferred"},
        {"prgstatus", u"Progress"},     {"cmdok", u"Ok"},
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
