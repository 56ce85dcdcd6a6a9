#include "platform/printable.h"

#include <QStringList>

namespace hoister {

namespace {

bool needsescape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString printable(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !needsescape(text[first].unicode())) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    QString shown = text.left(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!needsescape(c)) {
            shown += text[i];
        } else {
            // Upper-case hex digits, two for the ASCII controls, four for the rest.
            const int digits = c < 0x80 ? 2 : 4;
            shown += c < 0x80 ? QStringLiteral("\\x") : QStringLiteral("\\u");
            shown += QString::number(int(c), 16).toUpper().rightJustified(digits, u'0');
        }
    }
    return shown;
}

QString printablelines(const QString& text, QChar separator) {
    QStringList lines = text.split(separator);
    for (QString& line : lines) {
        line = printable(line);
    }
    return lines.join(separator);
}

} // namespace hoister
