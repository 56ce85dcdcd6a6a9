/*
 * Builds pixel rectangles from twips and fonts from points.
 */
#include "widgets/metrics.h"

namespace hoister {

QRect twipsrect(int left, int top, int width, int height) {
    // Each value truncates toward zero separately: 29 twips give 1 pixel.
    return {twips(left), twips(top), twips(width), twips(height)};
}

QFont verdana(qreal points, bool bold) {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(points);
    if (bold) {
        font.setBold(true);
    }
    return font;
}

} // namespace hoister
