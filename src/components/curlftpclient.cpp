#include "components/curlftpclient.h"

#include "components/curlhandles.h"
#include "components/curlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftptrust.h"
#include "components/tlstrust.h"

namespace hoister {

using namespace Qt::Literals::StringLiterals;

curlftpclient::curlftpclient() : curlclient(u"FTP"_s) {}

bool curlftpclient::open(const ftpendpoint& endpoint, bool tls13) {
    if (!opensession(endpoint)) {
        return false;
    }
    CURL* easy = session().easy();
    // Passive (EPSV, then PASV), no CWD: every path is sent absolute.
    curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    applytlstrust(easy, endpoint, trust(), tls13);
    return true;
}

// Sends one command (absolute arguments), checked: only a 2xx reply succeeds. The command goes
// with libcurl's "*" (carry on whatever the reply): a refused quote command would make libcurl
// drop the connection, and a CWD refused for a missing directory is an everyday answer that
// must not cost a new login. The reply is checked here instead; what names the operation in
// the message when it fails.
bool curlftpclient::command(const QString& line, const QString& what) {
    CURL* easy = session().easy();
    const curlslist quote(curl_slist_append(nullptr, QByteArray("*" + line.toUtf8()).constData()));
    curl_easy_setopt(easy, CURLOPT_URL, session().endpoint().url().constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, quote.get());
    CURLcode result = session().driveagain();
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr); // before the list goes
    if (result == CURLE_OK && !session().lastreply().startsWith(u'2')) {
        result = CURLE_QUOTE_ERROR; // refused, or no reply line seen at all
    }
    if (result != CURLE_OK) {
        failwith(result, what);
        return false;
    }
    return true;
}

QString curlftpclient::failuretext(CURLcode code, const QString& what) const {
    const QString tls = tlsfailuretext(session().easy(), code, session().detail(code),
                                       session().endpoint(), trust());
    return tls.isEmpty() ? curlclient::failuretext(code, what) : tls;
}

QString curlftpclient::unsupported(const ftpendpoint& endpoint) const {
    return endpoint.ssh() ? u"This client speaks FTP only; sftp:// needs the SFTP client."_s
                          : QString();
}

bool curlftpclient::login(const ftpendpoint& endpoint) {
    if (!open(endpoint)) {
        return false;
    }
    // Logging in is a transfer of nothing from the root: libcurl sends (AUTH TLS, PBSZ, PROT,)
    // USER, PASS and PWD.
    const auto request = [&] {
        CURL* easy = session().easy();
        curl_easy_setopt(easy, CURLOPT_URL, endpoint.url().constData());
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return session().drive();
    };
    CURLcode result = request();
    if (result == CURLE_SSL_CONNECT_ERROR && endpoint.secure()) {
        // A server that speaks nothing below TLS 1.3 gets it (see applytlstrust).
        session().release();
        result = open(endpoint, true) ? request() : CURLE_FAILED_INIT;
    }
    if (result != CURLE_OK) {
        failwith(result, u"Connecting to %1"_s.arg(endpoint.host));
        return false;
    }
    return true;
}

bool curlftpclient::enter(const QString& target) {
    return command(u"CWD "_s + target, u"Entering %1"_s.arg(target));
}

bool curlftpclient::create(const QString& target) {
    return command(u"MKD "_s + target, u"Creating %1"_s.arg(target));
}

} // namespace hoister
