#include "components/curlftpclient.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace hoister {

using namespace Qt::Literals::StringLiterals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

constexpr milliseconds idleinterval{50};

// CR or LF would end an FTP command early and let the rest be read as a command of its own;
// NUL ends it inside libcurl. Such a text is refused, never sent.
bool unsafetext(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

long wholeseconds(milliseconds value) {
    return std::max<long>(1, static_cast<long>((value.count() + 999) / 1000));
}

// Where the client connects. The server text is a host name or address today; a scheme in front
// of it (ftpes://, sftp://, ...) is meant to be read here and nowhere else.
struct ftpendpoint {
    QString scheme = u"ftp"_s;
    QString host; // as QUrl holds it: IDN in ACE form, IPv6 without brackets
    int port = 21;

    // The URL of an absolute remote path. The path's first "/" is sent as "%2F" so that libcurl
    // (told not to CWD) uses the whole absolute path in the command; each name is
    // percent-encoded, so no character of a name can change the URL's meaning.
    QByteArray url(const QString& absolutepath = QString()) const {
        QUrl base;
        base.setScheme(scheme);
        base.setHost(host);
        base.setPort(port);
        QByteArray text = base.toEncoded() + '/';
        const QStringList names = absolutepath.split(u'/', Qt::SkipEmptyParts);
        if (!names.isEmpty()) {
            text += "%2F";
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (i > 0) {
                    text += '/';
                }
                text += QUrl::toPercentEncoding(names[i]);
            }
        }
        return text;
    }
};

// Reads the server text ("host", "ftp://host[:port][/]") into an endpoint; an empty error means
// success. A port in the text wins over the profile's.
QString parseserver(const QString& server, int port, ftpendpoint& endpoint) {
    const QString text = server.trimmed();
    if (text.isEmpty()) {
        return u"No server name was given."_s;
    }
    if (unsafetext(text)) {
        return u"The server name holds a line break."_s;
    }
    QUrl url;
    if (text.contains(u"://"_s)) {
        url = QUrl(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (scheme != u"ftp"_s) {
            return u"The connection type \"%1\" is not supported."_s.arg(scheme);
        }
        if (!url.isValid() || !url.userInfo().isEmpty() ||
            (url.path() != u"/"_s && !url.path().isEmpty()) || url.hasQuery() ||
            url.hasFragment()) {
            return u"\"%1\" is not a server address."_s.arg(text);
        }
        if (url.port() != -1) {
            port = url.port();
        }
    } else {
        QString host = text;
        if (host.startsWith(u'[') && host.endsWith(u']')) {
            host = host.mid(1, host.size() - 2);
        }
        url.setHost(host, QUrl::StrictMode);
        if (!url.isValid() || host.contains(u'/') || host.contains(u'@')) {
            return u"\"%1\" is not a server name or address."_s.arg(text);
        }
    }
    if (url.host().isEmpty()) {
        return u"\"%1\" is not a server name or address."_s.arg(text);
    }
    // The profile stores the port as two bytes; a negative value is that pattern read signed.
    if (port < 0 && port >= -32768) {
        port += 65536;
    }
    if (port < 1 || port > 65535) {
        return u"The port %1 is not between 1 and 65535."_s.arg(port);
    }
    endpoint.scheme = u"ftp"_s;
    endpoint.host = url.host(QUrl::FullyEncoded);
    endpoint.port = port;
    return {};
}

bool connectionlost(CURLcode code) {
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

void globalinit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QString resolveremotepath(const QString& current, const QString& path) {
    QString text = path;
    text.replace(u'\\', u'/');
    QStringList names;
    if (!text.startsWith(u'/')) {
        names = current.split(u'/', Qt::SkipEmptyParts);
    }
    const QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == u"."_s) {
            continue;
        }
        if (part == u".."_s) {
            if (!names.isEmpty()) {
                names.removeLast();
            }
            continue;
        }
        names.append(part);
    }
    return u'/' + names.join(u'/');
}

struct curlftpclient::impl {
    ftptimeouts timeouts;
    std::function<void()> idle;

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool connected = false;
    bool busy = false;
    ftpendpoint endpoint;
    QString password; // only to keep it out of lasterror
    QString current;
    QSet<QString> seen; // directories known to exist on this connection

    QString error;
    QString lastreply; // the server's last reply line
    char errorbuffer[CURL_ERROR_SIZE] = {};

    QFile* source = nullptr; // the file being uploaded

    ~impl() { release(); }

    void release() {
        // Cleaning the multi handle closes its cached connection, with QUIT when it is sound.
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        connected = false;
    }

    static size_t readsource(char* buffer, size_t size, size_t count, void* self) {
        QFile* file = static_cast<impl*>(self)->source;
        const qint64 got = file != nullptr ? file->read(buffer, qint64(size * count)) : -1;
        return got < 0 ? size_t(CURL_READFUNC_ABORT) : size_t(got);
    }

