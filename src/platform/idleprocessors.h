#pragma once

#include <optional>
#include <string_view>

namespace hoister {

// The machine's processors' time as the kernel counts it, all of them together: how much of it
// went idle. Two readings tell how many processors' worth stood idle between them.
struct processortimes {
    unsigned long long idle = 0;  // idle and waiting for input or output
    unsigned long long total = 0; // every kind of time
    int processors = 0;
};

// The times in the text of /proc/stat (its "cpu" line and one "cpuN" line per processor);
// nothing when the text holds no such line.
std::optional<processortimes> parseprocessortimes(std::string_view stat);

// The times now; nothing where the kernel does not tell them.
std::optional<processortimes> readprocessortimes();

// Processors' worth idle on average between the two readings (0 to the processors' count);
// nothing when too little time passed between them to tell.
std::optional<double> idlebetween(const processortimes& before, const processortimes& after);

} // namespace hoister
