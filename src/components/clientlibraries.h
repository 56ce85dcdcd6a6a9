#pragma once

namespace hoister {

// libcurl (FTP, FTPS) and libssh (SFTP) are opened when the program first needs them, not when
// it starts: loading them and the libraries they bring costs the start of every run about as
// much as the rest of the program's own loading, and a run with nothing to send needs neither.
// The program `hoister` links their calls to forwarders (curlforwarders.cpp,
// sshforwarders.cpp) that open the library at their first call; the test programs link the
// libraries themselves.
enum class clientlibrary { curl, ssh };

// Starts opening both on a thread of its own, so that a run's first connection finds them
// open; the caller goes on at once. Safe to call more than once.
void preloadclientlibraries();

// The address of the function name in the library, which is opened at the first call. A
// library that cannot be opened, or a function it lacks, ends the program with a message: the
// installation is broken.
void* clientfunction(clientlibrary library, const char* name);

} // namespace hoister
