#include "components/cipher.h"

#include "platform/settingsfile.h"

#include <cstdint>

namespace hoister::cipher {

namespace {

// Every byte but zero and the space is enciphered within these 254 values, so a cipher text
// never holds a zero byte (a stored field ends there) and never gains or loses a space (the
// field's padding).
constexpr int alphabet = 254;
constexpr unsigned char space = 0x20;

int indexof(unsigned char byte) {
    return byte < space ? byte - 1 : byte - 2;
}

char symbolat(int index) {
    return static_cast<char>(index < space - 1 ? index + 1 : index + 2);
}

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t seed(const QString& key) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char byte : key.toUtf8()) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001B3ULL;
    }
    return mix(hash);
}

// The shift for each position depends on the key, the position and every plain byte before it,
// so equal characters of a password encipher differently.
class keystream {
public:
    explicit keystream(const QString& key) : state_(seed(key)) {}

    int next() {
        state_ = mix(state_);
        return static_cast<int>(state_ % alphabet);
    }
    void feed(unsigned char plain) { state_ ^= mix(plain + 0x100ULL * ++position_); }

private:
    std::uint64_t state_;
    std::uint64_t position_ = 0;
};

} // namespace

QString defaultkey() {
    return QStringLiteral("lanternfish");
}

QString cipherkey() {
    return configvalue(QStringLiteral("cipherkey"), defaultkey());
}

std::optional<QByteArray> encrypt(const QString& key, QByteArrayView text) {
    keystream stream(key);
    QByteArray out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto plain = static_cast<unsigned char>(ch);
        if (plain == 0) {
            return std::nullopt;
        }
        const int shift = stream.next();
        out.append(plain == space ? ch : symbolat((indexof(plain) + shift) % alphabet));
        stream.feed(plain);
    }
    return out;
}

std::optional<QByteArray> decrypt(const QString& key, QByteArrayView text) {
    keystream stream(key);
    QByteArray out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto coded = static_cast<unsigned char>(ch);
        if (coded == 0) {
            return std::nullopt;
        }
        const int shift = stream.next();
        const char plain =
            coded == space ? ch : symbolat((indexof(coded) - shift + alphabet) % alphabet);
        out.append(plain);
        stream.feed(static_cast<unsigned char>(plain));
    }
    return out;
}

} // namespace hoister::cipher
