// "hoister --demo" through the real executable: what it prepares is enough for an upload at once,
// and everything it started and made is gone when Hoister ends.
#include "support/sitetree.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::Literals::StringLiterals;
using hoister::testing::treedigest;

namespace {

bool listening(int port) {
    QTcpSocket probe;
    probe.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
    return probe.waitForConnected(2000);
}

// Whether a running process has text on its command line (a zombie has none).
bool runningwith(const QString& text) {
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        QFile cmdline(u"/proc/"_s + pid + u"/cmdline"_s);
        if (pid.front().isDigit() && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(text.toUtf8())) {
            return true;
        }
    }
    return false;
}

// The environment of a demo whose throwaway directory lands in temp.
QProcessEnvironment demoenvironment(const QTemporaryDir& temp) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TMPDIR"_s, temp.path());
    env.insert(u"XDG_CONFIG_HOME"_s, temp.filePath(u"userconfig"_s));
    env.insert(u"XDG_DATA_HOME"_s, temp.filePath(u"userdata"_s));
    env.remove(u"HOISTER_DEMO_PYTHON"_s);
    return env;
}

// Waits for the demo's announcement: "Hoister demo: a sample site in SITE, an FTP server on
// 127.0.0.1:PORT serving ROOT."; err collects what the program wrote on standard error.
QRegularExpressionMatch announcement(QProcess& windows, QString& err) {
    const QRegularExpression announced(
        u"Hoister demo: a sample site in (.+), an FTP server on 127\\.0\\.0\\.1:(\\d+) serving (.+)\\."_s);
    QRegularExpressionMatch match;
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && windows.state() != QProcess::NotRunning) {
        windows.waitForReadyRead(100);
        err += QString::fromUtf8(windows.readAllStandardError());
        match = announced.match(err);
        if (match.hasMatch()) {
            break;
        }
    }
    return match;
}

TEST(demo, preparesareadyuploadandremoveseverythingonexit) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    const QString sample =
        QDir(qEnvironmentVariable("HOISTER_TEST_SUPPORT_DIR")).filePath(u"../../resources/demo"_s);
    ASSERT_TRUE(QFileInfo(sample).isDir()) << sample.toStdString();

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QProcessEnvironment env = demoenvironment(temp);

    QProcess windows;
    windows.setProcessEnvironment(env);
    windows.start(binary, {u"--demo"_s});
    ASSERT_TRUE(windows.waitForStarted(10000));
    const auto cleanup = qScopeGuard([&] {
        if (windows.state() != QProcess::NotRunning) {
            windows.kill();
            windows.waitForFinished(5000);
        }
    });

    QString err;
    const QRegularExpressionMatch match = announcement(windows, err);
    ASSERT_TRUE(match.hasMatch()) << err.toStdString();
    const QString site = match.captured(1);
    const int port = match.captured(2).toInt();
    const QString served = match.captured(3);
    const QString demoroot = QFileInfo(site).path();
    EXPECT_TRUE(demoroot.startsWith(temp.path())) << demoroot.toStdString();
    EXPECT_EQ(treedigest(site), treedigest(sample));
    EXPECT_TRUE(listening(port));

    // The demo's profile and settings as they stand upload the site: a run without windows, on
    // the same files, sends it all.
    QProcessEnvironment consoleenv = env;
    consoleenv.remove(u"QT_QPA_PLATFORM"_s);
    consoleenv.insert(u"XDG_CONFIG_HOME"_s, demoroot + u"/config"_s);
    QProcess run;
    run.setProcessEnvironment(consoleenv);
    run.start(binary, {u"--go"_s, u"--data-dir"_s, demoroot + u"/data"_s, u"--pause"_s, u"0"_s});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().toStdString();
    EXPECT_TRUE(out.endsWith(u"6 files transferred, 0 failed.\n"_s)) << out.toStdString();
    EXPECT_EQ(treedigest(served), treedigest(site));

    // Ctrl+C in the terminal ends Hoister the clean way.
    ::kill(static_cast<pid_t>(windows.processId()), SIGINT);
    ASSERT_TRUE(windows.waitForFinished(20000));
    EXPECT_EQ(windows.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(demoroot)) << "the demo's files outlived it";
    EXPECT_FALSE(listening(port)) << "the demo's server outlived it";
}

