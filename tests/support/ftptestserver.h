#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace hoister::testing {

// Faults the server injects; every field left at its default injects nothing. Commands are
// counted over the server's life, across connections.
struct ftpfaults {
    QStringList refusecwd;      // CWD to these absolute paths ("/www/old") answers 550
    QStringList refusecommands; // these commands answer 500, unknown ("EPSV")
    bool refuseallmkd = false;  // every MKD answers 550
    QStringList refusemkdnames; // MKD of a directory with one of these names answers 550
    QStringList failstor;       // STOR of a file with one of these names answers 550, keeps nothing
    int dropafter = 0;          // after answering the Nth command, 421 and close the connection
    int dropevery = 0;          // after every Nth command of a connection, 421 and close it
    QString dropon;             // the first time this command arrives, close without answering
    int stallafter = 0;         // after the Nth command, answer nothing more
    QStringList stallon;        // never answer these commands ("STOR", "CWD")
    int stallonafter = 0;       // answer the stallon commands this many times first
    // "426" or "226": a LIST or MLSD listing stops within its last name, its data connection
    // closed early, and the reply says aborted (426) or, wrongly, complete (226).
    QString cutlisting;
    bool stalldata = false; // uploads' data connections are accepted, then never read
    // At most this many clients at a time; one more is refused: "421" at the greeting (open
    // connections), "530" (too many connections) at PASS or "close" without a word at PASS
    // (logged-in clients).
    int maxlogins = 0;
    QString maxloginsreply = QStringLiteral("421");
    // pyftpdlib's own limit: at most this many sockets open at a time, its listening one and
    // every control and data connection counted; a login beyond gets 421, a data channel 425
    // ("Too many connections"), however many logins it allowed.
    int maxcons = 0;
    // Commands answered only after so many seconds, the other connections served meanwhile:
    // {"PASS", 0.4} makes every login slow, {"STOR", 0.2} every store.
    std::map<QString, double> slow;
};

enum class ftptls {
    none,      // plain FTP
    explicit_, // AUTH TLS required before the login, PROT P before any data connection
    implicit,  // TLS from the first byte
};

struct ftpserveroptions {
    QString root; // served as "/"; empty: a fresh temporary directory
    int port = 0; // 0: a free one; a server started again on its predecessor's port is the same
                  // destination to the program's record
    QString user = QStringLiteral("hoister");
    QString password = QStringLiteral("s3cret-pass");
    ftpfaults faults;
    ftptls tls = ftptls::none;
    // With TLS: the names the server's certificate is made out to, by a throwaway authority
    // made for this server (cafile()); and whether a data connection must resume the control
    // connection's TLS session, as vsftpd insists by default.
    QStringList certificatenames{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
    bool requiresessionreuse = true;
    bool tls13only = false; // refuses TLS 1.2 and older
};

// Writes a throwaway certificate authority (directory/ca.pem) and a server certificate it signed
// (server.pem, its key server.key: ECDSA, or RSA) made out to names, valid for two days; false
// (and a test failure) when that fails.
bool maketestcertificates(const QString& directory, const QStringList& names, bool rsa = false);

// A real FTP server (tests/support/ftpserver.py, pyftpdlib) on 127.0.0.1 and a free port, for the
// lifetime of this object, plain or with explicit or implicit TLS. Construction waits until it
// listens; when it cannot start, it records a test failure and started() is false (port() is then
// 0, which no client can reach):
//
//     hoister::testing::ftptestserver server;
//     ASSERT_TRUE(server.started());
//     client->connect(server.host(), server.user(), server.password(), server.port());
//     EXPECT_THAT(server.commands(), Contains(u"STOR /www/a.txt"_s));
//
// The interpreter is $HOISTER_TEST_PYTHON (default /usr/bin/python3), the script's folder
// $HOISTER_TEST_SUPPORT_DIR (default: this source folder).
class ftptestserver {
public:
    explicit ftptestserver(ftpserveroptions options = {});
    ~ftptestserver(); // SIGTERM, then kill
    ftptestserver(const ftptestserver&) = delete;
    ftptestserver& operator=(const ftptestserver&) = delete;

    bool started() const { return port_ != 0; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    QString root() const { return root_; }
    QString user() const { return options_.user; }
    QString password() const { return options_.password; }
    // The server text a client connects with: "127.0.0.1", or with TLS "ftpes://127.0.0.1" or
    // "ftps://127.0.0.1" (the port is port()).
    QString address() const;
    // With TLS, the PEM file of the authority that signed the server's certificate.
    QString cafile() const;

    // The local path of a remote path: localpath(u"/www/a.txt"_s) = root() + "/www/a.txt".
    QString localpath(const QString& remotepath) const;

    // The command lines received since the start or the last clearcommands(), in order, as
    // sent ("CWD /www", "STOR /www/a.txt"); the password reads "PASS ****".
    QStringList commands() const;
    void clearcommands();
    // With TLS: one entry per control connection's handshake over the server's life, in order:
    // "full", or "resumed" when the client resumed an earlier session.
    QStringList tlshandshakes() const;

    // Stops the server now (the destructor then does nothing); for tests of a vanished server.
    void stop();

private:
    ftpserveroptions options_;
    std::unique_ptr<QTemporaryDir> ownroot_;
    QTemporaryDir workdir_; // port file and command log
    QString root_;
    QProcess process_;
    int port_ = 0;
    qint64 logoffset_ = 0;
};

} // namespace hoister::testing
