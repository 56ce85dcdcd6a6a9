#include "components/curlftpclient.h"

#include "components/curlhandles.h"
#include "components/curlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftptrust.h"
#include "components/tlsrefusal.h"
#include "components/tlstrust.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, qsizetype(size * count));
    return size * count;
}

// What nothing but a listing should receive.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

} // namespace

curlftpclient::curlftpclient()
    : remoteclient(u"FTP"_s), session_([this] {
          if (const qint64 sent = session_.sourceposition(); sent >= 0) {
              progress(sent);
          }
          idle();
      }) {}

curlftpclient::~curlftpclient() {
    disconnect();
}

bool curlftpclient::open(const ftpendpoint& endpoint, bool tls13) {
    if (!session_.open(endpoint, user(), password(), timeouts())) {
        QString text = u"The FTP library could not be started."_s;
        if (const QString why = session_.startfailure(); !why.isEmpty()) {
            text += u' ' + why;
        }
        fail(text);
        return false;
    }
    CURL* easy = session_.easy();
    // Passive (EPSV, then PASV), no CWD: every path is sent absolute.
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // Every file's data connection goes to the server's address at a port of its own, and
    // libcurl keeps each address and port it connects to for a minute by default, looking at
    // all of them again at every connection: a run of thousands of files spent most of its time
    // there. Addresses are not kept at all; the server's name is looked up once per login.
    curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    applytlstrust(easy, endpoint, trust(), tls13);
    return true;
}

// Sends commands (absolute arguments) in one request, checked: only a 2xx reply to each
// succeeds. They go with libcurl's "*" (carry on whatever the reply): a refused quote command
// would make libcurl drop the connection, and a CWD refused for a missing directory is an
// everyday answer that must not cost a new login. The replies are checked here instead, the
// reply to each of these commands and no other: when libcurl had to log in again first, its own
// replies come after ours. what names the operation in the message when it fails.
bool curlftpclient::command(const QStringList& lines, const QString& what) {
    CURL* easy = session_.easy();
    QList<QByteArray> texts;
    curlslist quote;
    for (const QString& line : lines) {
        texts.append(line.toUtf8());
        quote.reset(curl_slist_append(quote.release(), QByteArray("*" + texts.last()).constData()));
    }
    curl_easy_setopt(easy, CURLOPT_URL, session_.endpoint().url().constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, quote.get());
    session_.watchcommands(texts);
    CURLcode result = session_.driveagain();
    const auto unanswered = [this] {
        const QStringList replies = session_.commandreplies();
        return std::any_of(replies.cbegin(), replies.cend(), [](const QString& reply) {
            return reply.isEmpty() || reply.startsWith(u"421"_s);
        });
    };
    if (result == CURLE_OK && unanswered()) {
        // The server closed the connection instead of answering: once more, on a new one.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        result = session_.driveagain();
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 0L);
    }
    const QStringList replies = session_.commandreplies();
    session_.watchcommands({});
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr); // before the list goes
    if (result != CURLE_OK) {
        failwith(result, what);
        return false;
    }
    for (qsizetype n = 0; n < replies.size(); ++n) {
        // A 3xx asks for the next command (RNFR's 350); the last one must be done.
        const QString& reply = replies[n];
        const bool last = n == replies.size() - 1;
        if (!reply.startsWith(u'2') && (last || !reply.startsWith(u'3'))) {
            fail(reply.isEmpty() ? QString(what + u": the server did not answer."_s)
                                 : QString(what + u": refused by the server. ("_s + reply + u')'));
            return false;
        }
    }
    return true;
}

QString curlftpclient::failuretext(CURLcode code, const QString& what) const {
    QString tls =
        tlsfailuretext(session_.easy(), code, session_.detail(code), session_.endpoint(), trust());
    if (tls.isEmpty()) {
        tls = tlsdatarefusaltext(session_.endpoint(), session_.lastreply(), what);
    }
    return tls.isEmpty() ? session_.failuretext(code, what) : tls;
}

void curlftpclient::failwith(CURLcode code, const QString& what) {
    fail(failuretext(code, what));
}

