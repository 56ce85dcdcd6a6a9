/*
 * Turns libssh's answer about a server's key into a verdict and, when that is not acceptance, into
 * advice for the user. check() fills the members from the connected session, and failuretext()
 * later builds its message from those same members, so it describes the last key checked. Calling
 * it before any check() gives an empty text.
 */
#include "components/sshhostkey.h"

#include <QByteArray>
#include <QFileInfo>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// Certificates and the ECDSA curve sizes are folded into their plain key type, since the name is
// only shown to the user; a type not listed becomes "unknown".
QString keytypename(ssh_keytypes_e type) {
    switch (type) {
    case SSH_KEYTYPE_RSA:
    case SSH_KEYTYPE_RSA1:
    case SSH_KEYTYPE_RSA_CERT01:
        return u"RSA"_s;
    case SSH_KEYTYPE_DSS:
    case SSH_KEYTYPE_DSS_CERT01:
        return u"DSA"_s;
    case SSH_KEYTYPE_ECDSA:
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521:
    case SSH_KEYTYPE_ECDSA_P256_CERT01:
    case SSH_KEYTYPE_ECDSA_P384_CERT01:
    case SSH_KEYTYPE_ECDSA_P521_CERT01:
        return u"ECDSA"_s;
    case SSH_KEYTYPE_ED25519:
    case SSH_KEYTYPE_ED25519_CERT01:
        return u"ED25519"_s;
    default:
        break;
    }
    return u"unknown"_s;
}

} // namespace

// The members are reset first, with unreadable as the verdict, so an early return or a result the
// switch below does not list can never leave an earlier acceptance standing.
sshhostkey::verdict sshhostkey::check(ssh_session session, const QString& knownhostsfile) {
    file_ = knownhostsfile;
    verdict_ = verdict::unreadable;
    detail_.clear();
    fingerprint_.clear();
    keytype_.clear();
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        return verdict_;
    }
    unsigned char* hash = nullptr;
    size_t length = 0;
    // A failed hash only leaves the fingerprint empty; the verdict does not depend on it. A
    // SHA-256 digest has 32 bytes, which base64 writes as 44 characters, or 43 without the
    // trailing "=".
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        const QByteArray digest(reinterpret_cast<const char*>(hash), qsizetype(length));
        fingerprint_ =
            u"SHA256:"_s + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
        // The digest is a copy of its own, so libssh's buffer can be released here.
        ssh_clean_pubkey_hash(&hash);
    }
    keytype_ = keytypename(ssh_key_type(key));
    ssh_key_free(key);

    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        verdict_ = verdict::accepted;
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: // known with a key of another type: as suspect as a changed one
        verdict_ = verdict::changed;
        break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        verdict_ = verdict::unknown;
        break;
    case SSH_KNOWN_HOSTS_ERROR:
        detail_ = QString::fromUtf8(ssh_get_error(session));
        verdict_ = verdict::unreadable;
        break;
    }
    return verdict_;
}

QString sshhostkey::failuretext(const ftpendpoint& endpoint, const QString& user) const {
    // Follows the way known_hosts writes names: the bare host for port 22, "[host]:2222" for port
    // 2222. The ssh-keygen -R command in the changed text needs exactly this form to find the
    // entry.
    const QString where =
        endpoint.port == 22 ? endpoint.host : u"[%1]:%2"_s.arg(endpoint.host).arg(endpoint.port);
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
    case verdict::unreadable:
        return u"The server's host key could not be checked against %1 (%2)."_s.arg(file_, detail_);
    case verdict::unchecked:
    case verdict::accepted:
        break;
    }
    return {};
}

} // namespace hoister
