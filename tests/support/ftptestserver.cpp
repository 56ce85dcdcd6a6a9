/*
 * Runs a Python FTP server as a child process for a test and reports what that server saw. The
 * constructor turns the options into script arguments, starts the script and polls a port file
 * until a port number appears there. Server and test share a work folder, through which the port,
 * the certificates and the logs of commands and handshakes pass. Setup that fails records a test
 * failure and leaves the port at 0, so a test has to check started() before it connects.
 */
#include "support/ftptestserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace hoister::testing {

using namespace Qt::Literals::StringLiterals;

namespace {

// A variable set to an empty text counts as unset.
QString envor(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString scriptpath() {
    // This file's own folder is the default: the tests run from the build tree.
    const QString sourcedir = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    return QDir(envor("HOISTER_TEST_SUPPORT_DIR", sourcedir)).filePath(u"ftpserver.py"_s);
}

// Turns each fault that is set into script options, so default faults give an empty list. A list
// repeats its option per item: two refused folders become two --refuse-cwd pairs.
QStringList faultarguments(const ftpfaults& faults) {
    QStringList args;
    for (const QString& path : faults.refusecwd) {
        args << u"--refuse-cwd"_s << path;
    }
    for (const QString& command : faults.refusecommands) {
        args << u"--refuse-command"_s << command;
    }
    if (faults.refuseallmkd) {
        args << u"--refuse-mkd"_s;
    }
    for (const QString& name : faults.refusemkdnames) {
        args << u"--refuse-mkd-name"_s << name;
    }
    for (const QString& name : faults.failstor) {
        args << u"--fail-stor"_s << name;
    }
    if (faults.dropafter > 0) {
        args << u"--drop-after"_s << QString::number(faults.dropafter);
    }
    if (faults.dropevery > 0) {
        args << u"--drop-every"_s << QString::number(faults.dropevery);
    }
    if (!faults.dropon.isEmpty()) {
        args << u"--drop-on"_s << faults.dropon;
    }
    if (faults.stallafter > 0) {
        args << u"--stall-after"_s << QString::number(faults.stallafter);
    }
    for (const QString& command : faults.stallon) {
        args << u"--stall-on"_s << command;
    }
    if (faults.stallonafter > 0) {
        args << u"--stall-on-after"_s << QString::number(faults.stallonafter);
    }
    for (const auto& [command, seconds] : faults.slow) {
        // The entry {"PASS", 0.4} becomes --slow PASS=0.4.
        args << u"--slow"_s << command + u'=' + QString::number(seconds);
    }
    if (!faults.cutlisting.isEmpty()) {
        args << u"--cut-listing"_s << faults.cutlisting;
    }
    if (faults.stalldata) {
        args << u"--stall-data"_s;
    }
    // The reply style has a default text of its own, so it is passed only along with a limit.
    if (faults.maxlogins > 0) {
        args << u"--max-logins"_s << QString::number(faults.maxlogins) << u"--max-logins-reply"_s
             << faults.maxloginsreply;
    }
    if (faults.maxcons > 0) {
        args << u"--max-cons"_s << QString::number(faults.maxcons);
    }
    return args;
}

} // namespace

ftptestserver::ftptestserver(ftpserveroptions options) : options_(std::move(options)) {
    if (options_.root.isEmpty()) {
        // A root made here is deleted with this object, while one given in the options stays,
        // which lets a second server serve the same files.
        ownroot_ = std::make_unique<QTemporaryDir>();
        root_ = ownroot_->path();
    } else {
        root_ = QDir(options_.root).absolutePath();
    }
    const QString portfile = workdir_.filePath(u"port"_s);
    const QString logfile = workdir_.filePath(u"commands.log"_s);

    const QString python = envor("HOISTER_TEST_PYTHON", u"/usr/bin/python3"_s);
    QStringList tlsargs;
    if (options_.tls != ftptls::none) {
        // The certificates must exist before the server starts, as their paths are among its
        // arguments. The maker has already recorded the test failure when it returns false.
        if (!maketestcertificates(workdir_.path(), options_.certificatenames)) {
            return;
        }
        tlsargs << u"--tls"_s << (options_.tls == ftptls::implicit ? u"implicit"_s : u"explicit"_s)
                << u"--certfile"_s << workdir_.filePath(u"server.pem"_s) << u"--keyfile"_s
                << workdir_.filePath(u"server.key"_s);
        if (options_.requiresessionreuse) {
            tlsargs << u"--require-session-reuse"_s;
        }
        if (options_.tls13only) {
            tlsargs << u"--tls13-only"_s;
        }
        // Only a TLS server is told to write this log, so tlshandshakes() gives an empty list for
        // a plain one.
        tlsargs << u"--tls-log"_s << workdir_.filePath(u"handshakes.log"_s);
    }

    QStringList args{scriptpath(),
                     u"--root"_s,
                     root_,
                     u"--port"_s,
                     QString::number(options_.port),
                     u"--portfile"_s,
                     portfile,
                     u"--log"_s,
                     logfile,
                     u"--user"_s,
                     options_.user,
                     u"--password"_s,
                     options_.password,
                     u"--exit-with-parent"_s};
    args << faultarguments(options_.faults) << tlsargs;

    // Forwarded, never buffered: a full pipe would block the server.
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(python, args);
    if (!process_.waitForStarted(5000)) {
        ADD_FAILURE() << "ftptestserver: cannot start " << python.toStdString() << ": "
                      << process_.errorString().toStdString();
        return;
    }

    // The port is read from the file even when the options ask for a fixed one. A file that is not
    // there yet, or is still empty, gives no valid number, and the loop tries again until ten
    // seconds are over.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(portfile);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            const int port = QString::fromLatin1(file.readAll()).trimmed().toInt(&ok);
            if (ok && port > 0) {
                port_ = port;
                return;
            }
        }
        // Doubles as the sleep, and returns at once when the script dies.
        if (process_.waitForFinished(20)) {
            ADD_FAILURE() << "ftptestserver: " << args.first().toStdString() << " exited with code "
                          << process_.exitCode() << " before listening (its messages are above)";
            return;
        }
    }
    ADD_FAILURE() << "ftptestserver: no port from " << args.first().toStdString() << " within 10 s";
    // The script still runs but never reported a port, so it is ended here; port_ stays 0 and
    // started() is false.
    stop();
}