QString curlftpclient::entrypath() const {
    const char* entry = nullptr;
    curl_easy_getinfo(session_.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    return entry != nullptr ? QString::fromUtf8(entry) : QString();
}

bool curlftpclient::store(QFile& source, const QString& target) {
    CURL* easy = session_.easy();
    session_.setsource(&source);
    curl_easy_setopt(easy, CURLOPT_URL, session_.endpoint().url(target).constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.size()));
    const CURLcode result = session_.driveagain([&source] { source.seek(0); });
    session_.setsource(nullptr);
    if (result != CURLE_OK) {
        failwith(result, u"Sending %1"_s.arg(target));
        return false;
    }
    return true;
}

void curlftpclient::release() {
    session_.release();
}

QString curlftpclient::unsupported(const ftpendpoint& endpoint) const {
    return endpoint.ssh() ? u"This client speaks FTP only; sftp:// needs the SFTP client."_s
                          : QString();
}

bool curlftpclient::login(const ftpendpoint& endpoint) {
    nomlsd_ = false;
    if (!open(endpoint)) {
        return false;
    }
    // Logging in is a transfer of nothing from the root: libcurl sends (AUTH TLS, PBSZ, PROT,)
    // USER, PASS and PWD. A server that closes the connection as the login ends (an idle or
    // command limit running out just then) gets one more try, as any other request does.
    const auto request = [&] {
        CURL* easy = session_.easy();
        curl_easy_setopt(easy, CURLOPT_URL, endpoint.url().constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return session_.driveagain();
    };
    CURLcode result = request();
    if (result == CURLE_SSL_CONNECT_ERROR && endpoint.secure()) {
        // A server that speaks nothing below TLS 1.3 gets it (see applytlstrust).
        session_.release();
        result = open(endpoint, true) ? request() : CURLE_FAILED_INIT;
    }
    if (result != CURLE_OK) {
        failwith(result, u"Connecting to %1"_s.arg(endpoint.host));
        return false;
    }
    return true;
}

bool curlftpclient::enter(const QString& target) {
    return command({u"CWD "_s + target}, u"Entering %1"_s.arg(target));
}

bool curlftpclient::move(const QString& from, const QString& to) {
    return command({u"RNFR "_s + from, u"RNTO "_s + to}, u"Renaming %1 to %2"_s.arg(from, to));
}

bool curlftpclient::create(const QString& target) {
    return command({u"MKD "_s + target}, u"Creating %1"_s.arg(target));
}

CURLcode curlftpclient::listing(const QString& target, bool mlsd, QByteArray& body) {
    CURL* easy = session_.easy();
    // The root spelt out: an empty path would list the login directory instead.
    const QByteArray url = target == u"/"_s ? session_.endpoint().url() + "%2F/"
                                            : session_.endpoint().url(target, true);
    body.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, mlsd ? "MLSD" : nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode result = session_.driveagain([&body] { body.clear(); });
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return result;
}

bool curlftpclient::list(const QString& target, std::vector<remoteentry>& entries) {
    const QString what = u"Listing %1"_s.arg(target);
    QByteArray body;
    bool mlsd = !nomlsd_;
    CURLcode result = listing(target, mlsd, body);
    // 500, 501, 502, 504: the command is not known or not for this server: LIST will do.
    if (mlsd && result != CURLE_OK &&
        QRegularExpression(u"^50[0124]"_s).match(session_.lastreply()).hasMatch()) {
        nomlsd_ = true;
        mlsd = false;
        result = listing(target, mlsd, body);
    }
    if (result != CURLE_OK) {
        const QString reply = session_.lastreply();
        fail(reply.isEmpty() || !reply.front().isDigit() || reply.startsWith(u'2')
                 ? failuretext(result, what)
                 : QString(what + u": refused by the server. ("_s + reply + u')'));
        return false;
    }
    // libcurl takes a 450 to LIST for "no files"; only a transfer the server closed with its
    // 226 or 250 is a whole listing.
    const QString reply = session_.lastreply();
    if (!reply.startsWith(u"226"_s) && !reply.startsWith(u"250"_s)) {
        fail(what + u": the server did not send the whole listing. ("_s + reply + u')');
        return false;
    }
    if (!parselisting(body, mlsd, entries)) {
        fail(what + u": the server's listing could not be read."_s);
        return false;
    }
    return true;
}

bool curlftpclient::erase(const QString& target) {
    return command({u"DELE "_s + target}, u"Deleting %1"_s.arg(target));
}

bool curlftpclient::unmake(const QString& target) {
    return command({u"RMD "_s + target}, u"Removing %1"_s.arg(target));
}

} // namespace hoister
