/*
 * Builds push buttons in one shared look, leaving their geometry and click handling to the caller.
 */
#include "ui/guiflatbutton.h"

#include "widgets/flatlook.h"
#include "widgets/metrics.h"

#include <QFont>
#include <QPushButton>

namespace hoister {

QPushButton* makeflatbutton(const QString& objectname, const QString& caption, QWidget* parent) {
    // A non-null parent owns the button and deletes it with itself.
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectname);
    setflatlook(button);
    button->setFont(verdana(8.25));
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace hoister
