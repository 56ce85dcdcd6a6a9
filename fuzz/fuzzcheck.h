#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace hoister::fuzz {

// A broken property ends the run the way a crash does, so that libFuzzer keeps the input as a
// reproducer and fuzz/run.sh fails.
inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "broken property: %s\n", property);
        std::fflush(stderr);
        __builtin_trap();
    }
}

inline QByteArrayView bytesof(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)};
}

} // namespace hoister::fuzz
