#include "components/curlftpclient.h"

#include "components/ftpcurlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftptrust.h"
#include "components/tlstrust.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <curl/curl.h>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

struct curlftpclient::impl {
    explicit impl(std::function<void()> idle) : session(std::move(idle)) {}

    ftptimeouts timeouts;
    ftpcurlsession session;
    ftptrust trust;
    bool connected = false;
    bool busy = false;
    QString password; // only to keep it out of lasterror
    QString current;
    QSet<QString> seen; // directories known to exist on this connection
    QString error;

    void release() {
        session.release();
        connected = false;
    }

    bool open(const ftpendpoint& endpoint, const QString& user, const QString& secret,
              bool tls13 = false) {
        if (!session.open(endpoint, user, secret, timeouts)) {
            return false;
        }
        CURL* easy = session.easy();
        // Passive (EPSV, then PASV), no CWD: every path is sent absolute.
        curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        applytlstrust(easy, endpoint, trust, tls13);
        return true;
    }

    // Sends one command (absolute arguments), checked: only a 2xx reply succeeds. The
    // command goes with libcurl's "*" (carry on whatever the reply): a refused quote command
    // would make libcurl drop the connection, and a CWD refused for a missing directory is an
    // everyday answer that must not cost a new login. The reply is checked here instead.
    CURLcode command(const QString& line) {
        CURL* easy = session.easy();
        curl_slist* quote = curl_slist_append(nullptr, QByteArray("*" + line.toUtf8()).constData());
        curl_easy_setopt(easy, CURLOPT_URL, session.endpoint().url().constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
        CURLcode result = session.driveagain();
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(quote);
        if (result == CURLE_OK && !session.lastreply().startsWith(u'2')) {
            result = CURLE_QUOTE_ERROR; // refused, or no reply line seen at all
        }
        return result;
    }

    void fail(const QString& text) {
        error = text;
        // Nothing here holds the password; scrubbing keeps that true whatever a server echoes.
        if (password.size() >= 4) {
            error.replace(password, u"****"_s);
        }
    }

    void failwith(CURLcode code, const QString& what) {
        const QString tls =
            tlsfailuretext(session.easy(), code, session.detail(code), session.endpoint(), trust);
        fail(tls.isEmpty() ? session.failuretext(code, what) : tls);
    }

    bool ready() {
        if (!connected || busy) {
            fail(busy ? u"Another FTP operation is under way."_s : u"Not connected."_s);
            return false;
        }
        return true;
    }
};

curlftpclient::curlftpclient() : d_(std::make_unique<impl>([this] { idle(); })) {}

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
    ftpendpoint endpoint;
    if (const QString problem = parseserver(server, port, endpoint); !problem.isEmpty()) {
        d_->fail(problem);
        return 0;
    }
    if (endpoint.ssh()) {
        d_->fail(u"This client speaks FTP only; sftp:// needs the SFTP client."_s);
        return 0;
    }
    if (unsafetext(user) || unsafetext(password)) {
        d_->fail(u"The user name or password holds a line break."_s);
        return 0;
    }
    d_->trust = ftptrust::fromsettings();
    if (!d_->open(endpoint, user, password)) {
        d_->fail(u"The FTP library could not be started."_s);
        d_->release();
        return 0;
    }

    // Logging in is a transfer of nothing from the root: libcurl sends (AUTH TLS, PBSZ, PROT,)
    // USER, PASS and PWD.
    const auto login = [&] {
        CURL* easy = d_->session.easy();
        d_->busy = true;
        curl_easy_setopt(easy, CURLOPT_URL, endpoint.url().constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        const CURLcode result = d_->session.drive();
        d_->busy = false;
        return result;
    };
    CURLcode result = login();
    if (result == CURLE_SSL_CONNECT_ERROR && endpoint.secure()) {
        // A server that speaks nothing below TLS 1.3 gets it (see applytlstrust).
        d_->release();
        result = d_->open(endpoint, user, password, true) ? login() : CURLE_FAILED_INIT;
    }
    if (result != CURLE_OK) {
        d_->failwith(result, u"Connecting to %1"_s.arg(endpoint.host));
        d_->release();
        return 0;
    }

    // Where the server put us: the directory relative names start from.
    const char* entry = nullptr;
    curl_easy_getinfo(d_->session.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    const QString entrypath = entry != nullptr ? QString::fromUtf8(entry) : QString();
    d_->current = resolveremotepath(u"/"_s, entrypath.startsWith(u'/') ? entrypath : u"/"_s);
    d_->seen = {d_->current};
    d_->connected = true;
    return 1;
}

int curlftpclient::changedir(const QString& dir) {
    if (!d_->ready()) {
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
    if (!d_->ready()) {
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
    if (!d_->ready()) {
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

    CURL* easy = d_->session.easy();
    d_->busy = true;
    d_->session.setsource(&file);
    curl_easy_setopt(easy, CURLOPT_URL, d_->session.endpoint().url(target).constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    const CURLcode result = d_->session.driveagain([&file] { file.seek(0); });
    d_->session.setsource(nullptr);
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

} // namespace hoister
