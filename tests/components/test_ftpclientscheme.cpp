// The server text's scheme: how it is read, and the client makeftpclient() hands out, which
// picks the protocol family at each connect.
#include "components/ftpclient.h"
#include "components/ftpendpoint.h"
#include "components/schemeclient.h"
#include "support/clientsettings.h"
#include "support/ftptestserver.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::ftpendpoint;
using hoister::ftpprotocol;
using hoister::parseserver;
using hoister::testing::clientsettings;
using hoister::testing::ftpserveroptions;
using hoister::testing::ftptestserver;
using hoister::testing::ftptls;
using hoister::testing::sshtestserver;
using ::testing::HasSubstr;

namespace {

// The marker text keeps a file that cannot be opened apart from one that is there but empty.
QByteArray readfile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ftpendpoint, readstheschemeandtheport) {
    // The rows pin down which port wins. A port in the server text beats the profile's (4990 over
    // 21). Under ftps and sftp a profile port of 21 gives way to the scheme's own, 990 or 22,
    // while another one such as 2990 stays. Port 0 means the default when a scheme is written and
    // is refused when none is. A port of -1 comes out as its low 16 bits, 65535.
    const struct {
        const char* server;
        int port; // the profile's
        ftpprotocol protocol;
        const char* host;
        int expectedport; // 0: refused
        const char* refusal;
    } rows[] = {
        {"ftp.example.com", 21, ftpprotocol::ftp, "ftp.example.com", 21, ""},
        {"ftp.example.com", 0, ftpprotocol::ftp, "", 0, "port 0"},
        {"ftp://ftp.example.com/", 2121, ftpprotocol::ftp, "ftp.example.com", 2121, ""},
        {"FTPES://ftp.example.com", 21, ftpprotocol::ftpes, "ftp.example.com", 21, ""},
        {"ftpes://ftp.example.com", 0, ftpprotocol::ftpes, "ftp.example.com", 21, ""},
        {"ftps://ftp.example.com", 21, ftpprotocol::ftps, "ftp.example.com", 990, ""},
        {"ftps://ftp.example.com", 0, ftpprotocol::ftps, "ftp.example.com", 990, ""},
        {"ftps://ftp.example.com", 2990, ftpprotocol::ftps, "ftp.example.com", 2990, ""},
        {"ftps://ftp.example.com:4990", 21, ftpprotocol::ftps, "ftp.example.com", 4990, ""},
        {"sftp://host.example", 21, ftpprotocol::sftp, "host.example", 22, ""},
        {"sftp://host.example", -1, ftpprotocol::sftp, "host.example", 65535, ""},
        {"sftp://[::1]:2222/", 21, ftpprotocol::sftp, "::1", 2222, ""},
        {"sftp://me@host.example", 22, ftpprotocol::sftp, "", 0, "not a server address"},
        {"sftp://host.example/www", 22, ftpprotocol::sftp, "", 0, "not a server address"},
        {"scp://host.example", 22, ftpprotocol::ftp, "", 0, "not supported"},
        {"ftpes://", 21, ftpprotocol::ftpes, "", 0, "not a server"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.server);
        // A new endpoint for each row, so that a value left by the row before cannot make a check
        // pass.
        ftpendpoint endpoint;
        const QString refusal = parseserver(QString::fromUtf8(row.server), row.port, endpoint);
        // For a refused row only the text is compared, and only in part; the protocol and host in
        // such a row are not looked at.
        if (row.expectedport == 0) {
            EXPECT_THAT(refusal.toStdString(), HasSubstr(row.refusal));
            continue;
        }
        // parseserver() reports success by an empty string, and only then are the endpoint's
        // fields compared.
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        EXPECT_EQ(endpoint.protocol, row.protocol);
        EXPECT_EQ(endpoint.host, QString::fromUtf8(row.host));
        EXPECT_EQ(endpoint.port, row.expectedport);
    }
}

