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

TEST(demo, preparesareadyuploadandremoveseverythingonexit) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty());
    const QString sample =
        QDir(qEnvironmentVariable("HOISTER_TEST_SUPPORT_DIR")).filePath(u"../../resources/demo"_s);
    ASSERT_TRUE(QFileInfo(sample).isDir()) << sample.toStdString();

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"TMPDIR"_s, temp.path()); // the demo's throwaway directory lands here
    env.insert(u"XDG_CONFIG_HOME"_s, temp.filePath(u"userconfig"_s));
    env.insert(u"XDG_DATA_HOME"_s, temp.filePath(u"userdata"_s));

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

    // "Hoister demo: a sample site in SITE, an FTP server on 127.0.0.1:PORT serving ROOT."
    const QRegularExpression announced(
        u"Hoister demo: a sample site in (.+), an FTP server on 127\\.0\\.0\\.1:(\\d+) serving (.+)\\."_s);
    QString err;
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
