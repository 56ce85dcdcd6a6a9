#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace hoister {

// The program's help window: the help file on the right, its table of contents (built from the
// file's headings) on the left. A top-level window with no owner, so it does not stay above the
// main window, and it does not keep the program running when the main window closes.
class guihelpwindow final : public QWidget {
    Q_OBJECT

public:
    explicit guihelpwindow(QWidget* parent = nullptr);

    // Loads the file and rebuilds the contents; false, and nothing changed, when it cannot be
    // read.
    bool openfile(const QString& path);

    QTextBrowser* browser() const { return browser_; }
    QTreeWidget* contents() const { return contents_; }

private:
    void buildcontents();
    void gotoheading(QTreeWidgetItem* item);

    QTextBrowser* browser_ = nullptr;
    QTreeWidget* contents_ = nullptr;
};

namespace modhtmlhelp {

// Shows help file number `number` in the help window of type `windowtype` ("main" is the only
// one; every type shows the same window), at its contents. A missing file shows nothing and no
// message.
void showhelp(int number, const QString& windowtype);

// The window showhelp opened, while it is open; nullptr otherwise.
guihelpwindow* helpwindow();

} // namespace modhtmlhelp

} // namespace hoister
