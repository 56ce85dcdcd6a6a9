/*
 * Wraps the program's real FTP clients so that a test can see how many were made, how many logged
 * in and which of them stored files. The factory hands out numbered wrappers that pass each call
 * on to a real client and look at the results of logins and uploads. Wrappers and factory share
 * one set of counts through a shared pointer, and one mutex guards it, so clients in several
 * threads can report while the test reads.
 */
#include "support/countedclients.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace hoister::testing {

struct countedclients::counts {
    mutable std::mutex mutex;
    int made = 0;
    int logins = 0;
    std::map<int, int> stored; // files stored, by client
};

namespace {

// Hands every call to a real client and tells counts what came of the login and the stores.
class countedclient final : public ftpclient {
public:
    // The number is this client's key in the stored map.
    countedclient(std::shared_ptr<countedclients::counts> counts, int number)
        : counts_(std::move(counts)), number_(number), inner_(makeftpclient()) {
        // The run sets its callbacks on this client; the real one calls them through it.
        inner_->setidlecallback([this] { idle(); });
        inner_->setprogresscallback([this](long long bytes) { progress(bytes); });
    }

    int connect(const QString& server, const QString& user, const QString& password,
                int port) override {
        const int result = inner_->connect(server, user, password, port);
        // Any result but 0 is a login, so a refused connection leaves the count alone.
        if (result != 0) {
            const std::lock_guard lock(counts_->mutex);
            ++counts_->logins;
        }
        return result;
    }
    int changedir(const QString& dir) override { return inner_->changedir(dir); }
    int makedir(const QString& name) override { return inner_->makedir(name); }
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) override {
        const int result = inner_->upload(localpath, remotedir, remotename);
        if (result == 1) {
            stored(1);
        }
        return result;
    }
    int rename(const QString& from, const QString& to) override { return inner_->rename(from, to); }
    int listdir(const QString& dir, std::vector<remoteentry>& entries) override {
        return inner_->listdir(dir, entries);
    }
    int deletefile(const QString& path) override { return inner_->deletefile(path); }
    int removedir(const QString& path) override { return inner_->removedir(path); }
    void disconnect() override { inner_->disconnect(); }
    int batchwindow() const override { return inner_->batchwindow(); }
    void uploadbatch(const std::vector<batchfile>& files,
                     std::vector<batchoutcome>& outcomes) override {
        inner_->uploadbatch(files, outcomes);
        // Only files whose outcome is marked stored count: three outcomes with one failure add 2.
        stored(static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                              [](const batchoutcome& o) { return o.stored; })));
    }
    QString lasterror() const override { return inner_->lasterror(); }
    QString currentdir() const override { return inner_->currentdir(); }

private:
    void stored(int files) {
        const std::lock_guard lock(counts_->mutex);
        // A client's first report creates its entry at 0, so a batch that stored nothing leaves a
        // 0, which storing() passes over.
        counts_->stored[number_] += files;
    }

    std::shared_ptr<countedclients::counts> counts_;
    int number_;
    std::unique_ptr<ftpclient> inner_;
};

} // namespace

countedclients::countedclients() : counts_(std::make_shared<counts>()) {}

std::function<std::unique_ptr<ftpclient>()> countedclients::factory() const {
    // The lambda holds its own share of the counts and not this, which lets the factory and its
    // clients outlive the object.
    return [counts = counts_]() -> std::unique_ptr<ftpclient> {
        int number = 0;
        {
            const std::lock_guard lock(counts->mutex);
            // The first client gets number 0 while made becomes 1. Taking the number under the
            // lock keeps two threads from getting the same one.
            number = counts->made++;
        }
        return std::make_unique<countedclient>(counts, number);
    };
}

int countedclients::made() const {
    const std::lock_guard lock(counts_->mutex);
    return counts_->made;
}

int countedclients::logins() const {
    const std::lock_guard lock(counts_->mutex);
    return counts_->logins;
}

int countedclients::storing() const {
    const std::lock_guard lock(counts_->mutex);
    return static_cast<int>(
        std::count_if(counts_->stored.begin(), counts_->stored.end(),
                      [](const std::pair<const int, int>& client) { return client.second > 0; }));
}

// Numbering starts at 0 again too. Clients of an earlier run still share these counts, so they
// should be done before this is called.
void countedclients::clear() {
    const std::lock_guard lock(counts_->mutex);
    counts_->made = 0;
    counts_->logins = 0;
    counts_->stored.clear();
}

} // namespace hoister::testing
