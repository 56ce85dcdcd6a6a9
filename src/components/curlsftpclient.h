#pragma once

#include "components/curlclient.h"
#include "components/sftphostkey.h"

namespace hoister {

// The libcurl client for SSH file transfer (sftp://). SFTP has no current directory on the
// wire, so the client keeps it, as the FTP client does, and sends absolute paths: changedir to
// a directory not yet seen asks the server for its attributes (one stat), makedir is one mkdir,
// upload is the open, writes and close of the absolute path. The server's host key is checked
// against the known_hosts file; the login is by key (the sshkey setting) or password.
class curlsftpclient final : public curlclient {
public:
    curlsftpclient();
    ~curlsftpclient() override;

private:
    QString unsupported(const ftpendpoint& endpoint) const override;
    bool login(const ftpendpoint& endpoint) override;
    bool enter(const QString& target) override;
    bool create(const QString& target) override;
    bool move(const QString& from, const QString& to) override;
    QString failuretext(CURLcode code, const QString& what) const override;

    CURLcode request(const QByteArray& url, const QByteArray& quoteline = {}, bool stat = false);

    sftphostkey hostkey_;
};

} // namespace hoister
