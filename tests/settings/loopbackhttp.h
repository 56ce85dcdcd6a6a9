/*
 * Serves HTTP inside the thread that creates it, through Qt's event loop, so a reply goes out only
 * while the test spins that loop. Each connection gets a read handler that gathers bytes until the
 * header ends, notes the request line in requests, then sends the answer last set by respond and
 * hangs up. The answer is built when the request arrives, so respond or silent has to be called
 * before that.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace hoister::testing {

// A one-file web server on a free loopback port: every request gets the same fixed answer (or,
// when silent, none at all). Stops with the object.
class loopbackhttp {
public:
    loopbackhttp() {
        // Port 0 lets the system pick a free port, so base() has a usable number only after this
        // call.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~loopbackhttp() { m_server.close(); }
    loopbackhttp(const loopbackhttp&) = delete;
    loopbackhttp& operator=(const loopbackhttp&) = delete;

    bool listening() const { return m_server.isListening(); }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort());
    }
    QString url() const { return base() + QStringLiteral("/software/hoistver.txt"); }

    void respond(int status, const QByteArray& body) {
        m_status = status;
        m_body = body;
        m_silent = false;
    }
    void silent() { m_silent = true; }

    // The request lines received, e.g. "GET /software/hoistver.txt HTTP/1.1".
    QStringList requests;

    // A loopback port that nothing listens on.
    static QString refusedurl() {
        // Binding to port 0 finds a free number and closing the probe gives it up again, so a
        // connection there is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:") + QString::number(port) +
               QStringLiteral("/software/hoistver.txt");
    }

private:
    void accept() {
        // One signal can stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                // A header may come in pieces; without its closing blank line nothing is noted or
                // answered.
                if (!received->contains("\r\n\r\n") || received->isEmpty()) {
                    return;
                }
                requests.append(QString::fromLatin1(received->left(received->indexOf("\r\n"))));
                received->clear();
                if (m_silent) {
                    return;
                }
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) +
                                    (m_status == 200 ? " OK" : " Error") +
                                    "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    QByteArray::number(m_body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + m_body;
                socket->write(answer);
                // Qt sends the bytes still waiting before it closes, so the answer is not cut.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    int m_status = 200;
    QByteArray m_body;
    bool m_silent = false;
};

} // namespace hoister::testing
