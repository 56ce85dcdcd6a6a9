#pragma once

#include <QFont>
#include <QRect>

namespace hoister {

// What every window shares of its design: sizes in twips, 15 to the pixel, and the Verdana
// captions (Qt's fallback where the font is missing).

constexpr int twips(int value) {
    return value / 15;
}

// A rectangle designed in twips, in pixels.
QRect twipsrect(int left, int top, int width, int height);

QFont verdana(qreal points, bool bold = false);

} // namespace hoister
