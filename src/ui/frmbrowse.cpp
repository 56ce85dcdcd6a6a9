#include "ui/frmbrowse.h"

#include "messages/moderror.h"
#include "ui/guiflatbutton.h"
#include "widgets/metrics.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

namespace hoister {

namespace {

constexpr int pathrole = Qt::UserRole;

// Names sorted case-insensitively, ties case-sensitively, as every listing of the program.
bool byname(const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QStringList subdirectories(const QString& path) {
    // Hidden (dot) directories stay out of the list, as in the desktop's own file choosers; a
    // directory that cannot be listed simply shows no subdirectories.
    QStringList names = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), byname);
    return names;
}

QString childpath(const QString& parent, const QString& name) {
    if (parent.endsWith(QLatin1Char('/'))) {
        return parent + name;
    }
    return parent + QLatin1Char('/') + name;
}

} // namespace

frmbrowse::frmbrowse(QWidget* owner, QLineEdit* searchdir, volumesource* volumes)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), volumes_(volumes),
      searchdir_(searchdir) {
    if (volumes_ == nullptr) {
        ownvolumes_ = std::make_unique<mountedvolumes>();
        volumes_ = ownvolumes_.get();
    }
    setObjectName(QStringLiteral("frmbrowse"));
    setWindowTitle(QStringLiteral("Select Directory"));
    setAccessibleName(windowTitle());
    setModal(false);
    setFont(verdana(8.25));
    setFixedSize(249, 209);

    drvdrive_ = new QComboBox(this);
    drvdrive_->setObjectName(QStringLiteral("drvdrive"));
    drvdrive_->setAccessibleName(QStringLiteral("Drive"));
    drvdrive_->setGeometry(8, 8, 233, 21);

    dirdirectory_ = new QTreeWidget(this);
    dirdirectory_->setObjectName(QStringLiteral("dirdirectory"));
    dirdirectory_->setAccessibleName(QStringLiteral("Directory"));
    dirdirectory_->setGeometry(8, 40, 233, 126);
    dirdirectory_->setHeaderHidden(true);
    dirdirectory_->setColumnCount(1);
    dirdirectory_->setRootIsDecorated(false);
    dirdirectory_->setItemsExpandable(false);
    dirdirectory_->setExpandsOnDoubleClick(false);
    dirdirectory_->setIndentation(8);
    // Every level is always open, so the expand arrows would only take room.
    dirdirectory_->setStyleSheet(
        QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
    dirdirectory_->setUniformRowHeights(true);
    dirdirectory_->setSelectionMode(QAbstractItemView::SingleSelection);
    dirdirectory_->installEventFilter(this);

    cmdprofileok_ = makeflatbutton(QStringLiteral("cmdprofileok"), QStringLiteral("&Ok"), this);
    cmdprofileok_->setAccessibleName(QStringLiteral("Ok"));
    cmdprofileok_->setGeometry(176, 176, 65, 25);

    path_ = QDir::cleanPath(QDir::currentPath());
    filldrives();
    const int drive = volumeholding(drives_, path_);
    if (drive >= 0) {
        lastdir_.insert(drives_[static_cast<std::size_t>(drive)].root, path_);
    }
    showdirectory();

    connect(drvdrive_, &QComboBox::currentIndexChanged, this, &frmbrowse::drivechange);
    connect(dirdirectory_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { opendirectory(item); });
    connect(cmdprofileok_, &QPushButton::clicked, this, &frmbrowse::okclick);
}

frmbrowse::~frmbrowse() = default;

void frmbrowse::setsearchdir(QLineEdit* searchdir) {
    searchdir_ = searchdir;
}

QString frmbrowse::path() const {
    return path_;
}

void frmbrowse::reject() {
    // Escape leaves without choosing: the source field keeps what it had.
    hide();
}

void frmbrowse::closeEvent(QCloseEvent* event) {
    // No close control: the window system's close is refused, the program's own close is not.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmbrowse::showEvent(QShowEvent* event) {
    // Media come and go between uses; the open directory may have gained subdirectories.
    filldrives();
    showdirectory();
    QDialog::showEvent(event);
}

bool frmbrowse::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dirdirectory_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            opendirectory(dirdirectory_->currentItem());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmbrowse::filldrives() {
    drives_ = volumes_->volumes();
    const QSignalBlocker blocker(drvdrive_);
    drvdrive_->clear();
    for (const volume& entry : drives_) {
        drvdrive_->addItem(entry.label, entry.root);
    }
    drvdrive_->setCurrentIndex(volumeholding(drives_, path_));
}

void frmbrowse::selectdrive(int index) {
    const QSignalBlocker blocker(drvdrive_);
    drvdrive_->setCurrentIndex(index);
}

void frmbrowse::drivechange(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= drives_.size()) {
        return;
    }
    const QString root = drives_[static_cast<std::size_t>(index)].root;
    if (!volumes_->canread(root)) {
        errnodisk();
        return;
    }
    // The volume's own current directory: where the list was last on it, or the nearest
    // directory above that still exists.
    QString target = lastdir_.value(root, root);
    while (target != root && !QFileInfo(target).isDir()) {
        target = QFileInfo(target).path();
    }
    setpath(target);
}

void frmbrowse::errnodisk() {
    moderror::errnodisk();
    // Back to the volume of the directory list, which did not move. The list is already there,
    // so the change handling is not raised again: a volume that fails once more cannot loop.
    selectdrive(volumeholding(drives_, path_));
}

bool frmbrowse::setpath(const QString& dir) {
    const QString clean = QDir::cleanPath(dir);
    if (!QFileInfo(clean).isDir()) {
        return false;
    }
    path_ = clean;
    const int drive = volumeholding(drives_, path_);
    if (drive >= 0) {
        lastdir_.insert(drives_[static_cast<std::size_t>(drive)].root, path_);
    }
    // Opening a directory can cross into another mount; the drive list follows quietly.
    selectdrive(drive);
    showdirectory();
    return true;
}

void frmbrowse::opendirectory(QTreeWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    if (!setpath(item->data(0, pathrole).toString())) {
        showdirectory(); // it went away: show what is there now
    }
}

void frmbrowse::showdirectory() {
    dirdirectory_->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    auto* current = new QTreeWidgetItem(dirdirectory_, {QStringLiteral("/")});
    current->setData(0, pathrole, QStringLiteral("/"));
    current->setIcon(0, open);
    QString walked = QStringLiteral("/");
    for (const QString& part : path_.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked = childpath(walked, part);
        auto* item = new QTreeWidgetItem(current, {part});
        item->setData(0, pathrole, walked);
        item->setIcon(0, open);
        current = item;
    }
    for (const QString& name : subdirectories(path_)) {
        auto* item = new QTreeWidgetItem(current, {name});
        item->setData(0, pathrole, childpath(path_, name));
        item->setIcon(0, closed);
    }
    dirdirectory_->expandAll();
    dirdirectory_->setCurrentItem(current);
    dirdirectory_->scrollToItem(current, QAbstractItemView::PositionAtTop);
}

void frmbrowse::okclick() {
    if (searchdir_ != nullptr) {
        searchdir_->setText(path_);
    }
    hide();
}

} // namespace hoister
