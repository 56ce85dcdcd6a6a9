#pragma once

#include "components/ftpendpoint.h"
#include "components/remoteclient.h"
#include "components/sftpchannel.h"
#include "components/sshhostkey.h"
#include "components/sshsession.h"

#include <memory>

namespace hoister {

// The client for SSH file transfer (sftp://), on libssh. SFTP has no current directory on the
// wire, so the client keeps it and sends absolute paths: changedir to a directory not yet seen
// asks the server for its attributes (one stat), makedir is one mkdir, upload is the open,
// writes and close of the absolute path, rename one rename. The server's host key must be in
// the known_hosts file (the knownhosts setting). The login is by the key of the sshkey setting,
// or else by the SSH agent and the keys ssh itself would try; the profile's password unlocks an
// encrypted key, and logs in by password (or keyboard-interactive) when it is not a key's
// passphrase.
class sshclient final : public remoteclient {
public:
    sshclient();
    ~sshclient() override;

private:
    QString unsupported(const ftpendpoint& endpoint) const override;
    bool login(const ftpendpoint& endpoint) override;
    QString entrypath() const override;
    bool enter(const QString& target) override;
    bool create(const QString& target) override;
    bool store(QFile& source, const QString& target) override;
    bool move(const QString& from, const QString& to) override;
    bool list(const QString& target, std::vector<remoteentry>& entries) override;
    bool erase(const QString& target) override;
    bool unmake(const QString& target) override;
    void release() override;
    bool lostconnection() const override { return lost_; }
    bool storebatch(std::vector<batchtarget>& files) override;

public:
    int batchwindow() const override;

private:
    bool authenticate(sshsession::clock::time_point deadline);
    // false, having said why, when there is no SFTP channel to send on.
    bool usable();
    // true for ok; else says why, in words for what was asked.
    bool check(const sftpchannel::result& result, const QString& what);
    // A failed result in words, for what was asked.
    QString describe(const sftpchannel::result& result, const QString& what) const;

    // Files a batch keeps on their way at once: their opens, closes and renames in flight
    // together cover a long link's round trip; the writes in flight stay bounded on their own.
    static constexpr int filesinflight = 16;

    sshsession session_;
    std::unique_ptr<sftpchannel> sftp_;
    sshhostkey hostkey_;
    ftpendpoint endpoint_;
    QString home_;
    bool lost_ = false;
    QFile* storing_ = nullptr; // the file an upload reads, for its progress
};

} // namespace hoister
