#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <array>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace hoister {

// The run's status dialog. Created hidden at start-up with the main window as owner, shown
// modeless by the run, dismissed only through its Ok button. Its Tag carries the stop request
// to the run: "" at first, "cancel" after Cancel, "ok" after Ok.
class frmstatus final : public QDialog {
    Q_OBJECT

public:
    explicit frmstatus(QWidget* owner);

    QString tag() const { return tag_; }
    void settag(const QString& tag) { tag_ = tag; }

    // Label1(0) the file line, Label1(1) the connection line, Label1(2) the count line.
    QLabel* line(int index) const;
    // Sets a line's caption; the line sizes itself to the text and the frame cuts off what
    // does not fit.
    void setline(int index, const QString& text);

    QProgressBar* prgstatus() const { return prgstatus_; }
    QPushButton* cmdok() const { return cmdok_; }
    QPushButton* cmdcancel() const { return cmdcancel_; }
    // The file on its way, beside the files' bar: "3.1 MB of 200.0 MB, 5.2 MB/s". Shown once a
    // file has taken a moment, so that small files do not make it flicker; total 0 hides it.
    void setfileprogress(long long sent, long long total);
    QLabel* lblfileprogress() const { return lblfileprogress_; }

    // Shows the dialog modeless above its owner, or brings it to the front when it is up.
    void showowned();

public Q_SLOTS:
    // Escape and the window manager's close land here: only Ok dismisses the dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdok_click();
    void cmdcancel_click();

    QString tag_;
    QGroupBox* Frame1_ = nullptr;
    std::array<QLabel*, 3> Label1_{};
    QProgressBar* prgstatus_ = nullptr;
    QLabel* lblfileprogress_ = nullptr;
    QElapsedTimer fileelapsed_;
    QPushButton* cmdok_ = nullptr;
    QPushButton* cmdcancel_ = nullptr;
};

} // namespace hoister
