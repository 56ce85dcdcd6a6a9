/*
 * Runs a private sshd for SSH and SFTP tests and reads its log files to tell what clients did. The
 * constructor first lets prepare write keys, configuration and a wrapper script into workdir_,
 * then launches sshd on free ports until one works, and last writes the known_hosts files, which
 * need the final port. A port_ of 0 means that the server never started. Sessions are found as
 * descendants of process_, so they have to be ended while sshd still runs, which stop takes care
 * of.
 */
#include "support/sshtestserver.h"

#include "support/serverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hoister::testing {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString sshd = u"/usr/sbin/sshd"_s;
const QString sftpserver = u"/usr/lib/openssh/sftp-server"_s;

bool writetext(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "sshtestserver: cannot write " << path.toStdString();
        return false;
    }
    file.write(text.toUtf8());
    return true;
}

// Reads from offset bytes to the end; a file that cannot be opened gives an empty string, without
// a test failure.
QString readtext(const QString& path, qint64 offset = 0) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Succeeds only on a normal exit with status 0 within the time limit. Standard output is handed
// over only when the caller passes output.
bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess process;
    process.start(program, args);
    // Generous: a 4096-bit RSA key takes a while on a busy machine, and nothing here is timed.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "sshtestserver: " << program.toStdString() << " "
                      << args.join(u' ').toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    if (output != nullptr) {
        *output = QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

} // namespace

bool sshtestserver::makekeypair(const QString& path, const QString& type, const QString& passphrase,
                                int bits) {
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer.
    QFile::remove(path);
    QFile::remove(path + u".pub"_s);
    QStringList args{u"-q"_s, u"-t"_s,           type,    u"-N"_s, passphrase,
                     u"-C"_s, u"hoister-test"_s, u"-f"_s, path};
    // With 0 bits the option is left out and ssh-keygen uses its default size for the type.
    if (bits > 0) {
        args << u"-b"_s << QString::number(bits);
    }
    return run(u"ssh-keygen"_s, args);
}

bool sshtestserver::authorize(const QString& path) {
    QFile key(path + u".pub"_s);
    // Appended, so the client key that prepare put there stays valid. The .pub file ends with a
    // newline, which keeps each key on its own line.
    QFile authorized(workdir_.filePath(u"authorized_keys"_s));
    if (!key.open(QIODevice::ReadOnly) || !authorized.open(QIODevice::Append)) {
        ADD_FAILURE() << "sshtestserver: cannot authorize " << path.toStdString();
        return false;
    }
    authorized.write(key.readAll());
    return true;
}

QString sshtestserver::clientkey() const {
    return workdir_.filePath(u"client"_s);
}

QString sshtestserver::knownhosts() const {
    return workdir_.filePath(u"known_hosts"_s);
}

QString sshtestserver::changedknownhosts() const {
    return workdir_.filePath(u"known_hosts.changed"_s);
}

