#include "platform/contenthash.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

namespace hoister {

namespace {

struct statefree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

struct fdclose {
    int fd;
    ~fdclose() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Reads up to size bytes; fewer only at the end of the file, -1 on an error.
ssize_t readsome(int fd, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        got += std::size_t(n);
    }
    return ssize_t(got);
}

} // namespace

std::optional<contenthashvalue> contenthash(const QString& path) {
    const fdclose file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return std::nullopt;
    }
    // Most files of a site fit one read, hashed in one call: the streaming state only for the
    // rest.
    std::array<char, 64 * 1024> buffer;
    ssize_t n = readsome(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
        return std::nullopt;
    }
    if (std::size_t(n) < buffer.size()) {
        return XXH3_64bits(buffer.data(), std::size_t(n));
    }
    const std::unique_ptr<XXH3_state_t, statefree> state(XXH3_createState());
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR) {
        return std::nullopt;
    }
    while (n > 0) {
        XXH3_64bits_update(state.get(), buffer.data(), std::size_t(n));
        n = readsome(file.fd, buffer.data(), buffer.size());
    }
    if (n < 0) {
        return std::nullopt;
    }
    return XXH3_64bits_digest(state.get());
}

} // namespace hoister
