#pragma once

#include "components/curlsession.h"
#include "components/remoteclient.h"

#include <QStringList>

#include <curl/curl.h>

namespace hoister {

// The libcurl client for the FTP family: plain FTP, explicit TLS (ftpes://) and implicit TLS
// (ftps://). One multi handle and one easy handle per connect(), the control connection kept and
// reused between operations. Every path goes absolute (STOR of the full path, no CWD before
// it); a directory not yet seen is entered with a checked CWD and created with a checked MKD.
// sftp:// belongs to sshclient; makeftpclient() picks between them.
class curlftpclient final : public remoteclient {
public:
    curlftpclient();
    ~curlftpclient() override;
    curlftpclient(const curlftpclient&) = delete;
    curlftpclient& operator=(const curlftpclient&) = delete;

private:
    QString unsupported(const ftpendpoint& endpoint) const override;
    bool login(const ftpendpoint& endpoint) override;
    bool enter(const QString& target) override;
    bool create(const QString& target) override;
    bool move(const QString& from, const QString& to) override;
    bool list(const QString& target, std::vector<remoteentry>& entries) override;
    bool erase(const QString& target) override;
    bool unmake(const QString& target) override;
    QString entrypath() const override;
    bool store(QFile& source, const QString& target) override;
    void release() override;

    // A failure of libcurl in words a user can act on.
    QString failuretext(CURLcode code, const QString& what) const;
    void failwith(CURLcode code, const QString& what);

    bool open(const ftpendpoint& endpoint, bool tls13 = false);
    bool command(const QStringList& lines, const QString& what);
    // One listing of target's entries (MLSD or LIST) into body; the transfer's result.
    CURLcode listing(const QString& target, bool mlsd, QByteArray& body);

    curlsession session_;
    bool nomlsd_ = false; // the server refused MLSD on this connection: LIST from then on
};

} // namespace hoister
