#include "components/curlsession.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <mutex>
#include <sys/select.h>

namespace hoister {

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Short enough that the windows, and a screen reader asking them, answer during a transfer as
// they do when idle; each look at the events costs a few microseconds.
constexpr milliseconds idleinterval{10};

long wholeseconds(milliseconds value) {
    return std::max<long>(1, static_cast<long>((value.count() + 999) / 1000));
}

// libcurl's process-wide set-up, done once; its result stands for the process's life.
CURLcode globalinit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

} // namespace

curlsession::curlsession(std::function<void()> idle) : idle_(std::move(idle)) {}

curlsession::~curlsession() {
    release();
}

void curlsession::release() {
    // Cleaning the multi handle closes its cached connection, with QUIT when it is sound; the
    // easy handle goes after it.
    multi_.reset();
    easy_.reset();
}

qint64 curlsession::sourceposition() const {
    return source_ != nullptr ? source_->pos() : -1;
}

size_t curlsession::readsource(char* buffer, size_t size, size_t count, void* self) {
    QFile* file = static_cast<curlsession*>(self)->source_;
    const qint64 got = file != nullptr ? file->read(buffer, qint64(size * count)) : -1;
    return got < 0 ? size_t(CURL_READFUNC_ABORT) : size_t(got);
}

size_t curlsession::replyline(char* buffer, size_t size, size_t count, void* self) {
    const size_t length = size * count;
    const QString line = QString::fromUtf8(buffer, qsizetype(length)).trimmed();
    // Reply lines begin with three digits; libcurl also passes made-up header lines.
    if (line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit()) {
        static_cast<curlsession*>(self)->lastreply_ = line;
    }
    return length;
}

void curlsession::watchcommands(const QList<QByteArray>& lines) {
    // The debug callback, which sees the command lines, costs libcurl a formatted message for
    // every step of every transfer: it is on only while commands are watched.
    if (easy_ != nullptr) {
        curl_easy_setopt(easy_.get(), CURLOPT_VERBOSE, lines.isEmpty() ? 0L : 1L);
    }
    watched_ = lines;
    awaiting_ = -1;
    commandreplies_ = QStringList(lines.size(), QString());
}

int curlsession::traffic(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto* me = static_cast<curlsession*>(self);
    if (me->watched_.isEmpty() || (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN)) {
        return 0;
    }
    const QByteArray text = QByteArray(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        // Each command line libcurl sends comes alone; any line sent after ours was sent after
        // its reply came, so only the reply before it can be ours.
        me->awaiting_ = me->watched_.indexOf(text.trimmed());
        if (me->awaiting_ >= 0) {
            me->commandreplies_[me->awaiting_].clear();
        }
    } else if (me->awaiting_ >= 0) {
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            // The final line of a reply: three digits and a blank (or nothing); "250-" goes on.
            const bool digits = line.size() >= 3 && std::isdigit(uchar(line[0])) != 0 &&
                                std::isdigit(uchar(line[1])) != 0 &&
                                std::isdigit(uchar(line[2])) != 0;
            if (digits && (line.size() == 3 || line[3] == ' ')) {
                me->commandreplies_[me->awaiting_] = QString::fromUtf8(line);
                me->awaiting_ = -1;
                break;
            }
        }
    }
    return 0;
}

bool curlsession::open(const ftpendpoint& endpoint, const QString& user, const QString& secret,
                       const ftptimeouts& timeouts) {
    release();
    startfailure_.clear();
    if (const CURLcode code = globalinit(); code != CURLE_OK) {
        startfailure_ = u"libcurl's global set-up failed (%1)."_s.arg(
            QString::fromUtf8(curl_easy_strerror(code)));
        return false;
    }
    endpoint_ = endpoint;
    easy_.reset(curl_easy_init());
    multi_.reset(curl_multi_init());
    if (easy_ == nullptr || multi_ == nullptr) {
        release();
        return false;
    }
    CURL* easy = easy_.get();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The TLS session cache stays this handle's own, never shared with the process's other
    // connections: libcurl files a session under the server's host and port, and a data
    // connection looks it up there too, so with a shared cache it would present whichever
    // connection logged in last, and vsftpd and ProFTPD refuse a data connection that does not
    // resume its own control connection's session. The price: each connection of a parallel
    // run logs in with a full handshake, where it could have resumed the first one's session.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, endpoint.scheme().constData());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorbuffer_);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &curlsession::replyline);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    // The debug callback is how the command lines that go out are seen; it prints nothing.
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &curlsession::traffic);
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, watched_.isEmpty() ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &curlsession::readsource);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    if (!user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, secret.toUtf8().constData());
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connect.count()));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, wholeseconds(timeouts.response));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, wholeseconds(timeouts.stall));
    // The control connection idles through long transfers and pauses between files.
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 24L * 3600L);
    return true;
}