// Creates everything launch needs, in order of dependence: the key pairs come before the
// fingerprint and authorized_keys, which are taken from them. Returns false at the first failure,
// with the cause already reported.
bool sshtestserver::prepare(const sshserveroptions& options) {
    if (!QFileInfo(sshd).isExecutable() || !QFileInfo(sftpserver).isExecutable()) {
        ADD_FAILURE() << "sshtestserver: " << sshd.toStdString() << " or "
                      << sftpserver.toStdString() << " is missing (openssh-server)";
        return false;
    }
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) {
        user_ = QString::fromLocal8Bit(entry->pw_name);
    }
    // As root, sshd insists on its (empty) privilege separation directory.
    if (geteuid() == 0 && !QFileInfo::exists(u"/run/sshd"_s)) {
        ::mkdir("/run/sshd", 0755);
    }
    const QString dir = workdir_.path();
    if (!makekeypair(workdir_.filePath(u"hostkey"_s)) || !makekeypair(clientkey()) ||
        !makekeypair(workdir_.filePath(u"otherhostkey"_s))) {
        return false;
    }
    QString listing;
    if (!run(u"ssh-keygen"_s, {u"-l"_s, u"-f"_s, workdir_.filePath(u"hostkey.pub"_s)}, &listing)) {
        return false;
    }
    // ssh-keygen -l prints "256 SHA256:abc hoister-test (ED25519)"; the second field,
    // "SHA256:abc", is the fingerprint.
    fingerprint_ = listing.section(u' ', 1, 1);
    // QFile::copy refuses to overwrite, so this must come before any authorize call, which would
    // create the file.
    if (!QFile::copy(clientkey() + u".pub"_s, workdir_.filePath(u"authorized_keys"_s))) {
        ADD_FAILURE() << "sshtestserver: cannot write authorized_keys";
        return false;
    }
    // The logging SFTP server: each request on a line of its own, for requests(); behind the
    // filter that hides extensions when asked to.
    QString command = sftpserver;
    QString environment;
    if (!options.hiddenextensions.isEmpty() || !options.mangle.isEmpty()) {
        const QString sourcedir = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
        const QString python = qEnvironmentVariable("HOISTER_TEST_PYTHON", u"/usr/bin/python3"_s);
        const QString script = QDir(qEnvironmentVariable("HOISTER_TEST_SUPPORT_DIR", sourcedir))
                                   .filePath(u"sftpfilter.py"_s);
        // The variables are exported inside the wrapper script, so they reach the filter whatever
        // environment sshd gives the session.
        environment = u"export HOISTER_SFTP_HIDE='%1' HOISTER_SFTP_MANGLE='%2'\n"_s.arg(
            options.hiddenextensions.join(u','), options.mangle);
        command = u"%1 '%2' %3"_s.arg(python, script, sftpserver);
    }
    // Without options the script's last line is "exec /usr/lib/openssh/sftp-server -e -l DEBUG3
    // 2>>'.../sftp.log'". The -e sends the log to standard error, which is appended to the file,
    // so sessions add to one log. The exec replaces the shell, so the process bears the name
    // sftp-server that stallsftp looks for.
    const QString wrapper = workdir_.filePath(u"sftp-server.sh"_s);
    if (!writetext(wrapper,
                   u"#!/bin/sh\n%1exec %2 -e -l DEBUG3%4 2>>'%3'\n"_s.arg(
                       environment, command, workdir_.filePath(u"sftp.log"_s),
                       options.startinroot ? u" -d '"_s + root_.path() + u'\'' : QString()))) {
        return false;
    }
    // A newly written file is not executable, and the Subsystem line starts the script by its
    // path.
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther);
    return writetext(workdir_.filePath(u"sshd_config"_s),
                     u"ListenAddress 127.0.0.1\n"
                     u"HostKey %1/hostkey\n"
                     u"PidFile none\n"
                     u"UsePAM no\n"
                     u"PermitRootLogin yes\n"
                     u"PasswordAuthentication yes\n"
                     u"KbdInteractiveAuthentication no\n"
                     u"PubkeyAuthentication yes\n"
                     u"AuthorizedKeysFile %1/authorized_keys\n"
                     u"StrictModes no\n"
                     u"PrintMotd no\n"
                     u"LogLevel VERBOSE\n"
                     // sshd starts the subsystem through the user's shell, and bash then reads
                     // ~/.bashrc, which can be slow or print (and so break the protocol) unless
                     // it believes itself nested.
                     u"SetEnv SHLVL=1\n"
                     u"Subsystem sftp %1/sftp-server.sh\n"_s.arg(dir));
}

bool sshtestserver::launch(int port) {
    // With -D sshd stays in the foreground, so process_ is the listener itself and the sessions
    // are its descendants. The -E file is what log and logins read.
    const QStringList args{u"-D"_s,
                           u"-f"_s,
                           workdir_.filePath(u"sshd_config"_s),
                           u"-p"_s,
                           QString::number(port),
                           u"-E"_s,
                           workdir_.filePath(u"sshd.log"_s)};
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!startserver(process_, sshd, args, host(), port, "SSH-2.0", "sshtestserver")) {
        return false;
    }
    // Set only after the greeting was read, since started() and the constructor's retry loop go by
    // it.
    port_ = port;
    return true;
}

sshtestserver::sshtestserver(const sshserveroptions& options) {
    if (!prepare(options)) {
        return;
    }
    // A port can be lost between freeport and sshd's bind, so up to five are tried. The stop comes
    // first because a launch that timed out may leave sshd running, and a QProcess cannot be
    // started again until its program has ended.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        stop();
        launch(freeport());
    }
    if (port_ == 0) {
        ADD_FAILURE() << "sshtestserver: sshd did not start; its log:\n"
                      << readtext(workdir_.filePath(u"sshd.log"_s)).toStdString();
        stop();
        return;
    }
    // The first two fields of "ssh-ed25519 AAAA... hoister-test" are type and key; known_hosts
    // wants them after the host name, without the comment.
    const QString hostkey = readtext(workdir_.filePath(u"hostkey.pub"_s)).section(u' ', 0, 1);
    const QString otherkey = readtext(workdir_.filePath(u"otherhostkey.pub"_s)).section(u' ', 0, 1);
    const QString name = u"[%1]:%2"_s.arg(host()).arg(port_);
    writetext(knownhosts(), name + u' ' + hostkey + u'\n');
    writetext(changedknownhosts(), name + u' ' + otherkey + u'\n');
}

