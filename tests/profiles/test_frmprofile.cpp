/*
 * Drives the profile dialog by itself, with no store behind it, so what a test sees comes from the
 * form alone. The tests set or type texts in the line edits, call the form's checks and then look
 * at the fields, the stop flag and the recorded message boxes. Inside a test the tables of cases
 * share one form, so loops that count boxes empty the recorder first. Texts go in by two ways that
 * differ: setText passes over the typing limits, simulated keys obey them.
 */
#include "profiles/frmprofile.h"
#include "profiles/profilelong.h"
#include "support/messagerecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace hoister {
namespace {

using testing::messagerecorder;

// The form is a child of owner, so destroying owner deletes it and a test must not. boxes collects
// the message boxes raised meanwhile.
class editor : public ::testing::Test {
protected:
    QWidget owner;
    frmprofile* form = new frmprofile(&owner);
    messagerecorder boxes;

    // Searches below the form at any depth. The result is null when no control has the name or it
    // is not a T, so check it before use.
    template <typename T> T* named(const char* name) {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Sets the four texts that checkinfo looks at. It does not set account, directory or port,
    // though a server with a scheme can still change the protocol.
    void fill(const QString& name, const QString& server, const QString& user,
              const QString& password) {
        form->txtprofile->setText(name);
        form->txtserver->setText(server);
        form->txtuser->setText(user);
        form->txtpassword->setText(password);
    }
};

TEST_F(editor, dialogislaidoutasdesigned) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Profile"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->parentWidget(), &owner);
    EXPECT_EQ(form->size(), QSize(305, 386));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->font().family(), QStringLiteral("Verdana"));
    EXPECT_DOUBLE_EQ(form->font().pointSizeF(), 9);

    // Positions count from the parent named in the row, not from the dialog: txtuser at (88, 24)
    // inside fraUserinfo at (8, 104) stands at (96, 128) in the form.
    const struct {
        const char* name;
        const char* parent;
        QString caption;
        QRect geometry;
    } controls[] = {
        {"fraServer", "frmprofile", QStringLiteral("FTP Server"), {8, 8, 289, 89}},
        {"Label1(0)", "fraServer", QStringLiteral("Profile name"), {8, 24, 89, 17}},
        {"txtprofile", "fraServer", QString(), {88, 24, 193, 19}},
        {"Label1(1)", "fraServer", QStringLiteral("Server"), {8, 56, 89, 17}},
        {"txtserver", "fraServer", QString(), {88, 56, 193, 19}},
        {"fraUserinfo", "frmprofile", QStringLiteral("User Information"), {8, 104, 289, 153}},
        {"Label1(2)", "fraUserinfo", QStringLiteral("User Name"), {8, 24, 89, 17}},
        {"txtuser", "fraUserinfo", QString(), {88, 24, 193, 19}},
        {"Label1(3)", "fraUserinfo", QStringLiteral("Password"), {8, 56, 89, 17}},
        {"txtpassword", "fraUserinfo", QString(), {88, 56, 193, 19}},
        {"Label1(4)", "fraUserinfo", QStringLiteral("Account"), {8, 88, 89, 17}},
        {"txtaccount", "fraUserinfo", QString(), {88, 88, 193, 19}},
        {"Label1(5)", "fraUserinfo", QStringLiteral("Default Dir"), {8, 120, 89, 17}},
        {"txtdefaultdir", "fraUserinfo", QString(), {88, 120, 193, 19}},
        {"Frame1", "frmprofile", QStringLiteral("FTP Port"), {8, 264, 289, 57}},
        {"Label2", "Frame1", QStringLiteral("Port"), {8, 24, 65, 25}},
        {"txtport", "Frame1", QStringLiteral("21"), {40, 24, 57, 19}},
        {"Label3", "Frame1", QStringLiteral("Protocol"), {112, 24, 52, 25}},
        {"cboprotocol", "Frame1", QString(), {168, 22, 113, 21}},
        {"chkkeyring",
         "frmprofile",
         QStringLiteral("Keep the password in the system keyring"),
         {8, 328, 289, 17}},
        {"cmdsave", "frmprofile", QStringLiteral("&Save"), {8, 352, 65, 25}},
        {"Command1", "frmprofile", QStringLiteral("&Cancel"), {80, 352, 65, 25}},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = named<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(c.parent));
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_DOUBLE_EQ(widget->font().pointSizeF(), 8.25);
        // The widget's class decides which property holds the caption. A combo box fits no branch,
        // so just its parent, place and font are checked.
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(box->title(), c.caption);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), c.caption);
            // The buddy is the field a label stands for; carrying the label's text as accessible
            // name lets a screen reader announce it.
            ASSERT_NE(label->buddy(), nullptr);
            EXPECT_EQ(label->buddy()->accessibleName(), c.caption);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(edit->text(), c.caption);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), c.caption);
            EXPECT_TRUE(button->isFlat());
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_EQ(check->text(), c.caption);
            EXPECT_EQ(check->accessibleName(), c.caption);
            EXPECT_FALSE(check->isChecked());
        }
    }
}

