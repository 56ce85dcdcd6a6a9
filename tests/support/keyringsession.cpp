/*
 * Gives a test a private D-Bus session bus with a GNOME keyring on it, apart from the user's own.
 * The constructor looks for the needed programs first and, when all are there, starts the bus,
 * then the keyring, and waits until the Secret Service can be reached. The bus address ties the
 * parts together: the keyring, the probe and secret-tool all get it, and addto() hands it to other
 * processes. Bus settings, socket and keyring home share one temporary folder.
 */
#include "support/keyringsession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>

namespace hoister::testing {

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList programs{u"dbus-daemon"_s, u"dbus-send"_s, u"gnome-keyring-daemon"_s,
                           u"secret-tool"_s};

// A bus that only routes: no service files, so nothing on the machine is started by it.
const char* busconfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// The modifier runs in the child before the program is loaded and asks the kernel for a SIGTERM
// when the parent dies. This is for a test that crashes and never reaches the destructor.
void endwithtests(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Does nothing for a process that is not running, so the destructor can call it however far
// start() came.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

keyringsession::keyringsession() {
    for (const QString& program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            // The first missing program ends the search, and start() is not run. The reason goes
            // to skip_ rather than being recorded as a test failure.
            skip_ = program + u" is not installed (scripts/deps.sh installs it)"_s;
            return;
        }
    }
    started_ = start();
}

keyringsession::~keyringsession() {
    // The keyring is a client of the bus, so it ends first.
    stop(keyring_);
    stop(bus_);
}

// The order matters: the bus has to print its address before the keyring's environment can be
// built. Each failure is recorded with its reason and returns false, leaving the processes already
// started to the destructor.
bool keyringsession::start() {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "keyringsession: no temporary directory";
        return false;
    }
    const QString config = dir_.filePath(u"bus.conf"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(busconfig).arg(dir_.path()).toUtf8()) < 0) {
        ADD_FAILURE() << "keyringsession: cannot write " << config.toStdString();
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the complete settings when it reads
    // them.
    file.close();

    endwithtests(bus_);
    // Without forking, the daemon stays the direct child that stop() can end. It prints its
    // address on standard output, where the read below picks it up.
    bus_.start(u"dbus-daemon"_s,
               {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
    if (!bus_.waitForStarted(5000) || !bus_.waitForReadyRead(10000)) {
        ADD_FAILURE() << "keyringsession: dbus-daemon did not start: "
                      << QString::fromUtf8(bus_.readAllStandardError()).toStdString();
        return false;
    }
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();

    // The keyring's files in a home of the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = dir_.filePath(u"home"_s);
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/share"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, dir_.path());
    // Without these two variables the daemon is not pointed at the desktop of whoever runs the
    // tests.
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // Must come after the copy of the system environment, as it replaces the address of the user's
    // own bus, if there is one.
    addto(env);
    keyring_.setProcessEnvironment(env);
    endwithtests(keyring_);
    keyring_.start(u"gnome-keyring-daemon"_s,
                   {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
    if (!keyring_.waitForStarted(5000)) {
        ADD_FAILURE() << "keyringsession: gnome-keyring-daemon did not start";
        return false;
    }
    keyring_.write("test-keyring-password"); // creates and unlocks the login keyring
    // The daemon reads the password from standard input, and closing the channel marks its end. No
    // line feed is sent, so none can become part of the password.
    keyring_.closeWriteChannel();

    // Ready once the Secret Service has its name on the bus.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QProcess probe;
        // The bus itself answers this question, so it can be asked before the keyring has
        // registered.
        probe.start(u"dbus-send"_s,
                    {u"--bus="_s + address_, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s,
                     u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                     u"string:org.freedesktop.secrets"_s});
        probe.waitForFinished(5000);
        if (probe.readAllStandardOutput().contains("boolean true")) {
            return true;
        }
        // Also the pause between two probes: up to 100 ms while the keyring runs, cut short when
        // it ends.
        if (keyring_.waitForFinished(100)) {
            ADD_FAILURE() << "keyringsession: gnome-keyring-daemon ended: "
                          << QString::fromUtf8(keyring_.readAllStandardError()).toStdString();
            return false;
        }
    }
    ADD_FAILURE() << "keyringsession: the Secret Service did not appear on the bus";
    return false;
}

// Sets just the bus address and leaves the rest of the given environment as it was.
void keyringsession::addto(QProcessEnvironment& env) const {
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address_);
}

// Reads back what is stored under the attribute server=hoister, as a map from the user attribute
// to the secret. It runs secret-tool as a separate process, so the answer comes from the keyring
// itself. When the tool hangs, a test failure is recorded and the map is empty.
std::map<QString, QString> keyringsession::entries() const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    addto(env);
    tool.setProcessEnvironment(env);
    tool.start(u"secret-tool"_s, {u"search"_s, u"--all"_s, u"server"_s, u"hoister"_s});
    if (!tool.waitForFinished(15000)) {
        ADD_FAILURE() << "keyringsession: secret-tool did not end";
        tool.kill();
        tool.waitForFinished(5000);
        return {};
    }
    // secret-tool prints each item's secret on standard output and its attributes on standard
    // error, item by item in the same order.
    QStringList secrets;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u"secret = "_s)) {
            // The prefix "secret = " is 9 characters long, so "secret = abc" gives abc;
            // "attribute.user = " below has 17.
            secrets.append(line.mid(9));
        }
    }
    QStringList keys;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardError()).split(u'\n')) {
        if (line.startsWith(u"attribute.user = "_s)) {
            keys.append(line.mid(17));
        }
    }
    EXPECT_EQ(keys.size(), secrets.size()) << "keyringsession: unexpected secret-tool output";
    std::map<QString, QString> found;
    // Pairs the two lists by position. A difference in length has been recorded as a failure
    // above, and the smaller size keeps the index inside both. Of two items with the same user,
    // the later one remains.
    for (qsizetype i = 0; i < std::min(keys.size(), secrets.size()); ++i) {
        found[keys.at(i)] = secrets.at(i);
    }
    return found;
}

} // namespace hoister::testing
