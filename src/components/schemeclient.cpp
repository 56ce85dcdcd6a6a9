/*
 * Picks the client that does the work by the scheme of the server text and passes every operation
 * on to it. connect() decides between an SSH and an FTP client and builds one when there is none
 * or the family changes; the other calls use whatever client_ holds. Before the first connect()
 * there is none, so operations fail and notconnected_ gives lasterror() its text. Operations hold
 * a depthguard, so depth_ above 1 means the call came from within another one.
 */
#include "components/schemeclient.h"

#include "components/curlftpclient.h"
#include "components/ftpendpoint.h"
#include "components/sshclient.h"

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// Counts a call as under way for as long as it runs.
class depthguard {
public:
    explicit depthguard(int& depth) : depth_(depth) { ++depth_; }
    ~depthguard() { --depth_; }
    depthguard(const depthguard&) = delete;
    depthguard& operator=(const depthguard&) = delete;

private:
    int& depth_;
};

} // namespace

schemeclient::~schemeclient() = default;

// The callbacks capture this, so idle and progress calls of the inner client come out through this
// object's own. That is why a schemeclient can be neither copied nor moved, and why the callbacks
// must not outlive it.
std::unique_ptr<ftpclient> schemeclient::make(bool ssh) const {
    std::unique_ptr<remoteclient> client;
    if (ssh) {
        client = std::make_unique<sshclient>();
    } else {
        client = std::make_unique<curlftpclient>();
    }
    client->settimeouts(timeouts_);
    client->setidlecallback([this] { idle(); });
    client->setprogresscallback([this](long long bytes) { progress(bytes); });
    return client;
}

int schemeclient::connect(const QString& server, const QString& user, const QString& password,
                          int port) {
    // Counts this call too: a plain connect() sees depth_ at 1, while one made from the idle
    // callback during an upload sees 2 and so keeps the client that upload is running on.
    depthguard guard(depth_);
    ftpendpoint endpoint;
    // A server text that does not parse goes to the FTP client, which says what is wrong.
    const bool ssh = parseserver(server, port, endpoint).isEmpty() && endpoint.ssh();
    // A client in the middle of an operation is never replaced; it refuses the nested call.
    if (!client_ || (ssh != ssh_ && depth_ == 1)) {
        if (client_) {
            // The old connection ends here, before the assignment below destroys its client.
            client_->disconnect();
        }
        client_ = make(ssh);
        ssh_ = ssh;
    }
    return client_->connect(server, user, password, port);
}

int schemeclient::changedir(const QString& dir) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->changedir(dir);
}

int schemeclient::makedir(const QString& name) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->makedir(name);
}

int schemeclient::upload(const QString& localpath, const QString& remotedir,
                         const QString& remotename) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->upload(localpath, remotedir, remotename);
}

int schemeclient::rename(const QString& from, const QString& to) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->rename(from, to);
}

// Without a client the window is 1, which means files go one at a time.
int schemeclient::batchwindow() const {
    return client_ ? client_->batchwindow() : 1;
}

void schemeclient::uploadbatch(const std::vector<batchfile>& files,
                               std::vector<batchoutcome>& outcomes) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        // The outcomes still have to be filled in, which is left to the base class.
        ftpclient::uploadbatch(files, outcomes);
        return;
    }
    client_->uploadbatch(files, outcomes);
}

int schemeclient::listdir(const QString& dir, std::vector<remoteentry>& entries) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->listdir(dir, entries);
}

int schemeclient::deletefile(const QString& path) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->deletefile(path);
}

int schemeclient::removedir(const QString& path) {
    depthguard guard(depth_);
    if (!client_) {
        notconnected_ = true;
        return 0;
    }
    return client_->removedir(path);
}

// The client itself stays, so lasterror() can still be asked and a later connect() of the same
// family uses it again.
void schemeclient::disconnect() {
    depthguard guard(depth_);
    if (client_) {
        client_->disconnect();
    }
}

QString schemeclient::currentdir() const {
    return client_ ? client_->currentdir() : QString();
}

// Empty until some operation has been tried without a client; after that the client's own message
// counts.
QString schemeclient::lasterror() const {
    if (client_) {
        return client_->lasterror();
    }
    return notconnected_ ? u"Not connected."_s : QString();
}

std::unique_ptr<ftpclient> makeftpclient() {
    return std::make_unique<schemeclient>();
}

} // namespace hoister
