#pragma once

#include "components/ftpclient.h"
#include "components/ftpremotepath.h"
#include "components/ftptimeouts.h"

#include <QString>

#include <memory>

namespace hoister {

// The libcurl client for the FTP family: plain FTP, explicit TLS (ftpes://) and implicit TLS
// (ftps://). One multi handle and one easy handle per connect(), the control connection kept and
// reused between operations. It keeps the current remote directory itself and speaks absolute
// paths only (STOR of the full path, no CWD before it), so that a connection the server closed
// can be opened again without losing the place. Directories seen to exist on this connection
// are entered without a command. Names or directories holding CR, LF or NUL are refused before
// anything is sent. sftp:// belongs to sftpclient; makeftpclient() picks between them.
class curlftpclient final : public ftpclient {
public:
    curlftpclient();
    ~curlftpclient() override;
    curlftpclient(const curlftpclient&) = delete;
    curlftpclient& operator=(const curlftpclient&) = delete;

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
