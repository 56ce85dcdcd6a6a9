#include "app/console.h"
#include "app/consoleoptions.h"
#include "app/demolauncher.h"
#include "ui/frmHoister.h"
#include "ui/guimessagepresenter.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // Past a file-size limit (ulimit -f) a write must fail like one to a full disk, reported and
    // survived, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Runs without windows must work with no display, so they start before any QApplication.
    if (hoister::wantsconsole(argc, argv)) {
        return hoister::runconsole(argc, argv);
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
