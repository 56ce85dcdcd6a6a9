#include "components/tlstrust.h"

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// The X509 verification results that need words of their own (OpenSSL's numbers).
constexpr long certnotyetvalid = 9;
constexpr long certexpired = 10;

} // namespace

void applytlstrust(CURL* easy, const ftpendpoint& endpoint, const ftptrust& trust, bool tls13) {
    if (!endpoint.secure() || endpoint.ssh()) {
        return;
    }
    // ftps:// is TLS from the first byte; for ftpes:// this makes libcurl send AUTH TLS (and
    // nothing else: no "AUTH SSL" try first) and give up rather than log in in the clear.
    curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The data connections resume the control connection's session: cheaper, and servers that
    // insist on it (vsftpd's require_ssl_reuse) refuse a data connection that does not.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 1L);
    const long maximum =
        tls13 ? long(CURL_SSLVERSION_MAX_DEFAULT) : long(CURL_SSLVERSION_MAX_TLSv1_2);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_DEFAULT) | maximum);
    // libcurl's default directory of the system's authorities stays in force beside this file.
    if (!trust.cafile.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, trust.cafile.toLocal8Bit().constData());
    }
}

QString tlsfailuretext(CURL* easy, CURLcode code, const QString& detail,
                       const ftpendpoint& endpoint, const ftptrust& trust) {
    if (!endpoint.secure() || endpoint.ssh()) {
        return {};
    }
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verifyresult = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verifyresult);
        // libcurl checks the name itself, after the chain, and says so in its message.
        if (detail.contains(u"target host name"_s)) {
            return u"The server's certificate is not made out to %1 (%2). Connect with the "
                   u"name the certificate was issued for, or ask the server's administrator "
                   u"for a certificate that names %1."_s.arg(endpoint.host, detail);
        }
        if (verifyresult == certexpired || verifyresult == certnotyetvalid) {
            return u"The server's certificate has expired or is not valid yet (%1). Check the "
                   u"computer's clock, or ask the server's administrator to renew it."_s.arg(
                       detail);
        }
        return u"The server's certificate is not trusted (%1). If the server uses a private "
               u"certificate authority, add that authority to the system's certificate store "
               u"or name its file in the cafile setting; otherwise someone may be intercepting "
               u"the connection."_s.arg(detail);
    }
    case CURLE_SSL_CACERT_BADFILE:
        return u"The certificate authority file %1 (the cafile setting) could not be read."_s.arg(
            trust.cafile);
    case CURLE_USE_SSL_FAILED:
        return u"The server %1 does not offer TLS (it refused AUTH TLS), so nothing was sent. "
               u"Connect with ftp:// only if you accept that the password travels "
               u"unprotected."_s.arg(endpoint.host);
    case CURLE_SSL_CONNECT_ERROR:
        if (endpoint.protocol == ftpprotocol::ftps) {
            return u"No secure connection could be set up with %1 on port %2 (%3). A server "
                   u"that offers TLS after connecting, usually on port 21, needs ftpes:// "
                   u"instead of ftps://."_s.arg(endpoint.host)
                       .arg(endpoint.port)
                       .arg(detail);
        }
        return u"No secure connection could be set up with %1 (%2)."_s.arg(endpoint.host, detail);
    default:
        break;
    }
    return {};
}

} // namespace hoister
