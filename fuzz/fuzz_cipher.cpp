// The password cipher: the first byte says how long the key is, the key follows, the rest is the
// text. A password ciphers and deciphers back to itself; any stored text deciphers to a password
// that ciphers back to that text (the cipher is a bijection on texts without a zero byte).

#include "components/cipher.h"
#include "fuzzcheck.h"

#include <QString>

using hoister::fuzz::require;
namespace cipher = hoister::cipher;

namespace {

// The cipher keeps a stored field's shape: the same length, a space exactly where there was one,
// and never a zero byte.
bool sameshape(QByteArrayView plain, QByteArrayView coded) {
    if (plain.size() != coded.size() || coded.contains('\0')) {
        return false;
    }
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if ((plain[i] == ' ') != (coded[i] == ' ')) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes = hoister::fuzz::bytesof(data, size);
    if (bytes.isEmpty()) {
        return 0;
    }
    const qsizetype keylength =
        std::min<qsizetype>(static_cast<unsigned char>(bytes[0]) % 64, bytes.size() - 1);
    const QString key = QString::fromUtf8(bytes.sliced(1, keylength));
    const QByteArrayView text = bytes.sliced(1 + keylength);
    const bool storable = !text.contains('\0');

    const std::optional<QByteArray> coded = cipher::encrypt(key, text);
    require(coded.has_value() == storable, "only a password holding a zero byte is refused");
    if (coded) {
        require(sameshape(text, *coded), "a ciphered password keeps the stored field's shape");
        const std::optional<QByteArray> back = cipher::decrypt(key, *coded);
        require(back && *back == text, "a password ciphers and deciphers back to itself");
    }

    const std::optional<QByteArray> plain = cipher::decrypt(key, text);
    require(plain.has_value() == storable, "only a text holding a zero byte fails to decipher");
    if (plain) {
        require(sameshape(text, *plain), "a deciphered text keeps the stored field's shape");
        const std::optional<QByteArray> again = cipher::encrypt(key, *plain);
        require(again && *again == text, "a deciphered text ciphers back to the stored text");
    }
    return 0;
}
