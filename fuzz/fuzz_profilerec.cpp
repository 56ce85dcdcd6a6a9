// hoister.dat records: any 242 bytes (or fewer) read as a record, and a record written and read
// again is the record that was read; the port a user types reads only as the number written.

#include "fuzzcheck.h"
#include "profiles/profilerec.h"

#include <QString>

using hoister::profilerec;
using hoister::fuzz::require;

namespace {

// What a text field reads as once the record has been written: the text, padded with spaces to
// the field's width (the text was read from the field, so it is never wider).
QString padded(const QString& text, profilerec::field where) {
    return text.leftJustified(where.width, u' ');
}

void recordroundtrip(QByteArrayView bytes) {
    const profilerec first = profilerec::frombytes(bytes);
    const QByteArray written = first.tobytes();
    require(written.size() == profilerec::length, "a written record is 242 bytes");

    const profilerec second = profilerec::frombytes(written);
    require(second.profilename == padded(first.profilename, profilerec::profilenamefield) &&
                second.server == padded(first.server, profilerec::serverfield) &&
                second.username == padded(first.username, profilerec::usernamefield) &&
                second.password == padded(first.password, profilerec::passwordfield) &&
                second.account == padded(first.account, profilerec::accountfield) &&
                second.defaultdir == padded(first.defaultdir, profilerec::defaultdirfield),
            "decode, encode, decode gives the same texts (padded to their fields)");
    require(second.port == first.port, "decode, encode, decode gives the same port");
    require(second.tobytes() == written, "a record read back writes the same bytes");

    // A whole record whose text fields hold no zero byte comes back byte for byte: every byte
    // reads as a character that writes as the same byte. (The two bytes between the last text
    // field and the port are always written as spaces.)
    if (bytes.size() >= profilerec::length) {
        const QByteArrayView whole = bytes.first(profilerec::length);
        const qsizetype textend =
            profilerec::defaultdirfield.offset + profilerec::defaultdirfield.width;
        if (!whole.first(textend).contains('\0')) {
            require(written.first(textend) == whole.first(textend) &&
                        written.sliced(profilerec::portoffset) ==
                            whole.sliced(profilerec::portoffset),
                    "a record without zero bytes is written back unchanged");
        }
    }
}

void portroundtrip(QByteArrayView bytes) {
    const QString text = QString::fromLatin1(bytes.first(std::min<qsizetype>(bytes.size(), 32)));
    const std::optional<quint16> port = profilerec::portfromtext(text);
    if (!port) {
        return;
    }
    require(*port >= 1, "a port is never 0");
    QString digits = text.trimmed();
    for (const QChar ch : digits) {
        require(ch >= u'0' && ch <= u'9', "a port reads only from ASCII digits");
    }
    while (digits.size() > 1 && digits.startsWith(u'0')) {
        digits.remove(0, 1);
    }
    require(digits == QString::number(*port), "a port reads as the number written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes = hoister::fuzz::bytesof(data, size);
    recordroundtrip(bytes);
    portroundtrip(bytes);
    return 0;
}
