#pragma once

#include <QString>

namespace hoister {

// Sizes and rates as the status window and the terminal show them: "512 B", "3.1 MB",
// "5.2 MB/s" (units of 1024).
QString sizetext(double bytes);
QString ratetext(double bytespersecond);

// The progress of the file on its way: "3.1 MB of 200.0 MB", with ", 5.2 MB/s" once seconds
// have passed since it started.
QString fileprogresstext(long long sent, long long total, double seconds);

} // namespace hoister
