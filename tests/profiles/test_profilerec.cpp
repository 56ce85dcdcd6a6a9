/*
 * Checks the fixed 242-byte form of a profile record, the one-byte characters its texts are made
 * of, and the reading of a port from text. Records go out through tobytes and are compared with
 * byte images laid out by hand, so a wrong offset cannot cancel itself out between writing and
 * reading. In the other direction frombytes gets full, zero-terminated and shortened input. The
 * remaining tests need no record and call the character conversion and the port parser directly.
 */
#include "profiles/profilerec.h"
#include "profiles/windows1252.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

// 242 spaces with the given bytes put in at their offsets, then the two port bytes.
QByteArray recordbytes(std::initializer_list<std::pair<qsizetype, QByteArray>> fields,
                       unsigned char portlow, unsigned char porthigh) {
    QByteArray bytes(profilerec::length, ' ');
    for (const auto& [offset, text] : fields) {
        // Replacing as many bytes as the text has keeps the length at 242 and later offsets valid.
        // A text wider than its field would run into the next one.
        bytes.replace(offset, text.size(), text);
    }
    bytes[240] = static_cast<char>(portlow);
    bytes[241] = static_cast<char>(porthigh);
    return bytes;
}

// The texts are assigned at full length, so any cutting seen in the tests is done by tobytes.
profilerec makerec(const QString& name, const QString& server, const QString& user,
                   const QString& password, const QString& account, const QString& dir,
                   quint16 port) {
    profilerec rec;
    rec.profilename = name;
    rec.server = server;
    rec.username = user;
    rec.password = password;
    rec.account = account;
    rec.defaultdir = dir;
    rec.port = port;
    return rec;
}

