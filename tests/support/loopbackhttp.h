/*
 * Serves HTTP inside the test process on Qt signals: the constructor listens, a new connection
 * leads to accept(), and the socket's readyRead handler gathers a request, records its first line
 * and replies. respond() and silent() set state the handler reads once the headers are complete,
 * so a change affects later replies only. Nothing is answered unless the owning thread processes
 * events.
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
        // Port 0 lets the system pick a free port, which base() reads back through serverPort().
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
    }
    ~loopbackhttp() { server_.close(); }
    loopbackhttp(const loopbackhttp&) = delete;
    loopbackhttp& operator=(const loopbackhttp&) = delete;

    bool listening() const { return server_.isListening(); }
    QString base() const {
        return QStringLiteral("http://127.0.0.1:") + QString::number(server_.serverPort());
    }
    QString url() const { return base() + QStringLiteral("/software/hoistver.txt"); }

    void respond(int status, const QByteArray& body) {
        status_ = status;
        body_ = body;
        silent_ = false;
    }
    void silent() { silent_ = true; }

    // The request lines received, e.g. "GET /software/hoistver.txt HTTP/1.1".
    QStringList requests;

    // A loopback port that nothing listens on.
    static QString refusedurl() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:") + QString::number(port) +
               QStringLiteral("/software/hoistver.txt");
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // A request may arrive over several readyRead signals, so the handler shares this
            // buffer across calls, one per connection.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                received->append(socket->readAll());
                // The blank line ends the headers: after only "GET /soft" the handler returns and
                // the next signal appends the rest.
                if (!received->contains("\r\n\r\n") || received->isEmpty()) {
                    return;
                }
                requests.append(QString::fromLatin1(received->left(received->indexOf("\r\n"))));
                received->clear();
                // The request is already recorded, and the socket stays open, so the client waits
                // without a reply.
                if (silent_) {
                    return;
                }
                QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) +
                                    (status_ == 200 ? " OK" : " Error") +
                                    "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                    QByteArray::number(body_.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body_;
                socket->write(answer);
                // Closes only after the pending answer has been written out.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer server_;
    int status_ = 200;
    QByteArray body_;
    bool silent_ = false;
};

} // namespace hoister::testing
