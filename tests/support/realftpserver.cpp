#include "support/realftpserver.h"

#include "support/serverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <crypt.h>
#include <csignal>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace hoister::testing {

using namespace Qt::Literals::StringLiterals;

namespace {

// The login's account in the servers' own user files; for vsftpd the account behind its
// anonymous login.
const QString accountlogin = u"hoister"_s;

const char* const names[] = {"vsftpd", "proftpd", "pureftpd"};

bool writetext(const QString& path, const QString& text,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.toUtf8()) != text.toUtf8().size() || !file.setPermissions(permissions)) {
        ADD_FAILURE() << "realftpserver: cannot write " << path.toStdString();
        return false;
    }
    return true;
}

QString readtext(const QString& path, qint64 offset = 0) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// libnss-wrapper's library, in the multiarch folder of this machine.
QString nsswrapper() {
    const QStringList folders = QDir(u"/usr/lib"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& folder : folders) {
        const QString path = u"/usr/lib/%1/libnss_wrapper.so"_s.arg(folder);
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

// A SHA-512 crypt(3) hash, which both ProFTPD's AuthUserFile and Pure-FTPd's PureDB accept (and
// which is cheap, unlike pure-pw's default argon2, that makes every login cost a visible moment).
QString hashpassword(const QString& password) {
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.toUtf8().constData(), "$6$hoistertest$", data.get());
    return hash != nullptr && hash[0] == '$' ? QString::fromLatin1(hash) : QString();
}

} // namespace

const char* realftpname(realftpkind kind) {
    return names[int(kind)];
}

QString realftpserver::installdir() {
    const QString dir = qEnvironmentVariable("HOISTER_FTPSERVERS_DIR");
    return dir.isEmpty() ? QDir::homePath() + u"/.cache/hoister-ftpservers"_s : dir;
}

QString realftpserver::binary(const QString& relative) const {
    return installdir() + u"/root/"_s + relative;
}

QString realftpserver::user() const {
    // vsftpd takes "anonymous" and "ftp" as its anonymous login.
    return kind_ == realftpkind::vsftpd ? u"anonymous"_s : accountlogin;
}

QString realftpserver::checkinstalled() const {
    const QString name = QString::fromLatin1(realftpname(kind_));
    QStringList needed;
    switch (kind_) {
    case realftpkind::vsftpd:
        needed << binary(u"usr/sbin/vsftpd"_s);
        break;
    case realftpkind::proftpd:
        needed << binary(u"usr/sbin/proftpd"_s);
        break;
    case realftpkind::pureftpd:
        needed << binary(u"usr/sbin/pure-ftpd"_s) << binary(u"usr/bin/pure-pw"_s);
        break;
    }
    for (const QString& path : needed) {
        if (!QFileInfo(path).isExecutable()) {
            return u"%1 is not installed: %2 is missing (bash scripts/ftpservers.sh unpacks it)"_s
                .arg(name, path);
        }
    }
    if (kind_ == realftpkind::vsftpd && nsswrapper().isEmpty()) {
        return u"vsftpd is not installed: libnss-wrapper, which gives it its login's account, is "
               u"missing (bash scripts/ftpservers.sh installs it)"_s;
    }
    if (kind_ == realftpkind::proftpd && tls_ != ftptls::none &&
        !QFileInfo::exists(binary(u"usr/lib/proftpd/mod_tls.so"_s))) {
        return u"ProFTPD's TLS module is not installed (bash scripts/ftpservers.sh unpacks it)"_s;
    }
    if (kind_ == realftpkind::pureftpd && tls_ == ftptls::implicit) {
        return u"pureftpd has no implicit TLS"_s;
    }
    if (geteuid() != 0) {
        return u"%1 cannot run here: it needs root to chroot and change to its login's account"_s
            .arg(name);
    }
    return {};
}

realftpserver::realftpserver(realftpkind kind, ftptls tls, int perhost)
    : kind_(kind), tls_(tls), perhost_(perhost) {
    notinstalled_ = checkinstalled();
    if (!installed() || !prepare()) {
        return;
    }
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        stop();
        const int port = freeport();
        // A window of 100 below the kernel's ephemeral range (32768 and up), where connections
        // of this machine do not take the ports the server wants for its data connections.
        const int passiveport = 20000 + int(QRandomGenerator::global()->bounded(120)) * 100;
        if (configure(port, passiveport)) {
            launch(port);
        }
    }
    if (port_ == 0) {
        ADD_FAILURE() << "realftpserver: " << realftpname(kind_)
                      << " did not start; what it wrote:\n"
                      << log().toStdString();
        stop();
    }
}

