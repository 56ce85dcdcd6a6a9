#pragma once

#include "components/ftpclient.h"
#include "engine/storefile.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace hoister {

// Makes one more client for a connection of its own.
using clientfactory = std::function<std::unique_ptr<ftpclient>()>;

// Where the extra connections log in and which directory they start from.
struct poollogin {
    QString server;
    QString user;
    QString password;
    int port = 0;
    QString remoteroot; // entered after the login, so that relative directories mean the same
};

// One file for a worker, under the caller's own number for it.
struct transferjob {
    std::size_t index = 0;
    storejob file;
};

struct transferdone {
    std::size_t index = 0;
    storeresult result;
};

// The extra connections of a run, each a client of its own in a thread of its own. A worker
// logs in, takes jobs from a queue, stores each file and posts what came of it; it never
// touches the run's windows. The owner keeps one job waiting for each logged-in worker, so that
// a worker that finishes a file starts the next at once instead of idling until the owner hears
// of it, and reads the finished jobs in the order they finished. A worker whose login fails (a
// server that allows fewer logins) simply ends; the others go on. So does a worker whose data
// channel the server refuses for its limit of connections (425 Too many connections): its
// files go back to the front of the queue for the others, and its login frees a place.
class transferpool {
public:
    transferpool(clientfactory factory, poollogin login, int count);
    ~transferpool(); // finish()
    transferpool(const transferpool&) = delete;
    transferpool& operator=(const transferpool&) = delete;

    // Every worker has logged in or given up.
    bool settled() const;
    // Workers logged in and still working.
    int live() const;
    // Why the first worker that ended early ended: its login refused, or the server's limit of
    // connections met on its data channel; "" while none has.
    QString refusal() const;
    // Fewer jobs wait than the logged-in workers take at once (one each, or a batch each for a
    // client that keeps several files on their way), counting more about to be submitted.
    bool canaccept(std::size_t more = 0) const;
    void submit(transferjob job);
    // Takes back the jobs no worker has begun (a stop starts no new file, and jobs given back by
    // the last worker are the main connection's); their indexes.
    std::vector<std::size_t> withdraw();
    // The next finished job, in finishing order.
    std::optional<transferdone> take();
    // Bytes of the job sent so far; nothing when it is not on its way.
    std::optional<long long> progress(std::size_t index) const;
    // Waits at most seconds for a job to finish or a worker to log in or give up.
    void waitforchange(double seconds);
    // Called from a worker's thread each time waitforchange would end (a job finished, a worker
    // logged in or gave up), so that the owner can wait elsewhere (in its event loop) and still
    // hear of it at once.
    void setonchange(std::function<void()> wake);

    // Lets the workers finish the jobs they hold, sends QUIT on every connection and joins the
    // threads. Queued jobs nobody took are dropped. Safe to call twice.
    void finish();

private:
    void work();
    // Ends waitforchange and calls the onchange hook.
    void changed();

    clientfactory factory_;
    poollogin login_;
    int count_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable jobready_; // workers wait here
    std::condition_variable changed_;  // the owner waits here
    std::deque<transferjob> jobs_;
    std::deque<transferdone> done_;
    std::map<std::size_t, long long> progress_;
    std::function<void()> onchange_;
    int ready_ = 0;  // logged in
    int gone_ = 0;   // gave up at the login, or at the server's limit later
    int events_ = 0; // logins, refusals and workers ended, for waitforchange()
    QString refusal_;
    int window_ = 1; // jobs a logged-in worker takes at once
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace hoister
