#pragma once

#include "components/ftplisting.h"
#include "components/ftptimeouts.h"
#include "components/sshsession.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class QFile;

namespace hoister {

// The client side of SFTP version 3, as OpenSSH and every common server speak it, on the
// channel of an sshsession. Each request is one packet and its reply; a file goes as open,
// writes kept in flight together (so that the link's round trip does not set the speed), and
// close. Every wait has a deadline: the response time-out for a reply, the stall time-out for a
// transfer that stops moving.
class sftpchannel {
public:
    // How a request ended: done, refused by the server (with its status code and words), or the
    // session's time-out or lost connection.
    struct result {
        sshsession::status status = sshsession::status::done;
        quint32 code = 0;
        QString message;
        bool localfailure = false; // the local file could not be read

        bool ok() const { return status == sshsession::status::done && code == 0 && !localfailure; }
        bool refused() const { return status == sshsession::status::done && code != 0; }
        // SSH_FX_NO_SUCH_FILE: the path (or a directory on the way) does not exist.
        bool nosuchfile() const { return refused() && code == 2; }
    };

    sftpchannel(sshsession& session, const ftptimeouts& timeouts);

    // Sends the version and reads the server's, with the extensions it offers.
    result start();
    bool supports(const QByteArray& extension) const { return extensions_.contains(extension); }

    result realpath(const QString& path, QString& resolved);
    // The attributes' permission bits, when the server sent them.
    result stat(const QString& path, std::optional<quint32>& permissions);
    result mkdir(const QString& path);
    result remove(const QString& path);
    result rmdir(const QString& path);
    // Reads the directory path whole (opendir, readdir to the end, close), without "." and "..".
    result listdir(const QString& path, std::vector<remoteentry>& entries);
    // Plain SFTP rename: refused when to exists (as OpenSSH does).
    result rename(const QString& from, const QString& to);
    // posix-rename@openssh.com: replaces to in one step.
    result posixrename(const QString& from, const QString& to);
    // Creates or truncates path and writes the bytes of source, from where it stands, into it.
    result write(QFile& source, const QString& path);

private:
    quint32 send(quint8 type, const QByteArray& body);
    // Waits for the reply to id; other replies (to requests given up) are dropped.
    result await(quint32 id, QByteArray& reply, quint8& type);
    // Takes a whole packet that has arrived (without its length): done; timedout when none is
    // whole yet; lost when what arrived is no packet.
    sshsession::status takepacket(QByteArray& packet);
    // Moves bytes until a whole packet has arrived (handed over without its length) or
    // deadline.
    sshsession::status nextpacket(QByteArray& packet, sshsession::clock::time_point deadline);
    result parsestatus(const QByteArray& body) const;
    result simple(quint8 type, const QByteArray& body);

    sshsession& session_;
    ftptimeouts timeouts_;
    QByteArray out_;
    QByteArray in_;
    quint32 nextid_ = 1;
    QSet<QByteArray> extensions_;
};

} // namespace hoister