realftpserver::~realftpserver() {
    stop();
}

bool realftpserver::prepare() {
    // The sessions' account is the system's "nobody", which every Debian has.
    if (const passwd* entry = getpwnam("nobody"); entry != nullptr) {
        accountname_ = QString::fromLocal8Bit(entry->pw_name);
        accountuid_ = entry->pw_uid;
        accountgid_ = entry->pw_gid;
    } else {
        accountname_ = u"nobody"_s;
    }
    const group* entry = getgrgid(accountgid_);
    groupname_ = entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : u"nogroup"_s;

    // The login's root: root's and not writable by the login (vsftpd refuses a writable chroot),
    // with remotedir() below it, the login's own.
    if (!workdir_.isValid() || !root_.isValid() ||
        !QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther) ||
        !makeremotedir(remotedir())) {
        ADD_FAILURE() << "realftpserver: cannot prepare its temporary directories";
        return false;
    }

    const QString hash = hashpassword(password());
    const QString dir = workdir_.path();
    // An RSA key, as a host's usual certificate has: vsftpd's default ciphers need one. The
    // server reads it as root before it drops its rights; ProFTPD refuses a key others may read.
    if (tls_ != ftptls::none &&
        (!maketestcertificates(dir, {host()}, true) ||
         !QFile::setPermissions(dir + u"/server.key"_s, QFile::ReadOwner | QFile::WriteOwner))) {
        return false;
    }
    switch (kind_) {
    case realftpkind::vsftpd: {
        // Its pre-login process runs chrooted in an empty directory of root's.
        if (!QDir(dir).mkdir(u"empty"_s)) {
            ADD_FAILURE() << "realftpserver: cannot make vsftpd's empty directory";
            return false;
        }
        QFile::setPermissions(dir + u"/empty"_s, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadGroup |
                                                     QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther);
        // The anonymous login's password is the one line of its list of accepted passwords.
        // libnss-wrapper shows vsftpd these files instead of the system's: the account behind
        // the anonymous login, whose home must exist, and nobody for the pre-login process.
        return writetext(dir + u"/passwords"_s, password() + u'\n') &&
               writetext(dir + u"/passwd"_s,
                         u"root:x:0:0:root:/root:/bin/sh\n"
                         u"%1:x:%2:%3:%1:/nonexistent:/usr/sbin/nologin\n"
                         u"%4:x:%2:%3:%4:%5:/usr/sbin/nologin\n"_s.arg(accountname_)
                             .arg(accountuid_)
                             .arg(accountgid_)
                             .arg(accountlogin, root())) &&
               writetext(dir + u"/group"_s,
                         u"root:x:0:\n%1:x:%2:\n"_s.arg(groupname_).arg(accountgid_));
    }
    case realftpkind::proftpd:
        if (hash.isEmpty()) {
            ADD_FAILURE() << "realftpserver: crypt_r cannot hash the password";
            return false;
        }
        return writetext(dir + u"/passwd"_s, u"%1:%2:%3:%4::%5:/bin/sh\n"_s.arg(accountlogin, hash)
                                                 .arg(accountuid_)
                                                 .arg(accountgid_)
                                                 .arg(root())) &&
               writetext(dir + u"/group"_s, u"%1:x:%2:\n"_s.arg(groupname_).arg(accountgid_));
    case realftpkind::pureftpd: {
        if (hash.isEmpty()) {
            ADD_FAILURE() << "realftpserver: crypt_r cannot hash the password";
            return false;
        }
        // pure-pw's own line: the "/./" chroots the user to its home.
        if (!writetext(dir + u"/pureftpd.passwd"_s,
                       u"%1:%2:%3:%4::%5/./::::::::::::\n"_s.arg(accountlogin, hash)
                           .arg(accountuid_)
                           .arg(accountgid_)
                           .arg(root()))) {
            return false;
        }
        QProcess mkdb;
        mkdb.setProcessChannelMode(QProcess::MergedChannels);
        mkdb.start(binary(u"usr/bin/pure-pw"_s),
                   {u"mkdb"_s, dir + u"/pureftpd.pdb"_s, u"-f"_s, dir + u"/pureftpd.passwd"_s});
        if (!mkdb.waitForFinished(30000) || mkdb.exitStatus() != QProcess::NormalExit ||
            mkdb.exitCode() != 0) {
            ADD_FAILURE() << "realftpserver: pure-pw mkdb failed: " << mkdb.readAll().toStdString();
            return false;
        }
        return true;
    }
    }
    return false;
}

