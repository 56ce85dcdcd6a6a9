// The many-small-files figure for each protocol: 2,000 files of 4 KiB in 40 directories, sent
// the way the upload run sends them. Not part of the suite (disabled); run it by hand:
//
//     test_ftpclientbench --gtest_also_run_disabled_tests
//
// It prints the time and the commands (FTP) or requests (SFTP) per file; it asserts no speed.
// The second figure is one 16 MiB file over SFTP, where the SSH library's window and request
// pipelining decide the speed.
#include "components/schemeclient.h"
#include "support/clientsettings.h"
#include "support/ftptestserver.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;
using hoister::testing::clientsettings;
using hoister::testing::ftpserveroptions;
using hoister::testing::ftptestserver;
using hoister::testing::ftptls;
using hoister::testing::sshtestserver;

namespace {

// Both constants fix the names as well as the count: the test writes d00 to d39 with f0.html to
// f49.html in each, and sendtree() builds the same paths again, so the two loops must keep to the
// same limits and patterns.
constexpr int directories = 40;
constexpr int filesperdirectory = 50;

// The time covers the whole of sendtree(), directory changes and creations included. Only uploads
// that returned 1 are counted, so a caller compares sent with the number of files to learn whether
// the figure is worth anything.
struct figure {
    qint64 milliseconds = 0;
    int sent = 0;
};

// What the upload run does per file: to the file's directory (made the first time), the
// upload, back to the root.
figure sendtree(hoister::ftpclient& client, const QString& localroot, const QString& remoteroot) {
    figure result;
    QElapsedTimer timer;
    timer.start();
    // EXPECT rather than ASSERT here and below, because ASSERT returns without a value and this
    // function has to return a figure. A failure is recorded and the loop goes on.
    EXPECT_EQ(client.changedir(remoteroot), 1) << client.lasterror().toStdString();
    for (int d = 0; d < directories; ++d) {
        const QString dir = u"d%1"_s.arg(d, 2, 10, QChar(u'0'));
        for (int f = 0; f < filesperdirectory; ++f) {
            // A 0 is taken to mean that the directory is not there yet. With an empty remote root
            // this happens for the first file of a directory, so 40 times in 2,000 files; the
            // second changedir() then enters what makedir() made.
            if (client.changedir(dir + u'/') == 0) {
                EXPECT_EQ(client.makedir(dir), 1) << client.lasterror().toStdString();
                EXPECT_EQ(client.changedir(dir + u'/'), 1);
            }
            const QString path = u"%1/%2/f%3.html"_s.arg(localroot, dir).arg(f);
            // The empty remote directory sends the file to the current one, which is why the
            // changedir() above has to come first.
            result.sent += client.upload(path, QString()) == 1 ? 1 : 0;
            // The directory names are relative, so without this step the second file's changedir()
            // would look for d00 inside d00.
            client.changedir(remoteroot);
        }
    }
    result.milliseconds = timer.elapsed();
    return result;
}

TEST(ftpclientbench, DISABLED_manysmallfiles) {
    QTemporaryDir local;
    const QByteArray bytes(4096, 'x');
    for (int d = 0; d < directories; ++d) {
        const QString dir = local.filePath(u"d%1"_s.arg(d, 2, 10, QChar(u'0')));
        QDir().mkpath(dir);
        for (int f = 0; f < filesperdirectory; ++f) {
            QFile file(u"%1/f%2.html"_s.arg(dir).arg(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
    const clientsettings settings;
    const int files = directories * filesperdirectory;
    std::printf("%-22s %10s %10s %18s\n", "protocol", "seconds", "files/s", "commands per file");

    const struct {
        const char* name;
        ftptls tls;
    } ftprows[] = {{"FTP", ftptls::none},
                   {"FTPES (explicit TLS)", ftptls::explicit_},
                   {"FTPS (implicit TLS)", ftptls::implicit}};
    for (const auto& row : ftprows) {
        ftpserveroptions options;
        options.tls = row.tls;
        ftptestserver server(options);
        ASSERT_TRUE(server.started());
        // Made straight on disk, since sendtree() expects the remote root to exist and creates
        // only the directories below it.
        QDir().mkpath(server.localpath(u"/www"_s));
        // Set in each pass and before the connect, because the path comes from the server that
        // this pass has just started.
        settings.setconfig(u"cafile"_s, server.cafile());
        hoister::schemeclient client;
        ASSERT_EQ(client.connect(server.address(), server.user(), server.password(), server.port()),
                  1)
            << client.lasterror().toStdString();
        // Drops what the connect logged, so that the figure per file counts from the first
        // changedir() of sendtree().
        server.clearcommands();
        const figure result = sendtree(client, local.path(), u"/www/"_s);
        client.disconnect();
        EXPECT_EQ(result.sent, files);
        // For example, 2,000 files in 4,000 ms print as 4.00 seconds and 500 files/s, and 10,000
        // logged commands print as 5.00 per file.
        std::printf("%-22s %10.2f %10.0f %18.2f\n", row.name, result.milliseconds / 1000.0,
                    files * 1000.0 / double(result.milliseconds),
                    double(server.commands().size()) / files);
    }

    sshtestserver ssh;
    ASSERT_TRUE(ssh.started());
    settings.trustssh(ssh);
    // Unlike the FTP rows, which go through localpath(), the SFTP path is used as it stands both
    // for the client and for making the directory on this machine.
    const QString remoteroot = ssh.root() + u"/www"_s;
    QDir().mkpath(remoteroot);
    hoister::schemeclient client;
    ASSERT_EQ(client.connect(ssh.address(), ssh.user(), QString(), ssh.port()), 1)
        << client.lasterror().toStdString();
    ssh.clearrequests();
    const figure result = sendtree(client, local.path(), remoteroot);
    client.disconnect();
    EXPECT_EQ(result.sent, files);
    std::printf("%-22s %10.2f %10.0f %18.2f  (SFTP requests)\n", "SFTP",
                result.milliseconds / 1000.0, files * 1000.0 / double(result.milliseconds),
                double(ssh.requests().size()) / files);
}

TEST(ftpclientbench, DISABLED_onebigsftpfile) {
    QTemporaryDir local;
    const QString path = local.filePath(u"big.bin"_s);
    {
        // The inner scope closes the file, which writes out its buffer, before the upload reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < 16; ++i) {
            for (qsizetype j = 0; j < block.size(); ++j) {
                // The shift by 8 changes the pattern every 256 bytes, so within a block it repeats
                // only after 65,536 bytes. The term i * 7 makes the 16 blocks differ: their first
                // bytes are 0, 7, 14 and so on up to 105.
                block[j] = char((j * 31 + i * 7) ^ (j >> 8));
            }
            file.write(block);
        }
    }
    const clientsettings settings;
    sshtestserver ssh;
    ASSERT_TRUE(ssh.started());
    settings.trustssh(ssh);
    const QString remoteroot = ssh.root() + u"/www/"_s;
    QDir().mkpath(remoteroot);
    hoister::schemeclient client;
    ASSERT_EQ(client.connect(ssh.address(), ssh.user(), QString(), ssh.port()), 1)
        << client.lasterror().toStdString();
    std::printf("%-22s %10s %10s\n", "16 MiB over SFTP", "seconds", "MiB/s");
    // All five runs use one connection and the same remote name, so the connect is not in the time
    // and later runs write over the file of the first.
    for (int run = 1; run <= 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(client.upload(path, remoteroot), 1) << client.lasterror().toStdString();
        // At least 1 ms, so that the rate below never divides by zero. A run of 160 ms prints as
        // 0.160 seconds and 100.0 MiB/s.
        const qint64 elapsed = std::max<qint64>(1, timer.elapsed());
        std::printf("%-22s %10.3f %10.1f\n", qPrintable(u"run %1"_s.arg(run)), elapsed / 1000.0,
                    16 * 1000.0 / double(elapsed));
    }
    client.disconnect();
}

} // namespace
