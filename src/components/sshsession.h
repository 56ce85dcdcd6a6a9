#pragma once

#include "components/ftpendpoint.h"

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

#include <chrono>
#include <functional>

namespace hoister {

// One SSH connection and its one channel, owned here and freed in one place. libssh runs
// non-blocking throughout: every step is retried after a wait on the socket of at most 50 ms,
// the idle callback runs between waits (and between steps of a transfer that never waits), and
// each call gives up at its deadline, so a server that stops answering fails in time whatever
// it stopped in.
class sshsession {
public:
    using clock = std::chrono::steady_clock;

    enum class status {
        done,
        refused,  // the server said no (a login method, a channel)
        timedout, // the deadline passed without the answer
        lost,     // the connection is gone or unusable
    };

    explicit sshsession(std::function<void()> idle);
    ~sshsession();
    sshsession(const sshsession&) = delete;
    sshsession& operator=(const sshsession&) = delete;

    // A new session for the endpoint and user, its host key checked against knownhostsfile
    // only; connects (TCP and key exchange) before deadline. The host key is then judged by the
    // caller. SSH has no session resumption (unlike TLS): each connection pays its own key
    // exchange, so parallel SFTP connections share nothing here.
    status connect(const ftpendpoint& endpoint, const QString& user, const QString& knownhostsfile,
                   clock::time_point deadline);
    // Closes the channel and the connection, when there is one.
    void close();
    bool isopen() const { return session_ != nullptr; }
    ssh_session handle() const { return session_; }

    // The login methods, each one attempt; refused when the server did not accept it. The
    // methods the server offers (SSH_AUTH_METHOD_*) are known after authnone().
    status authnone(clock::time_point deadline);
    int authmethods() const;
    status authkey(ssh_key key, clock::time_point deadline);
    status authagent(clock::time_point deadline);
    status authpassword(const QString& password, clock::time_point deadline);
    // Answers every hidden prompt with password and any other with nothing.
    status authkbdint(const QString& password, clock::time_point deadline);

    // Opens a session channel and starts the subsystem on it.
    status opensubsystem(const char* name, clock::time_point deadline);

    // Moves bytes on the channel: writes what the channel takes of out (removing it there),
    // appends what arrived to in. Returns done as soon as anything moved; waits for that until
    // deadline otherwise.
    status exchange(QByteArray& out, QByteArray& in, clock::time_point deadline);

    // libssh's own words for the last failure.
    QString error() const;

private:
    template <typename step> status pump(step run, clock::time_point deadline);
    // One login method: run returns libssh's SSH_AUTH_* answer.
    status authstep(const std::function<int()>& run, clock::time_point deadline);
    bool connected() const;
    // Waits for the socket, at most until deadline and never longer than the idle interval;
    // false when the deadline had passed.
    bool wait(clock::time_point deadline);
    void idleifdue();

    std::function<void()> idle_;
    ssh_session session_ = nullptr;
    ssh_channel channel_ = nullptr;
    clock::time_point lastidle_;
    QString error_;
};

} // namespace hoister