// The protocol box and the server's scheme follow each other; the port follows the protocol
// while it is the previous protocol's default.
TEST_F(editor, protocolschemeandportchangetogether) {
    QComboBox* box = form->cboprotocol;
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Protocol"));
    EXPECT_EQ(box->count(), 4);
    form->txtserver->setText(QStringLiteral("ftp.example.com"));
    EXPECT_EQ(box->currentText(), QStringLiteral("FTP"));

    // The rows form a chain, each starting from what the one before left. The port goes 21, 22,
    // 990, 21, 21 and follows each time because it still holds the previous protocol's default, so
    // the order of the rows matters.
    const struct {
        const char* choose;
        QString server;
        QString port;
    } steps[] = {
        {"SFTP", QStringLiteral("sftp://ftp.example.com"), QStringLiteral("22")},
        {"FTP over implicit TLS", QStringLiteral("ftps://ftp.example.com"), QStringLiteral("990")},
        {"FTP with TLS", QStringLiteral("ftpes://ftp.example.com"), QStringLiteral("21")},
        {"FTP", QStringLiteral("ftp.example.com"), QStringLiteral("21")},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.choose);
        const int index = box->findText(QLatin1String(step.choose));
        box->setCurrentIndex(index);
        // Qt keeps activated for choices made by the user and setCurrentIndex does not send it, so
        // it is sent by hand.
        Q_EMIT box->activated(index);
        EXPECT_EQ(form->txtserver->text(), step.server);
        EXPECT_EQ(form->txtport->text(), step.port);
    }

    // A port of the user's own stays.
    form->txtport->setText(QStringLiteral("2222"));
    // The protocol in force is FTP and 2222 is not its default, so choosing SFTP must not turn the
    // port into 22.
    const int sftp = box->findText(QStringLiteral("SFTP"));
    box->setCurrentIndex(sftp);
    Q_EMIT box->activated(sftp);
    EXPECT_EQ(form->txtport->text(), QStringLiteral("2222"));

    // Typing a scheme chooses the protocol.
    form->txtserver->setText(QStringLiteral("ftpes://host"));
    // No signal is sent by hand here: the change of text alone moves the box, and a server without
    // a scheme moves it back to FTP.
    EXPECT_EQ(box->currentText(), QStringLiteral("FTP with TLS"));
    form->txtserver->setText(QStringLiteral("host"));
    EXPECT_EQ(box->currentText(), QStringLiteral("FTP"));
}

TEST_F(editor, passwordisshownasstars) {
    form->txtpassword->setText(QStringLiteral("s3cr3t"));
    // displayText is what the screen shows, one star for each of the six characters; text still
    // gives the real password.
    EXPECT_EQ(form->txtpassword->displayText(), QStringLiteral("******"));
    EXPECT_EQ(form->txtpassword->text(), QStringLiteral("s3cr3t"));
}

