#pragma once

#include "components/ftpclient.h"
#include "components/ftptimeouts.h"

#include <memory>

namespace hoister {

// The client makeftpclient() hands out: it reads the scheme of the server text at connect() and
// lets the client of that protocol family do the work, curlftpclient for ftp://, ftpes:// and
// ftps:// (and a server text without a scheme), sshclient for sftp://. Every other call goes
// to the client of the last connect().
class schemeclient final : public ftpclient {
public:
    schemeclient() = default;
    ~schemeclient() override;
    schemeclient(const schemeclient&) = delete;
    schemeclient& operator=(const schemeclient&) = delete;

    int connect(const QString& server, const QString& user, const QString& password,
                int port) override;
    int changedir(const QString& dir) override;
    int makedir(const QString& name) override;
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) override;
    int rename(const QString& from, const QString& to) override;
    int listdir(const QString& dir, std::vector<remoteentry>& entries) override;
    int deletefile(const QString& path) override;
    int removedir(const QString& path) override;
    void disconnect() override;
    QString lasterror() const override;
    int batchwindow() const override;
    void uploadbatch(const std::vector<batchfile>& files,
                     std::vector<batchoutcome>& outcomes) override;
    QString currentdir() const override;

    // Applies from the next connect().
    void settimeouts(const ftptimeouts& timeouts) { timeouts_ = timeouts; }

private:
    std::unique_ptr<ftpclient> make(bool ssh) const;

    std::unique_ptr<ftpclient> client_;
    bool ssh_ = false;
    bool notconnected_ = false; // a call came before any connect()
    int depth_ = 0;             // calls under way; the idle callback may call in while one waits
    ftptimeouts timeouts_;
};

} // namespace hoister
