#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;

namespace hoister::testing {

// What the fixtures that run a real server (OpenSSH, vsftpd, ProFTPD, Pure-FTPd) share: a free
// loopback port, starting the server until it greets, and finding the processes it forked.

int freeport();

// Starts program on port and waits until a connection to it reads a first line beginning with
// greeting (empty: that accepts a connection, for a server that speaks first only after a TLS
// handshake). The server is ended when the tests end, even when they crash. False when it could
// not start (a failure is reported) or exited meanwhile (most likely the port was taken; the
// caller tries another).
bool startserver(QProcess& process, const QString& program, const QStringList& arguments,
                 const QString& host, int port, const QByteArray& greeting, const char* fixture);

struct processentry {
    qint64 pid = 0;
    qint64 parent = 0;
    bool zombie = false;
};

// The processes below pid, from /proc: servers fork one or two processes per connection, often
// in sessions of their own, so they are found by parentage.
QList<processentry> descendants(qint64 pid);

} // namespace hoister::testing
