// The keyring wrapper's answers when no keyring answers. (With a keyring, it is tested through the
// program and the editor: test_consolekeyring, test_guikeyring.) The two cases run in this order
// in one process: a bus that never answers keeps the process's one session-bus connection
// waiting, and every later call of the process would wait on it too.
#include "profiles/keyringstore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace std::chrono_literals;

// No bus at the address: unreachable, at once, with qtkeychain's reason.
TEST(keyringstore, abusthatisnottherereportsunreachable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("nothing"))));
    const keyringstore keyring(20s);
    QElapsedTimer clock;
    clock.start();
    for (const keyringstore::reply& reply :
         {keyring.write(QStringLiteral("k"), QStringLiteral("secret")),
          keyring.read(QStringLiteral("k")), keyring.remove(QStringLiteral("k"))}) {
        EXPECT_EQ(reply.what, keyringstore::status::unreachable);
        EXPECT_FALSE(reply.reason.isEmpty());
        EXPECT_EQ(reply.reason.indexOf(QStringLiteral("secret")), -1);
    }
    EXPECT_LT(clock.elapsed(), 10000);
    const QString text = keyringstore::unreachabletext(QStringLiteral("Site"), QStringLiteral("x"));
    EXPECT_NE(text.indexOf(QStringLiteral("HOISTER_PASSWORD")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("Keep the password in the system keyring")), -1);
}

// A bus that takes the connection and never says a word: the time-out ends the wait.
TEST(keyringstore, abusthatneveranswerstimesout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLocalServer silent;
    const QString path = dir.filePath(QStringLiteral("silent"));
    ASSERT_TRUE(silent.listen(path));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(path));
    const keyringstore keyring(500ms);
    QElapsedTimer clock;
    clock.start();
    const keyringstore::reply reply = keyring.read(QStringLiteral("k"));
    EXPECT_EQ(reply.what, keyringstore::status::unreachable);
    EXPECT_FALSE(reply.reason.isEmpty());
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
} // namespace hoister
