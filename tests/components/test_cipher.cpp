/*
 * Checks the coding of passwords that are kept in a fixed-width field padded with blanks. Random
 * passwords are encrypted, padded, decrypted and compared without their outer blanks, under
 * several keys. Fixed cases then cover empty and blank fields, refused zero bytes, the influence
 * of the key and one recorded result. The last test redirects the process-wide settings directory
 * to see where the key comes from, and has to set it back.
 */
#include "components/cipher.h"
#include "platform/settingsfile.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace hoister {
namespace {

using cipher::decrypt;
using cipher::encrypt;

constexpr qsizetype fieldwidth = 40;

// Strips blanks only. QByteArray::trimmed() would also remove tabs and line breaks, which random
// passwords may contain and which must survive the coding.
QByteArray trimspaces(QByteArray text) {
    while (text.startsWith(' ')) {
        text.remove(0, 1);
    }
    while (text.endsWith(' ')) {
        text.chop(1);
    }
    return text;
}

// A password of up to 40 single-byte characters, weighted towards the awkward ones: spaces at
// either end, runs of one character, bytes 0x80 to 0xFF and low control bytes.
QByteArray randompassword(std::mt19937& random) {
    // Both bounds are included, so empty passwords and ones that fill the field both occur.
    std::uniform_int_distribution<int> length(0, fieldwidth);
    // Starts at 1 because encrypt refuses a zero byte.
    std::uniform_int_distribution<int> anybyte(1, 255);
    std::uniform_int_distribution<int> kind(0, 5);
    QByteArray text;
    const int size = length(random);
    for (int i = 0; i < size; ++i) {
        switch (kind(random)) {
        case 0:
            text.append(' ');
            break;
        case 1:
            // Maps into the upper half: 128 gives 0x80 and 255 gives 0xFF.
            text.append(static_cast<char>(0x80 + anybyte(random) % 0x80));
            break;
        case 2:
            text.append(text.isEmpty() ? 'a' : text.back());
            break;
        default:
            text.append(static_cast<char>(anybyte(random)));
        }
    }
    return text;
}

TEST(cipher, storedfieldgivesbackeverypassword) {
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(20240611);
    const QString keys[] = {cipher::defaultkey(), QStringLiteral("othersecret"), QString()};
    for (const QString& key : keys) {
        for (int round = 0; round < 3000; ++round) {
            const QByteArray password = randompassword(random);
            SCOPED_TRACE(password.toHex(' ').toStdString());
            const std::optional<QByteArray> coded = encrypt(key, password);
            ASSERT_TRUE(coded);
            ASSERT_LE(coded->size(), fieldwidth);
            ASSERT_FALSE(coded->contains('\0'));

            QByteArray field = *coded;
            // Pads as a stored field is padded: a coded text of 13 bytes gets 27 blanks. The round
            // trip holds only if those blanks decode to blanks again.
            field.append(fieldwidth - field.size(), ' ');
            const std::optional<QByteArray> plain = decrypt(key, field);
            ASSERT_TRUE(plain);
            // Blanks at the ends of a password cannot be told from padding, so both sides are
            // compared without them.
            EXPECT_EQ(trimspaces(*plain), trimspaces(password));
        }
    }
}

TEST(cipher, emptyandblankfieldsgiveemptypasswords) {
    // The result is an optional: a refusal would not equal the empty array, so this also checks
    // that decrypting succeeded.
    EXPECT_EQ(decrypt(cipher::defaultkey(), QByteArray()), QByteArray());
    EXPECT_EQ(trimspaces(*decrypt(cipher::defaultkey(), QByteArray(fieldwidth, ' '))),
              QByteArray());
    EXPECT_EQ(encrypt(cipher::defaultkey(), QByteArray()), QByteArray());
}

TEST(cipher, zerobyteisrefused) {
    // The explicit length keeps the constructor from stopping at the zero byte.
    EXPECT_FALSE(encrypt(cipher::defaultkey(), QByteArray("ab\0c", 4)));
    EXPECT_FALSE(decrypt(cipher::defaultkey(), QByteArray("ab\0c", 4)));
}

TEST(cipher, textdependsonkeyandhidesrepeats) {
    const QByteArray password("aaaaaaaaaaaa");
    const QByteArray one = *encrypt(QStringLiteral("lanternfish"), password);
    // This key differs from the first in its last letter only, yet must give another text.
    const QByteArray other = *encrypt(QStringLiteral("lanternfisj"), password);
    EXPECT_NE(one, other);
    EXPECT_NE(one, password);
    EXPECT_GT(QSet<char>(one.begin(), one.end()).size(), 6);
    // A wrong key is not reported: decrypt still returns a value, just not the password.
    EXPECT_NE(*decrypt(QStringLiteral("lanternfisj"), one), password);
}

// Profiles already saved must stay readable: the cipher may not change under them.
TEST(cipher, knownanswer) {
    const QByteArray password("S3cret pass\xE9\x80");
    const QByteArray coded = *encrypt(QStringLiteral("lanternfish"), password);
    // Thirteen bytes in, thirteen out; the blank, the seventh byte, stays 0x20.
    EXPECT_EQ(coded.toHex().toStdString(), "f3b71923b96b20121473c27346");
    EXPECT_EQ(*decrypt(QStringLiteral("lanternfish"), coded), password);
}

TEST(cipher, keycomesfromconfiguration) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setsettingsdirectory(dir.path());
    EXPECT_EQ(cipher::cipherkey(), QStringLiteral("lanternfish"));
    EXPECT_EQ(cipher::defaultkey().size(), 11);
    opensettings()->setValue(QStringLiteral("Config/cipherkey"), QStringLiteral("quartzvixen"));
    // The key is read again on each call; one remembered from the first call would fail here.
    EXPECT_EQ(cipher::cipherkey(), QStringLiteral("quartzvixen"));
    // The directory is deleted when the test ends, so the setting must not keep pointing at it.
    setsettingsdirectory(QString());
}

} // namespace
} // namespace hoister
