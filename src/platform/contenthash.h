#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace hoister {

// The content hash the record keeps of each published file: XXH3's 64-bit hash of its bytes. It
// tells a file whose time changed but whose bytes did not (a site generator's rebuild) from an
// edit; it is no protection against anyone making two files alike on purpose.
using contenthashvalue = std::uint64_t;

// The hash of the file's bytes as they are read now; none when the file cannot be read whole.
std::optional<contenthashvalue> contenthash(const QString& path);

} // namespace hoister
