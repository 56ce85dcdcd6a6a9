#include "ui/guimessagepresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace hoister {

namespace {

QMessageBox::Icon boxicon(msgicon icon) {
    switch (icon) {
    case msgicon::critical:
        return QMessageBox::Critical;
    case msgicon::exclamation:
        return QMessageBox::Warning;
    case msgicon::question:
        return QMessageBox::Question;
    case msgicon::information:
        break;
    }
    return QMessageBox::Information;
}

QString boxtext(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

msganswer guimessagepresenter::present(const message& box) {
    // The caller may have hidden the main window for the box's time; a hidden window is no owner.
    QWidget* owner = QApplication::activeWindow();
    if (owner != nullptr && !owner->isVisible()) {
        owner = nullptr;
    }
    // The detail (the directory that was not found, why a pattern was refused) on a line of its
    // own, as the connection box gives its reason.
    const QString text =
        box.detail.isEmpty() ? box.text : box.text + QLatin1Char('\r') + box.detail;
    QMessageBox dialog(boxicon(box.icon), box.title, boxtext(text), QMessageBox::NoButton, owner);
    dialog.setObjectName(QStringLiteral("messagebox"));
    // Paths and server answers are shown as written, never read as markup.
    dialog.setTextFormat(Qt::PlainText);
    if (box.buttons == msgbuttons::yesno) {
        dialog.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Every question of the program asks before something is lost: Return must not agree.
        dialog.setDefaultButton(QMessageBox::No);
        dialog.setEscapeButton(QMessageBox::No);
    } else {
        dialog.setStandardButtons(QMessageBox::Ok);
        dialog.setDefaultButton(QMessageBox::Ok);
        dialog.setEscapeButton(QMessageBox::Ok);
    }
    dialog.setWindowModality(Qt::ApplicationModal);
    const int pressed = dialog.exec();
    if (box.buttons == msgbuttons::yesno) {
        return pressed == QMessageBox::Yes ? msganswer::yes : msganswer::no;
    }
    return msganswer::ok;
}

} // namespace hoister
