#pragma once

namespace hoister {

// libcurl (FTP, FTPS) and libssh (SFTP) are opened when the program first needs them, not when
// it starts: loading them and the libraries they bring costs about as much as the rest of the
// program's own loading, and a run with nothing to send, a dry run or a profile command needs
// neither. The programs link their calls to forwarders (curlforwarders.cpp, sshforwarders.cpp)
// that open the library at their first call; the test programs link the libraries themselves.
enum class clientlibrary { curl, ssh };

// Starts opening both on a thread of its own, so that the first connection finds them open;
// the caller goes on at once. For the windows, which wait for the user meanwhile: a run without
// windows has its processor busy collecting until it connects, and opening them beside that
// made it slower, not faster. Safe to call more than once.
void preloadclientlibraries();

// The address of the function name in the library, which is opened at the first call. A
// library that cannot be opened, or a function it lacks, ends the program with a message: the
// installation is broken.
void* clientfunction(clientlibrary library, const char* name);

// The same, typed as the library's header declares it.
template <typename function> function clientfunctionas(clientlibrary library, const char* name) {
    return reinterpret_cast<function>(clientfunction(library, name));
}

} // namespace hoister

// Defines the library's function name with its header's parameters, forwarding the arguments
// to the library's own. A definition that differs from the header's declaration does not
// compile.
#define HOISTER_FORWARD(library, result, name, parameters, arguments)                              \
    extern "C" result(name) parameters {                                                           \
        static const auto real = hoister::clientfunctionas<decltype(&(name))>(library, #name);     \
        return real arguments;                                                                     \
    }