    static size_t replyline(char* buffer, size_t size, size_t count, void* self) {
        const size_t length = size * count;
        const QString line = QString::fromUtf8(buffer, qsizetype(length)).trimmed();
        // Reply lines begin with three digits; libcurl also passes made-up header lines.
        if (line.size() >= 3 && line[0].isDigit() && line[1].isDigit() && line[2].isDigit()) {
            static_cast<impl*>(self)->lastreply = line;
        }
        return length;
    }

    bool open(const QString& user, const QString& secret) {
        globalinit();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (easy == nullptr || multi == nullptr) {
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, endpoint.scheme.toLatin1().constData());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorbuffer);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &impl::replyline);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &impl::readsource);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        if (!user.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, secret.toUtf8().constData());
        }
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connect.count()));
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, wholeseconds(timeouts.response));
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, wholeseconds(timeouts.stall));
        // Passive (EPSV, then PASV), no CWD: every path is sent absolute.
        curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        // The control connection idles through long transfers and pauses between files.
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 24L * 3600L);
        return true;
    }

    // Runs the transfer set up on the easy handle to its end, letting the user interface
    // process its events between polls.
    CURLcode drive() {
        errorbuffer[0] = '\0';
        lastreply.clear();
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        CURLcode result = CURLE_OK;
        auto lastidle = steady_clock::now();
        int running = 1;
        while (true) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, int(idleinterval.count()), nullptr) !=
                CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (steady_clock::now() - lastidle >= idleinterval) {
                if (idle) {
                    idle();
                }
                lastidle = steady_clock::now();
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
            }
        }
        curl_multi_remove_handle(multi, easy);
        return result;
    }

    // drive(), once more when the server had closed the connection: libcurl then opens a new
    // one and logs in again, and as every path is absolute the operation lands where it should.
    // A reply that never came (a real time-out) is not tried again; a "421" closing reply,
    // which libcurl also reports as a time-out, is.
    CURLcode driveagain(const std::function<void()>& rewind) {
        CURLcode result = drive();
        const bool closing = result == CURLE_OPERATION_TIMEDOUT && lastreply.startsWith(u"421"_s);
        if (closing || connectionlost(result)) {
            if (rewind) {
                rewind();
            }
            result = drive();
        }
        return result;
    }

    // Sends one command (absolute arguments), checked: only a 2xx reply succeeds. The
    // command goes with libcurl's "*" (carry on whatever the reply): a refused quote command
    // would make libcurl drop the connection, and a CWD refused for a missing directory is an
    // everyday answer that must not cost a new login. The reply is checked here instead.
    CURLcode command(const QString& line) {
        curl_slist* quote = curl_slist_append(nullptr, QByteArray("*" + line.toUtf8()).constData());
        curl_easy_setopt(easy, CURLOPT_URL, endpoint.url().constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
        CURLcode result = driveagain({});
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(quote);
        if (result == CURLE_OK && !lastreply.startsWith(u'2')) {
            result = CURLE_QUOTE_ERROR; // refused, or no reply line seen at all
        }
        return result;
    }

    QString reply() const { return lastreply.isEmpty() ? QString() : u" ("_s + lastreply + u')'; }

    void fail(const QString& text) {
        error = text;
        // Nothing here holds the password; scrubbing keeps that true whatever a server echoes.
        if (password.size() >= 4) {
            error.replace(password, u"****"_s);
        }
    }

    void failwith(CURLcode code, const QString& what) {
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(u"The server %1 could not be found."_s.arg(endpoint.host));
            return;
        case CURLE_COULDNT_CONNECT:
            fail(u"The server %1 did not accept a connection on port %2."_s.arg(endpoint.host)
                     .arg(endpoint.port));
            return;
        case CURLE_OPERATION_TIMEDOUT:
            if (qstrncmp(errorbuffer, "Operation too slow", 18) == 0) {
                fail(what + u": the transfer made no progress."_s);
            } else {
                fail(what + u": the server did not answer in time."_s);
            }
            return;
        case CURLE_LOGIN_DENIED:
            fail(u"The server refused the user name or password."_s + reply());
            return;
        case CURLE_QUOTE_ERROR:
        case CURLE_UPLOAD_FAILED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            fail(what + u": refused by the server."_s + reply());
            return;
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            fail(what + u": the local file could not be read."_s);
            return;
        default:
            break;
        }
        const QString detail = errorbuffer[0] != '\0' ? QString::fromUtf8(errorbuffer)
                                                      : QString::fromUtf8(curl_easy_strerror(code));
        fail(what + u": "_s + detail + reply());
    }
};

curlftpclient::curlftpclient() : d_(std::make_unique<impl>()) {
    d_->idle = [this] { idle(); };
}

curlftpclient::~curlftpclient() {
    disconnect();
}

void curlftpclient::settimeouts(const ftptimeouts& timeouts) {
    d_->timeouts = timeouts;
}

ftptimeouts curlftpclient::timeouts() const {
    return d_->timeouts;
}

QString curlftpclient::currentdir() const {
    return d_->connected ? d_->current : QString();
}

