#include "widgets/flatlook.h"

#include <QPushButton>

namespace hoister {

void setflatlook(QPushButton* button) {
    button->setFlat(true);
    // Two pixels of highlight for the focus: one line in a mid colour is easily missed.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); background: palette(button);"
                       " color: palette(button-text); }"
                       "QPushButton:focus { border: 2px solid palette(highlight); }"
                       "QPushButton:pressed { background: palette(mid); }"
                       "QPushButton:disabled { color: palette(mid); }"));
}

} // namespace hoister
