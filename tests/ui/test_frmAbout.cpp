/*
 * Shows the about box on its own and checks its version label, its two links, its ways of closing
 * and what a screen reader learns of it. open() builds the box and replaces its link opener with
 * one that appends to opened, so no browser or mail program starts. It also fills labels, which
 * colour() and over() rely on, so a test calls open() first. Settings that the box should pick up
 * have to be stored before that.
 */
#include "hoisterversion.h"
#include "platform/settingsfile.h"
#include "settings/frmoptions.h"
#include "settings/modsettings.h"
#include "ui/frmAbout.h"

#include <QAccessible>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace hoister {
namespace {

const QColor white(255, 255, 255);
const QColor red(255, 0, 0);

class abouttest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir.isValid());
        setsettingsdirectory(settingsdir.path());
    }
    // Destroys the box before the settings directory is reset and before owner, the widget it was
    // built on, goes away.
    void TearDown() override {
        about.reset();
        setsettingsdirectory(QString());
    }

    // Builds the box (after any configuration), shows it and records the links it opens.
    void open() {
        // A test may call this repeatedly: the new box is built first, then the assignment
        // destroys the old one. Pointers taken from the old box are stale from then on, which is
        // why the labels are looked up again below.
        about = std::make_unique<frmAbout>(&owner);
        about->setlinkopener([this](const QUrl& url) { opened.push_back(url); });
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
        for (const char* name : {"Image1", "lblweb", "lblemail", "lblVersion"}) {
            labels[name] = about->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(labels[name], nullptr) << name;
        }
    }

    // Works for the four names that open() looked up; for another name the map would insert a null
    // pointer and this would dereference it.
    QColor colour(const char* name) { return labels[name]->palette().color(QPalette::WindowText); }

    // A point of the box over the named control; over the picture, one clear of every label.
    QPoint over(const std::string& name) {
        if (name == "Image1") {
            return {10, 10};
        }
        // geometry() is in the parent's coordinates, which match the box's own while the label
        // sits directly on it.
        return labels[name]->geometry().center();
    }

    QTemporaryDir settingsdir;
    QWidget owner;
    std::unique_ptr<frmAbout> about;
    // Addresses in the order they were opened, so a test can check both the count and the
    // sequence.
    std::vector<QUrl> opened;
    std::map<std::string, QLabel*> labels;
};

TEST_F(abouttest, carriestheversionwrittenatstartupunclipped) {
    open();
    frmoptions options(&owner);
    // The box does not get its version text by being built; this call writes it, so it has to come
    // before the checks.
    modsettings::setversion(options, *about->lblVersion());
    QLabel* version = labels["lblVersion"];
    EXPECT_EQ(version->text(), QStringLiteral("version  ") + QString::fromLatin1(programversion));
    // A label narrower than its size hint would cut the text off; the last check also keeps it
    // within the box.
    EXPECT_GE(version->width(), version->sizeHint().width());
    EXPECT_EQ(version->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(about->rect().contains(version->geometry()));
}

TEST_F(abouttest, linksturnredonlyunderthepointer) {
    open();
    struct step {
        const char* over;
        QColor web;
        QColor mail;
    };
    // The version label reacts to nothing: the colours stay as they were.
    const step steps[] = {{"Image1", white, white},   {"lblweb", red, white},
                          {"lblemail", white, red},   {"Image1", white, white},
                          {"lblemail", white, red},   {"lblweb", red, white},
                          {"lblVersion", red, white}, {"Image1", white, white}};
    for (const step& s : steps) {
        SCOPED_TRACE(s.over);
        // The moves build on each other. Going straight from lblemail to lblweb must whiten one
        // link as it reddens the other, and over lblVersion the web link stays red until the
        // pointer reaches the picture.
        QTest::mouseMove(about.get(), over(s.over));
        EXPECT_EQ(colour("lblweb"), s.web);
        EXPECT_EQ(colour("lblemail"), s.mail);
    }
}

TEST_F(abouttest, alinkclickopensitsaddressandleavestheboxopen) {
    struct row {
        const char* name;
        const char* web;   // configured value, or nullptr for ours
        const char* email; // likewise
        const char* shown;
        const char* url;
    };
    const row rows[] = {
        {"default web", nullptr, nullptr, "https://hoister.example.org/",
         "https://hoister.example.org/"},
        {"default mail", nullptr, nullptr, "hoister@example.org", "mailto:hoister@example.org"},
        {"configured web", "https://site.example.net/hoist", "me@example.net",
         "https://site.example.net/hoist", "https://site.example.net/hoist"},
        {"configured mail", "https://site.example.net/hoist", "me@example.net", "me@example.net",
         "mailto:me@example.net"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            // The inner block ends the settings object's life before open() builds a box that
            // depends on the stored values.
            const auto settings = opensettings();
            // Clears the whole group, so a row with nullptr gets the defaults whatever an earlier
            // row stored.
            settings->remove(QStringLiteral("Config"));
            if (r.web) {
                settings->setValue(QStringLiteral("Config/aboutweb"), QString::fromLatin1(r.web));
                settings->setValue(QStringLiteral("Config/aboutemail"),
                                   QString::fromLatin1(r.email));
            }
        }
        // The opener keeps appending, so the list is emptied to let each row expect exactly one
        // address.
        opened.clear();
        open();
        // The expected address picks the label: mailto: means the mail link, anything else the web
        // link.
        const char* link = QString::fromLatin1(r.url).startsWith(QStringLiteral("mailto:"))
                               ? "lblemail"
                               : "lblweb";
        EXPECT_EQ(labels[link]->text(), QString::fromLatin1(r.shown));
        QTest::mouseMove(about.get(), over(link));
        // Taken after the pointer has reached the link, so the later comparison shows what the
        // click alone did to the colours.
        const QColor web = colour("lblweb");
        const QColor mail = colour("lblemail");
        QTest::mouseClick(labels[link], Qt::LeftButton);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl(QString::fromLatin1(r.url)));
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(colour("lblweb"), web);
        EXPECT_EQ(colour("lblemail"), mail);
    }
}

