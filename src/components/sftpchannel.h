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

struct sftpreply;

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

    // One file of storemany(): its source open at the start, the path it is written to, and
    // the path it is then renamed over with posix-rename ("" for none).
    struct batchfile {
        QFile* source = nullptr;
        QString target;
        QString finalpath;
        result stored;          // open, writes and close; a failure's reason
        result renamed;         // the rename, when one was sent
        bool confirmed = false; // the server confirmed the close of the whole file
        bool moved = false;     // and the rename
    };
    // Stores files with their requests in flight together: the opens of the next files while
    // the current one is written, their closes and renames not waited for one by one. At most
    // window files are open at once and the writes in flight stay bounded, so memory is flat.
    // A file the server refuses fails alone; the others go on. A rename is sent only after its
    // file's close was confirmed (so the real name always names a whole file), and only when
    // the server offers posix-rename (else the caller renames). Returns ok, or why the
    // connection ended (lost, timed out, a reply to a request never made or out of turn):
    // then every file not confirmed has that as its reason.
    result storemany(std::vector<batchfile>& files, int window);

private:
    quint32 send(quint8 type, const QByteArray& body);
    // Waits for the reply to id; other replies (to requests given up) are dropped.
    result await(quint32 id, QByteArray& reply, quint8& type);
    // Takes a whole reply that has arrived: done; timedout when none is whole yet; lost when
    // what arrived is no reply.
    sshsession::status takepacket(sftpreply& packet);
    // Moves bytes until a whole reply has arrived or deadline.
    sshsession::status nextpacket(sftpreply& packet, sshsession::clock::time_point deadline);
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
