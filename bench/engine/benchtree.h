#pragma once

#include <QString>

#include <sys/resource.h>

namespace hoister::bench {

// Writes files small files spread evenly over directories directories (ten top-level folders,
// the rest below them) into root. Returns false on the first failure.
bool maketree(const QString& root, int files, int directories);

// Peak resident memory of this process so far, in MiB.
inline double peakmib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace hoister::bench