TEST(profilerec, writesexactbytes) {
    // The ports are given low byte first: 21 is 0x15 0x00, and 8021 is 0x1F55, so 0x55 0x1F. 65535
    // and 32768 use the top bit, which a signed 16-bit value would read as negative.
    const struct {
        const char* name;
        profilerec rec;
        QByteArray bytes;
    } cases[] = {
        {"fields at their offsets, space padded, port little-endian",
         makerec(QStringLiteral("Home"), QStringLiteral("ftp.example.com"), QStringLiteral("me"),
                 QStringLiteral("Xq"), QStringLiteral("acct"), QStringLiteral("/www/"), 21),
         recordbytes({{0, "Home"},
                      {40, "ftp.example.com"},
                      {70, "me"},
                      {110, "Xq"},
                      {150, "acct"},
                      {190, "/www/"}},
                     0x15, 0x00)},
        {"texts longer than their fields are cut",
         makerec(QString(45, u'n'), QString(31, u's'), QString(41, u'u'), QString(41, u'p'),
                 QString(41, u'a'), u'/' + QString(50, u'd') + u'/', 8021),
         recordbytes({{0, QByteArray(40, 'n')},
                      {40, QByteArray(30, 's')},
                      {70, QByteArray(40, 'u')},
                      {110, QByteArray(40, 'p')},
                      {150, QByteArray(40, 'a')},
                      {190, '/' + QByteArray(49, 'd')}},
                     0x55, 0x1F)},
        {"ports above 32767 keep their 16-bit pattern",
         makerec(QString(), QString(), QString(), QString(), QString(), QString(), 65535),
         recordbytes({}, 0xFF, 0xFF)},
        {"port 32768", makerec({}, {}, {}, {}, {}, {}, 32768), recordbytes({}, 0x00, 0x80)},
        {"Windows-1252 characters take one byte each",
         makerec(QStringLiteral(u"\u20ACuro \u0160\u0178\u00E9"), QString(), QString(),
                 QStringLiteral(u"\u0081\u00FF"), QString(), QString(), 0),
         recordbytes({{0, "\x80uro \x8A\x9F\xE9"}, {110, "\x81\xFF"}}, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing as spaced hex makes a failure show which byte differs.
        EXPECT_EQ(c.rec.tobytes().toHex(' '), c.bytes.toHex(' '));
    }
}

TEST(profilerec, readsfieldsuptotheirfirstzerobyte) {
    // The length 8 is given because the text has a zero inside: three letters, the zero, then four
    // more that must not be read. The port bytes 0x34 0x12 make 0x1234.
    QByteArray bytes = recordbytes({{0, "Home"}, {40, QByteArray("srv\0junk", 8)}}, 0x34, 0x12);
    bytes[70] = '\0'; // username empty, its trailing spaces ignored
    const profilerec rec = profilerec::frombytes(bytes);
    // Without a zero byte a field comes back at full width, 4 letters and 36 spaces here, so
    // callers have to trim the padding themselves.
    EXPECT_EQ(rec.profilename, QStringLiteral("Home") + QString(36, u' '));
    EXPECT_EQ(rec.server, QStringLiteral("srv"));
    EXPECT_EQ(rec.username, QString());
    EXPECT_EQ(rec.password, QString(40, u' '));
    EXPECT_EQ(rec.port, 0x1234);
}

// A missing byte counts as zero and so ends a text. 75 bytes fill the name (40) and the server
// (30) and leave 5 for the user name. With 241 bytes only the low port byte is there, giving 0x7F.
TEST(profilerec, missingbytesreadaszeros) {
    const struct {
        const char* name;
        QByteArray bytes;
        QString profilename;
        QString server;
        QString username;
        quint16 port;
    } cases[] = {
        {"no bytes at all", QByteArray(), QString(), QString(), QString(), 0},
        {"cut off inside the user name", QByteArray(75, 'x'), QString(40, u'x'), QString(30, u'x'),
         QString(5, u'x'), 0},
        {"cut off inside the port", QByteArray(241, '\x7F'), QString(40, u'\x7F'),
         QString(30, u'\x7F'), QString(40, u'\x7F'), 0x7F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const profilerec rec = profilerec::frombytes(c.bytes);
        EXPECT_EQ(rec.profilename, c.profilename);
        EXPECT_EQ(rec.server, c.server);
        EXPECT_EQ(rec.username, c.username);
        EXPECT_EQ(rec.port, c.port);
    }
}

TEST(profilerec, blankrecordisallspacesandport21) {
    EXPECT_EQ(profilerec::blank().tobytes(), recordbytes({}, 21, 0));
}

TEST(profilerec, everybytereadsbackunchanged) {
    QByteArray all;
    // Zero is left out because it ends a field and canhold refuses it. The other 255 values must
    // each decode to a character that encodes back to the same byte, even those Windows-1252
    // leaves undefined, such as 0x81.
    for (int byte = 1; byte < 256; ++byte) {
        all.append(static_cast<char>(byte));
    }
    const QString text = windows1252::decode(all);
    EXPECT_TRUE(windows1252::canhold(text));
    EXPECT_EQ(windows1252::encode(text), all);
}

TEST(profilerec, charactersoutsidethesetarerefused) {
    const QString refused[] = {
        QStringLiteral(u"\u0141\u00F3d\u017A"),  // Polish
        QStringLiteral(u"\u65E5\u672C"),         // CJK
        QStringLiteral(u"caf\u00E9 \U0001F600"), // a surrogate pair
        QString(QChar(u'\0')),                   // would end the field
    };
    for (const QString& text : refused) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(windows1252::canhold(text));
    }
    // Unlike canhold, encode does not refuse: it puts a question mark for what it cannot hold. Ask
    // canhold first where that loss matters.
    EXPECT_EQ(windows1252::encode(QStringLiteral(u"a\u0141b")), QByteArray("a?b"));
}

// Valid ports run from 1 to 65535. Spaces around the number are ignored, but not inside it, and a
// sign is refused, even a plus. Leading zeros do not mean octal: 0021 is 21, not 17. A number too
// large for any integer type gives no port instead of wrapping round.
TEST(profilerec, porttext) {
    const struct {
        const char* text;
        std::optional<quint16> port;
    } cases[] = {
        {"21", 21},
        {" 8021 ", 8021},
        {"0021", 21},
        {"1", 1},
        {"65535", 65535},
        {"32768", 32768},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"21a", std::nullopt},
        {"2 1", std::nullopt},
        {"1.5", std::nullopt},
        {"+21", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(profilerec::portfromtext(QString::fromLatin1(c.text)), c.port);
    }
}

} // namespace
} // namespace hoister
