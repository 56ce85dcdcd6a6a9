#pragma once

#include <QString>

namespace hoister {

// Whom a secure connection trusts and how it logs in with a key, read from the [Config] section
// of the settings at every connect. Verification itself is never optional: these values can only
// add trust that the user names explicitly.
struct ftptrust {
    // A PEM file of certificate authorities trusted for TLS besides the system's store
    // ("cafile"); empty: the system's store alone.
    QString cafile;
    // The OpenSSH known_hosts file that SSH host keys are checked against ("knownhosts");
    // ~/.ssh/known_hosts by default.
    QString knownhosts;
    // A private key file for SSH public-key login ("sshkey"); the profile's password is its
    // passphrase when it has one. Empty: the SSH agent's keys and ~/.ssh/id_ed25519, id_ecdsa
    // and id_rsa, as ssh tries them, then password login.
    QString sshkey;

    static ftptrust fromsettings();
};

} // namespace hoister
