#include "ui/guiflatbutton.h"

#include "widgets/metrics.h"

#include <QFont>
#include <QPushButton>

namespace hoister {

QPushButton* makeflatbutton(const QString& objectname, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectname);
    button->setFlat(true);
    button->setFont(verdana(8.25));
    button->setCursor(Qt::ArrowCursor);
    // A flat button without any frame reads as a label; keep one line round it, a darker one
    // while pressed or focused so the keyboard user still sees where the focus is.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); background: palette(button);"
                       " color: palette(button-text); }"
                       "QPushButton:focus { border: 1px solid palette(highlight); }"
                       "QPushButton:pressed { background: palette(mid); }"
                       "QPushButton:disabled { color: palette(mid); }"));
    return button;
}

} // namespace hoister
