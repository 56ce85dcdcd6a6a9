#pragma once

namespace hoister::testing {

// What both test mains do around the tests. Makes this process the reaper of its orphaned
// descendants (a server's session whose parent ended first), runs every test, then ends whatever
// is still running below it, naming it. The exit status is 1 when a test failed, 77 when none
// failed but some skipped (ctest's SKIP_RETURN_CODE, so that a skip is not counted as a pass),
// else 0.
int runalltests();

} // namespace hoister::testing
