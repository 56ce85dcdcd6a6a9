#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hoister::testing {

// What the SSH test server offers besides the defaults.
struct sshserveroptions {
    // The SFTP extensions the server hides from its clients ("posix-rename@openssh.com"), as an
    // older or another server would not offer them.
    QStringList hiddenextensions;
    // Spoils one reply, as sftpfilter.py's HOISTER_SFTP_MANGLE says ("swap:5", "unknown:5").
    QString mangle;
    // A login lands in root() instead of the user's home, as a server with its own start
    // directory would set it.
    bool startinroot = false;
};

// A real OpenSSH server (/usr/sbin/sshd) on 127.0.0.1 and a free port, for the lifetime of this
// object, with a configuration, host key and client key pair of its own in a temporary
// directory: the machine's sshd configuration, host keys and ~/.ssh are never touched. It logs in
// the user who runs the tests by public key (clientkey()) and serves SFTP without a chroot, so a
// remote path is the same absolute path on this machine; root() is a fresh directory to work in.
// Password logins are checked against the system as usual, which the tests use only for refusals.
//
//     hoister::testing::sshtestserver server;
//     ASSERT_TRUE(server.started());
//     // cafile-like settings: knownhosts = server.knownhosts(), sshkey = server.clientkey()
//     client->connect(server.address(), server.user(), QString(), server.port());
//
// sshd wants its privilege separation directory (/run/sshd) when it runs as root; the fixture
// creates that empty directory when it is missing, as the system's own start-up would.
class sshtestserver {
public:
    explicit sshtestserver(const sshserveroptions& options = {});
    ~sshtestserver(); // ends every session, then the server
    sshtestserver(const sshtestserver&) = delete;
    sshtestserver& operator=(const sshtestserver&) = delete;

    bool started() const { return port_ != 0; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    QString address() const { return QStringLiteral("sftp://127.0.0.1"); }
    QString user() const { return user_; }
    QString root() const { return root_.path(); }

    // The private key the server accepts for user(), unencrypted.
    QString clientkey() const;
    // Lets user() log in with the key pair at path (path.pub) as well.
    bool authorize(const QString& path);
    // A known_hosts file that holds this server's host key; and one that holds another key for
    // the same host and port, as after a reinstalled server or an interception.
    QString knownhosts() const;
    QString changedknownhosts() const;
    // The host key's fingerprint as ssh-keygen -l shows it: "SHA256:...".
    QString fingerprint() const { return fingerprint_; }

    // The SFTP requests received since the start or the last clearrequests(), in order, as
    // "type path" ("stat /tmp/x/www/", "mkdir /tmp/x/www/img", "open /tmp/x/www/a.txt",
    // "write /tmp/x/www/a.txt", "close /tmp/x/www/a.txt"; "realpath ." at each login).
    QStringList requests() const;
    void clearrequests();
    // The logins the server accepted since it started.
    int logins() const;

    // Cuts every open connection at once, as a server restart or a dropped line would.
    void dropconnections();
    // Freezes the whole server, the listener and every session: connections are still taken
    // by the system, but nothing answers, as from a machine that hangs. thaw() undoes it.
    void freeze();
    void thaw();
    // What sshd logged: the logins tried, refused and accepted.
    QString log() const;
    // Freezes the SFTP server of every open connection: SSH itself still answers, SFTP
    // requests get no reply, as from a server that hangs.
    void stallsftp();
    // Stops the server now (the destructor then does nothing).
    void stop();

    // Makes a key pair path and path.pub, ed25519 and unencrypted unless told otherwise
    // ("rsa" with bits, "ecdsa"); false (and a test failure) when ssh-keygen fails.
    static bool makekeypair(const QString& path, const QString& type = QStringLiteral("ed25519"),
                            const QString& passphrase = QString(), int bits = 0);

private:
    bool prepare(const sshserveroptions& options);
    void signalall(int signal);
    bool launch(int port);
    void killsessions();

    QTemporaryDir workdir_; // configuration, keys, logs
    QTemporaryDir root_;
    QProcess process_;
    QString user_;
    QString fingerprint_;
    int port_ = 0;
    qint64 requestoffset_ = 0;
    // The SFTP servers stallsftp() stopped: once their session ends they are nobody's child
    // here, stopped for good, so they are ended by their number.
    QList<qint64> stalled_;
};

} // namespace hoister::testing
