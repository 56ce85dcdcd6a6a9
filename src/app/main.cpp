#include "ui/frmHoister.h"
#include "ui/guimessagepresenter.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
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
