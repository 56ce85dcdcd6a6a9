#pragma once

#include "components/ftpendpoint.h"

#include <QString>

#include <libssh/libssh.h>

namespace hoister {

// Checks the SSH server's host key against the OpenSSH known_hosts file the session was given
// (plain or hashed names; sshsession::connect) once the key exchange is done: only a key the file
// holds for this host (and port) is accepted; an unknown key and, above all, a changed one are
// refused and remembered, so that the user is told which it was and the key's fingerprint to check.
// The file is read, never written.
class sshhostkey {
public:
    enum class verdict { unchecked, accepted, unknown, changed, unreadable };

    // Judges the key the connected session's server showed.
    verdict check(ssh_session session, const QString& knownhostsfile);

    verdict last() const { return verdict_; }
    // "SHA256:..." as ssh-keygen -l shows it, and the key's type, of the key the server showed.
    QString fingerprint() const { return fingerprint_; }
    QString keytype() const { return keytype_; }

    // Why the connection was refused, with what to do; empty when the key was accepted.
    QString failuretext(const ftpendpoint& endpoint, const QString& user) const;

private:
    QString file_;
    verdict verdict_ = verdict::unchecked;
    QString fingerprint_;
    QString keytype_;
    QString detail_;
};

} // namespace hoister
