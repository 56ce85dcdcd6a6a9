// The loopback FTP server fixture itself, spoken to over a bare socket, so that the client's
// tests can trust what it logs and which faults it injects.
#include "components/curlhandles.h"
#include "support/ftptestserver.h"

#include <QFileInfo>
#include <QTcpSocket>

#include <curl/curl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using hoister::testing::ftpserveroptions;
using hoister::testing::ftptestserver;
using hoister::testing::ftptls;
using ::testing::ElementsAre;

namespace {

// A minimal control connection: sends one line, returns the reply's first line ("" on silence).
class rawcontrol {
public:
    explicit rawcontrol(const ftptestserver& server) {
        socket_.connectToHost(server.host(), static_cast<quint16>(server.port()));
        connected_ = socket_.waitForConnected(3000);
        if (connected_) {
            greeting_ = readline(3000);
        }
    }
    bool connected() const { return connected_; }
    QString greeting() const { return greeting_; }

    QString send(const QString& line, int waitms = 3000) {
        socket_.write((line + u"\r\n"_s).toUtf8());
        socket_.flush();
        return readline(waitms);
    }
    bool closedbypeer(int waitms) {
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            return true;
        }
        socket_.waitForDisconnected(waitms);
        return socket_.state() != QAbstractSocket::ConnectedState;
    }

private:
    QString readline(int waitms) {
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(waitms)) {
                return {};
            }
        }
        return QString::fromUtf8(socket_.readLine()).trimmed();
    }

    QTcpSocket socket_;
    bool connected_ = false;
    QString greeting_;
};

TEST(ftptestserver, logscommandswithpasswordmaskedandstopsonscopeend) {
    int port = 0;
    {
        ftptestserver server;
        ASSERT_TRUE(server.started());
        port = server.port();
        rawcontrol control(server);
        ASSERT_TRUE(control.connected());
        EXPECT_TRUE(control.greeting().startsWith(u"220"_s));
        EXPECT_TRUE(control.send(u"USER "_s + server.user()).startsWith(u"331"_s));
        EXPECT_TRUE(control.send(u"PASS "_s + server.password()).startsWith(u"230"_s));
        EXPECT_TRUE(control.send(u"MKD /www"_s).startsWith(u"257"_s));
        EXPECT_TRUE(QFileInfo(server.localpath(u"/www"_s)).isDir());
        EXPECT_THAT(server.commands(),
                    ElementsAre(u"USER hoister"_s, u"PASS ****"_s, u"MKD /www"_s));
        server.clearcommands();
        EXPECT_TRUE(control.send(u"CWD /www"_s).startsWith(u"250"_s));
        EXPECT_THAT(server.commands(), ElementsAre(u"CWD /www"_s));
    }
    QTcpSocket probe;
    probe.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
    EXPECT_FALSE(probe.waitForConnected(1000)) << "the server outlived its fixture";
}

TEST(ftptestserver, injectsfaults) {
    ftpserveroptions options;
    options.faults.refusecwd = {u"/www/old"_s};
    options.faults.refusemkdnames = {u"locked"_s};
    options.faults.failstor = {u"bad.txt"_s};
    options.faults.stallon = {u"NOOP"_s};
    options.faults.dropafter = 9;
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    rawcontrol control(server);
    ASSERT_TRUE(control.connected());
    control.send(u"USER "_s + server.user());
    control.send(u"PASS "_s + server.password());
    EXPECT_TRUE(control.send(u"MKD /www"_s).startsWith(u"257"_s));
    EXPECT_TRUE(control.send(u"MKD /www/old"_s).startsWith(u"257"_s));
    EXPECT_TRUE(control.send(u"CWD /www/old/"_s).startsWith(u"550"_s));
    EXPECT_TRUE(control.send(u"MKD /www/locked"_s).startsWith(u"550"_s));
    EXPECT_TRUE(control.send(u"STOR /www/bad.txt"_s).startsWith(u"550"_s));
    EXPECT_FALSE(QFileInfo::exists(server.localpath(u"/www/bad.txt"_s)));
    EXPECT_EQ(control.send(u"NOOP"_s, 500), QString());       // the 8th command: no answer
    EXPECT_TRUE(control.send(u"PWD"_s).startsWith(u"257"_s)); // the 9th, then the drop
    EXPECT_TRUE(control.closedbypeer(3000));
}

// The TLS server insists, as vsftpd and ProFTPD do, that a data connection resume its own control
// connection's TLS session, so that the client's tests of it mean something: a data connection
// with a full handshake is refused, and so is one that presents the session of another
// connection (here through a session cache the two connections share, the second one logged in
// while the first stays connected).
TEST(ftptestserver, refusesatlsdataconnectionthatdoesnotresumeitsownsession) {
    ftpserveroptions options;
    options.tls = ftptls::explicit_;
    ftptestserver server(options);
    ASSERT_TRUE(server.started());
    const auto upload = [&](CURL* easy, const QString& name, bool reuse) {
        const QByteArray url = u"ftp://127.0.0.1:%1/%2"_s.arg(server.port()).arg(name).toUtf8();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_CAINFO, server.cafile().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_SSLVERSION,
                         long(CURL_SSLVERSION_DEFAULT) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, reuse ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_USERNAME, server.user().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server.password().toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(
            easy, CURLOPT_READFUNCTION, +[](char*, size_t, size_t, void*) -> size_t { return 0; });
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
        return curl_easy_perform(easy);
    };
    for (const bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "session resumed" : "full handshake");
        const hoister::curleasy handle(curl_easy_init());
        const CURLcode result = upload(handle.get(), u"x.txt"_s, reuse);
        EXPECT_EQ(result == CURLE_OK, reuse) << curl_easy_strerror(result);
    }
    {
        SCOPED_TRACE("another connection's session");
        CURLSH* share = curl_share_init();
        ASSERT_NE(share, nullptr);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        {
            const hoister::curleasy first(curl_easy_init());
            const hoister::curleasy second(curl_easy_init());
            curl_easy_setopt(first.get(), CURLOPT_SHARE, share);
            curl_easy_setopt(second.get(), CURLOPT_SHARE, share);
            EXPECT_EQ(upload(first.get(), u"first.txt"_s, true), CURLE_OK);
            EXPECT_EQ(upload(second.get(), u"second.txt"_s, true), CURLE_OK);
            // The first connection, still logged in, now finds the second one's session.
            EXPECT_NE(upload(first.get(), u"again.txt"_s, true), CURLE_OK);
        }
        curl_share_cleanup(share);
    }
}

} // namespace
