/*
 * Stores files over several connections at once, one thread and one client for each. A job goes
 * from submit() into jobs_, from there to a worker that hands it to storefiles(), and its result
 * comes back through done_ to take(). One mutex guards the queues, the counts and the refusal; it
 * is released during logins, stores, joins and the owner's hook, because workers and hook need it
 * themselves. The factory and login are set before the threads start and only read afterwards.
 */
#include "engine/transferpool.h"

#include "engine/connectionlimit.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace hoister {

transferpool::transferpool(clientfactory factory, poollogin login, int count)
    : factory_(std::move(factory)), login_(std::move(login)), count_(count) {
    // The threads start here and use the other members at once, which works because threads_ is
    // declared last and the rest are built by then.
    threads_.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

transferpool::~transferpool() {
    finish();
}

bool transferpool::settled() const {
    const std::lock_guard lock(mutex_);
    // A worker that leaves later moves from ready_ to gone_, so the sum stays at count_ once
    // reached.
    return ready_ + gone_ == count_;
}

int transferpool::live() const {
    const std::lock_guard lock(mutex_);
    return ready_;
}

bool transferpool::canaccept(std::size_t more) const {
    const std::lock_guard lock(mutex_);
    // With 3 workers ready and a window of 1, two waiting jobs leave room for one more and three
    // do not. With no worker ready the answer is always no.
    return static_cast<int>(jobs_.size() + more) < ready_ * window_;
}

QString transferpool::refusal() const {
    const std::lock_guard lock(mutex_);
    return refusal_;
}

std::vector<std::size_t> transferpool::withdraw() {
    const std::lock_guard lock(mutex_);
    std::vector<std::size_t> indexes;
    for (const transferjob& job : jobs_) {
        indexes.push_back(job.index);
        progress_.erase(job.index);
    }
    jobs_.clear();
    return indexes;
}

void transferpool::submit(transferjob job) {
    {
        const std::lock_guard lock(mutex_);
        // Set under the same lock that queues the job, so progress() gives 0 for a waiting job and
        // not nothing.
        progress_[job.index] = 0;
        jobs_.push_back(std::move(job));
    }
    jobready_.notify_one();
}

std::optional<transferdone> transferpool::take() {
    const std::lock_guard lock(mutex_);
    if (done_.empty()) {
        return std::nullopt;
    }
    transferdone done = std::move(done_.front());
    done_.pop_front();
    return done;
}

std::optional<long long> transferpool::progress(std::size_t index) const {
    const std::lock_guard lock(mutex_);
    const auto found = progress_.find(index);
    if (found == progress_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void transferpool::waitforchange(double seconds) {
    std::unique_lock lock(mutex_);
    // A result already waiting ends the wait at once; a login or refusal does so only when counted
    // after this point.
    const int before = events_;
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return !done_.empty() || events_ != before; });
}

void transferpool::setonchange(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    onchange_ = std::move(wake);
}

void transferpool::changed() {
    changed_.notify_all();
    std::function<void()> wake;
    {
        // The hook is copied under the lock and called without it, so that it may call the pool's
        // own methods. Callers of changed() must not hold the mutex either.
        const std::lock_guard lock(mutex_);
        wake = onchange_;
    }
    if (wake) {
        wake();
    }
}

void transferpool::finish() {
    {
        const std::lock_guard lock(mutex_);
        // Workers asleep on the queue wake to find it empty and end; one in the middle of a store
        // posts its result first. A second call finds no thread joinable.
        stopping_ = true;
        jobs_.clear();
    }
    jobready_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void transferpool::work() {
    std::unique_ptr<ftpclient> client = factory_ ? factory_() : nullptr;
    // A login the server refuses (too many connections, 421, 530, a closed connection) is no
    // failure of the run: the connections it has carry on.
    const bool loggedin =
        client && client->connect(login_.server, login_.user, login_.password, login_.port) != 0 &&
        client->changedir(login_.remoteroot) != 0;
    {
        const std::lock_guard lock(mutex_);
        ++events_;
        if (loggedin) {
            ++ready_;
            // The widest client sets the window canaccept() reckons with for all.
            window_ = std::max(window_, client->batchwindow());
        } else {
            ++gone_;
            // Only the first reason is kept; a factory that gave no client leaves none.
            if (refusal_.isEmpty() && client) {
                refusal_ = client->lasterror();
            }
        }
    }
    changed();
    if (!loggedin) {
        if (client) {
            client->disconnect();
        }
        return;
    }

    // A client that keeps several files on their way takes that many jobs at once.
    const std::size_t batch = static_cast<std::size_t>(std::max(client->batchwindow(), 1));
    for (;;) {
        std::vector<transferjob> taken;
        {
            std::unique_lock lock(mutex_);
            jobready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Woken with nothing queued means the pool is stopping; jobs still queued are taken
            // even then.
            if (jobs_.empty()) {
                break;
            }
            // With a batch of 4 and 6 jobs waiting, this worker takes the first 4 and leaves 2.
            while (!jobs_.empty() && taken.size() < batch) {
                taken.push_back(std::move(jobs_.front()));
                jobs_.pop_front();
            }
        }
        std::vector<storejob> files;
        for (const transferjob& job : taken) {
            files.push_back(job.file);
        }
        // All bytes of a batch are reported under its first job; the others stay at 0 until the
        // batch is done.
        client->setprogresscallback([this, index = taken.front().index](long long bytes) {
            const std::lock_guard lock(mutex_);
            progress_[index] = bytes;
        });
        std::vector<storeresult> results = storefiles(*client, files);
        // Removed before the entries are erased below, so that no late report puts an index back.
        client->setprogresscallback({});
        // The server's limit of connections met on a data channel: this connection makes way.
        // Its files were not at fault; they go first to the connections left (or, when none is,
        // to the main one).
        bool limited = false;
        {
            const std::lock_guard lock(mutex_);
            std::vector<transferjob> again;
            for (std::size_t i = 0; i < taken.size(); ++i) {
                progress_.erase(taken[i].index);
                if (!results[i].sent && isconnectionlimit(results[i].error)) {
                    if (refusal_.isEmpty()) {
                        refusal_ = results[i].error;
                    }
                    limited = true;
                    again.push_back(std::move(taken[i]));
                } else {
                    done_.push_back(transferdone{taken[i].index, std::move(results[i])});
                }
            }
            // Pushed to the front from last to first, which keeps their order: 3 and 5 go in as 5,
            // then 3, and 3 is taken first.
            for (auto job = again.rbegin(); job != again.rend(); ++job) {
                progress_[job->index] = 0;
                jobs_.push_front(std::move(*job));
            }
            if (limited) {
                --ready_;
                ++gone_;
                // When every file was given back, done_ gained nothing, and this count alone ends
                // the owner's wait.
                ++events_;
            }
        }
        changed();
        if (limited) {
            // Several jobs may have come back, so all sleeping workers are woken. With none left,
            // the jobs stay queued until withdraw() takes them.
            jobready_.notify_all();
            break;
        }
    }
    client->disconnect();
}

} // namespace hoister
