// A server that allows fewer connections than the run asks for: at the login (421, 530) or, with
// the logins allowed, on the data channel (425 Too many connections). The run goes on with the
// connections it has, every file arrives in one go, and the limit is said once.
#include "components/ftpclient.h"
#include "engine/connectionlimit.h"
#include "engine/modhoister.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "support/fakeclock.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/realftpserver.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::fakeclock;
using testing::ftpserveroptions;
using testing::ftptestserver;
using testing::ftptls;
using testing::messagerecorder;
using testing::realftpkind;
using testing::realftpserver;
using testing::recordinghost;
using testing::sitetree;

TEST(connectionlimit, tellsthelimitfromotherrefusals) {
    const std::tuple<const char*, bool> cases[] = {
        {"Sending /www/a.htm: Weird server reply (425 Too many connections. Can't open data "
         "channel.)",
         true},
        {"Connecting to 127.0.0.1: the server refused to serve this connection now (421 There "
         "are too many connections from your internet address.).",
         true},
        {"The server refused the user name or password. (530 Sorry, the maximum number of "
         "clients (4) from your host are already connected.)",
         true},
        {"Connecting: (421 Too many connections (4) from this IP)", true},
        {"The server refused the user name or password. (530 Login incorrect.)", false},
        {"Sending /www/a.htm: (425 Unable to build data connection: Operation not permitted)",
         false},
        {"Sending /www/a.htm: refused by the server. (553 Too many dots in the name)", false},
        {"Sending /www/a.htm: refused by the server. (552 Too many bytes: quota exceeded)", false},
    };
    for (const auto& [text, limit] : cases) {
        EXPECT_EQ(isconnectionlimit(QString::fromUtf8(text)), limit) << text;
    }
}

// Files in three directories, large enough that several are on their way at once.
QStringList writetree(sitetree& tree) {
    QStringList files;
    for (int n = 0; n < 24; ++n) {
        const QString name =
            QStringLiteral("%1/f%2.htm").arg(QStringList{u"a"_s, u"b"_s, u"b/c"_s}[n % 3]).arg(n);
        tree.write(name, QByteArray(60000 + n * 1000, char('a' + n % 26)));
        files.append(name);
    }
    return files;
}

class limitrun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(datadir.isValid());
        ASSERT_TRUE(settingsdir.isValid());
        // Settings of this test's own: another test process may trust another certificate.
        setsettingsdirectory(settingsdir.path());
        setprogramdirectory(datadir.path());
        host.txtsearchdir = tree.root();
        host.connectioncount = 8;
        host.safereplace = 1;
    }
    void TearDown() override {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    runresult go() {
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, makeftpclient, clock);
        return run.go();
    }

    // Every file sent at the first go, none failed, the tree equal on the server, and the
    // limit said once when the server met it (not at all when it never refused a login: a
    // loaded machine can let the first connections send everything before the slower logins
    // are checked against the limit).
    void expectconverged(const runresult& result, const QStringList& files, const QString& www,
                         bool limited = true) {
        EXPECT_EQ(result.end, runend::finished);
        EXPECT_EQ(result.sentcount, files.size());
        EXPECT_EQ(result.failcount, 0);
        EXPECT_EQ(host.handled.size(), files.size());
        EXPECT_EQ(testing::treedigest(www), testing::treedigest(tree.root()));
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(host.notes.filter(u"The server limits connections"_s).size(), limited ? 1 : 0)
            << host.notes.join(u'\n').toStdString();
    }

    QTemporaryDir datadir;
    QTemporaryDir settingsdir;
    sitetree tree;
    recordinghost host;
    fakeclock clock;
    messagerecorder boxes;
};

// pyftpdlib counts its listening socket and every control and data connection against one
// limit: with 10, the main connection and eight more log in, and then only one data channel
// opens at a time (425 for the others); with 6, four extra logins are refused first.
class pyftpdliblimit : public limitrun, public ::testing::WithParamInterface<int> {};

TEST_P(pyftpdliblimit, backsoffandsendseveryfileinonego) {
    ftpserveroptions options;
    options.faults.maxcons = GetParam();
    const ftptestserver server(options);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(QDir().mkpath(server.localpath(u"/www"_s)));
    host.loginto(server, u"/www/"_s);
    const QStringList files = writetree(tree);

    const runresult result = go();

    expectconverged(result, files, server.localpath(u"/www"_s));
    // The note gives the server's word: with 10, the data channel's refusal or, when a worker's
    // data channel opens before the last login, that login's; with 6, the login's.
    const QString notes = host.notes.join(u'\n');
    EXPECT_TRUE(GetParam() == 10
                    ? notes.contains(u"425 Too many"_s) || notes.contains(u"421 Too many"_s)
                    : notes.contains(u"421 Too many"_s))
        << notes.toStdString();
    // No part file stays behind from the refused stores.
    for (const QString& file : testing::filesbelow(server.localpath(u"/www"_s))) {
        EXPECT_FALSE(file.endsWith(u".hoister-part"_s)) << file.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(sockets, pyftpdliblimit, ::testing::Values(10, 6));

// vsftpd max_per_ip, ProFTPD MaxClientsPerHost, Pure-FTPd -C at 4, plain and with TLS.
class realserverlimit : public limitrun,
                        public ::testing::WithParamInterface<std::tuple<realftpkind, ftptls>> {};

TEST_P(realserverlimit, goesonwiththeconnectionsallowed) {
    const auto [kind, tls] = GetParam();
    realftpserver server(kind, tls, 4);
    if (!server.installed()) {
        GTEST_SKIP() << server.notinstalledreason().toStdString();
    }
    ASSERT_TRUE(server.started());
    host.loginto(server, server.remotedir());
    host.server = server.address();
    opensettings()->setValue(u"Config/cafile"_s, server.cafile());
    const QStringList files = writetree(tree);

    const runresult result = go();

    // libcurl asks PWD right after each login the server let in: fewer than the main
    // connection and its eight more means the server refused some.
    const qsizetype logins = server.commands().count(u"PWD"_s);
    expectconverged(result, files, server.localpath(u"/www"_s), logins < 1 + host.connectioncount);
    if (HasFailure()) {
        ADD_FAILURE() << server.log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    perhost, realserverlimit,
    ::testing::Combine(::testing::Values(realftpkind::vsftpd, realftpkind::proftpd,
                                         realftpkind::pureftpd),
                       ::testing::Values(ftptls::none, ftptls::explicit_)),
    [](const ::testing::TestParamInfo<std::tuple<realftpkind, ftptls>>& info) -> std::string {
        return std::string(testing::realftpname(std::get<0>(info.param))) +
               (std::get<1>(info.param) == ftptls::none ? "_ftp" : "_ftpes");
    });

} // namespace
} // namespace hoister