// Names are percent-encoded whatever they hold; FTP marks the path absolute with "%2F", SFTP
// paths are absolute as they stand.
TEST(ftpendpoint, buildsurlsthatnonamecanbend) {
    // The name "#?%2F" holds a literal percent sign, which must become "%25": left as "%2F" it
    // would decode to a slash and point to another path. The slashes between names stay as they
    // are, and "ü" is encoded as its two UTF-8 bytes.
    const QString path = u"/www/a b/#?%2F/ü"_s;
    // FTPES gets an "ftp" URL like plain FTP, and only FTPS gets "ftps". The port is written even
    // when it is 21, and a directory's URL ends in a slash.
    const struct {
        ftpprotocol protocol;
        bool directory;
        const char* expected;
    } rows[] = {
        {ftpprotocol::ftp, false, "ftp://h.example:21/%2Fwww/a%20b/%23%3F%252F/%C3%BC"},
        {ftpprotocol::ftpes, false, "ftp://h.example:21/%2Fwww/a%20b/%23%3F%252F/%C3%BC"},
        {ftpprotocol::ftps, false, "ftps://h.example:21/%2Fwww/a%20b/%23%3F%252F/%C3%BC"},
        {ftpprotocol::sftp, true, "sftp://h.example:21/www/a%20b/%23%3F%252F/%C3%BC/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        ftpendpoint endpoint;
        endpoint.protocol = row.protocol;
        endpoint.host = u"h.example"_s;
        endpoint.port = 21;
        EXPECT_EQ(endpoint.url(path, row.directory), QByteArray(row.expected));
    }
}

// One client object, as a window holds it, connects to a plain, an FTPS and an SFTP server in
// turn and sends a file to each.
TEST(makeftpclient, picksthefamilyofeachserverateachconnect) {
    const clientsettings settings;
    ftptestserver plain;
    ftpserveroptions tlsoptions;
    tlsoptions.tls = ftptls::explicit_;
    ftptestserver secure(tlsoptions);
    sshtestserver ssh;
    ASSERT_TRUE(plain.started() && secure.started() && ssh.started());
    settings.setconfig(u"cafile"_s, secure.cafile());
    settings.trustssh(ssh);
    QTemporaryDir local;
    const QString path = local.filePath(u"page.html"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>page</p>");
    // Closing writes out the buffer; the uploads below open the file by its path and would
    // otherwise find it short or empty.
    file.close();

    // SSH stands between the two FTP servers, so the one client has to change from FTP to SFTP and
    // back again.
    const struct {
        const char* name;
        QString address;
        QString user;
        QString password;
        int port;
        QString dir;    // the remote directory sent to
        QString stored; // where the file lands on this machine
    } rows[] = {
        {"plain", plain.address(), plain.user(), plain.password(), plain.port(), u"/"_s,
         plain.localpath(u"/page.html"_s)},
        {"ssh", ssh.address(), ssh.user(), QString(), ssh.port(), ssh.root(),
         ssh.root() + u"/page.html"_s},
        {"explicit TLS", secure.address(), secure.user(), secure.password(), secure.port(), u"/"_s,
         secure.localpath(u"/page.html"_s)},
    };
    const std::unique_ptr<hoister::ftpclient> client = hoister::makeftpclient();
    // With no connection yet, a call must fail with 0 and leave an error text.
    EXPECT_EQ(client->changedir(u"/"_s), 0) << "nothing to do before a connect";
    EXPECT_FALSE(client->lasterror().isEmpty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // There is no disconnect() between rows: a connect on a client that is still connected has
        // to move it to the new server.
        ASSERT_EQ(client->connect(row.address, row.user, row.password, row.port), 1)
            << client->lasterror().toStdString();
        // The remote directory is worked out from where the file should land: ssh.root() for the
        // SSH row, whose paths are those of this machine, and "/" for the FTP rows.
        ASSERT_EQ(client->changedir(QFileInfo(row.stored).absolutePath() == ssh.root() ? ssh.root()
                                                                                       : u"/"_s),
                  1)
            << client->lasterror().toStdString();
        EXPECT_EQ(client->upload(path, QString()), 1) << client->lasterror().toStdString();
        // Read from the server's own storage, at a different path for each row, so a file sent to
        // the previous server would not pass.
        EXPECT_EQ(readfile(row.stored), "<p>page</p>");
        // An empty name makes the call fail on purpose, to see that lasterror() passes on the text
        // of the client now connected.
        EXPECT_EQ(client->makedir(QString()), 0);
        EXPECT_FALSE(client->lasterror().isEmpty()) << "the errors of the client in use";
    }
    client->disconnect();
    EXPECT_EQ(client->changedir(u"/"_s), 0);
}

// The idle callback reaches the user interface through the picking client as well.
TEST(makeftpclient, keepscallingtheidlecallbackwhileitwaits) {
    ftpserveroptions options;
    // The server leaves CWD without an answer, which keeps changedir() waiting until a timeout
    // ends it.
    options.faults.stallon = {u"CWD"_s};
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    hoister::schemeclient client;
    client.settimeouts({2s, 1s, 1s});
    int idles = 0;
    // Runs while a call on the same client is still in progress, so the connect() inside it is a
    // nested call. It must return 0 and leave the connection alone.
    client.setidlecallback([&] {
        ++idles;
        // A click that reconnects elsewhere must not pull the client from under the wait.
        EXPECT_EQ(client.connect(u"sftp://127.0.0.1"_s, u"u"_s, QString(), 1), 0);
    });
    ASSERT_EQ(client.connect(server.host(), server.user(), server.password(), server.port()), 1);
    EXPECT_EQ(client.changedir(u"/www"_s), 0);
    // A lower bound only, as the exact number of calls depends on timing.
    EXPECT_GE(idles, 10);
    // This server stalls on CWD, so a 1 cannot come from waiting for one. Had the nested connect()
    // dropped the connection, the result would be 0, as it is after a disconnect().
    EXPECT_EQ(client.changedir(QString()), 1) << "still the same connection";
}

} // namespace
