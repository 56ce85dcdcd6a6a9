#pragma once

#include "components/curlclient.h"

#include <QStringList>

namespace hoister {

// The libcurl client for the FTP family: plain FTP, explicit TLS (ftpes://) and implicit TLS
// (ftps://). One multi handle and one easy handle per connect(), the control connection kept and
// reused between operations. Every path goes absolute (STOR of the full path, no CWD before
// it); a directory not yet seen is entered with a checked CWD and created with a checked MKD.
// sftp:// belongs to sshclient; makeftpclient() picks between them.
class curlftpclient final : public curlclient {
public:
    curlftpclient();

private:
    QString unsupported(const ftpendpoint& endpoint) const override;
    bool login(const ftpendpoint& endpoint) override;
    bool enter(const QString& target) override;
    bool create(const QString& target) override;
    bool move(const QString& from, const QString& to) override;
    bool list(const QString& target, std::vector<remoteentry>& entries) override;
    bool erase(const QString& target) override;
    bool unmake(const QString& target) override;
    QString failuretext(CURLcode code, const QString& what) const override;

    bool open(const ftpendpoint& endpoint, bool tls13 = false);
    bool command(const QStringList& lines, const QString& what);
    // One listing of target's entries (MLSD or LIST) into body; the transfer's result.
    CURLcode listing(const QString& target, bool mlsd, QByteArray& body);

    bool nomlsd_ = false; // the server refused MLSD on this connection: LIST from then on
};

} // namespace hoister
