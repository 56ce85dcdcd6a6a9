#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace hoister::cipher {

// The key used when the configuration names none.
QString defaultkey();

// The configuration value "cipherkey", or the default key.
QString cipherkey();

// Enciphers a password of single-byte (Windows-1252) characters under key. The result is as long
// as the password, never holds a zero byte, and holds a space exactly where the password does:
// the space padding of a stored field then deciphers to spaces, which the reader trims.
// nullopt for a password holding a zero byte, which a stored field could not keep.
std::optional<QByteArray> encrypt(const QString& key, QByteArrayView text);

// The reverse of encrypt under the same key. The empty text gives the empty text; nullopt for a
// text holding a zero byte.
std::optional<QByteArray> decrypt(const QString& key, QByteArrayView text);

} // namespace hoister::cipher
