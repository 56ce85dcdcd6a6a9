#include "components/sftphostkey.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

QString keytypename(curl_khtype type) {
    switch (type) {
    case CURLKHTYPE_RSA1:
    case CURLKHTYPE_RSA:
        return u"RSA"_s;
    case CURLKHTYPE_DSS:
        return u"DSA"_s;
    case CURLKHTYPE_ECDSA:
        return u"ECDSA"_s;
    case CURLKHTYPE_ED25519:
        return u"ED25519"_s;
    default:
        break;
    }
    return u"unknown"_s;
}

} // namespace

void sftphostkey::install(CURL* easy, const QString& knownhostsfile) {
    file_ = knownhostsfile;
    verdict_ = verdict::unchecked;
    // Without a file name libcurl would check nothing at all, so there always is one.
    curl_easy_setopt(easy, CURLOPT_SSH_KNOWNHOSTS, knownhostsfile.toLocal8Bit().constData());
    curl_easy_setopt(easy, CURLOPT_SSH_KEYFUNCTION, &sftphostkey::check);
    curl_easy_setopt(easy, CURLOPT_SSH_KEYDATA, this);
}

int sftphostkey::check(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                       void* self) {
    auto* me = static_cast<sftphostkey*>(self);
    if (found != nullptr) {
        // libcurl hands the server's key raw (with its length) or in base64 (length 0).
        const QByteArray blob = found->len > 0 ? QByteArray(found->key, qsizetype(found->len))
                                               : QByteArray::fromBase64(QByteArray(found->key));
        const QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256);
        me->fingerprint_ =
            u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
        me->keytype_ = keytypename(found->keytype);
    }
    switch (match) {
    case CURLKHMATCH_OK:
        me->verdict_ = verdict::accepted;
        return CURLKHSTAT_FINE;
    case CURLKHMATCH_MISMATCH:
        me->verdict_ = verdict::changed;
        return CURLKHSTAT_REJECT;
    default:
        me->verdict_ = verdict::unknown;
        return CURLKHSTAT_REJECT;
    }
}

QString sftphostkey::knownhostsname(const ftpendpoint& endpoint) {
    return endpoint.port == 22 ? endpoint.host : u"[%1]:%2"_s.arg(endpoint.host).arg(endpoint.port);
}

QString sftphostkey::failuretext(const ftpendpoint& endpoint, const QString& user) const {
    const QString where = knownhostsname(endpoint);
    const QString ssh = endpoint.port == 22
                            ? u"ssh %1@%2"_s.arg(user, endpoint.host)
                            : u"ssh -p %1 %2@%3"_s.arg(endpoint.port).arg(user, endpoint.host);
    switch (verdict_) {
    case verdict::unknown:
        return u"The server's host key is unknown: %1 is not in %2%3. The server showed the %4 "
               u"key %5. Check that fingerprint with the server's administrator, then add the "
               u"key to %2 (for example by connecting once with \"%6\" and answering yes only "
               u"if the fingerprints match)."_s.arg(
                   where, file_,
                   QFileInfo::exists(file_) ? QString() : u" (the file does not exist)"_s, keytype_,
                   fingerprint_, ssh);
    case verdict::changed:
        return u"WARNING: the server's host key has CHANGED. %1 is known in %2 with another "
               u"key; it now shows the %3 key %4. Someone may be intercepting the connection, "
               u"or the server was reinstalled. Check the new fingerprint with the server's "
               u"administrator before you replace the old entry in %2 (ssh-keygen -R "
               u"\"%1\" removes it)."_s.arg(where, file_, keytype_, fingerprint_);
    case verdict::unchecked:
    case verdict::accepted:
        break;
    }
    return {};
}

} // namespace hoister
