#pragma once

#include "platform/settingsfile.h"

#include <QString>
#include <QTemporaryDir>

namespace hoister::testing {

// A settings file of its own, in a temporary directory, for as long as the object lives: the
// [Config] values a client reads at its connect (the trust of a TLS server, the known hosts and
// the key of an SSH server) go there and nowhere else.
class clientsettings {
public:
    clientsettings() {
        if (dir_.isValid()) {
            setsettingsdirectory(dir_.path());
        }
    }
    ~clientsettings() { setsettingsdirectory(QString()); }
    clientsettings(const clientsettings&) = delete;
    clientsettings& operator=(const clientsettings&) = delete;

    bool isvalid() const { return dir_.isValid(); }

    static void setconfig(const QString& key, const QString& value) {
        opensettings()->setValue(QStringLiteral("Config/") + key, value);
    }
    // Trusts an SSH test server's host key and logs in with its client key.
    template <class sshserver> static void trustssh(const sshserver& server) {
        setconfig(QStringLiteral("knownhosts"), server.knownhosts());
        setconfig(QStringLiteral("sshkey"), server.clientkey());
    }

private:
    QTemporaryDir dir_;
};

} // namespace hoister::testing