bool realftpserver::configure(int port, int passiveport) {
    const QString dir = workdir_.path();
    const QString lastpassive = QString::number(passiveport + 99);
    const QString perhostline =
        perhost_ > 0 ? u"MaxClientsPerHost %1\n"_s.arg(perhost_) : QString(); // ProFTPD's
    switch (kind_) {
    case realftpkind::vsftpd:
        program_ = binary(u"usr/sbin/vsftpd"_s);
        arguments_ = QStringList{dir + u"/vsftpd.conf"_s};
        return writetext(
            dir + u"/vsftpd.conf"_s,
            u"listen=YES\nlisten_ipv6=NO\nbackground=NO\n"
            u"listen_address=127.0.0.1\nlisten_port=%1\n"
            u"local_enable=NO\nanonymous_enable=YES\n"
            u"ftp_username=%2\nanon_root=%3\n"
            u"no_anon_password=NO\nsecure_email_list_enable=YES\n"
            u"email_password_file=%4/passwords\n"
            u"write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
            // Rename, delete, remove directories, and store over an existing file.
            u"anon_other_write_enable=YES\nanon_umask=022\n"
            u"nopriv_user=%5\nsecure_chroot_dir=%4/empty\n"
            u"pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=%6\npasv_max_port=%7\n"
            // No namespaces and no seccomp filter per session: a container may not grant the
            // first, and neither is what this fixture is about.
            u"isolate=NO\nisolate_network=NO\nseccomp_sandbox=NO\n"
            u"log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
            u"vsftpd_log_file=%4/vsftpd.log\ndual_log_enable=NO\nsyslog_enable=NO\n"
            u"use_localtime=NO\nidle_session_timeout=120\ndata_connection_timeout=120\n"
            u"max_clients=0\nmax_per_ip=%8\n"_s.arg(QString::number(port), accountlogin, root(),
                                                    dir, accountname_, QString::number(passiveport),
                                                    lastpassive, QString::number(perhost_)) +
                tlsconfiguration());
    case realftpkind::proftpd:
        program_ = binary(u"usr/sbin/proftpd"_s);
        // -n: in the foreground; -c: this configuration and nothing of /etc/proftpd.
        arguments_ = QStringList{u"-n"_s, u"-c"_s, dir + u"/proftpd.conf"_s};
        return writetext(dir + u"/proftpd.conf"_s,
                         u"ServerName \"hoister test\"\n"
                         u"ServerType standalone\n"
                         u"Port %1\n"
                         u"DefaultAddress 127.0.0.1\n"
                         u"SocketBindTight on\n"
                         u"UseIPv6 off\n"
                         u"User %2\n"
                         u"Group %3\n"
                         u"Umask 022\n"
                         // Without it ProFTPD refuses STOR and RNTO onto an existing file.
                         u"AllowOverwrite on\n"
                         u"AuthOrder mod_auth_file.c\n"
                         u"AuthUserFile %4/passwd\n"
                         u"AuthGroupFile %4/group\n"
                         u"RequireValidShell off\n"
                         u"UseFtpUsers off\n"
                         u"DefaultRoot ~\n"
                         u"PassivePorts %5 %6\n"
                         u"ScoreboardFile %4/proftpd.scoreboard\n"
                         u"PidFile %4/proftpd.pid\n"
                         u"DelayTable none\n"
                         u"WtmpLog off\n"
                         u"UseReverseDNS off\n"
                         u"TimeoutIdle 120\n"
                         u"TransferLog %4/transfer.log\n"
                         u"LogFormat commands \"%r\"\n"
                         u"ExtendedLog %4/commands.log ALL commands\n"_s.arg(
                             QString::number(port), accountname_, groupname_, dir,
                             QString::number(passiveport), lastpassive) +
                             tlsconfiguration() + perhostline);
    case realftpkind::pureftpd:
        program_ = binary(u"usr/sbin/pure-ftpd"_s);
        // In the foreground unless -B. -E: no anonymous login; -A: everyone chrooted; -H: no
        // reverse lookups; -I: idle minutes; -P: the address its PASV replies give; -O: the
        // transfer log; -g: its pid file, elsewhere in /run.
        arguments_ = QStringList{u"-S"_s, u"127.0.0.1,%1"_s.arg(port),
                                 u"-4"_s, u"-E"_s,
                                 u"-A"_s, u"-H"_s,
                                 u"-I"_s, u"2"_s,
                                 u"-l"_s, u"puredb:"_s + dir + u"/pureftpd.pdb"_s,
                                 u"-p"_s, u"%1:%2"_s.arg(QString::number(passiveport), lastpassive),
                                 u"-P"_s, u"127.0.0.1"_s,
                                 u"-O"_s, u"clf:"_s + dir + u"/transfer.log"_s,
                                 u"-g"_s, dir + u"/pure-ftpd.pid"_s};
        if (tls_ != ftptls::none) {
            // -Y 2: TLS required for the login; -2: the certificate and its key.
            arguments_ << u"-Y"_s << u"2"_s << u"-2"_s
                       << dir + u"/server.pem,"_s + dir + u"/server.key"_s;
        }
        if (perhost_ > 0) {
            arguments_ << u"-C"_s << QString::number(perhost_);
        }
        return true;
    }
    return false;
}

