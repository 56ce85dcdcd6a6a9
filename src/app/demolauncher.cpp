/*
 * Handles --demo and --data-dir before the program proper starts, and for the demo builds a
 * complete throwaway setup. startdemo copies the sample site into a temporary directory, starts a
 * local FTP server, and writes a profile and settings that point at both. The server comes before
 * the profile because its port is known only once it listens. Failures are reported on standard
 * error and come back as status 2, leaving the cleanup to the destructor, which also ends a normal
 * demo. SIGINT and SIGTERM are led through a pipe to a normal quit, so that this cleanup still
 * happens.
 */
#include "app/demolauncher.h"

#include "components/cipher.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int exitstopped = 2;
// In milliseconds; it bounds the start of the process and, separately, the wait for its port.
constexpr int serverstartms = 15000;

// The write end is all a signal handler may touch; the event loop reads the other end.
int signalpipe[2] = {-1, -1};

void onsignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(signalpipe[1], &byte, 1);
    (void)written;
}

void complain(const QString& text) {
    std::fprintf(stderr, "hoister: %s\n", qUtf8Printable(text));
}

// A file the build ships with the program: where the build said it is, else in a parent of the
// executable's directory (a build tree inside the source tree), else in the installed data.
QString findshipped(const QString& built, const QString& relative,
                    QStandardPaths::LocateOptions kind) {
    if (!built.isEmpty() && QFileInfo::exists(built)) {
        return built;
    }
    QDir dir(QCoreApplication::applicationDirPath());
    // Looks in the executable's own directory and up to four parents, stopping early at the root.
    for (int up = 0; up < 5; ++up) {
        if (QFileInfo::exists(dir.filePath(relative))) {
            return dir.filePath(relative);
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    // Only the last part of the path counts here: "resources/demo" is sought as "hoister/demo".
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  u"hoister/"_s + QFileInfo(relative).fileName(), kind);
}

QString demosite() {
#ifdef HOISTER_DEMO_SITE_DIR
    const QString built = QStringLiteral(HOISTER_DEMO_SITE_DIR);
#else
    const QString built;
#endif
    return findshipped(built, u"resources/demo"_s, QStandardPaths::LocateDirectory);
}

QString serverscript() {
#ifdef HOISTER_DEMOSERVER_SCRIPT
    const QString built = QStringLiteral(HOISTER_DEMOSERVER_SCRIPT);
#else
    const QString built;
#endif
    return findshipped(built, u"resources/demoserver.py"_s, QStandardPaths::LocateFile);
}

// The interpreter of the demo's server: $HOISTER_DEMO_PYTHON when set, else Debian's
// /usr/bin/python3 (Debian's pyftpdlib belongs to it, and it need not be the first python3 on
// PATH), else python3 from PATH; empty when there is none.
QString python() {
    // The chosen interpreter is returned unchecked; a wrong path shows up when startserver cannot
    // start it.
    if (const QString chosen = qEnvironmentVariable("HOISTER_DEMO_PYTHON"); !chosen.isEmpty()) {
        return chosen;
    }
    const QString debian = u"/usr/bin/python3"_s;
    return QFileInfo(debian).isExecutable() ? debian : QStandardPaths::findExecutable(u"python3"_s);
}

// The exit status by which the demo's server says that pyftpdlib cannot be imported.
constexpr int nopyftpdlib = 3;

void complainnopython() {
    complain(u"the demo's FTP server needs Python 3: install the Debian package python3"_s);
}

QString randompassword() {
    // 32 characters, without the easily confused l, o, 0 and 1; 16 draws from the system generator
    // give 80 bits.
    static const QString letters = u"abcdefghijkmnpqrstuvwxyz23456789"_s;
    QString password;
    for (int i = 0; i < 16; ++i) {
        password += letters.at(QRandomGenerator::system()->bounded(letters.size()));
    }
    return password;
}

} // namespace

// The handlers go back to the default before the pipe is closed, so no late signal writes to a
// closed descriptor. The server is stopped in the body, which runs before the members are
// destroyed, so its directory is still there while it shuts down.
demolauncher::~demolauncher() {
    if (signalnotifier_) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        signalnotifier_.reset();
        ::close(signalpipe[0]);
        ::close(signalpipe[1]);
        signalpipe[0] = signalpipe[1] = -1;
    }
    stopserver();
    if (temp_) {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }
}

// Empty unless a demo has made its temporary directory.
QString demolauncher::demosite() const {
    return temp_ ? temp_->filePath(u"site"_s) : QString();
}

