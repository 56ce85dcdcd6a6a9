#include "profiles/windows1252.h"

#include <array>

namespace hoister::windows1252 {

namespace {

// Bytes 0x80 to 0x9F; the rest of the set agrees with Latin-1. 0x81, 0x8D, 0x8F, 0x90 and 0x9D
// are undefined in Windows-1252 and read as the C1 control of the same number.
constexpr std::array<char16_t, 32> high = {
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178'};

} // namespace

std::optional<char> tobyte(QChar ch) {
    const char16_t code = ch.unicode();
    if (code == 0) {
        return std::nullopt;
    }
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
        return static_cast<char>(code);
    }
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (high[i] == code) {
            return static_cast<char>(0x80 + i);
        }
    }
    return std::nullopt;
}

QChar tochar(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && value < 0xA0) {
        return QChar(high[value - 0x80]);
    }
    return QChar(static_cast<char16_t>(value));
}

bool canhold(QStringView text) {
    for (const QChar ch : text) {
        if (!tobyte(ch)) {
            return false;
        }
    }
    return true;
}

QByteArray encode(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        bytes.append(tobyte(ch).value_or('?'));
    }
    return bytes;
}

QString decode(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        text.append(tochar(byte));
    }
    return text;
}

} // namespace hoister::windows1252
