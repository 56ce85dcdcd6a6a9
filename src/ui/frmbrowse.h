#pragma once

#include "ui/volumes.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QCloseEvent;
class QComboBox;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace hoister {

// The directory browser: picks the source directory with the mouse. A drive list (`drvdrive`) of
// the mounted volumes, a directory list (`dirdirectory`) showing the path from "/" down to the
// open directory and that directory's subdirectories, and "&Ok" (`cmdprofileok`), which copies
// the open directory into the main window's source field and hides the dialog. Created once at
// start-up and only hidden, so it keeps its place between uses; it starts at the process's
// current directory and is never moved by the source field.
class frmbrowse final : public QDialog {
    Q_OBJECT

public:
    // searchdir: the field that OK writes (may be set later). volumes: the drive list's source,
    // which must outlive the dialog; nullptr: this machine's mounted volumes.
    explicit frmbrowse(QWidget* owner, QLineEdit* searchdir, volumesource* volumes = nullptr);
    ~frmbrowse() override;

    void setsearchdir(QLineEdit* searchdir);

    // The directory list's path: the open directory, without a trailing separator except "/".
    QString path() const;

public Q_SLOTS:
    // Escape hides the dialog and leaves the source field as it was, as a Cancel would.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filldrives();
    void drivechange(int index);
    void errnodisk();
    bool setpath(const QString& dir);
    void opendirectory(QTreeWidgetItem* item);
    void showdirectory();
    void selectdrive(int index);
    void okclick();

    std::unique_ptr<volumesource> ownvolumes_;
    volumesource* volumes_ = nullptr;
    std::vector<volume> drives_;
    QHash<QString, QString> lastdir_; // each volume's last open directory, by mount point
    QString path_;
    QPointer<QLineEdit> searchdir_;
    QComboBox* drvdrive_ = nullptr;
    QTreeWidget* dirdirectory_ = nullptr;
    QPushButton* cmdprofileok_ = nullptr;
};

} // namespace hoister