// Runs the same script in its certificate mode and waits for it to end, for 30 seconds at most.
bool maketestcertificates(const QString& directory, const QStringList& names, bool rsa) {
    const QString python = envor("HOISTER_TEST_PYTHON", u"/usr/bin/python3"_s);
    QStringList args{scriptpath(), u"--make-certificates"_s, directory};
    for (const QString& name : names) {
        args << u"--name"_s << name;
    }
    if (rsa) {
        args << u"--rsa"_s;
    }
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(python, args);
    // A script that cannot be started also ends up here, because waitForFinished() then returns
    // false.
    if (!maker.waitForFinished(30000) || maker.exitStatus() != QProcess::NormalExit ||
        maker.exitCode() != 0) {
        ADD_FAILURE() << "ftptestserver: no certificates from " << args.first().toStdString()
                      << " (python3-cryptography missing? its messages are above)";
        return false;
    }
    return true;
}

QString ftptestserver::address() const {
    switch (options_.tls) {
    case ftptls::explicit_:
        return u"ftpes://127.0.0.1"_s;
    case ftptls::implicit:
        return u"ftps://127.0.0.1"_s;
    case ftptls::none:
        break;
    }
    // Plain FTP needs no scheme, so the bare host is the address.
    return host();
}

QString ftptestserver::cafile() const {
    return options_.tls == ftptls::none ? QString() : workdir_.filePath(u"ca.pem"_s);
}

// The server is stopped before the members are destroyed, so it no longer uses the temporary
// folders when they are removed.
ftptestserver::~ftptestserver() {
    stop();
}

// Asks the server to end, and kills it if it is still running after five seconds. port_ keeps its
// value, so started() stays true after a stop and port() can be handed to a successor.
void ftptestserver::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return;
    }
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString ftptestserver::localpath(const QString& remotepath) const {
    // cleanPath folds the doubled slash of an absolute remote path: /tmp/r and /www/a.txt join as
    // /tmp/r//www/a.txt and come out as /tmp/r/www/a.txt.
    return QDir::cleanPath(root_ + u'/' + remotepath);
}

QStringList ftptestserver::commands() const {
    QFile file(workdir_.filePath(u"commands.log"_s));
    // Reading starts at the offset that clearcommands() noted, which skips older commands without
    // touching the file. A log that cannot be opened gives an empty list.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(logoffset_)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Splitting text that ends in a line feed leaves an empty last item: "CWD /www" and its line
    // feed give two items, of which one is kept. An empty log gives one empty item and so ends as
    // an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void ftptestserver::clearcommands() {
    // The server appends; remembering where "now" is avoids racing its writes.
    logoffset_ = QFileInfo(workdir_.filePath(u"commands.log"_s)).size();
}

// Reads the whole log each time; clearcommands() has no effect on it.
QStringList ftptestserver::tlshandshakes() const {
    QFile file(workdir_.filePath(u"handshakes.log"_s));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace hoister::testing