QString curlftpclient::lasterror() const {
    return d_->error;
}

int curlftpclient::connect(const QString& server, const QString& user, const QString& password,
                           int port) {
    if (d_->busy) {
        d_->fail(u"Another FTP operation is under way."_s);
        return 0;
    }
    disconnect();
    d_->error.clear();
    d_->password = password;
    if (const QString problem = parseserver(server, port, d_->endpoint); !problem.isEmpty()) {
        d_->fail(problem);
        return 0;
    }
    if (unsafetext(user) || unsafetext(password)) {
        d_->fail(u"The user name or password holds a line break."_s);
        return 0;
    }
    if (!d_->open(user, password)) {
        d_->fail(u"The FTP library could not be started."_s);
        d_->release();
        return 0;
    }

    // Logging in is a transfer of nothing from the root: libcurl sends USER, PASS and PWD.
    d_->busy = true;
    curl_easy_setopt(d_->easy, CURLOPT_URL, d_->endpoint.url().constData());
    curl_easy_setopt(d_->easy, CURLOPT_NOBODY, 1L);
    const CURLcode result = d_->drive();
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Connecting to %1"_s.arg(d_->endpoint.host));
        d_->release();
        return 0;
    }

    // Where the server put us: the directory relative names start from.
    const char* entry = nullptr;
    curl_easy_getinfo(d_->easy, CURLINFO_FTP_ENTRY_PATH, &entry);
    const QString entrypath = entry != nullptr ? QString::fromUtf8(entry) : QString();
    d_->current = resolveremotepath(u"/"_s, entrypath.startsWith(u'/') ? entrypath : u"/"_s);
    d_->seen = {d_->current};
    d_->connected = true;
    return 1;
}

int curlftpclient::changedir(const QString& dir) {
    if (!d_->connected || d_->busy) {
        d_->fail(d_->busy ? u"Another FTP operation is under way."_s : u"Not connected."_s);
        return 0;
    }
    if (unsafetext(dir)) {
        d_->fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(d_->current, dir);
    if (d_->seen.contains(target)) {
        d_->current = target;
        return 1;
    }
    d_->busy = true;
    const CURLcode result = d_->command(u"CWD "_s + target);
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Entering %1"_s.arg(target));
        return 0;
    }
    d_->seen.insert(target);
    d_->current = target;
    return 1;
}

int curlftpclient::makedir(const QString& name) {
    if (!d_->connected || d_->busy) {
        d_->fail(d_->busy ? u"Another FTP operation is under way."_s : u"Not connected."_s);
        return 0;
    }
    if (unsafetext(name)) {
        d_->fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(d_->current, name);
    if (name.isEmpty() || target == d_->current) {
        d_->fail(u"No directory name was given."_s);
        return 0;
    }
    d_->busy = true;
    const CURLcode result = d_->command(u"MKD "_s + target);
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Creating %1"_s.arg(target));
        return 0;
    }
    d_->seen.insert(target);
    return 1;
}

int curlftpclient::upload(const QString& localpath, const QString& remotedir,
                          const QString& remotename) {
    if (!d_->connected || d_->busy) {
        d_->fail(d_->busy ? u"Another FTP operation is under way."_s : u"Not connected."_s);
        return 0;
    }
    const QString name = remotename.isEmpty() ? QFileInfo(localpath).fileName() : remotename;
    if (unsafetext(remotedir) || unsafetext(name)) {
        d_->fail(u"The file or directory name holds a line break; it was not sent."_s);
        return 0;
    }
    if (name.isEmpty() || name.contains(u'/') || name == u"."_s || name == u".."_s) {
        d_->fail(u"\"%1\" is not a file name."_s.arg(name));
        return 0;
    }
    const QString dir = resolveremotepath(d_->current, remotedir);
    // The name is one name, whatever it holds: a "\" in a POSIX file name is kept.
    const QString target = QString(dir).append(dir.endsWith(u'/') ? u""_s : u"/"_s).append(name);

    QFile file(localpath);
    if (!QFileInfo(localpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        d_->fail(u"The local file %1 could not be read."_s.arg(localpath));
        return 0;
    }

    d_->busy = true;
    d_->source = &file;
    curl_easy_setopt(d_->easy, CURLOPT_URL, d_->endpoint.url(target).constData());
    curl_easy_setopt(d_->easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(d_->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d_->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    const CURLcode result = d_->driveagain([&file] { file.seek(0); });
    d_->source = nullptr;
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Sending %1"_s.arg(target));
        return 0;
    }
    d_->seen.insert(dir);
    return 1;
}

void curlftpclient::disconnect() {
    if (d_->busy) {
        return; // called from the idle callback; the operation under way still owns the handles
    }
    d_->release();
    d_->current.clear();
    d_->seen.clear();
    d_->password.clear();
}

std::unique_ptr<ftpclient> makeftpclient() {
    return std::make_unique<curlftpclient>();
}

} // namespace hoister
