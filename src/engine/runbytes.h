#pragma once

#include "engine/uploadplan.h"

#include <cstddef>
#include <map>
#include <vector>

namespace hoister {

// The bytes of a whole run: every planned file's size, read once the plan is made, against the
// files handled so far (counted whole, sent or not, as the file bar counts them) and what the
// files on their way have sent, over however many connections.
class runbytes {
public:
    // Sizes as the disk gives them now; a file that cannot be read counts nothing.
    void plan(const uploadplan& uploads);
    // Item index has sent so many of its bytes.
    void progress(std::size_t index, long long sent);
    // Item index is done with: its whole planned size counts.
    void handled(std::size_t index);

    long long sent() const;
    long long total() const { return total_; }
    // Item index's planned size.
    long long size(std::size_t index) const { return index < sizes_.size() ? sizes_[index] : 0; }

private:
    std::vector<long long> sizes_;
    std::map<std::size_t, long long> onway_;
    long long total_ = 0;
    long long done_ = 0;
};

} // namespace hoister