int curlsession::pollwait(milliseconds untilidle) {
    // As long as libcurl asks for, but no longer than until the idle callback is due: a socket
    // that becomes ready ends the wait early, so the loop wakes for traffic and for the callback
    // only, not on a clock of its own.
    long wanted = -1;
    curl_multi_timeout(multi_.get(), &wanted);
    const long idle = std::max<long>(0, long(untilidle.count()));
    long wait = wanted >= 0 ? std::min(wanted, idle) : idle;
    // Between a passive reply and the data connection libcurl may have no socket to wait on;
    // curl_multi_poll would then sleep the whole wait before libcurl connects. The first such
    // round does not wait at all (libcurl then goes on at once), later ones 1 ms (a name being
    // looked up has no socket either, and must not spin).
    if (wait > 0) {
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        int highest = -1;
        if (curl_multi_fdset(multi_.get(), &readable, &writable, &failed, &highest) == CURLM_OK &&
            highest == -1) {
            wait = socketless_++ == 0 ? 0 : 1;
        } else {
            socketless_ = 0;
        }
    }
    return int(wait);
}

CURLcode curlsession::drive() {
    errorbuffer_[0] = '\0';
    lastreply_.clear();
    if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) {
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    auto lastidle = steady_clock::now();
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            break;
        }
        const auto untilidle = std::chrono::duration_cast<milliseconds>(
            idleinterval - (steady_clock::now() - lastidle));
        if (curl_multi_poll(multi_.get(), nullptr, 0, pollwait(untilidle), nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (steady_clock::now() - lastidle >= idleinterval) {
            if (idle_) {
                idle_();
            }
            lastidle = steady_clock::now();
        }
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi_.get(), easy_.get());
    return result;
}

bool curlsession::connectionlost(CURLcode code) const {
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        return true;
    // A "passive reply" that is none: a server that closes while a data connection is being set
    // up leaves libcurl (which then asks for another passive port without reading the answer it
    // was still owed) reading an earlier command's reply. The connection is out of step.
    case CURLE_FTP_WEIRD_PASV_REPLY:
        return true;
    case CURLE_OPERATION_TIMEDOUT:
        return lastreply_.startsWith(u"421"_s);
    default:
        return false;
    }
}

CURLcode curlsession::driveagain(const std::function<void()>& rewind) {
    CURLcode result = drive();
    if (connectionlost(result)) {
        if (rewind) {
            rewind();
        }
        // The connection failed whatever libcurl thinks of it: one out of step, or whose
        // server's closing reply is still unread, would hand the next command a stale answer.
        // A new multi handle closes the cached one and makes libcurl connect afresh.
        multi_.reset(curl_multi_init());
        if (multi_ == nullptr) {
            return CURLE_FAILED_INIT;
        }
        result = drive();
    }
    return result;
}

QString curlsession::detail(CURLcode code) const {
    return errorbuffer_[0] != '\0' ? QString::fromUtf8(errorbuffer_)
                                   : QString::fromUtf8(curl_easy_strerror(code));
}

QString curlsession::failuretext(CURLcode code, const QString& what) const {
    const QString reply = lastreply_.isEmpty() ? QString() : u" ("_s + lastreply_ + u')';
    // 421: the server is there but will not serve now (too many logins, shutting down); curl
    // may report it as a wait that ran out.
    if (lastreply_.startsWith(u"421"_s) && code != CURLE_OK) {
        return what + u": the server refused to serve this connection now"_s + reply + u'.';
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"The server %1 could not be found."_s.arg(endpoint_.host);
    case CURLE_COULDNT_CONNECT:
        return u"The server %1 did not accept a connection on port %2."_s.arg(endpoint_.host)
            .arg(endpoint_.port);
    case CURLE_OPERATION_TIMEDOUT:
        if (qstrncmp(errorbuffer_, "Operation too slow", 18) == 0) {
            return what + u": the transfer made no progress."_s;
        }
        return what + u": the server did not answer in time."_s;
    case CURLE_LOGIN_DENIED:
        return u"The server refused the user name or password."_s + reply;
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_FILE_EXISTS:
    case CURLE_REMOTE_DISK_FULL:
        return what + u": refused by the server."_s + reply;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return what + u": the local file could not be read."_s;
    default:
        break;
    }
    return what + u": "_s + detail(code) + reply;
}

} // namespace hoister
