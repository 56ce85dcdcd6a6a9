#include "ui/guihelpwindow.h"

#include "ui/modhtmlhelp.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace hoister {

namespace {

constexpr int blockrole = Qt::UserRole;

QPointer<guihelpwindow> openwindow;

} // namespace

guihelpwindow::guihelpwindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("guihelpwindow"));
    setWindowTitle(QStringLiteral("Hoister Help"));
    setAccessibleName(windowTitle());
    resize(780, 560);

    auto* splitter = new QSplitter(this);
    contents_ = new QTreeWidget(splitter);
    contents_->setObjectName(QStringLiteral("helpcontents"));
    contents_->setAccessibleName(QStringLiteral("Contents"));
    contents_->setHeaderHidden(true);
    browser_ = new QTextBrowser(splitter);
    browser_->setObjectName(QStringLiteral("helpbrowser"));
    browser_->setAccessibleName(QStringLiteral("Help text"));
    browser_->setOpenExternalLinks(true);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({200, 580});

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    connect(contents_, &QTreeWidget::itemActivated, this, &guihelpwindow::gotoheading);
    connect(contents_, &QTreeWidget::itemClicked, this, &guihelpwindow::gotoheading);
}

bool guihelpwindow::openfile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    buildcontents();
    return true;
}

void guihelpwindow::buildcontents() {
    contents_->clear();
    // The open heading of each level, so that an h2 nests under the h1 above it.
    std::vector<std::pair<int, QTreeWidgetItem*>> open;
    for (QTextBlock block = browser_->document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        const QString text = block.text().simplified();
        if (level == 0 || text.isEmpty()) {
            continue;
        }
        while (!open.empty() && open.back().first >= level) {
            open.pop_back();
        }
        auto* item = open.empty() ? new QTreeWidgetItem(contents_, {text})
                                  : new QTreeWidgetItem(open.back().second, {text});
        item->setData(0, blockrole, block.position());
        item->setToolTip(0, text);
        open.emplace_back(level, item);
    }
    contents_->expandAll();
    // Wide enough for its longest entry, indented as it is: no heading is cut off.
    contents_->resizeColumnToContents(0);
    auto* splitter = qobject_cast<QSplitter*>(contents_->parentWidget());
    if (splitter != nullptr) {
        const int needed = contents_->columnWidth(0) + 2 * contents_->frameWidth() + 8 +
                           contents_->verticalScrollBar()->sizeHint().width();
        // Sizes before the window is laid out are not yet its own: the design's are.
        const int left = std::max(200, needed);
        splitter->setSizes({left, std::max(580, width() - left)});
    }
}

void guihelpwindow::gotoheading(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    const QTextBlock block = browser_->document()->findBlock(item->data(0, blockrole).toInt());
    if (!block.isValid()) {
        return;
    }
    const QRectF place = browser_->document()->documentLayout()->blockBoundingRect(block);
    browser_->verticalScrollBar()->setValue(static_cast<int>(place.top()));
}

namespace modhtmlhelp {

// Every window type shows the one help window.
void showhelp(int number, const QString& /*windowtype*/) {
    const QString path = helpfilepath(number);
    // Nothing to show is not reported, as the program's help command never has.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return;
    }
    const bool created = openwindow == nullptr;
    if (created) {
        auto* window = new guihelpwindow();
        window->setAttribute(Qt::WA_DeleteOnClose);
        // The help window is not a reason to keep the program running.
        window->setAttribute(Qt::WA_QuitOnClose, false);
        openwindow = window;
        // Without an owner nothing else ends it when the program does.
        static const bool connected = [] {
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                             [] { delete openwindow.data(); });
            return true;
        }();
        Q_UNUSED(connected);
    }
    if (!openwindow->openfile(path)) {
        if (created) {
            delete openwindow.data();
        }
        return;
    }
    openwindow->show();
    openwindow->raise();
    openwindow->activateWindow();
}

guihelpwindow* helpwindow() {
    return openwindow.data();
}

} // namespace modhtmlhelp

} // namespace hoister
