/*
 * Feeds message values to the real presenter and checks both the QMessageBox it raises and the
 * msganswer it returns. The call to present does not return until the box has been answered, so a
 * timer started beforehand does the recording and answering from inside the box's event loop. Each
 * table row pairs a message and a way of leaving the box with the expected appearance and answer,
 * and the loop at the end compares them through a seenbox.
 */
#include "ui/guimessagepresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

using hoister::message;
using hoister::msganswer;
using hoister::msgbuttons;
using hoister::msgicon;

struct seenbox {
    QString text;
    QString title;
    // The defaults here and below match no row's expectations, so a box that was never recorded
    // fails the checks.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    bool modal = false;
};

// Presents box through the real presenter; once the box is up, records it and answers it with
// respond.
msganswer presentandanswer(const message& box, seenbox& seen,
                           const std::function<void(QMessageBox&)>& respond) {
    QTimer poll;
    poll.setInterval(5);
    // The lambda holds references to this call's locals; poll is one of them, so the connection
    // ends with the call.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The cast gives null both when nothing modal is up and when the modal widget is of
        // another type; either way the next tick tries again.
        auto* up = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (up == nullptr) {
            return;
        }
        // Stopped before respond runs, so no later tick can record or answer the box a second
        // time.
        poll.stop();
        // Values are copied out before the answer closes the box.
        seen = {up->text(),       up->windowTitle(), up->icon(), up->standardButtons(),
                up->textFormat(), up->isModal()};
        respond(*up);
    });
    // Must precede present, which would otherwise wait with nothing to answer it.
    poll.start();
    hoister::guimessagepresenter presenter;
    return presenter.present(box);
}

// The button must be one the box has, since button() returns null for others.
std::function<void(QMessageBox&)> click(QMessageBox::StandardButton which) {
    return [which](QMessageBox& box) { QTest::mouseClick(box.button(which), Qt::LeftButton); };
}

// The key goes to the box rather than to a button, so the box's own default and escape handling
// picks the answer: Escape gives ok with a lone OK button and no with Yes and No.
std::function<void(QMessageBox&)> key(Qt::Key which) {
    return [which](QMessageBox& box) { QTest::keyClick(&box, which); };
}

TEST(guimessagepresentertest, raisestheexactboxandreturnstheanswer) {
    const struct {
        const char* name;
        message box;
        std::function<void(QMessageBox&)> respond;
        // The text after conversion: "one\r\ntwo" becomes "one\ntwo", and a detail follows the
        // text after "\n".
        const char16_t* shown;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        msganswer answer;
    } rows[] = {
        {"critical, a CR becomes a line break",
         {QStringLiteral("Hoister could not create the directory img\rCheck that you have "
                         "permission to upload to the server."),
          QStringLiteral("Error"), msgicon::critical, msgbuttons::ok},
         click(QMessageBox::Ok),
         u"Hoister could not create the directory img\nCheck that you have permission to upload "
         u"to the server.",
         QMessageBox::Critical,
         QMessageBox::Ok,
         msganswer::ok},
        {"the detail on a line of its own",
         {QStringLiteral("Hoister could not find the default directory."),
          QStringLiteral("Could not find directory"), msgicon::critical, msgbuttons::ok,
          QStringLiteral("\"/nowhere/\": 550 No such directory")},
         key(Qt::Key_Return),
         u"Hoister could not find the default directory.\n\"/nowhere/\": 550 No such directory",
         QMessageBox::Critical,
         QMessageBox::Ok,
         msganswer::ok},
        {"information, CR LF is one break",
         {QStringLiteral("one\r\ntwo"), QStringLiteral("Update"), msgicon::information,
          msgbuttons::ok},
         key(Qt::Key_Escape),
         u"one\ntwo",
         QMessageBox::Information,
         QMessageBox::Ok,
         msganswer::ok},
        {"exclamation, markup is shown as written",
         {QStringLiteral("<b>not bold</b>"), QStringLiteral("Oops!"), msgicon::exclamation,
          msgbuttons::ok},
         key(Qt::Key_Return),
         u"<b>not bold</b>",
         QMessageBox::Warning,
         QMessageBox::Ok,
         msganswer::ok},
        {"question answered Yes",
         {QStringLiteral("Cancel?"), QStringLiteral("Hoister"), msgicon::question,
          msgbuttons::yesno},
         click(QMessageBox::Yes),
         u"Cancel?",
         QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No,
         msganswer::yes},
        {"question answered No",
         {QStringLiteral("Cancel?"), QStringLiteral("Hoister"), msgicon::question,
          msgbuttons::yesno},
         click(QMessageBox::No),
         u"Cancel?",
         QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No,
         msganswer::no},
        {"question: Return answers No, the default",
         {QStringLiteral("Delete them?"), QStringLiteral("Delete files"), msgicon::question,
          msgbuttons::yesno},
         key(Qt::Key_Return),
         u"Delete them?",
         QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No,
         msganswer::no},
        {"question left with Escape",
         {QStringLiteral("Cancel?"), QStringLiteral("Hoister"), msgicon::question,
          msgbuttons::yesno},
         key(Qt::Key_Escape),
         u"Cancel?",
         QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No,
         msganswer::no},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh for each row, so values from the previous box cannot satisfy these checks.
        seenbox seen;
        EXPECT_EQ(presentandanswer(row.box, seen, row.respond), row.answer);
        EXPECT_EQ(seen.text, QString::fromUtf16(row.shown));
        EXPECT_EQ(seen.title, row.box.title);
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons, row.buttons);
        // The text check alone cannot prove that markup stays literal, because text() returns the
        // same string in any format.
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_TRUE(seen.modal);
    }
}

} // namespace