// Picks out its two options and ignores all other arguments. Returns 0 to go on and 2 after a
// refusal; when --data-dir is repeated, the last one counts.
int demolauncher::prepare(const QStringList& arguments) {
    bool demo = false;
    QString datadir;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == u"--demo"_s) {
            demo = true;
        } else if (arg == u"--data-dir"_s) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                complain(u"option --data-dir needs a value"_s);
                return exitstopped;
            }
            datadir = arguments.at(++i);
        } else if (arg.startsWith(u"--data-dir="_s)) {
            // 11 is the length of "--data-dir=".
            datadir = arg.mid(11);
            if (datadir.isEmpty()) {
                complain(u"option --data-dir needs a value"_s);
                return exitstopped;
            }
        }
    }
    if (demo && !datadir.isEmpty()) {
        complain(u"--demo keeps its own data directory; leave out --data-dir"_s);
        return exitstopped;
    }
    if (!datadir.isEmpty()) {
        // Checked before the directory is set, so a refused path never becomes the program
        // directory.
        const QFileInfo info(datadir);
        if (!info.isDir()) {
            complain(u"the data directory "_s + datadir + u" does not exist"_s);
            return exitstopped;
        }
        if (!info.isWritable()) {
            complain(u"the data directory "_s + datadir + u" cannot be written"_s);
            return exitstopped;
        }
        setprogramdirectory(datadir);
    }
    return demo ? startdemo() : 0;
}

int demolauncher::startdemo() {
    // Qualified because inside the class the plain name means the member, which returns the copy
    // and not the shipped original.
    const QString site = ::hoister::demosite();
    const QString script = serverscript();
    if (site.isEmpty() || script.isEmpty()) {
        complain(u"the demo's sample site or FTP server script was not found with this copy of "
                 u"Hoister"_s);
        return exitstopped;
    }

    temp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/hoister-demo-XXXXXX"_s);
    if (!temp_->isValid()) {
        complain(u"cannot make the demo's temporary directory: "_s + temp_->errorString());
        // Dropping the object makes demosite() and the destructor behave as if no demo had begun.
        temp_.reset();
        return exitstopped;
    }
    const QString data = temp_->filePath(u"data"_s);
    const QString config = temp_->filePath(u"config"_s);
    const QString served = temp_->filePath(u"server"_s);
    const QString sitecopy = temp_->filePath(u"site"_s);
    for (const QString& dir : {data, config, served}) {
        if (!QDir().mkpath(dir)) {
            complain(u"cannot make the demo directory "_s + dir);
            return exitstopped;
        }
    }
    if (!copysite(site, sitecopy)) {
        return exitstopped;
    }
    // Both must be set before opensettings() below, so that the demo's values go to its own
    // directory and not to the user's settings.
    setprogramdirectory(data);
    setsettingsdirectory(config);

    const QString password = randompassword();
    // Sets port_, which the profile needs.
    if (!startserver(served, password)) {
        return exitstopped;
    }

    profiledata profile;
    profile.profilename = u"Demo server"_s;
    profile.server = u"127.0.0.1"_s;
    profile.username = u"demo"_s;
    profile.password = password;
    profile.defaultdir = u"/"_s;
    profile.port = static_cast<quint16>(port_);
    profilestore store;
    const auto rec = profilestore::seal(profile, cipher::cipherkey());
    // The conditions run left to right: nothing is opened unless sealing worked, and nothing is
    // written unless the store opened.
    if (!rec || !store.open(data) || !store.write(1, *rec)) {
        complain(u"cannot write the demo profile: "_s + store.errortext());
        return exitstopped;
    }
    store.close();

    const auto settings = opensettings();
    // Every value that consolesettings::load checks is present and in range, since a single bad
    // one would make it drop the directory too. Profile 0 is the first list entry, the one just
    // written.
    const QList<std::pair<QString, QString>> values{
        // Hoister at its best: no pause, so the run uses every connection.
        {u"pause"_s, u"0"_s},       {u"pauselength"_s, u"1"_s}, {u"logging"_s, u"1"_s},
        {u"case"_s, u"0"_s},        {u"all"_s, u"0"_s},         {u"browser"_s, u"0"_s},
        {u"directory"_s, sitecopy}, {u"pattern"_s, u"*.*"_s},   {u"profile"_s, u"0"_s},
    };
    for (const auto& [key, value] : values) {
        settings->setValue(u"Hoister/"_s + key, value);
    }
    // Values set are held in memory first, so a write error shows in status() only after the sync.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        complain(u"cannot write the demo settings in "_s + config);
        return exitstopped;
    }

    quitonsignals();
    instructions_ = u"A sample site in %1 is ready to be published to a test FTP server on this "
                    u"computer (127.0.0.1:%2, serving %3).\n\n"
                    u"Choose Go to upload it. Change a file of the site and choose Go again: only "
                    u"the changed file is sent.\n\n"
                    u"Everything the demo made is removed when you leave Hoister."_s.arg(sitecopy)
                        .arg(port_)
                        .arg(served);
    std::fprintf(stderr,
                 "Hoister demo: a sample site in %s, an FTP server on 127.0.0.1:%d serving %s.\n"
                 "Choose Go to upload the site. Everything is removed when you leave Hoister.\n",
                 qUtf8Printable(sitecopy), port_, qUtf8Printable(served));
    return 0;
}

