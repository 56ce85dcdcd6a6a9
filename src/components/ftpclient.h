#pragma once

#include "components/ftplisting.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace hoister {

// The FTP connection of one run. Every operation returns when it has finished; while it waits,
// the client calls the idle callback about every 50 ms so that the user interface can process
// its pending events (repaint, a click on Cancel).
class ftpclient {
public:
    virtual ~ftpclient() = default;

    // Logs in. 0 on any failure (no server, login refused, time-out); non-zero when connected.
    virtual int connect(const QString& server, const QString& user, const QString& password,
                        int port) = 0;
    // Enters a directory: absolute ("/www/"), one level ("img"), a relative path ("img/icons/"),
    // or "" (stay). Only "/" separates: "img\icons" is one directory of that name. 0 when
    // refused.
    virtual int changedir(const QString& dir) = 0;
    // Creates one level inside the current directory. 0 when refused.
    virtual int makedir(const QString& name) = 0;
    // Stores the local file's bytes unchanged in remotedir (absolute ending in "/", relative
    // ending in "/", or "" for the current directory) under remotename, or under the local
    // path's last component when remotename is empty. Exactly 1 on success.
    virtual int upload(const QString& localpath, const QString& remotedir,
                       const QString& remotename = QString()) = 0;
    // Renames the file from to the name to, replacing a file of that name: both absolute
    // ("/www/.a.htm.hoister-part") or relative to the current directory; each path's last
    // component is one name, whatever it holds. Exactly 1 on success; a client that cannot
    // rename refuses.
    virtual int rename(const QString& from, const QString& to) {
        (void)from;
        (void)to;
        return 0;
    }
    // Lists the directory dir (absolute, relative, or "" for the current one) into entries,
    // without "." and "..". Exactly 1 when the whole listing came; 0, saying why, when the
    // server refused it or cut it off (entries then hold nothing to rely on).
    virtual int listdir(const QString& dir, std::vector<remoteentry>& entries) {
        (void)dir;
        (void)entries;
        return 0;
    }
    // Deletes the file path (absolute or relative). Exactly 1 on success.
    virtual int deletefile(const QString& path) {
        (void)path;
        return 0;
    }
    // Removes the empty directory path (absolute or relative). Exactly 1 on success.
    virtual int removedir(const QString& path) {
        (void)path;
        return 0;
    }
    // Closes the connection; safe without one and when called twice.
    virtual void disconnect() = 0;

    // One file of uploadbatch(): stored as upload(localpath, remotedir, name) would; with a
    // finalname, then renamed over finalname in the same directory once the server confirmed
    // the whole file.
    struct batchfile {
        QString localpath;
        QString remotedir;
        QString name;
        QString finalname;
    };
    struct batchoutcome {
        bool stored = false;        // the server confirmed the whole file under name
        bool renamed = false;       // and then the rename over finalname
        bool renamerefused = false; // the server itself refused that rename
        QString error;              // why the store or the rename did not happen
    };
    // How many files uploadbatch() keeps on their way at once on this connection; 1 (this
    // default) when it has no such way and files go one by one.
    virtual int batchwindow() const { return 1; }
    // Stores files with their requests in flight together; one outcome per file, in order. This
    // default refuses them all.
    virtual void uploadbatch(const std::vector<batchfile>& files,
                             std::vector<batchoutcome>& outcomes) {
        outcomes.assign(files.size(), batchoutcome{});
        for (batchoutcome& outcome : outcomes) {
            outcome.error = QStringLiteral("This connection cannot store files together.");
        }
    }

    // Why the last operation failed, in words a user can act on; never holds the password.
    virtual QString lasterror() const { return {}; }

    // The current remote directory, absolute (right after connect(): the one the login lands
    // in); empty when not connected or when the client does not know it.
    virtual QString currentdir() const { return {}; }

    void setidlecallback(std::function<void()> callback) { idle_ = std::move(callback); }
    // While an upload is under way: called before each idle callback with the bytes of the file
    // sent so far, so that a long file shows its progress. Never called outside an upload.
    void setprogresscallback(std::function<void(long long)> callback) {
        progress_ = std::move(callback);
    }

protected:
    void idle() const {
        if (idle_) {
            idle_();
        }
    }
    void progress(long long bytes) const {
        if (progress_) {
            progress_(bytes);
        }
    }

private:
    std::function<void()> idle_;
    std::function<void(long long)> progress_;
};

// The libcurl client for the scheme of the server text given to connect(): ftp:// (or none),
// ftpes://, ftps:// or sftp://.
std::unique_ptr<ftpclient> makeftpclient();

} // namespace hoister
