#include "app/demolauncher.h"
#include "components/clientlibraries.h"
#include "ui/frmHoister.h"
#include "ui/guimessagepresenter.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>

// The windows' program, hoister-windows: started by hoister (main.cpp) in its place, with the
// same arguments, when the command line asks for the windows. Kept apart so that the run
// without windows does not load Qt Widgets and Qt Gui at all.
int main(int argc, char* argv[]) {
    // Past a file-size limit (ulimit -f) a write must fail like one to a full disk, reported and
    // survived, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
        hoister::preloadclientlibraries(); // opened by the first Go
        // The demo says what to do in the window itself, beside it and without blocking it.
        if (const QString instructions = launcher.demoinstructions(); !instructions.isEmpty()) {
            auto* note = new QMessageBox(QMessageBox::Information, QStringLiteral("Hoister demo"),
                                         instructions, QMessageBox::Ok, &window);
            note->setObjectName(QStringLiteral("demoinstructions"));
            note->setTextFormat(Qt::PlainText);
            note->setAttribute(Qt::WA_DeleteOnClose);
            note->setModal(false);
            note->show();
        }
        result = QApplication::exec();
    }
    hoister::setmessagepresenter(nullptr);
    return result;
}
