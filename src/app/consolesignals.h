#pragma once

namespace hoister::consolesignals {

// SIGINT and SIGTERM ask the run to stop between two files, as Cancel does: the handler only
// sets a flag that the run reads through the status dialog's tag. A second signal ends the
// program at once, the way an impatient Ctrl+C expects.
void install();
bool interrupted();
// Readable once a signal has come (-1 before install()): a waiting loop watches it instead of
// polling the flag.
int wakefd();

} // namespace hoister::consolesignals
