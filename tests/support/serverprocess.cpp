/*
 * Picks a port for a test server, starts the server there and lists the processes it forks. The
 * caller takes a number from freeport, puts it in the server's arguments and hands the same number
 * to startserver, which probes it. No state is kept between calls: descendants reads /proc afresh,
 * so a caller that must end every process asks again.
 */
#include "support/serverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>

namespace hoister::testing {

using namespace Qt::Literals::StringLiterals;

// Listening without a port number lets the system choose one. The probe closes on return, so
// another process can take the port before the server binds it.
int freeport() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool startserver(QProcess& process, const QString& program, const QStringList& arguments,
                 const QString& host, int port, const QByteArray& greeting, const char* fixture) {
    // Runs in the child before the exec; the kernel then sends SIGTERM when the thread that
    // started the server ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        ADD_FAILURE() << fixture << ": cannot start " << program.toStdString() << ": "
                      << process.errorString().toStdString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(host, quint16(port));
        if (probe.waitForConnected(200)) {
            // Without a greeting, a server that could not bind (someone else answered) has
            // exited by now.
            if (greeting.isEmpty()
                    ? !process.waitForFinished(100)
                    : probe.waitForReadyRead(2000) && probe.readLine().startsWith(greeting)) {
                return true;
            }
        }
        if (process.waitForFinished(50)) {
            return false;
        }
    }
    return false;
}

QList<processentry> descendants(qint64 pid) {
    QHash<qint64, QList<processentry>> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        QFile file(u"/proc/%1/stat"_s.arg(child));
        const QString stat =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        // "pid (comm) state ppid ...": the name may hold blanks and brackets.
        const QStringList fields = stat.mid(stat.lastIndexOf(u')') + 2).split(u' ');
        // "12 (a b) S 7 ..." leaves "S", "7", ...: state first, then parent. A process that ended
        // meanwhile gives one empty field and is skipped.
        if (fields.size() > 1) {
            const qint64 parent = fields[1].toLongLong();
            children[parent].append({child, parent, fields[0] == u"Z"_s});
        }
    }
    // Breadth first, so a parent comes before its children; pid itself is not in the result.
    QList<processentry> found;
    QList<qint64> pending{pid};
    while (!pending.isEmpty()) {
        const QList<processentry> next = children.value(pending.takeFirst());
        for (const processentry& process : next) {
            found.append(process);
            pending.append(process.pid);
        }
    }
    return found;
}

} // namespace hoister::testing