sshtestserver::~sshtestserver() {
    stop();
}

void sshtestserver::killsessions() {
    // The exchange empties the list, so no number is used twice. The name is compared first
    // because the system may have given the number to another process since.
    for (const qint64 pid : std::exchange(stalled_, {})) {
        if (readtext(u"/proc/%1/comm"_s.arg(pid)).trimmed() == u"sftp-server"_s) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    // One pass is not enough: a session may fork while the list is walked, and killed processes
    // stay listed until they are reaped. The loop therefore looks again every 20 ms, for at most
    // five seconds.
    const QDeadlineTimer deadline(5000);
    QList<processentry> below = descendants(process_.processId());
    while (!below.isEmpty() && !deadline.hasExpired()) {
        for (const processentry& process : below) {
            ::kill(pid_t(process.pid), SIGKILL);
        }
        QThread::msleep(20);
        below = descendants(process_.processId());
    }
}

void sshtestserver::dropconnections() {
    killsessions();
}

void sshtestserver::stallsftp() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    for (const processentry& process : descendants(process_.processId())) {
        // Only processes of this name are stopped; the sshd processes of the same session keep
        // running, so SSH still answers.
        if (readtext(u"/proc/%1/comm"_s.arg(process.pid)).trimmed() == u"sftp-server"_s) {
            ::kill(pid_t(process.pid), SIGSTOP);
            stalled_.append(process.pid);
        }
    }
}

// The listener is signalled before its descendants are listed: once SIGSTOP has halted it, it
// forks no further session that the walk could miss.
void sshtestserver::signalall(int signal) {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(pid_t(process_.processId()), signal);
    for (const processentry& process : descendants(process_.processId())) {
        ::kill(pid_t(process.pid), signal);
    }
}

void sshtestserver::freeze() {
    signalall(SIGSTOP);
}

void sshtestserver::thaw() {
    signalall(SIGCONT);
}

QString sshtestserver::log() const {
    return readtext(workdir_.filePath(u"sshd.log"_s));
}

void sshtestserver::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    thaw(); // a stopped process would keep the termination pending
    // Sessions go before the listener, because once it has ended they are no longer its
    // descendants and cannot be found.
    killsessions();
    process_.terminate();
    // SIGTERM gets five seconds, then SIGKILL follows. The second wait lets QProcess reap the
    // child before the object is used again or destroyed.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Rebuilds the requests from the SFTP log. Some lines name the path themselves: 'debug1: request
// 7: write "/tmp/a"' becomes "write /tmp/a". For others it is on a later line: 'debug3: request 3:
// opendir' adds "opendir", and 'opendir "/tmp/x"' below completes it to "opendir /tmp/x".
QStringList sshtestserver::requests() const {
    static const QRegularExpression request(
        uR"re(^debug[13]: request \d+: (\w+)(?: "([^"]*)")?)re"_s);
    static const QRegularExpression detail(uR"re(^\w[\w ]* "([^"]*)")re"_s);
    QStringList found;
    bool open = false; // the last entry still waits for the path on the line below it
    const QStringList lines =
        readtext(workdir_.filePath(u"sftp.log"_s), requestoffset_).split(u'\n');
    for (const QString& line : lines) {
        // Lines with "sent" tell of replies, not requests; they add no entry and leave open as it
        // is.
        if (const auto match = request.match(line);
            match.hasMatch() && match.captured(1) != u"sent"_s) {
            found.append(match.captured(1));
            open = !match.hasCaptured(2);
            if (!open) {
                found.last() += u' ' + match.captured(2);
            }
        } else if (const auto path = detail.match(line);
                   open && !line.startsWith(u"debug"_s) && path.hasMatch()) {
            found.last() += u' ' + path.captured(1);
            open = false;
        }
    }
    return found;
}

void sshtestserver::clearrequests() {
    // Only the starting point moves; the file is kept, since running SFTP servers go on appending
    // to it. Before the first login there is no file and the size is 0.
    requestoffset_ = QFileInfo(workdir_.filePath(u"sftp.log"_s)).size();
}

int sshtestserver::logins() const {
    // "Accepted publickey for root from ...", once per login ("Accepted key ..." lines are not).
    static const QRegularExpression accepted(u"^Accepted \\S+ for "_s,
                                             QRegularExpression::MultilineOption);
    // Counts over the whole log; clearrequests has no effect on it.
    return int(readtext(workdir_.filePath(u"sshd.log"_s)).count(accepted));
}

} // namespace hoister::testing
