#pragma once

#include "support/ftptestserver.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hoister::testing {

// The FTP servers that hosts run, as Debian packages them.
enum class realftpkind { vsftpd, proftpd, pureftpd };

// "vsftpd", "proftpd", "pureftpd": for test names and messages.
const char* realftpname(realftpkind kind);

// One of Debian's vsftpd, ProFTPD or Pure-FTPd, started in the foreground on 127.0.0.1 and a free
// port for the lifetime of this object, with a configuration of its own in a temporary directory;
// the machine's FTP configuration, users and port 21 are never touched. scripts/ftpservers.sh
// unpacks the binaries into installdir(); when one is missing the server reports why, and the test
// skips:
//
//     hoister::testing::realftpserver server(realftpkind::proftpd);
//     if (!server.installed()) {
//         GTEST_SKIP() << server.notinstalledreason().toStdString();
//     }
//     ASSERT_TRUE(server.started());
//     client->connect(server.host(), server.user(), server.password(), server.port());
//     client->upload(path, server.remotedir()); // lands in server.localpath(u"/www/a.txt"_s)
//
// The login is chrooted to root(), a fresh directory that it may read but not write; remotedir()
// ("/www/") below it belongs to the login, which may store, overwrite, make and remove
// directories, delete and rename there, a file onto an existing one included. Passive ports are a
// random window of 100 below the kernel's ephemeral range, on 127.0.0.1.
//
// The servers start as root and run every session as the account of "nobody", as they do on a
// host: vsftpd as its anonymous login with write rights, whose password is checked against a list
// (the account itself comes from a passwd file of the fixture's own, through libnss-wrapper);
// ProFTPD with a user of its own AuthUserFile; Pure-FTPd with a virtual user of its PureDB. Not
// running as root, installed() is false: none of them can chroot or change its user.
//
// With TLS each server is set up as its administrator would switch TLS on, with a certificate of
// a throwaway authority (cafile()) and nothing about TLS sessions, so that their own defaults
// stand: vsftpd ssl_enable with the login and the data protected (require_ssl_reuse stays YES),
// ProFTPD mod_tls with TLSEngine and TLSRequired on (session reuse on data connections required),
// Pure-FTPd -Y 2. Implicit TLS: vsftpd implicit_ssl, ProFTPD TLSOptions UseImplicitSSL; Pure-FTPd
// has none (installed() says why).
class realftpserver {
public:
    // perhost: at most this many connections from one address at a time, set as its
    // administrator would (vsftpd max_per_ip, ProFTPD MaxClientsPerHost, Pure-FTPd -C); 0: none.
    explicit realftpserver(realftpkind kind, ftptls tls = ftptls::none, int perhost = 0);
    ~realftpserver(); // ends every session, then the server
    realftpserver(const realftpserver&) = delete;
    realftpserver& operator=(const realftpserver&) = delete;

    // $HOISTER_FTPSERVERS_DIR, by default ~/.cache/hoister-ftpservers: the binaries are below its
    // root/ (root/usr/sbin/vsftpd, ...), as scripts/ftpservers.sh unpacks them.
    static QString installdir();

    realftpkind kind() const { return kind_; }
    // False, with the reason, when the server's binary or a helper is missing or this process is
    // not root; the server is then not started and no test failure is recorded.
    bool installed() const { return notinstalled_.isEmpty(); }
    QString notinstalledreason() const { return notinstalled_; }
    // Whether it came to listen (stop() keeps port()); when an installed server cannot start, a
    // test failure is recorded.
    bool started() const { return port_ != 0; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    ftptls tls() const { return tls_; }
    // The server text a client connects with: "127.0.0.1", "ftpes://127.0.0.1" or
    // "ftps://127.0.0.1".
    QString address() const;
    // With TLS, the PEM file of the authority that signed the server's certificate.
    QString cafile() const;
    QString user() const;
    QString password() const { return QStringLiteral("s3cret-pass"); }
    // The directory the login may write: "/www/".
    QString remotedir() const { return QStringLiteral("/www/"); }

    // The local directory served as "/", and the local path of a remote path:
    // localpath(u"/www/a.txt"_s) = root() + "/www/a.txt".
    QString root() const { return root_.path(); }
    QString localpath(const QString& remotepath) const;
    // Puts a directory (with its parents) or a file below root() as if the login had made it,
    // owned by its account, so that the login may change it. False (and a test failure) when
    // that fails.
    bool makeremotedir(const QString& remotepath);
    bool writeremotefile(const QString& remotepath, const QByteArray& bytes);

    // The command lines received since the start or the last clearcommands(), in order, as sent
    // ("CWD /www", "STOR a.txt"); the password reads "PASS ****". Servers log a command when they
    // have handled it, so a line may follow its reply by a moment. Pure-FTPd logs its commands
    // only to syslog: its list stays empty (logscommands() is false).
    QStringList commands() const;
    void clearcommands();
    bool logscommands() const { return kind_ != realftpkind::pureftpd; }
    // Everything the server wrote: its command or session log, its transfer log (one line per
    // file received) and its own output; for messages when a test fails.
    QString log() const;

    // The server's process and its sessions' live processes, as now. (vsftpd and Pure-FTPd leave
    // a session's last process to init now and then, after a plain QUIT too; where init reaps
    // late, as in some containers, ps shows such zombies for a while.)
    QList<qint64> processes() const;
    // Cuts every open control connection at once (the sessions' processes are killed), as a
    // server restart or a dropped line would; the server accepts new ones.
    void dropconnections();
    // Stops the server now (the destructor then does nothing).
    void stop();

private:
    QString binary(const QString& relative) const;
    QString checkinstalled() const;
    bool prepare();
    bool configure(int port, int passiveport);
    // The lines that switch TLS on in vsftpd's or ProFTPD's configuration; "" without TLS.
    QString tlsconfiguration() const;
    bool launch(int port);
    void killsessions();
    QStringList logfiles() const;

    realftpkind kind_;
    ftptls tls_;
    int perhost_ = 0;
    QString notinstalled_;
    QTemporaryDir workdir_; // configuration, accounts, logs
    QTemporaryDir root_;
    QProcess process_;
    QString program_;
    QStringList arguments_;
    uint accountuid_ = 65534;
    uint accountgid_ = 65534;
    QString accountname_;
    QString groupname_;
    int port_ = 0;
    qint64 commandoffset_ = 0;
};

} // namespace hoister::testing