bool realftpserver::launch(int port) {
    const QString output = workdir_.filePath(u"server.out"_s);
    process_.setStandardOutputFile(output, QIODevice::Append);
    process_.setStandardErrorFile(output, QIODevice::Append);
    if (kind_ == realftpkind::vsftpd) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LD_PRELOAD"_s, nsswrapper());
        environment.insert(u"NSS_WRAPPER_PASSWD"_s, workdir_.filePath(u"passwd"_s));
        environment.insert(u"NSS_WRAPPER_GROUP"_s, workdir_.filePath(u"group"_s));
        process_.setProcessEnvironment(environment);
    }
    // With implicit TLS the greeting comes only after a handshake.
    const QByteArray greeting = tls_ == ftptls::implicit ? QByteArray() : QByteArray("220");
    if (!startserver(process_, program_, arguments_, host(), port, greeting, "realftpserver")) {
        return false;
    }
    port_ = port;
    return true;
}

QString realftpserver::address() const {
    switch (tls_) {
    case ftptls::explicit_:
        return u"ftpes://"_s + host();
    case ftptls::implicit:
        return u"ftps://"_s + host();
    case ftptls::none:
        break;
    }
    return host();
}

QString realftpserver::cafile() const {
    return tls_ == ftptls::none ? QString() : workdir_.filePath(u"ca.pem"_s);
}

QString realftpserver::tlsconfiguration() const {
    if (tls_ == ftptls::none) {
        return {};
    }
    const QString dir = workdir_.path();
    const bool implicit = tls_ == ftptls::implicit;
    switch (kind_) {
    case realftpkind::vsftpd:
        // The login is vsftpd's anonymous one, whose TLS has switches of its own (off by
        // default); they stand for what force_local_logins_ssl and force_local_data_ssl do for
        // a local user.
        return u"ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
               u"force_anon_data_ssl=YES\nrsa_cert_file=%1/server.pem\n"
               u"rsa_private_key_file=%1/server.key\n"_s.arg(dir) +
               (implicit ? u"implicit_ssl=YES\n"_s : QString());
    case realftpkind::proftpd:
        return u"ModulePath %1\nLoadModule mod_tls.c\n"
               u"TLSEngine on\nTLSRequired on\nTLSLog %2/tls.log\n"
               u"TLSRSACertificateFile %2/server.pem\nTLSRSACertificateKeyFile %2/server.key\n"_s
                   .arg(binary(u"usr/lib/proftpd"_s), dir) +
               (implicit ? u"TLSOptions UseImplicitSSL\n"_s : QString());
    case realftpkind::pureftpd:
        break;
    }
    return {};
}

QString realftpserver::localpath(const QString& remotepath) const {
    return QDir::cleanPath(root() + u'/' + remotepath);
}

bool realftpserver::makeremotedir(const QString& remotepath) {
    const QString target = localpath(remotepath);
    if (!QDir().mkpath(target)) {
        ADD_FAILURE() << "realftpserver: cannot make " << target.toStdString();
        return false;
    }
    // Every level below root() is the login's.
    QString path = root();
    const QStringList levels =
        QDir(root()).relativeFilePath(target).split(u'/', Qt::SkipEmptyParts);
    for (const QString& level : levels) {
        if (level == u"."_s) {
            continue;
        }
        path += u'/' + level;
        if (::chown(QFile::encodeName(path).constData(), accountuid_, accountgid_) != 0) {
            ADD_FAILURE() << "realftpserver: cannot give " << path.toStdString()
                          << " to the login's account";
            return false;
        }
    }
    return true;
}

