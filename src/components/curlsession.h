#pragma once

#include "components/curlhandles.h"
#include "components/ftpendpoint.h"
#include "components/ftptimeouts.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <chrono>
#include <functional>

class QFile;

namespace hoister {

// One libcurl easy handle run through its own multi handle, for the FTP family's client: an
// operation waits on the sockets while the idle callback keeps the user interface alive, and
// the connection stays in the multi handle's cache between operations until release().
class curlsession {
public:
    explicit curlsession(std::function<void()> idle);
    ~curlsession();
    curlsession(const curlsession&) = delete;
    curlsession& operator=(const curlsession&) = delete;

    // Creates the handles with the one protocol allowed, the login, time-outs, keep-alive, the
    // reply and read callbacks. false when libcurl cannot start; startfailure() then says why, when
    // libcurl told.
    bool open(const ftpendpoint& endpoint, const QString& user, const QString& secret,
              const ftptimeouts& timeouts);
    QString startfailure() const { return startfailure_; }
    // Closes the connection (QUIT, when it is sound) and the handles.
    void release();
    bool isopen() const { return easy_ != nullptr; }
    CURL* easy() const { return easy_.get(); }
    const ftpendpoint& endpoint() const { return endpoint_; }

    // What the read callback feeds an upload; nullptr between uploads.
    void setsource(QFile* file) { source_ = file; }
    // How far libcurl has read the upload's file; -1 between uploads.
    qint64 sourceposition() const;

    // Runs the request set up on the easy handle to its end.
    CURLcode drive();
    // drive(), once more when the server had closed the connection: libcurl then opens a new
    // one and logs in again, and as every path is absolute the operation lands where it should.
    // A reply that never came (a real time-out) is not tried again; a "421" closing reply, which
    // libcurl reports as a time-out, is.
    CURLcode driveagain(const std::function<void()>& rewind = {});

    // The server's last FTP reply line ("550 No such file"); empty when none came.
    QString lastreply() const { return lastreply_; }
    // Watches for the command lines (without CR LF) going out in the next requests and keeps the
    // final reply line that came in after each: after a reconnection libcurl's own login and PWD
    // replies come later than ours, so lastreply() cannot tell whether our command was refused.
    // No lines stops watching.
    void watchcommands(const QList<QByteArray>& lines);
    // The final reply to each watched command, in their order; empty for one that was not sent or
    // not answered. A command sent again (on a new connection) keeps its last reply only.
    QStringList commandreplies() const { return commandreplies_; }
    // libcurl's own words for the last failure, or those of the code when it gave none.
    QString detail(CURLcode code) const;
    // The last failure in words a user can act on, for the failures every protocol shares.
    QString failuretext(CURLcode code, const QString& what) const;

private:
    // How long one wait for the connection may last, in milliseconds, when the idle callback is
    // due in untilidle.
    int pollwait(std::chrono::milliseconds untilidle);
    static size_t readsource(char* buffer, size_t size, size_t count, void* self);
    static size_t replyline(char* buffer, size_t size, size_t count, void* self);
    static int traffic(CURL* easy, curl_infotype type, char* data, size_t size, void* self);
    bool connectionlost(CURLcode code) const;

    std::function<void()> idle_;
    // Declared in this order, the multi handle goes first (see release()).
    curleasy easy_;
    curlmulti multi_;
    QString startfailure_;
    ftpendpoint endpoint_;
    QFile* source_ = nullptr;
    QString lastreply_;
    QList<QByteArray> watched_;
    qsizetype awaiting_ = -1; // the watched command whose reply is due
    QStringList commandreplies_;
    int socketless_ = 0; // rounds in a row in which libcurl had no socket to wait on
    char errorbuffer_[CURL_ERROR_SIZE] = {};
};

} // namespace hoister
