#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class QAction;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace hoister {

class frmAbout;
class frmbrowse;
class frmoptions;
class frmprofile;
class frmstatus;
class guiwatch;
class modprofile;

// The main window: the three fields of a run (source directory, pattern, profile list), every
// command of the program, and the owner of the five dialogs, which it creates hidden at start
// and destroys, in the same order, when it closes.
class frmHoister final : public QMainWindow {
    Q_OBJECT

public:
    explicit frmHoister(QWidget* parent = nullptr);
    ~frmHoister() override;

    // The Tag: "" during a sound run, "error" once a stage failed, "new" or "edit" after the
    // profile commands.
    QString tag() const { return tag_; }
    void settag(const QString& tag) { tag_ = tag; }

    QLineEdit* txtsearchdir() const { return txtsearchdir_; }
    QLineEdit* txtsearchpattern() const { return txtsearchpattern_; }
    QListWidget* List1() const { return List1_; }

    // The dialogs, alive from start-up until the window closes (nullptr afterwards).
    frmAbout* aboutdialog() const { return frmAbout_.get(); }
    frmoptions* optionsdialog() const { return frmoptions_.get(); }
    frmstatus* statusdialog() const { return frmstatus_.get(); }
    frmbrowse* browsedialog() const { return frmbrowse_.get(); }
    frmprofile* profiledialog() const { return frmprofile_.get(); }
    modprofile* profiles() const { return modprofile_.get(); }

    // True from the "&Go" click until the run has disconnected.
    bool running() const { return running_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createcontrols();
    void createmenu();
    void startup();
    void unload();
    void setrunning(bool running);
    void setwatching(bool watching);
    void keepselection();
    static void showowned(QWidget* dialog);

    void mnuftp_click();
    void mnucheck_click();
    // The run of "&Go" or, with check, of "&Check the server"; watched: a watch's batch, whose
    // status takes no focus.
    void startrun(bool check, bool watched = false);
    // Starts that run once the command that asked for it has returned.
    void queuerun(bool check);
    void mnuoptions_click();
    void mnucontents_click();
    void mnuabout_click();
    void mnuExit_click();
    void cmdprofileok_click();
    // Saves the settings as Exit does and closes the profile file; false when the save failed
    // and the user chose to stay.
    bool savesettings();

    QString tag_;
    // Which profile command opened the editor last ("new", "edit", or "error" when Edit could
    // not load). Set along with Tag by those commands but, unlike Tag, not cleared by a run: a
    // run started while the editor is open must not turn the Save of a new profile into an
    // overwrite of the selected one.
    QString profilemode_;
    bool running_ = false;
    bool runqueued_ = false;
    bool closerequested_ = false;
    // Exit has saved the settings: the close that follows need not again.
    bool leaving_ = false;

    QGroupBox* frafiles_ = nullptr;
    QLabel* Label1_[2] = {};
    QLineEdit* txtsearchdir_ = nullptr;
    QLineEdit* txtsearchpattern_ = nullptr;
    QPushButton* cmdprofileok_ = nullptr;
    QGroupBox* Frame1_ = nullptr;
    QLabel* Label2_ = nullptr;
    QListWidget* List1_ = nullptr;
    QPushButton* cmdnew_ = nullptr;
    QPushButton* cmddelete_ = nullptr;
    QPushButton* cmdedit_ = nullptr;

    QAction* mnuftp_ = nullptr;
    QAction* mnucheck_ = nullptr;
    QAction* mnuwatch_ = nullptr;
    QLabel* lblwatch_ = nullptr; // in the status bar, shown while it has something to say
    QAction* mnuoptions_ = nullptr;
    QMenu* mnuh_ = nullptr;
    QAction* mnucontents_ = nullptr;
    QAction* mnuabout_ = nullptr;
    QAction* mnuExit_ = nullptr;

    // Destroyed explicitly, in start-up order, by unload(); parented to this window meanwhile
    // so that each stays above it as an owned dialog.
    std::unique_ptr<frmAbout> frmAbout_;
    std::unique_ptr<frmoptions> frmoptions_;
    std::unique_ptr<frmstatus> frmstatus_;
    std::unique_ptr<frmbrowse> frmbrowse_;
    std::unique_ptr<frmprofile> frmprofile_;
    std::unique_ptr<modprofile> modprofile_;
    std::unique_ptr<guiwatch> guiwatch_;
};

} // namespace hoister