bool realftpserver::writeremotefile(const QString& remotepath, const QByteArray& bytes) {
    const QString target = localpath(remotepath);
    if (!makeremotedir(QDir(root()).relativeFilePath(QFileInfo(target).absolutePath()))) {
        return false;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "realftpserver: cannot write " << target.toStdString();
        return false;
    }
    file.close();
    if (::chown(QFile::encodeName(target).constData(), accountuid_, accountgid_) != 0) {
        ADD_FAILURE() << "realftpserver: cannot give " << target.toStdString()
                      << " to the login's account";
        return false;
    }
    return true;
}

QStringList realftpserver::commands() const {
    QStringList found;
    switch (kind_) {
    case realftpkind::vsftpd: {
        // Thu Dec 17 07:28:27 2026 [pid 17287] [ftp] FTP command: Client "127.0.0.1", "CWD www"
        static const QRegularExpression line(u"FTP command: Client \"[^\"]*\", \"(.*)\"$"_s,
                                             QRegularExpression::MultilineOption);
        const QString text = readtext(workdir_.filePath(u"vsftpd.log"_s), commandoffset_);
        for (auto it = line.globalMatch(text); it.hasNext();) {
            found.append(it.next().captured(1));
        }
        break;
    }
    case realftpkind::proftpd:
        found = readtext(workdir_.filePath(u"commands.log"_s), commandoffset_)
                    .split(u'\n', Qt::SkipEmptyParts);
        break;
    case realftpkind::pureftpd:
        break;
    }
    for (QString& command : found) {
        command = command.trimmed();
        if (command.startsWith(u"PASS "_s, Qt::CaseInsensitive)) {
            command = u"PASS ****"_s; // "PASS <password>" (vsftpd), "PASS (hidden)" (ProFTPD)
        }
    }
    return found;
}

void realftpserver::clearcommands() {
    const QString log =
        workdir_.filePath(kind_ == realftpkind::vsftpd ? u"vsftpd.log"_s : u"commands.log"_s);
    // The server appends; remembering where "now" is avoids racing its writes.
    commandoffset_ = QFileInfo(log).size();
}

QStringList realftpserver::logfiles() const {
    return {workdir_.filePath(u"vsftpd.log"_s), workdir_.filePath(u"commands.log"_s),
            workdir_.filePath(u"transfer.log"_s), workdir_.filePath(u"tls.log"_s),
            workdir_.filePath(u"server.out"_s)};
}

QString realftpserver::log() const {
    QString text;
    for (const QString& path : logfiles()) {
        if (QFileInfo::exists(path)) {
            text += u"== "_s + QFileInfo(path).fileName() + u" ==\n"_s + readtext(path);
        }
    }
    return text;
}

QList<qint64> realftpserver::processes() const {
    if (process_.state() == QProcess::NotRunning) {
        return {};
    }
    QList<qint64> pids{process_.processId()};
    for (const processentry& process : descendants(process_.processId())) {
        if (!process.zombie) { // a zombie holds no connection any more
            pids.append(process.pid);
        }
    }
    return pids;
}

void realftpserver::killsessions() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // Innermost first, each reaped by its parent before the parent goes: a process whose parent
    // went first is left to init, which here reaps only now and then. A parent that does not
    // reap at once gets no more time: Pure-FTPd's session never reaps its privileged helper,
    // which outlives it after a plain QUIT too. Past that moment, every process at once.
    const QDeadlineTimer deadline(300);
    const QDeadlineTimer giveup(5000);
    for (QList<processentry> below = descendants(process_.processId());
         !below.isEmpty() && !giveup.hasExpired(); below = descendants(process_.processId())) {
        for (const processentry& process : below) {
            const bool parent = std::any_of(below.begin(), below.end(), [&](const auto& other) {
                return other.parent == process.pid;
            });
            if (!process.zombie && (!parent || deadline.hasExpired())) {
                ::kill(pid_t(process.pid), SIGKILL);
            }
        }
        QThread::msleep(10);
    }
}

void realftpserver::dropconnections() {
    killsessions();
}

void realftpserver::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    killsessions();
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

} // namespace hoister::testing
