// A whole run of many small files against the loopback FTP server of the tests (pyftpdlib), with
// the real libcurl client: prints files per second and FTP commands per file, counted from the
// server's command log. The run's one-second wait after the status dialog comes up is skipped
// (fake clock), so the figure is the transfer alone.
//   benchrun [files] [directories]      defaults 2000 and 20
#include "benchtree.h"
#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "platform/programdir.h"
#include "support/fakeclock.h"
#include "support/recordinghost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int directories = argc > 2 ? std::atoi(argv[2]) : 20;
    QTemporaryDir site;
    QTemporaryDir remote;
    QTemporaryDir work;
    // The order matters: the counts are checked before maketree, which divides by the number of
    // directories, and the trees are made only in valid temporary directories. The www folder is
    // the one that host.defaultdir names below.
    if (!site.isValid() || !remote.isValid() || !work.isValid() || files <= 0 || directories <= 0 ||
        !hoister::bench::maketree(site.path(), files, directories) ||
        !QDir().mkpath(remote.filePath(QStringLiteral("www")))) {
        std::fprintf(stderr, "benchrun: could not prepare the trees\n");
        return 2;
    }
    // Set before the run is built, so that its program directory is a temporary one, removed at
    // the end.
    hoister::setprogramdirectory(work.path());

    const QString python =
        qEnvironmentVariable("HOISTER_TEST_PYTHON", QStringLiteral("/usr/bin/python3"));
    const QString portfile = work.filePath(QStringLiteral("port"));
    const QString commandlog = work.filePath(QStringLiteral("commands"));
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 asks the system for any free port, so the benchmark cannot collide with another
    // server. The number actually bound comes back through the port file.
    server.start(python,
                 {QStringLiteral(HOISTER_FTPSERVER_SCRIPT), QStringLiteral("--root"), remote.path(),
                  QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--portfile"),
                  portfile, QStringLiteral("--log"), commandlog, QStringLiteral("--user"),
                  QStringLiteral("bench"), QStringLiteral("--password"), QStringLiteral("bench")});
    int port = 0;
    // At most 200 polls of 50 ms, so about 10 s of waiting; the loop ends as soon as a port is
    // read.
    for (int i = 0; i < 200 && port == 0 && server.state() != QProcess::NotRunning; ++i) {
        QThread::msleep(50);
        QFile file(portfile);
        if (file.open(QIODevice::ReadOnly)) {
            // An empty file or text that is not a number converts to 0, which counts as not ready
            // yet, and the next poll reads the file again.
            port = file.readAll().trimmed().toInt();
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "benchrun: the FTP server did not start\n");
        server.kill();
        server.waitForFinished();
        return 2;
    }

    hoister::testing::recordinghost host;
    host.txtsearchdir = site.path() + u'/';
    host.server = QStringLiteral("127.0.0.1");
    host.user = QStringLiteral("bench");
    host.password = QStringLiteral("bench");
    host.port = QString::number(port);
    host.defaultdir = QStringLiteral("/www/");
    hoister::testing::fakeclock clock;
    const std::unique_ptr<hoister::ftpclient> ftp = hoister::makeftpclient();
    // The run is declared after the host, the client and the clock it works with, so it is
    // destroyed before them. Keep that order.
    hoister::modhoister run(host, *ftp, clock);

    QElapsedTimer timer;
    // Started only now, so that making the trees and starting the server stay out of the figure.
    timer.start();
    const hoister::runresult result = run.go();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    server.terminate();
    // The server is stopped before its log is read, so that nothing is still being written to it.
    // It gets 5 s to end by itself before it is killed.
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished();
    }
    QFile log(commandlog);
    long long commands = 0;
    if (log.open(QIODevice::ReadOnly)) {
        // Each line of the log stands for one command, so counting newlines counts commands. If
        // the log cannot be opened, the count stays 0 and is printed as such.
        commands = log.readAll().count('\n');
    }
    std::printf("run: %lld sent, %lld failed of %d files in %d directories\n", result.sentcount,
                result.failcount, files, directories);
    std::printf("time %.2f s, %.0f files/s\n", seconds, result.sentcount / seconds);
    // Divides by the files asked for, not by those sent, and includes the commands that serve the
    // whole session: 4100 commands for 2000 files print as 2.050.
    std::printf("commands %lld, %.3f per file\n", commands, static_cast<double>(commands) / files);
    std::printf("peak memory: %.1f MiB\n", hoister::bench::peakmib());
    // Success needs every generated file to be sent; anything less exits with 1, while 2 means
    // that the setup failed.
    return result.sentcount == files ? 0 : 1;
}
