#include "engine/progresstext.h"

#include <array>

namespace hoister {

namespace {

QString scaled(double value, const std::array<const char*, 4>& units) {
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < units.size()) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', unit == 0 ? 0 : 1) + u' ' + QLatin1StringView(units[unit]);
}

} // namespace

QString sizetext(double bytes) {
    return scaled(bytes, {"B", "KB", "MB", "GB"});
}

QString ratetext(double bytespersecond) {
    return scaled(bytespersecond, {"B/s", "KB/s", "MB/s", "GB/s"});
}

QString fileprogresstext(long long sent, long long total, double seconds) {
    QString text = sizetext(double(sent)) + QStringLiteral(" of ") + sizetext(double(total));
    // A rate over the first moments of a file says more about the start than about the link.
    if (seconds >= 0.5) {
        text += QStringLiteral(", ") + ratetext(double(sent) / seconds);
    }
    return text;
}

} // namespace hoister
