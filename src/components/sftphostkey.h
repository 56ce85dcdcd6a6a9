#pragma once

#include "components/ftpendpoint.h"

#include <QString>

#include <curl/curl.h>

namespace hoister {

// Checks the SSH server's host key against an OpenSSH known_hosts file at every connection
// libcurl opens: only a key the file holds for this host (and port) is accepted; an unknown key
// and, above all, a changed one are refused and remembered, so that the user is told which it
// was and the key's fingerprint to check. The file is read, never written.
class sftphostkey {
public:
    enum class verdict { unchecked, accepted, unknown, changed };

    // Points libcurl's check at the file and this object; it must outlive the easy handle's use.
    void install(CURL* easy, const QString& knownhostsfile);

    verdict last() const { return verdict_; }
    // "SHA256:..." as ssh-keygen -l shows it, and the key's type, of the key the server showed.
    QString fingerprint() const { return fingerprint_; }
    QString keytype() const { return keytype_; }

    // The name the known_hosts file keeps the endpoint's key under, as OpenSSH writes it: the
    // host alone on port 22, "[host]:port" on any other (libssh2 looks that up first).
    static QString knownhostsname(const ftpendpoint& endpoint);

    // Why the connection was refused, with what to do; empty when no key was refused.
    QString failuretext(const ftpendpoint& endpoint, const QString& user) const;

private:
    static int check(CURL* easy, const curl_khkey* known, const curl_khkey* found,
                     curl_khmatch match, void* self);

    QString file_;
    verdict verdict_ = verdict::unchecked;
    QString fingerprint_;
    QString keytype_;
};

} // namespace hoister
