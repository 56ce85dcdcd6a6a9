/*
 * Runs one libssh connection without ever blocking for long. connect() creates the session, an
 * auth method logs in, opensubsystem() opens the channel, and exchange() then moves bytes over it;
 * the steps need that order. All but exchange(), which has its own loop, go through pump(), which
 * repeats a libssh call until it stops answering "again". Both wait in wait(), which also gives
 * the idle callback its turn and enforces the deadline.
 */
#include "components/sshsession.h"

#include <QtGlobal>

#include <algorithm>

#include <poll.h>

namespace hoister {

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;

namespace {

// Short enough that the windows, and a screen reader asking them, answer during a transfer as
// they do when idle; each look at the events costs a few microseconds.
constexpr milliseconds idleinterval{10};

} // namespace

sshsession::sshsession(std::function<void()> idle) : idle_(std::move(idle)) {}

sshsession::~sshsession() {
    close();
}

void sshsession::close() {
    // The channel belongs to the session, so it is freed first. Both pointers are cleared, which
    // makes a second close() harmless, as when the destructor follows an explicit one.
    if (channel_ != nullptr) {
        ssh_channel_free(channel_);
        channel_ = nullptr;
    }
    if (session_ != nullptr) {
        // Says goodbye without waiting: the socket is non-blocking, whatever does not fit is
        // dropped with it.
        if (ssh_is_connected(session_) != 0) {
            ssh_disconnect(session_);
        }
        ssh_free(session_);
        session_ = nullptr;
    }
}

// The class's own text wins over libssh's, and only connect() clears it. libssh's message lives in
// the session, so it can be read only until close().
QString sshsession::error() const {
    if (!error_.isEmpty()) {
        return error_;
    }
    return session_ != nullptr ? QString::fromUtf8(ssh_get_error(session_)) : QString();
}

void sshsession::idleifdue() {
    const auto now = clock::now();
    if (now - lastidle_ >= idleinterval) {
        // Stamped before the callback runs, so the time the callback takes counts towards the next
        // interval.
        lastidle_ = now;
        if (idle_) {
            idle_();
        }
    }
}

bool sshsession::wait(clock::time_point deadline) {
    const auto now = clock::now();
    if (now >= deadline) {
        return false;
    }
    // The cast drops fractions, and a poll of 0 ms would spin; the extra millisecond prevents
    // that. With 0.4 ms left this gives 1 ms, with 3.7 ms it gives 4 ms, and with 25 ms the idle
    // interval caps the poll at 10 ms.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    const socket_t fd = ssh_get_fd(session_);
    if (fd != SSH_INVALID_SOCKET) {
        pollfd entry{};
        entry.fd = fd;
        entry.events = POLLIN;
        // Write readiness is asked for only while libssh has output pending; an idle socket is
        // nearly always writable and would end each poll at once. The result of poll is not
        // needed, because the caller tries its step again in any case.
        if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
            entry.events |= POLLOUT;
        }
        ::poll(&entry, 1, int(std::min(left, idleinterval).count()));
    } else {
        ::poll(nullptr, 0, int(std::min(left, milliseconds(10)).count()));
    }
    idleifdue();
    return true;
}

// Calls run until it no longer asks to be called again (its second value), waiting between
// calls.
template <typename step> sshsession::status sshsession::pump(step run, clock::time_point deadline) {
    // The step runs before the deadline is looked at, so even a deadline already passed allows one
    // attempt. While the second value is true, the status beside it is ignored.
    while (true) {
        const auto [result, more] = run();
        if (!more) {
            return result;
        }
        if (!wait(deadline)) {
            return status::timedout;
        }
    }
}

sshsession::status sshsession::connect(const ftpendpoint& endpoint, const QString& user,
                                       const QString& knownhostsfile, clock::time_point deadline) {
    close();
    error_.clear();
    lastidle_ = clock::now();
    session_ = ssh_new();
    if (session_ == nullptr) {
        error_ = u"libssh could not start."_s;
        return status::lost;
    }
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray name = user.toUtf8();
    const int port = endpoint.port;
    const int verbosity = SSH_LOG_NOLOG;
    const int nodelay = 1;     // a request is a few small packets: no waiting for more to send
    const bool config = false; // ~/.ssh/config is the ssh program's, not ours
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(session_, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    if (!name.isEmpty()) {
        ssh_options_set(session_, SSH_OPTIONS_USER, name.constData());
    }
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &config);
    ssh_options_set(session_, SSH_OPTIONS_NODELAY, &nodelay);
    const QByteArray knownhosts = knownhostsfile.toLocal8Bit();
    ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownhosts.constData());
    // The system-wide file would add trust the user did not name: it is the same file.
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownhosts.constData());
    // Makes libssh return SSH_AGAIN or SSH_AUTH_AGAIN instead of waiting inside a call, which
    // pump() and the deadlines rely on.
    ssh_set_blocking(session_, 0);
    return pump(
        [this] {
            const int rc = ssh_connect(session_);
            // A failed session is kept, so that error() can still read libssh's reason; close() or
            // the next connect() frees it.
            return std::pair{rc == SSH_OK ? status::done : status::lost, rc == SSH_AGAIN};
        },
        deadline);
}

namespace {

// A partial success counts as refused, because the login is not complete and needs another method.
// SSH_AUTH_INFO would fall to lost here, which is why authkbdint() catches it first.
std::pair<sshsession::status, bool> authresult(int rc) {
    switch (rc) {
    case SSH_AUTH_SUCCESS:
        return {sshsession::status::done, false};
    case SSH_AUTH_DENIED:
    case SSH_AUTH_PARTIAL:
        return {sshsession::status::refused, false};
    case SSH_AUTH_AGAIN:
        return {sshsession::status::done, true};
    default:
        return {sshsession::status::lost, false};
    }
}

} // namespace