// The limits bind keys and inserts but not setText. If they bound setText too, loading a long text
// into the form would cut it.
TEST_F(editor, typinglimitsbindonlywhattheusertypes) {
    const struct {
        QLineEdit* edit;
        int limit;
    } cases[] = {{form->txtprofile, 30},
                 {form->txtserver, profilelong::maxserver},
                 {form->txtuser, profilelong::maxusername},
                 {form->txtpassword, profilelong::maxpassword},
                 {form->txtaccount, profilelong::maxaccount},
                 {form->txtdefaultdir, profilelong::maxdefaultdir}};
    form->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        c.edit->clear();
        // Five keys too many: for the profile name 35 are sent and the first 30 stay.
        QTest::keyClicks(c.edit, QString(c.limit + 5, u'a'));
        EXPECT_EQ(c.edit->text(), QString(c.limit, u'a'));

        // A longer text put in by the program stays whole; typing cannot lengthen it, deleting
        // shortens it.
        const QString longer(c.limit + 10, u'b');
        c.edit->setText(longer);
        EXPECT_EQ(c.edit->text(), longer);
        // Puts the cursor behind the last character without selecting, so the keys add at the end
        // instead of replacing text.
        c.edit->end(false);
        QTest::keyClicks(c.edit, QStringLiteral("cc"));
        EXPECT_EQ(c.edit->text(), longer);
        // The text may stay over its limit while it shrinks: for the profile name 40 characters
        // become 39, not 30.
        QTest::keyClick(c.edit, Qt::Key_Backspace);
        EXPECT_EQ(c.edit->text(), QString(c.limit + 9, u'b'));

        // A paste keeps as much as fits.
        c.edit->setText(QString(c.limit - 2, u'd'));
        // With 28 characters in the name box there is room for two, so XYZ inserted after the
        // first d gives d, XY and the other 27, which makes 30. What does not fit is dropped from
        // the inserted text, not from the text already there.
        c.edit->setCursorPosition(1);
        c.edit->insert(QStringLiteral("XYZ"));
        EXPECT_EQ(c.edit->text(), u'd' + QStringLiteral("XY") + QString(c.limit - 3, u'd'));
    }
    form->txtport->clear();
    QTest::keyClicks(form->txtport, QString(80, u'9'));
    EXPECT_EQ(form->txtport->text().size(), 80) << "the port box takes any text";
}

