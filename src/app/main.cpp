#include "app/console.h"
#include "app/consoleoptions.h"
#include "app/demolauncher.h"
#include "ui/frmHoister.h"
#include "ui/guimessagepresenter.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace

int main(int argc, char* argv[]) {
    // Past a file-size limit (ulimit -f) a write must fail like one to a full disk, reported and
    // survived, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Runs without windows must work with no display, so they start before any QApplication.
    if (hoister::wantsconsole(argc, argv)) {
        return hoister::runconsole(argc, argv);
    }
    if (nodisplay(argc, argv)) {
        std::fputs("hoister: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); to "
                   "upload without windows, use hoister --go (see hoister --help)\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    // --data-dir and --demo; it outlives the windows, then stops the demo's server and removes
    // its files.
    hoister::demolauncher launcher;
    if (const int status = launcher.prepare(QCoreApplication::arguments()); status != 0) {
        return status;
    }
    hoister::guimessagepresenter presenter;
    hoister::setmessagepresenter(&presenter);
    int result = 0;
    {
        hoister::frmHoister window;
        QApplication::setWindowIcon(window.windowIcon());
        window.show();
        result = QApplication::exec();
    }
    hoister::setmessagepresenter(nullptr);
    return result;
}
