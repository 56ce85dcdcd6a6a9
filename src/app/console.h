#pragma once

namespace hoister {

// Hoister without windows: "--go", "--dry-run", "--help", "--version" and their options (see
// consoleusage()). Makes its own QCoreApplication, so main() must call it before any application
// object exists; needs no display. Returns the process's exit status: 0 every file sent or
// nothing to send, 1 some files failed, 2 bad input or a run that could not start or was
// stopped, 130 interrupted.
int runconsole(int argc, char** argv);

} // namespace hoister