TEST_F(abouttest, onlyaclickonthepicturehidesthebox) {
    open();
    QTest::mouseClick(labels["lblVersion"], Qt::LeftButton);
    EXPECT_TRUE(about->isVisible());
    // The picture comes last because this click hides the box. Here the point {10, 10} counts from
    // the picture's own corner.
    QTest::mouseClick(labels["Image1"], Qt::LeftButton, {}, over("Image1"));
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(opened.empty());
    // It has no title bar or frame to close it by.
    EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about->size(), QSize(348, 225));
}

TEST_F(abouttest, screenreadersheareachlabelsnameandthenitstext) {
    open();
    frmoptions options(&owner);
    modsettings::setversion(options, *about->lblVersion());
    // The link flag decides three expectations at once: the role, whether the label can take
    // focus, and whether it offers a press action.
    const struct {
        const char* name;
        const char* accessible;
        QString text;
        bool link;
    } rows[] = {
        {"lblVersion", "Version", QStringLiteral("version  ") + QString::fromLatin1(programversion),
         false},
        {"lblweb", "Web site", QStringLiteral("https://hoister.example.org/"), true},
        {"lblemail", "Email", QStringLiteral("hoister@example.org"), true},
        {"lblnotice", "Notice", QStringLiteral("\u00a9 Hoister developers"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* label = about->findChild<QLabel*>(QString::fromLatin1(row.name));
        ASSERT_NE(label, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromLatin1(row.accessible));
        EXPECT_EQ(face->text(QAccessible::Description), row.text);
        EXPECT_EQ(face->role(), row.link ? QAccessible::Link : QAccessible::StaticText);
        EXPECT_EQ(face->state().focusable, row.link);
        QAccessibleActionInterface* actions = face->actionInterface();
        // A label without an action interface counts as not pressable; the null test comes first
        // so that the names are not asked of a null pointer.
        const bool pressable = actions != nullptr && actions->actionNames().contains(
                                                         QAccessibleActionInterface::pressAction());
        EXPECT_EQ(pressable, row.link);
    }
    // The description follows the text.
    about->lblVersion()->setText(QStringLiteral("version  2"));
    EXPECT_EQ(
        QAccessible::queryAccessibleInterface(about->lblVersion())->text(QAccessible::Description),
        QStringLiteral("version  2"));
}

// Presses Tab in window until target holds its keyboard focus; false after a full round.
bool tabto(QWidget* window, QWidget* target) {
    // Ten presses bound the search if the target never takes focus. A press comes before the first
    // check, so a target that already has focus is found only after Tab has gone round to it
    // again.
    for (int press = 0; press < 10; ++press) {
        // Read again on each pass because the focus moves; with no focused child yet, the window
        // itself gets the key.
        QWidget* at = window->focusWidget() != nullptr ? window->focusWidget() : window;
        QTest::keyClick(at, Qt::Key_Tab);
        if (window->focusWidget() == target) {
            return true;
        }
    }
    return false;
}

TEST_F(abouttest, tabreachesthelinkswhichenterandspaceopenandescapehidesthebox) {
    open();
    // The pointer rests on the picture: both links white, whatever the keyboard does.
    QTest::mouseMove(about.get(), over("Image1"));
    ASSERT_TRUE(tabto(about.get(), labels["lblweb"]));
    QTest::keyClick(labels["lblweb"], Qt::Key_Return);
    ASSERT_TRUE(tabto(about.get(), labels["lblemail"]));
    QTest::keyClick(labels["lblemail"], Qt::Key_Space);
    QTest::keyClick(labels["lblemail"], Qt::Key_Enter, Qt::KeypadModifier);
    // Triggers the press action as assistive software would, without mouse or keyboard.
    QAccessible::queryAccessibleInterface(labels["lblweb"])
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    // Return opened the web address, Space and keypad Enter the mail address twice, and the press
    // action the web address again.
    EXPECT_EQ(opened, (std::vector<QUrl>{about->weburl(), about->mailurl(), about->mailurl(),
                                         about->weburl()}));
    EXPECT_TRUE(about->isVisible());
    // Keys other than these open nothing.
    QTest::keyClick(labels["lblweb"], Qt::Key_A);
    // Space with Ctrl held must not count as Space, so the total stays at four.
    QTest::keyClick(labels["lblweb"], Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_EQ(colour("lblweb"), white);
    EXPECT_EQ(colour("lblemail"), white);

    QTest::keyClick(labels["lblemail"], Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
    EXPECT_EQ(opened.size(), 4u);
}

} // namespace
} // namespace hoister
