// The loopback SSH server fixture itself: it logs what the client's tests read, and leaves
// nothing running behind it.
#include "support/sshtestserver.h"

#include <QDir>
#include <QProcess>
#include <QTcpSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using hoister::testing::sshtestserver;
using ::testing::Contains;

namespace {

// A session through the system's own sftp client, with the fixture's keys only.
int sftpbatch(const sshtestserver& server, const QString& commands) {
    QProcess sftp;
    sftp.start(u"sftp"_s, {u"-q"_s, u"-b"_s, u"-"_s, u"-P"_s, QString::number(server.port()),
                           u"-i"_s, server.clientkey(), u"-o"_s, u"IdentitiesOnly=yes"_s, u"-o"_s,
                           u"UserKnownHostsFile="_s + server.knownhosts(), u"-o"_s,
                           u"StrictHostKeyChecking=yes"_s, u"-o"_s, u"BatchMode=yes"_s,
                           server.user() + u'@' + server.host()});
    // The batch goes in on standard input, where "-b -" reads it. Closing the write channel is
    // what ends it: without that end of file sftp would wait for more commands until the 20
    // seconds are up.
    sftp.write(commands.toUtf8());
    sftp.closeWriteChannel();
    sftp.waitForFinished(20000);
    // In batch mode sftp stops at the first command that fails and exits with a non-zero code, so
    // 0 means that the login and all the commands went through.
    return sftp.exitCode();
}

TEST(sshtestserver, logsrequestsandleavesnothingrunning) {
    // Declared outside the block because the server is destroyed at the block's closing brace, and
    // the probe below still needs the port to show that nobody listens on it any more.
    int port = 0;
    {
        sshtestserver server;
        ASSERT_TRUE(server.started());
        port = server.port();
        ASSERT_EQ(sftpbatch(server, u"mkdir %1/made\n"_s.arg(server.root())), 0);
        EXPECT_TRUE(QDir(server.root() + u"/made"_s).exists());
        EXPECT_THAT(server.requests(), Contains(u"mkdir "_s + server.root() + u"/made"_s));
        EXPECT_EQ(server.logins(), 1);
        server.clearrequests();
        server.dropconnections();
        EXPECT_TRUE(server.requests().isEmpty());
    }
    QTcpSocket probe;
    probe.connectToHost(u"127.0.0.1"_s, quint16(port));
    EXPECT_FALSE(probe.waitForConnected(1000)) << "the server outlived its fixture";
}

} // namespace
