#pragma once

class QPushButton;

namespace hoister {

// The program's flat push button look: a thin frame instead of the bevel, a frame in the
// highlight colour while the button has the focus (a keyboard user must see where it is), a
// darker face while pressed, the system's button-text colour.
void setflatlook(QPushButton* button);

} // namespace hoister
