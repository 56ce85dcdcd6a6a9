#pragma once

#include "components/remoteclient.h"

#include <QString>

#include <curl/curl.h>

#include <memory>

namespace hoister {

class curlsession;
struct ftpendpoint;

// What the libcurl clients of every protocol share: the session, its login and time-outs, and
// the upload, a transfer to the absolute path's URL, which is the same for all. A protocol adds
// its login and the requests that check and create a directory.
class curlclient : public remoteclient {
public:
    ~curlclient() override;
    curlclient(const curlclient&) = delete;
    curlclient& operator=(const curlclient&) = delete;

protected:
    // protocol names the client in messages: "FTP", "SFTP".
    explicit curlclient(const QString& protocol);

    QString entrypath() const override;
    bool store(QFile& source, const QString& target) override;
    void release() override;

    // A failure of libcurl in words a user can act on; the session's words unless the protocol
    // knows better.
    virtual QString failuretext(CURLcode code, const QString& what) const;

    // Creates the session's handles with the login and time-outs of this connect(). false,
    // having said so, when libcurl cannot start.
    bool opensession(const ftpendpoint& endpoint);
    curlsession& session();
    const curlsession& session() const;

    void failwith(CURLcode code, const QString& what);

private:
    struct state;
    std::unique_ptr<state> s_;
};

} // namespace hoister
