/*
 * Tracks the bytes of an upload plan: plan fixes each file's size, progress keeps partial counts
 * by index, and handled replaces them with the full size.
 */
#include "engine/runbytes.h"

#include <QFileInfo>

#include <algorithm>

namespace hoister {

void runbytes::plan(const uploadplan& uploads) {
    sizes_.clear();
    onway_.clear();
    total_ = 0;
    done_ = 0;
    sizes_.reserve(uploads.items().size());
    for (const uploaditem& item : uploads.items()) {
        const QFileInfo info(item.localpath);
        // A collision or a missing file weighs 0 but keeps its index.
        const long long size = item.collision || !info.isFile() ? 0 : info.size();
        sizes_.push_back(size);
        total_ += size;
    }
}

void runbytes::progress(std::size_t index, long long sent) {
    if (index >= sizes_.size()) {
        return;
    }
    // A file that grew since the plan still counts no more than its planned size.
    onway_[index] = std::clamp<long long>(sent, 0, sizes_[index]);
}

void runbytes::handled(std::size_t index) {
    if (index >= sizes_.size()) {
        return;
    }
    // Without this, a file at 30 of 100 bytes would count as 130.
    onway_.erase(index);
    done_ += sizes_[index];
}

long long runbytes::sent() const {
    long long sum = done_;
    for (const auto& [index, bytes] : onway_) {
        sum += bytes;
    }
    return std::min(sum, total_);
}

} // namespace hoister
