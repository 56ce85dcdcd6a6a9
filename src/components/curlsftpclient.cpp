#include "components/curlsftpclient.h"

#include "components/curlhandles.h"
#include "components/curlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftptrust.h"

#include <QFileInfo>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// A path as one argument of libcurl's SFTP quote commands: in double quotes, with "\" and '"'
// escaped, so that blanks and quotes in a name stay part of it.
QByteArray quotedpath(const QString& path) {
    QByteArray text = path.toUtf8();
    text.replace('\\', "\\\\");
    text.replace('"', "\\\"");
    return '"' + text + '"';
}

} // namespace

curlsftpclient::curlsftpclient() : curlclient(u"SFTP"_s) {}

curlsftpclient::~curlsftpclient() {
    disconnect(); // while hostkey_, which the session's handles point at, still stands
}

// A request without a body on url, with quote commands when given.
CURLcode curlsftpclient::request(const QByteArray& url, const QByteArray& quoteline, bool stat) {
    CURL* easy = session().easy();
    const curlslist quote(quoteline.isEmpty() ? nullptr
                                              : curl_slist_append(nullptr, quoteline.constData()));
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_FILETIME, stat ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, quote.get());
    const CURLcode result = session().driveagain();
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr); // before the list goes
    curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
    return result;
}

QString curlsftpclient::failuretext(CURLcode code, const QString& what) const {
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        const QString text = hostkey_.failuretext(session().endpoint(), user());
        return text.isEmpty() ? u"The server's host key could not be checked (%1)."_s.arg(
                                    session().detail(code))
                              : text;
    }
    return curlclient::failuretext(code, what);
}

QString curlsftpclient::unsupported(const ftpendpoint& endpoint) const {
    return endpoint.ssh()
               ? QString()
               : u"This client speaks SFTP only; the server address needs sftp:// in front."_s;
}

bool curlsftpclient::login(const ftpendpoint& endpoint) {
    const QString& sshkey = trust().sshkey;
    if (!sshkey.isEmpty() && !QFileInfo(sshkey).isReadable()) {
        fail(u"The SSH key file %1 (the sshkey setting) could not be read."_s.arg(sshkey));
        return false;
    }
    if (!opensession(endpoint)) {
        return false;
    }
    CURL* easy = session().easy();
    hostkey_.install(easy, trust().knownhosts);
    curl_easy_setopt(easy, CURLOPT_SSH_AUTH_TYPES,
                     long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    if (!sshkey.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_SSH_PRIVATE_KEYFILE, sshkey.toLocal8Bit().constData());
        // Only unlocks the key here; it never leaves this computer as a passphrase.
        curl_easy_setopt(easy, CURLOPT_KEYPASSWD, password().toUtf8().constData());
    }

    // The SSH handshake, the host key check, the login, the SFTP start and the home directory;
    // the request for the root itself sends nothing more.
    const CURLcode result = request(endpoint.url());
    if (result != CURLE_OK) {
        failwith(result, u"Connecting to %1"_s.arg(endpoint.host));
        return false;
    }
    return true;
}

bool curlsftpclient::enter(const QString& target) {
    // One stat of "target/": the trailing "/" makes it fail for anything but a directory.
    const CURLcode result = request(session().endpoint().url(target, true), {}, true);
    curl_off_t filetime = -1;
    curl_easy_getinfo(session().easy(), CURLINFO_FILETIME_T, &filetime);
    if (result != CURLE_OK) {
        failwith(result, u"Entering %1"_s.arg(target));
        return false;
    }
    if (filetime < 0) {
        fail(u"Entering %1: there is no such directory on the server."_s.arg(target));
        return false;
    }
    return true;
}

// libcurl's SFTP rename refuses to replace a file on servers without an overwriting rename
// (OpenSSH speaks SFTP version 3): the old file is then removed first. Not atomic there: for a
// moment the name holds nothing.
bool curlsftpclient::move(const QString& from, const QString& to) {
    const QByteArray url = session().endpoint().url();
    const QByteArray rename = "rename " + quotedpath(from) + ' ' + quotedpath(to);
    CURLcode result = request(url, rename);
    if (result != CURLE_OK) {
        result = request(url, "rm " + quotedpath(to));
        if (result == CURLE_OK) {
            result = request(url, rename);
        }
    }
    if (result != CURLE_OK) {
        failwith(result, u"Renaming %1 to %2"_s.arg(from, to));
        return false;
    }
    return true;
}

bool curlsftpclient::create(const QString& target) {
    const CURLcode result = request(session().endpoint().url(), "mkdir " + quotedpath(target));
    if (result != CURLE_OK) {
        failwith(result, u"Creating %1"_s.arg(target));
        return false;
    }
    return true;
}

} // namespace hoister