// Hoister ended the hard way (no clean-up of its own) still takes the demo's server with it.
TEST(demo, serverstopswhenhoisterdies) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcess windows;
    windows.setProcessEnvironment(demoenvironment(temp));
    windows.start(binary, {u"--demo"_s});
    ASSERT_TRUE(windows.waitForStarted(10000));
    QString err;
    const QRegularExpressionMatch match = announcement(windows, err);
    ASSERT_TRUE(match.hasMatch()) << err.toStdString();
    const int port = match.captured(2).toInt();
    // The server is the one process started with the demo's directory on its command line. It
    // is watched there, not through its port: a connection would wake it.
    ASSERT_TRUE(runningwith(temp.path()));

    windows.kill();
    ASSERT_TRUE(windows.waitForFinished(5000));
    const QDeadlineTimer deadline(10000);
    while (runningwith(temp.path()) && !deadline.hasExpired()) {
        QThread::msleep(100);
    }
    EXPECT_FALSE(runningwith(temp.path())) << "the demo's server outlived Hoister";
    EXPECT_FALSE(listening(port));
}

// Without Python 3, or with a Python 3 that lacks pyftpdlib, the demo names the Debian package
// to install, and leaves nothing behind.
TEST(demo, sayswhichpackageismissing) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // Debian's Python without its site packages, where pyftpdlib lives.
    const QString bare = temp.filePath(u"barepython"_s);
    {
        QFile script(bare);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n");
    }
    QFile::setPermissions(bare, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct row {
        const char* name;
        QString interpreter;
        QString package;
    };
    const QList<row> rows{
        {"no python3", temp.filePath(u"missing/python3"_s),
         u"install the Debian package python3\n"_s},
        {"python3 without pyftpdlib", bare, u"install the Debian package python3-pyftpdlib\n"_s},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir demotemp;
        ASSERT_TRUE(demotemp.isValid());
        QProcessEnvironment env = demoenvironment(demotemp);
        env.insert(u"HOISTER_DEMO_PYTHON"_s, r.interpreter);
        QProcess windows;
        windows.setProcessEnvironment(env);
        windows.start(binary, {u"--demo"_s});
        ASSERT_TRUE(windows.waitForFinished(30000)) << "the windows opened";
        const QString err = QString::fromUtf8(windows.readAllStandardError());
        EXPECT_EQ(windows.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.contains(r.package)) << err.toStdString();
        EXPECT_EQ(QDir(demotemp.path()).entryList({u"hoister-demo-*"_s}, QDir::AllEntries),
                  QStringList())
            << "the demo's files outlived it";
    }
}

// The windows' start options are checked before any window opens.
TEST(demo, windowstartoptionsarecheckedfirst) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString missing = temp.filePath(u"missing"_s);
    struct row {
        const char* name;
        QStringList args;
        QString mentions;
    };
    const QList<row> rows{
        {"data directory missing", {u"--data-dir"_s, missing}, missing},
        {"data directory without a value", {u"--data-dir"_s}, u"--data-dir"_s},
        {"demo with a data directory", {u"--demo"_s, u"--data-dir"_s, temp.path()}, u"--demo"_s},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, temp.filePath(u"userconfig"_s));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QProcess windows;
        windows.setProcessEnvironment(env);
        windows.start(binary, r.args);
        ASSERT_TRUE(windows.waitForFinished(20000)) << "the windows opened";
        const QString err = QString::fromUtf8(windows.readAllStandardError());
        EXPECT_EQ(windows.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.contains(r.mentions)) << err.toStdString();
    }
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList())
        << "nothing may be written";
}

} // namespace
