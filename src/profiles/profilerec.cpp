/*
 * Lays a profile's texts and port out at the fixed offsets of its record and reads them back.
 * tobytes and frombytes are inverse passes over the same field table, with windows1252 turning
 * each character into one byte and back. Padding spaces survive the reading, so a caller that
 * wants bare texts trims them itself.
 */
#include "profiles/profilerec.h"

#include "profiles/windows1252.h"

namespace hoister {

namespace {

// The replaced range is as long as the encoded text, so later offsets do not move and the rest of
// the field keeps its spaces. A longer text loses its end here without a mark; fitted has to run
// first to add one.
void putfield(QByteArray& bytes, profilerec::field where, const QString& text) {
    const QByteArray encoded = windows1252::encode(text).left(where.width);
    bytes.replace(where.offset, encoded.size(), encoded);
}

QString getfield(QByteArrayView bytes, profilerec::field where) {
    QByteArrayView field = bytes.sliced(where.offset, where.width);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0) {
        field = field.first(zero);
    }
    return windows1252::decode(field);
}

} // namespace

QByteArray profilerec::tobytes() const {
    QByteArray bytes(length, ' ');
    putfield(bytes, profilenamefield, profilename);
    putfield(bytes, serverfield, server);
    putfield(bytes, usernamefield, username);
    putfield(bytes, passwordfield, password);
    putfield(bytes, accountfield, account);
    putfield(bytes, defaultdirfield, defaultdir);
    bytes[portoffset] = static_cast<char>(port & 0xFF);
    bytes[portoffset + 1] = static_cast<char>(port >> 8);
    return bytes;
}

profilerec profilerec::frombytes(QByteArrayView bytes) {
    QByteArray whole = bytes.first(std::min(bytes.size(), length)).toByteArray();
    whole.append(length - whole.size(), '\0');
    profilerec rec;
    rec.profilename = getfield(whole, profilenamefield);
    rec.server = getfield(whole, serverfield);
    rec.username = getfield(whole, usernamefield);
    rec.password = getfield(whole, passwordfield);
    rec.account = getfield(whole, accountfield);
    rec.defaultdir = getfield(whole, defaultdirfield);
    // char may be signed, so each byte is widened as unsigned. Port 8080 is stored as 0x90 0x1F; a
    // sign-extended 0x90 would set every higher bit.
    rec.port = static_cast<quint16>(static_cast<unsigned char>(whole[portoffset]) |
                                    (static_cast<unsigned char>(whole[portoffset + 1]) << 8));
    return rec;
}

QString profilerec::fitted(const QString& text, field where) {
    // For the server's width of 30, a text of 31 characters becomes its first 29 and the mark,
    // while one of exactly 30 stays whole.
    return text.size() > where.width ? text.left(where.width - 1) + QChar(cutmark) : text;
}

profilerec profilerec::blank() {
    profilerec rec;
    rec.profilename = QString(profilenamefield.width, u' ');
    rec.server = QString(serverfield.width, u' ');
    rec.username = QString(usernamefield.width, u' ');
    rec.password = QString(passwordfield.width, u' ');
    rec.account = QString(accountfield.width, u' ');
    rec.defaultdir = QString(defaultdirfield.width, u' ');
    rec.port = 21;
    return rec;
}

std::optional<quint16> profilerec::portfromtext(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    int value = 0;
    for (const QChar ch : digits) {
        if (ch < u'0' || ch > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (ch.unicode() - u'0');
        // Checked at each digit, so value is at most 65535 before the next multiplication and a
        // long run of digits cannot overflow int.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    if (value < 1) {
        return std::nullopt;
    }
    return static_cast<quint16>(value);
}

} // namespace hoister
