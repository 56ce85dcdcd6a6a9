#pragma once

#include <chrono>

namespace hoister {

// How long the client waits before it gives an operation up. The defaults suit a real server on
// the internet; tests shorten them.
struct ftptimeouts {
    std::chrono::milliseconds connect{15000};  // TCP connection, greeting (or handshake) and login
    std::chrono::milliseconds response{30000}; // any one reply (whole seconds, at least 1)
    std::chrono::milliseconds stall{30000};    // a data transfer without progress (whole seconds)
};

} // namespace hoister
