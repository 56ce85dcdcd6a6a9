#pragma once

#include "components/ftpclient.h"
#include "components/ftptimeouts.h"

#include <QString>

#include <curl/curl.h>

#include <memory>

namespace hoister {

class curlsession;
struct ftpendpoint;
struct ftptrust;

// What the libcurl clients of every protocol share. The client keeps the current remote
// directory itself and sends absolute paths only, so that a connection the server closed can be
// opened again without losing the place. Directories seen to exist on this connection (entered,
// created or uploaded to) are entered without a request. Names or directories holding CR, LF or
// NUL are refused before anything is sent. A protocol adds its login and the requests that check
// and create a directory; the upload, a transfer to the absolute path's URL, is the same for all.
class curlclient : public ftpclient {
public:
    ~curlclient() override;
    curlclient(const curlclient&) = delete;
    curlclient& operator=(const curlclient&) = delete;

    int connect(const QString& server, const QString& user, const QString& password,
                int port) final;
    int changedir(const QString& dir) final;
    int makedir(const QString& name) final;
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) final;
    int rename(const QString& from, const QString& to) final;
    void disconnect() final;
    QString lasterror() const final;

    // Applies from the next connect().
    void settimeouts(const ftptimeouts& timeouts);
    ftptimeouts timeouts() const;

    // The client's idea of the current remote directory: absolute, no trailing "/" except for
    // the root; empty when not connected.
    QString currentdir() const;

protected:
    // protocol names the client in messages: "FTP", "SFTP".
    explicit curlclient(const QString& protocol);

    // Why this client cannot talk to the endpoint; empty when it can.
    virtual QString unsupported(const ftpendpoint& endpoint) const = 0;
    // Opens the session and logs in. false, having said why, when that failed.
    virtual bool login(const ftpendpoint& endpoint) = 0;
    // Asks the server whether target (absolute) is a directory that can be entered. false,
    // having said why, when not.
    virtual bool enter(const QString& target) = 0;
    // Creates the directory target (absolute). false, having said why, when refused.
    virtual bool create(const QString& target) = 0;
    // Renames the file from to to (both absolute), replacing a file of that name. false, having
    // said why, when refused.
    virtual bool move(const QString& from, const QString& to) = 0;
    // A failure of libcurl in words a user can act on; the session's words unless the protocol
    // knows better.
    virtual QString failuretext(CURLcode code, const QString& what) const;

    // Creates the session's handles with the login and time-outs of this connect(). false,
    // having said so, when libcurl cannot start.
    bool opensession(const ftpendpoint& endpoint);
    curlsession& session();
    const curlsession& session() const;
    const ftptrust& trust() const;
    const QString& user() const;
    const QString& password() const;

    void fail(const QString& text);
    void failwith(CURLcode code, const QString& what);

private:
    bool ready();
    // A remote file path: its directory resolved against the current one, its last component
    // kept as one name. Empty, having said why, when it names no file.
    QString filepath(const QString& path);

    struct state;
    std::unique_ptr<state> s_;
};

} // namespace hoister
