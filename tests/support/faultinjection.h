#pragma once

#include "platform/changedmark.h"

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

// Faults the real file system will not produce on demand, even for root.
namespace hoister::testing {

// Writes beyond limit bytes fail for the life of the object.
class filesizelimit {
public:
    explicit filesizelimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldhandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = old_;
        now.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &now);
    }
    ~filesizelimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldhandler_);
    }
    filesizelimit(const filesizelimit&) = delete;
    filesizelimit& operator=(const filesizelimit&) = delete;

private:
    rlimit old_{};
    void (*oldhandler_)(int) = nullptr;
};

// A file system without extended attributes.
class refusingxattr final : public xattraccess {
public:
    ssize_t get(const char*, const char*, void*, size_t) override {
        errno = ENOTSUP;
        return -1;
    }
    int set(const char*, const char*, const void*, size_t) override {
        errno = ENOTSUP;
        return -1;
    }
};

} // namespace hoister::testing
