#include "platform/printable.h"

#include <QStringList>

#include <algorithm>

namespace hoister {

namespace {

bool needsescape(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the valid UTF-8 character that starts at bytes[at], 0 when none does: no
// overlong form, no surrogate, nothing past U+10FFFF.
qsizetype utf8length(QByteArrayView bytes, qsizetype at) {
    const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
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

QString printablename(QByteArrayView bytes) {
    QString shown;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype end = at;
        while (end < bytes.size()) {
            const qsizetype length = utf8length(bytes, end);
            if (length == 0) {
                break;
            }
            end += length;
        }
        shown += printable(QString::fromUtf8(bytes.sliced(at, end - at)));
        if (end < bytes.size()) {
            shown +=
                QStringLiteral("\\x") + QString::number(static_cast<unsigned char>(bytes[end]), 16)
                                            .toUpper()
                                            .rightJustified(2, u'0');
            ++end;
        }
        at = end;
    }
    return shown;
}

QString printablelines(const QString& text, QChar separator) {
    // Nearly every text needs no escape (a terminal prints a line per listed file): it is
    // given back as it is rather than split and joined.
    const bool plain = std::none_of(text.cbegin(), text.cend(), [separator](QChar c) {
        return c != separator && needsescape(c.unicode());
    });
    if (plain) {
        return text;
    }
    QStringList lines = text.split(separator);
    for (QString& line : lines) {
        line = printable(line);
    }
    return lines.join(separator);
}

} // namespace hoister