// Copies the files under from to the same relative places under to: from/a/b.html becomes
// to/a/b.html. Directories are made as files need them, so an empty one is not copied. QFile::copy
// does not overwrite, so the target has to be new. The first failure ends the copy and leaves what
// was already there.
bool demolauncher::copysite(const QString& from, const QString& to) {
    const QDir source(from);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to)) {
        complain(u"cannot make the demo directory "_s + to);
        return false;
    }
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + u'/' + source.relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) {
            complain(u"cannot copy the sample site file "_s + file + u" to "_s + target);
            return false;
        }
        // A copy from a read-only installation stays read-only; the demo's copy is to play with.
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                     QFile::ReadOther);
    }
    return true;
}

// Starts the script with port 0, which leaves the choice of a free port to the system, and learns
// the real number from the port file. Returns true only once port_ holds a positive number. It
// needs temp_ to be set, as the port file and the log are placed there.
bool demolauncher::startserver(const QString& root, const QString& password) {
    const QString interpreter = python();
    if (interpreter.isEmpty()) {
        complainnopython();
        return false;
    }
    const QString portfile = temp_->filePath(u"port"_s);
    // The server's output goes straight to this program's own streams, so nobody has to read it
    // here.
    server_.setProcessChannelMode(QProcess::ForwardedChannels);
    server_.start(interpreter,
                  {serverscript(), u"--root"_s, root, u"--port"_s, u"0"_s, u"--portfile"_s,
                   portfile, u"--user"_s, u"demo"_s, u"--password"_s, password, u"--log"_s,
                   temp_->filePath(u"server.log"_s), u"--exit-with-parent"_s});
    if (!server_.waitForStarted(serverstartms)) {
        // FailedToStart means that the interpreter is missing or could not be executed; other
        // errors are reported with their own text.
        if (server_.error() == QProcess::FailedToStart) {
            complainnopython();
        } else {
            complain(u"cannot start the demo's FTP server ("_s + interpreter + u"): "_s +
                     server_.errorString());
        }
        return false;
    }
    QFile file(portfile);
    // At most 300 passes of 50 ms each. The wait at the end of a pass is both the pause and the
    // check for an early exit.
    for (int waited = 0; waited < serverstartms; waited += 50) {
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            port_ = QString::fromLatin1(file.readAll()).trimmed().toInt(&ok);
            // A file that exists but is still empty does not parse as a number; it is closed and
            // read again on the next pass.
            if (ok && port_ > 0) {
                return true;
            }
            file.close();
            port_ = 0;
        }
        if (server_.waitForFinished(50)) {
            // The exit code means something only after a normal exit, so a crash falls through to
            // the general message.
            if (server_.exitStatus() == QProcess::NormalExit && server_.exitCode() == nopyftpdlib) {
                complain(u"the demo's FTP server needs pyftpdlib: install the Debian package "
                         u"python3-pyftpdlib"_s);
            } else {
                complain(u"the demo's FTP server ("_s + interpreter + u' ' + serverscript() +
                         u") stopped at once"_s);
            }
            return false;
        }
    }
    complain(u"the demo's FTP server did not start listening"_s);
    // The process is still running at this point and would otherwise live on until the destructor.
    stopserver();
    return false;
}

// A signal handler may not call into Qt, so it writes a byte and the notifier quits from the event
// loop. The pipe has to exist before the handlers are set.
void demolauncher::quitonsignals() {
    if (::pipe2(signalpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // then a signal ends the program the hard way, as without the demo
    }
    signalnotifier_ = std::make_unique<QSocketNotifier>(signalpipe[0], QSocketNotifier::Read);
    QObject::connect(signalnotifier_.get(), &QSocketNotifier::activated, signalnotifier_.get(), [] {
        char byte = 0;
        // Empties the pipe so the notifier does not fire again for the same signals; as the pipe
        // does not block, read returns -1 once nothing is left.
        while (::read(signalpipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Asks politely first and kills after five seconds, so it blocks for about seven seconds at worst.
// Calling it again, or before any start, does nothing.
void demolauncher::stopserver() {
    if (server_.state() == QProcess::NotRunning) {
        return;
    }
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(2000);
    }
}

} // namespace hoister
