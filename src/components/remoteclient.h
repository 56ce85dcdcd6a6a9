#pragma once

#include "components/ftpclient.h"
#include "components/ftptimeouts.h"

#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace hoister {

struct ftpendpoint;
struct ftptrust;

// What every client shares, whatever protocol and library it speaks. The client keeps the
// current remote directory itself and hands the protocol absolute paths only, so that a
// connection the server closed can be opened again without losing the place. Directories seen
// to exist on this connection (entered, created or uploaded to) are entered without a request;
// one the server just refused to enter, or one below a directory this connection created, is
// refused without a request, and makedir() on such a one that turns out to exist after all (made
// by another connection meanwhile) succeeds.
// Names or directories holding CR, LF or NUL are refused before anything is sent. Messages never
// hold the password. An operation whose connection went away logs in again and runs once more.
// A protocol adds the login and one request per operation, each on absolute paths.
//
// A class that derives from this one and holds a connection calls disconnect() in its own
// destructor, while its release() can still run.
class remoteclient : public ftpclient {
public:
    ~remoteclient() override;
    remoteclient(const remoteclient&) = delete;
    remoteclient& operator=(const remoteclient&) = delete;

    int connect(const QString& server, const QString& user, const QString& password,
                int port) final;
    int changedir(const QString& dir) final;
    int makedir(const QString& name) final;
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) final;
    // Gives the file or directory from the name to: each absolute or relative to the current
    // directory. Exactly 1 on success; 0, saying why, when refused or when the protocol cannot.
    int rename(const QString& from, const QString& to) final;
    int listdir(const QString& dir, std::vector<remoteentry>& entries) final;
    int deletefile(const QString& path) final;
    int removedir(const QString& path) final;
    void disconnect() final;
    QString lasterror() const final;
    void uploadbatch(const std::vector<batchfile>& files,
                     std::vector<batchoutcome>& outcomes) final;

    // Applies from the next connect().
    void settimeouts(const ftptimeouts& timeouts);
    ftptimeouts timeouts() const;

    // The client's idea of the current remote directory: absolute, no trailing "/" except for
    // the root; empty when not connected.
    QString currentdir() const final;

protected:
    // protocol names the client in messages: "FTP", "SFTP".
    explicit remoteclient(const QString& protocol);

    // Why this client cannot talk to the endpoint; empty when it can.
    virtual QString unsupported(const ftpendpoint& endpoint) const = 0;
    // Opens the connection and logs in. false, having said why (fail()), when that failed.
    virtual bool login(const ftpendpoint& endpoint) = 0;
    // The absolute directory the login starts in; empty or relative means the root.
    virtual QString entrypath() const = 0;
    // Asks the server whether target (absolute) is a directory that can be entered. false,
    // having said why, when not.
    virtual bool enter(const QString& target) = 0;
    // Creates the directory target (absolute). false, having said why, when refused.
    virtual bool create(const QString& target) = 0;
    // Stores the bytes of source, open for reading at its start, as the file target (absolute),
    // replacing a file of that name. false, having said why, when that failed.
    virtual bool store(QFile& source, const QString& target) = 0;
    // One file of storebatch(): the source open at its start, the absolute target and final
    // name ("" for none), and what came of it.
    struct batchtarget {
        QFile* source = nullptr;
        QString target;
        QString finalpath;
        batchoutcome outcome;
        bool unfinished = false; // left unconfirmed because the connection went away
    };
    // Stores the files of a batch, filling in each outcome. false, having said why, only when
    // it could not begin for want of a connection (a new login then runs it once more).
    // Only a protocol whose batchwindow() is above 1 is given one; this default refuses.
    virtual bool storebatch(std::vector<batchtarget>& files);
    // Renames from to to (both absolute), replacing a file at to. The protocol that cannot says
    // so and returns false, as this default does.
    virtual bool move(const QString& from, const QString& to);
    // Reads the whole directory target (absolute) into entries. false, having said why, when
    // refused, cut off or not offered (this default).
    virtual bool list(const QString& target, std::vector<remoteentry>& entries);
    // Deletes the file target (absolute). false, having said why, when refused.
    virtual bool erase(const QString& target);
    // Removes the empty directory target (absolute). false, having said why, when refused.
    virtual bool unmake(const QString& target);
    // Closes the connection; safe without one and when called twice.
    virtual void release() = 0;
    // After a failed login or request: whether it failed because the connection went away
    // (cut, closed by the server), not because the server refused or never answered. Such an
    // operation is run once more after a new login. A library that reconnects by itself keeps
    // the default.
    virtual bool lostconnection() const { return false; }

    const QString& protocol() const;
    const ftptrust& trust() const;
    const QString& user() const;
    const QString& password() const;

    // Sets the message of the failure, with the password scrubbed from it.
    void fail(const QString& text);

private:
    bool ready();
    // The absolute path of text (relative to the current directory), for an operation on a
    // connection that is up. false, having said why, without a connection or when text holds a
    // line break; kind names it in the message ("file", "directory").
    bool remotepath(const QString& text, const QString& kind, QString& target);
    bool request(const std::function<bool()>& run, const std::function<void()>& rewind = {});

    struct state;
    std::unique_ptr<state> s_;
};

} // namespace hoister
