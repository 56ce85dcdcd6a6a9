#include "platform/settingsfile.h"
#include "settings/frmoptions.h"
#include "settings/modsettings.h"
#include "ui/frmAbout.h"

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
    void TearDown() override {
        about.reset();
        setsettingsdirectory(QString());
    }

    // Builds the box (after any configuration), shows it and records the links it opens.
    void open() {
        about = std::make_unique<frmAbout>(&owner);
        about->setlinkopener([this](const QUrl& url) { opened.push_back(url); });
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about.get()));
        for (const char* name : {"Image1", "lblweb", "lblemail", "lblVersion"}) {
            labels[name] = about->findChild<QLabel*>(QString::fromLatin1(name));
            ASSERT_NE(labels[name], nullptr) << name;
        }
    }

    QColor colour(const char* name) { return labels[name]->palette().color(QPalette::WindowText); }

    // A point of the box over the named control; over the picture, one clear of every label.
    QPoint over(const std::string& name) {
        if (name == "Image1") {
            return {10, 10};
        }
        return labels[name]->geometry().center();
    }

    QTemporaryDir settingsdir;
    QWidget owner;
    std::unique_ptr<frmAbout> about;
    std::vector<QUrl> opened;
    std::map<std::string, QLabel*> labels;
};

TEST_F(abouttest, carriestheversionwrittenatstartupunclipped) {
    open();
    frmoptions options(&owner);
    modsettings::setversion(options, *about->lblVersion());
    QLabel* version = labels["lblVersion"];
    EXPECT_EQ(version->text(), QStringLiteral("version  1.4"));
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
            const auto settings = opensettings();
            settings->remove(QStringLiteral("Config"));
            if (r.web) {
                settings->setValue(QStringLiteral("Config/aboutweb"), QString::fromLatin1(r.web));
                settings->setValue(QStringLiteral("Config/aboutemail"),
                                   QString::fromLatin1(r.email));
            }
        }
        opened.clear();
        open();
        const char* link = QString::fromLatin1(r.url).startsWith(QStringLiteral("mailto:"))
                               ? "lblemail"
                               : "lblweb";
        EXPECT_EQ(labels[link]->text(), QString::fromLatin1(r.shown));
        QTest::mouseMove(about.get(), over(link));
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
    QTest::mouseClick(labels["Image1"], Qt::LeftButton, {}, over("Image1"));
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(opened.empty());
    // It has no title bar or frame to close it by.
    EXPECT_TRUE(about->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(about->size(), QSize(348, 225));
}

} // namespace
} // namespace hoister
