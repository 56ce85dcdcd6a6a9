#pragma once

#include "components/ftpclient.h"
#include "components/ftptimeouts.h"

#include <QString>

#include <memory>

namespace hoister {

// The libcurl client for SSH file transfer (sftp://). SFTP has no current directory on the
// wire, so the client keeps it, as the FTP client does, and sends absolute paths: changedir to
// a directory not yet seen asks the server for its attributes (one stat), makedir is one mkdir,
// upload is the open, writes and close of the absolute path. The server's host key is checked
// against the known_hosts file; the login is by key (the sshkey setting) or password.
class sftpclient final : public ftpclient {
public:
    sftpclient();
    ~sftpclient() override;
    sftpclient(const sftpclient&) = delete;
    sftpclient& operator=(const sftpclient&) = delete;

    int connect(const QString& server, const QString& user, const QString& password,
                int port) override;
    int changedir(const QString& dir) override;
    int makedir(const QString& name) override;
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) override;
    void disconnect() override;
    QString lasterror() const override;

    // Applies from the next connect().
    void settimeouts(const ftptimeouts& timeouts);
    ftptimeouts timeouts() const;

    // The client's idea of the current remote directory: absolute, no trailing "/" except for
    // the root; empty when not connected.
    QString currentdir() const;

private:
    struct impl;
    std::unique_ptr<impl> d_;
};

} // namespace hoister
