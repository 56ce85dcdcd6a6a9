#include "platform/idleprocessors.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace hoister {

namespace {

// The next unsigned number of text after any spaces; false at the line's end.
bool nextnumber(std::string_view& text, unsigned long long& value) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos || text[start] == '\n') {
        return false;
    }
    text.remove_prefix(start);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

} // namespace

std::optional<processortimes> parseprocessortimes(std::string_view stat) {
    std::optional<processortimes> times;
    int processors = 0;
    while (!stat.empty()) {
        const std::size_t end = stat.find('\n');
        std::string_view line = stat.substr(0, end);
        stat.remove_prefix(end == std::string_view::npos ? stat.size() : end + 1);
        if (line.starts_with("cpu ")) {
            // user nice system idle iowait irq softirq steal; guest time is within user's.
            line.remove_prefix(4);
            processortimes sum;
            unsigned long long value = 0;
            for (int field = 0; field < 8 && nextnumber(line, value); ++field) {
                sum.total += value;
                if (field == 3 || field == 4) {
                    sum.idle += value;
                }
            }
            if (sum.total > 0) {
                times = sum;
            }
        } else if (line.starts_with("cpu")) {
            ++processors;
        }
    }
    if (times) {
        times->processors = processors;
    }
    return times;
}

std::optional<processortimes> readprocessortimes() {
    // Read whole with plain stdio: a run samples it a few times a second at most, and the file
    // is a few hundred bytes per processor.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/stat", "re"),
                                                               &std::fclose);
    if (!file) {
        return std::nullopt;
    }
    char buffer[16384];
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get());
    return parseprocessortimes(std::string_view(buffer, read));
}

std::optional<double> idlebetween(const processortimes& before, const processortimes& after) {
    // The kernel counts in ticks, commonly a hundred a second per processor: fewer than ten
    // each tell too little.
    if (after.processors <= 0 || after.total < before.total + 10ull * after.processors ||
        after.idle < before.idle) {
        return std::nullopt;
    }
    const double share = static_cast<double>(after.idle - before.idle) /
                         static_cast<double>(after.total - before.total);
    return share * after.processors;
}

} // namespace hoister
