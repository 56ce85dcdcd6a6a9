/*
 * Turns SIGINT and SIGTERM into a flag and a byte in a pipe, so that both a polling run and a
 * waiting event loop notice them. install() makes the pipe before it sets the handlers, because
 * the handler writes to it.
 */
#include "app/consolesignals.h"

#include <csignal>

#include <unistd.h>

namespace hoister::consolesignals {

namespace {

volatile std::sig_atomic_t requested = 0;
int wakepipe[2] = {-1, -1};

// Only async-signal-safe calls here: write(2), sigaction(2), raise(3).
void onsignal(int signo) {
    // The signal is blocked while its handler runs, so the raised one is delivered, with the
    // default action, on return.
    if (requested) {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signo, &fallback, nullptr);
        raise(signo);
        return;
    }
    requested = 1;
    if (wakepipe[1] >= 0) {
        const char byte = 1;
        const ssize_t woke = write(wakepipe[1], &byte, 1);
        (void)woke;
    }
    static const char note[] = "\nStopping after the current file (press Ctrl+C again to stop "
                               "at once).\n";
    const ssize_t written = write(STDERR_FILENO, note, sizeof note - 1);
    (void)written;
}

} // namespace

void install() {
    // The pipe is made once; if that fails, the flag alone still works.
    if (wakepipe[0] < 0 && pipe(wakepipe) != 0) {
        wakepipe[0] = wakepipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int wakefd() {
    return wakepipe[0];
}

bool interrupted() {
    return requested != 0;
}

} // namespace hoister::consolesignals
