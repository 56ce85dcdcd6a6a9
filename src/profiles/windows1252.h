#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

namespace hoister::windows1252 {

// The single-byte character set of hoister.dat. The five bytes that Windows-1252 leaves
// undefined read as the control characters of the same number, so every byte reads as some
// character and reads back unchanged.

// The byte of ch; nullopt when the set has no such character. U+0000 counts as none: a stored
// field ends at its first zero byte.
std::optional<char> tobyte(QChar ch);

QChar tochar(char byte);

// True when every character of text has a byte.
bool canhold(QStringView text);

// Text as bytes; a character without a byte becomes "?" (callers check with canhold first).
QByteArray encode(QStringView text);

QString decode(QByteArrayView bytes);

} // namespace hoister::windows1252
