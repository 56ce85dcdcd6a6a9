#include "support/testrun.h"

#include "support/serverprocess.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hoister::testing {

namespace {

QByteArray commandname(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// Servers fork sessions into sessions of their own, so neither a process group nor the parent
// death signal reaches them; as their reaper this process finds every one by parentage.
void endleftovers() {
    for (int round = 0; round < 50; ++round) {
        const QList<processentry> below = descendants(::getpid());
        bool running = false;
        for (const processentry& process : below) {
            if (process.zombie) {
                continue;
            }
            running = true;
            if (round == 0) {
                std::fprintf(stderr, "a test left process %lld (%s) running; ended\n",
                             static_cast<long long>(process.pid),
                             commandname(process.pid).constData());
            }
            ::kill(pid_t(process.pid), SIGCONT); // a stopped process keeps SIGKILL pending
            ::kill(pid_t(process.pid), SIGKILL);
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!running) {
            return;
        }
        QThread::msleep(20);
    }
}

} // namespace

int runalltests() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const int failed = RUN_ALL_TESTS();
    endleftovers();
    if (failed != 0) {
        return 1;
    }
    return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}

} // namespace hoister::testing
