#include "app/console.h"
#include "app/consoleoptions.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <climits>
#include <unistd.h>

namespace {

bool isset(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts when it finds nothing to show windows on; where the display comes from the
// environment, that is known beforehand. A platform named on the command line or in
// QT_QPA_PLATFORM (offscreen, say) is left to Qt.
bool nodisplay(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) {
            return false;
        }
    }
    return !isset("DISPLAY") && !isset("WAYLAND_DISPLAY") && !isset("QT_QPA_PLATFORM");
#else
    (void)argc;
    (void)argv;
    return false;
#endif
}

// This program's own path, as the system knows it.
std::string selfpath(const char* argv0) {
    char buffer[PATH_MAX];
    if (const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1); length > 0) {
        return std::string(buffer, std::size_t(length));
    }
    return argv0 != nullptr ? std::string(argv0) : std::string("hoister");
}

// The windows' program: beside this one, so that both find the same program directory.
std::string windowsprogram(const std::string& self) {
    const std::size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) +
           "hoister-windows";
}

} // namespace

// hoister: the run without windows (--go, --dry-run, --verify, profile, --help) in this process,
// which loads Qt Core and the run only; the windows in hoister-windows, started in its place.
int main(int argc, char* argv[]) {
    // Past a file-size limit (ulimit -f) a write must fail like one to a full disk, reported and
    // survived, instead of the signal ending the program. The setting survives the exec below.
    std::signal(SIGXFSZ, SIG_IGN);
    // Runs without windows must work with no display, so they start before anything of Qt Gui.
    if (hoister::wantsconsole(argc, argv)) {
        return hoister::runconsole(argc, argv);
    }
    const std::string self = selfpath(argc > 0 ? argv[0] : nullptr);
    if (nodisplay(argc, argv)) {
        // The full path: a program built from source is in its build folder, not on the PATH.
        std::fprintf(stderr,
                     "hoister: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); to "
                     "upload without windows, run %s --go (%s --help lists the options)\n",
                     self.c_str(), self.c_str());
        return 2;
    }
    const std::string windows = windowsprogram(self);
    execv(windows.c_str(), argv);
    std::fprintf(stderr, "hoister: the windows could not be started (%s: %s)\n", windows.c_str(),
                 std::strerror(errno));
    return 2;
}
