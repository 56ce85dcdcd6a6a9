#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <array>

class QCloseEvent;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace hoister {

// The run's status dialog. Created hidden at start-up with the main window as owner, shown
// modeless by the run, dismissed only through its Ok button (Return or Escape once the run has
// finished). Its Tag carries the stop request to the run: "" at first, "cancel" after Cancel
// (Escape while the run goes on), "ok" after Ok.
class frmstatus final : public QDialog {
    Q_OBJECT

public:
    explicit frmstatus(QWidget* owner);

    QString tag() const { return tag_; }
    void settag(const QString& tag) { tag_ = tag; }

    // Label1(0) the file line, Label1(1) the connection line, Label1(2) the count line.
    QLabel* line(int index) const;
    // Sets a line's caption; the line sizes itself to the text. A text wider than the frame
    // loses its middle, so that a path keeps its file name; the line's accessible name then
    // holds the whole text.
    void setline(int index, const QString& text);

    QProgressBar* prgstatus() const { return prgstatus_; }
    QPushButton* cmdok() const { return cmdok_; }
    QPushButton* cmdcancel() const { return cmdcancel_; }
    // The file on its way, in a bar of its own beside the buttons that moves with its bytes and
    // says "3.1 MB of 200.0 MB, 5.2 MB/s" (as text, value and accessible description). Shown once
    // a file has taken a moment, so that small files do not make it flicker; total 0 hides it.
    void setfileprogress(long long sent, long long total);
    QProgressBar* prgfile() const { return prgfile_; }
    // The whole run's bytes, where the run knows its total: "12.3 MB of 190.7 MB, 5.2 MB/s" in
    // a bar under prgstatus (text, value and accessible description). The information frame
    // grows by the bar's row while it is shown; total 0 hides it and the window is as designed.
    void setrunprogress(long long sent, long long total);
    QProgressBar* prgrun() const { return prgrun_; }

    // The run's account of its files: begin with how many it plans, each one handled (reason:
    // why it was not sent or not deleted), and the outcome once the run has ended. The outcome
    // adds to the count line how many files a Cancel left unsent, and lists every failed file
    // with its reason below the information frame, the window growing to hold the list.
    void beginfiles(long long planned);
    void filehandled(const QString& path, bool done, const QString& reason);
    void showoutcome();
    QListWidget* lstfailed() const { return lstfailed_; }

    // Shows the dialog modeless above its owner, or brings it to the front when it is up. A
    // run nobody asked for just now (a watch's batch) shows it without taking the focus from
    // the window being typed in, and leaves it where it is when it is up.
    void showowned(bool activate = true);

public Q_SLOTS:
    // Escape and the window manager's close land here: only Ok dismisses the dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void cmdok_click();
    void cmdcancel_click();
    // Sizes the information frame to hold the run's bar when it is shown, and places the
    // buttons' row below it, or below the failures' list.
    void placerows(bool withlist);
    bool finished() const;

    QString tag_;
    QGroupBox* Frame1_ = nullptr;
    std::array<QLabel*, 3> Label1_{};
    QProgressBar* prgstatus_ = nullptr;
    QProgressBar* prgfile_ = nullptr;
    QElapsedTimer fileelapsed_;
    QProgressBar* prgrun_ = nullptr;
    QElapsedTimer runelapsed_;
    QListWidget* lstfailed_ = nullptr;
    long long planned_ = 0;
    long long handled_ = 0;
    QPushButton* cmdok_ = nullptr;
    QPushButton* cmdcancel_ = nullptr;
};

} // namespace hoister