sshsession::status sshsession::authstep(const std::function<int()>& run,
                                        clock::time_point deadline) {
    const status result = pump([&run] { return authresult(run()); }, deadline);
    // A method that failed on this side (an agent that is gone, a key the library cannot sign
    // with) is a method that did not work, as long as the connection stands.
    if (result == status::lost && connected()) {
        return status::refused;
    }
    return result;
}

// Also answers for a session that was never created, and looks at the closed flags beside libssh's
// own connected state.
bool sshsession::connected() const {
    return session_ != nullptr && ssh_is_connected(session_) != 0 &&
           (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

sshsession::status sshsession::authnone(clock::time_point deadline) {
    // The user is null here and in the other methods because connect() has already set the name as
    // a session option.
    return authstep([this] { return ssh_userauth_none(session_, nullptr); }, deadline);
}

int sshsession::authmethods() const {
    return ssh_userauth_list(session_, nullptr);
}

sshsession::status sshsession::authkey(ssh_key key, clock::time_point deadline) {
    return authstep([this, key] { return ssh_userauth_publickey(session_, nullptr, key); },
                    deadline);
}

sshsession::status sshsession::authagent(clock::time_point deadline) {
    return authstep([this] { return ssh_userauth_agent(session_, nullptr); }, deadline);
}

sshsession::status sshsession::authpassword(const QString& password, clock::time_point deadline) {
    const QByteArray secret = password.toUtf8();
    return authstep(
        [this, &secret] { return ssh_userauth_password(session_, nullptr, secret.constData()); },
        deadline);
}

sshsession::status sshsession::authkbdint(const QString& password, clock::time_point deadline) {
    const QByteArray secret = password.toUtf8();
    // A server asks in rounds (PAM often ends with a round of no prompts); a few suffice.
    for (int round = 0; round < 8; ++round) {
        // Kept outside the step because done alone cannot tell a finished login from a round of
        // questions. After a timeout it still holds SSH_AUTH_AGAIN, so the check below returns
        // timedout.
        int rc = SSH_AUTH_AGAIN;
        const status result = pump(
            [this, &rc] {
                rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
                if (rc == SSH_AUTH_INFO) {
                    return std::pair{status::done, false};
                }
                return authresult(rc);
            },
            deadline);
        if (rc != SSH_AUTH_INFO) {
            return result == status::lost && connected() ? status::refused : result;
        }
        // A typical login: round one has a hidden prompt and gets the password, round two has no
        // prompts and skips this loop, and the next call reports success. All rounds share one
        // deadline.
        const int prompts = ssh_userauth_kbdint_getnprompts(session_);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(session_, unsigned(i), &echo);
            ssh_userauth_kbdint_setanswer(session_, unsigned(i),
                                          echo != 0 ? "" : secret.constData());
        }
    }
    return status::refused;
}

sshsession::status sshsession::opensubsystem(const char* name, clock::time_point deadline) {
    // A channel left by an earlier call is replaced; one whose opening fails stays until the next
    // call or close().
    if (channel_ != nullptr) {
        ssh_channel_free(channel_);
    }
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr) {
        return status::lost;
    }
    const auto step = [](int rc) {
        return std::pair{rc == SSH_OK ? status::done : status::refused, rc == SSH_AGAIN};
    };
    status result = pump([&] { return step(ssh_channel_open_session(channel_)); }, deadline);
    if (result == status::done) {
        result =
            pump([&] { return step(ssh_channel_request_subsystem(channel_, name)); }, deadline);
    }
    // The steps report any error as refused; only a dead connection turns that into lost.
    if (result == status::refused && !connected()) {
        result = status::lost;
    }
    return result;
}

sshsession::status sshsession::exchange(QByteArray& out, QByteArray& in,
                                        clock::time_point deadline) {
    if (channel_ == nullptr) {
        error_ = u"The connection is closed."_s;
        return status::lost;
    }
    char buffer[64 * 1024];
    while (true) {
        bool moved = false;
        // At most 1 MiB is offered per pass, which fits both the uint32_t length and the int
        // result. Of 3,000,000 bytes, 1,048,576 are offered, and just those written leave the
        // front of out.
        if (!out.isEmpty()) {
            // Takes what the channel's window allows; the rest waits for the server to widen it.
            const int written = ssh_channel_write(
                channel_, out.constData(), uint32_t(std::min<qsizetype>(out.size(), 1 << 20)));
            if (written < 0) {
                return status::lost;
            }
            if (written > 0) {
                out.remove(0, written);
                moved = true;
            }
        }
        // Reading follows in the same pass even when nothing could be written, so replies are
        // still taken in while the window is full. SSH_AGAIN and 0 both mean nothing yet and fall
        // through to the wait.
        const int got = ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 0);
        if (got == SSH_EOF || got == SSH_ERROR) {
            if (got == SSH_EOF) {
                error_ = u"The server closed the connection."_s;
            }
            return status::lost;
        }
        if (got > 0) {
            in.append(buffer, got);
            moved = true;
        }
        if (moved) {
            // This path skips wait(), so the callback gets its turn here.
            idleifdue();
            return status::done;
        }
        // Checked only after a read brought nothing, so data that arrived before the close is
        // delivered first.
        if (ssh_channel_is_closed(channel_) != 0 || !connected()) {
            error_ = u"The server closed the connection."_s;
            return status::lost;
        }
        if (!wait(deadline)) {
            return status::timedout;
        }
    }
}

} // namespace hoister
