#pragma once

#include <functional>

namespace hoister {

class consolehost;
struct runresult;

// --watch: publishes what changed, then watches the source tree and publishes each batch of
// changes once the tree has been quiet for a second (at most ten seconds after the first change
// of a busy burst). run makes one run (a fresh connection each time); the exit status is 0
// after a signal between batches, 130 when one stopped a run, 2 when the tree cannot be watched
// or the run cannot start.
int watchandpublish(consolehost& host, const std::function<runresult()>& run);

} // namespace hoister