// A missing slash is added at either end and an existing one is not doubled. An empty directory
// stays empty, so it does not turn into the root; a lone slash counts as both ends, while a space
// is text and gets both.
TEST_F(editor, fixdefaultmakesthedirectorybeginandendwithaslash) {
    const struct {
        const char* typed;
        const char* fixed;
    } cases[] = {{"www", "/www/"},   {"/www", "/www/"}, {"www/", "/www/"}, {"/", "/"},
                 {"/a/b/", "/a/b/"}, {"", ""},          {" ", "/ /"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        form->txtdefaultdir->setText(QString::fromLatin1(c.typed));
        form->fixdefault();
        EXPECT_EQ(form->txtdefaultdir->text(), QString::fromLatin1(c.fixed));
    }
    const QString fifty(50, u'd');
    form->txtdefaultdir->setText(fifty);
    form->fixdefault();
    EXPECT_EQ(form->txtdefaultdir->text(), u'/' + fifty + u'/');
}

// checkinfo leaves its verdict in stopflag, "y" for refused and empty for accepted. The cases
// share one form, so a call must also clear an earlier refusal: the SFTP case follows one and
// expects the flag empty.
TEST_F(editor, missinginformationisreportedonce) {
    const struct {
        const char* name;
        QString profile, server, user, password;
        bool refused;
    } cases[] = {
        {"all filled", QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u"),
         QStringLiteral("w"), false},
        {"a user name of one space counts as filled", QStringLiteral("p"), QStringLiteral("s"),
         QStringLiteral(" "), QStringLiteral("w"), false},
        {"no profile name", QString(), QStringLiteral("s"), QStringLiteral("u"),
         QStringLiteral("w"), true},
        {"no server", QStringLiteral("p"), QString(), QStringLiteral("u"), QStringLiteral("w"),
         true},
        {"no user name", QStringLiteral("p"), QStringLiteral("s"), QString(), QStringLiteral("w"),
         true},
        {"no password", QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u"), QString(),
         true},
        {"no password for SFTP, which may log in with a key", QStringLiteral("p"),
         QStringLiteral("sftp://s"), QStringLiteral("u"), QString(), false},
        {"no password for FTPS", QStringLiteral("p"), QStringLiteral("ftps://s"),
         QStringLiteral("u"), QString(), true},
        {"nothing at all", QString(), QString(), QString(), QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.boxes.clear();
        fill(c.profile, c.server, c.user, c.password);
        form->checkinfo();
        EXPECT_EQ(form->stopflag(), c.refused ? QStringLiteral("y") : QString());
        // Ending the test on a wrong count keeps front() from reading an empty list. The last case
        // lacks all four texts and still gets one box.
        ASSERT_EQ(boxes.boxes.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            const message& box = boxes.boxes.front();
            EXPECT_EQ(box.title, QStringLiteral("Invalid Information"));
            EXPECT_EQ(box.text, QStringLiteral("You have not entered some important information.\r"
                                               "Profile, server, name and password must be "
                                               "filled in.\rAll other information is optional."));
            EXPECT_EQ(box.icon, msgicon::exclamation);
            EXPECT_EQ(box.buttons, msgbuttons::ok);
        }
    }
}

TEST_F(editor, textsthefilecannotholdarerefusedbyname) {
    const struct {
        QLineEdit* edit;
        const char* label;
    } cases[] = {{form->txtprofile, "Profile name"}, {form->txtserver, "Server"},
                 {form->txtuser, "User Name"},       {form->txtpassword, "Password"},
                 {form->txtaccount, "Account"},      {form->txtdefaultdir, "Default Dir"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Puts good texts back first; otherwise the field spoiled in the previous round would be
        // refused too and could be the one the message names.
        fill(QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("w"));
        form->txtaccount->clear();
        form->txtdefaultdir->clear();
        form->txtport->setText(QStringLiteral("21"));
        boxes.boxes.clear();
        c.edit->setText(QStringLiteral(u"\u0141\u00F3d\u017A"));
        EXPECT_FALSE(form->checkentries());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Invalid Characters"));
        EXPECT_TRUE(boxes.boxes[0].text.contains(QLatin1String(c.label)));
    }
}

TEST_F(editor, portmustbeawholenumberfrom1to65535) {
    // With good texts in the other fields, a refusal below can come from the port alone.
    fill(QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("w"));
    // Each end of the range stands beside the first value beyond it: 1 and 0, 65535 and 65536.
    // 21.0 is refused although its value is whole, so the text is judged and not just its value.
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {{"21", true},   {"65535", true}, {"1", true},    {"0", false},   {"65536", false},
                 {"-21", false}, {"", false},     {"ftp", false}, {"21.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.boxes.clear();
        form->txtport->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(form->checkentries(), c.accepted);
        ASSERT_EQ(boxes.boxes.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Invalid Port"));
            EXPECT_EQ(boxes.boxes[0].text,
                      QStringLiteral("The port must be a whole number from 1 to 65535."));
        }
    }
}

// Cancel and Escape discard what was typed, wherever the focus is; Return saves unless the
// focus is on Cancel; the editor opens with its name selected, so typing replaces it.
TEST_F(editor, cancelescapeandreturndowhatthebuttonssay) {
    const struct {
        const char* name;
        std::function<void()> leave;
    } ways[] = {
        {"Cancel clicked", [this] { QTest::mouseClick(form->Command1, Qt::LeftButton); }},
        {"Escape in a field", [this] { QTest::keyClick(form->txtserver, Qt::Key_Escape); }},
        {"Escape on Save", [this] { QTest::keyClick(form->cmdsave, Qt::Key_Escape); }},
        {"Return on Cancel", [this] { QTest::keyClick(form->Command1, Qt::Key_Return); }},
    };
    // One spy counts the clicks on Save over the whole test: the four ways of leaving must add
    // none, so the two Returns at the end make exactly two.
    QSignalSpy saves(form->cmdsave, &QPushButton::clicked);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The previous way hid the form and emptied its fields, so each round shows and fills it
        // afresh.
        form->showowned();
        fill(QStringLiteral("p"), QStringLiteral("s"), QStringLiteral("u"), QStringLiteral("pw"));
        way.leave();
        EXPECT_FALSE(form->isVisible());
        for (const QLineEdit* edit : {form->txtprofile, form->txtserver, form->txtpassword}) {
            EXPECT_EQ(edit->text(), QString()) << edit->objectName().toStdString();
        }
    }
    EXPECT_EQ(saves.count(), 0);
    EXPECT_TRUE(boxes.boxes.empty());

    form->txtprofile->setText(QStringLiteral("New profile"));
    form->showowned();
    // QApplication::focusWidget reports a widget of the active window, so the form must be active
    // before the focus is asked for.
    QApplication::setActiveWindow(form);
    EXPECT_EQ(QApplication::focusWidget(), form->txtprofile);
    // The keys go to whichever widget has the focus. As the name is selected, Mine replaces New
    // profile instead of being added to it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Mine"));
    EXPECT_EQ(form->txtprofile->text(), QStringLiteral("Mine"));
    // The list type is spelled out because a line edit and a button pointer give no common type to
    // deduce. Return goes once to a field and once to Save itself.
    for (QWidget* target : std::initializer_list<QWidget*>{form->txtserver, form->cmdsave}) {
        QTest::keyClick(target, Qt::Key_Return);
    }
    EXPECT_EQ(saves.count(), 2);
}

} // namespace
} // namespace hoister
