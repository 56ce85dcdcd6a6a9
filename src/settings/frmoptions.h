#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace hoister {

class guilabel;
class updatechecker;

// The Options dialog. Its widgets hold the option values while the program runs: the run reads
// them through the accessors below, the settings store loads and saves them. Created hidden
// with the main window as its owner, shown modeless, hidden again by "&Ok", never destroyed
// before the main window.
class frmoptions : public QDialog {
    Q_OBJECT

public:
    explicit frmoptions(QWidget* owner);
    ~frmoptions() override;

    // The main window's run fields, which "&Ok" saves along with the options.
    void setmainfields(QLineEdit* searchdir, QLineEdit* pattern, QListWidget* list);

    // Check states: 0 not ticked, 1 ticked (the option is on), 2 greyed (only from the store).
    int chkpause() const;
    int chklogging() const;
    int chkcase() const;
    int chkallfiles() const;
    int chkbrowser() const;
    int chksafereplace() const;
    int chkdeleteremoved() const;
    QString txtpause() const;
    // Connections that send files at once, 1 to 8.
    int connections() const;

    // Setting the pause box by code runs its change handling, as a click does.
    void setchkpause(int state);
    void setchklogging(int state);
    void setchkcase(int state);
    void setchkallfiles(int state);
    void setchkbrowser(int state);
    void setchksafereplace(int state);
    void setchkdeleteremoved(int state);
    void settxtpause(const QString& text);
    // Held to 1 to 8.
    void setconnections(int count);

    updatechecker& checker() { return *checker_; }
    const updatechecker& checker() const { return *checker_; }

    // Tab indexes, in order from the left.
    static constexpr int tabupdate = 0;
    static constexpr int tabmisc = 1;
    static constexpr int tabtransfers = 2;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void okclicked();
    void pausechanged();
    void showconnectionlimit();
    void clearlog();
    void updatenow();
    void newversionfound();
    void setlinkcolour(QLabel* link, bool hot);

    QTabWidget* tabs_ = nullptr;
    QGroupBox* fraupdate_ = nullptr;
    QGroupBox* fraconvert_ = nullptr;
    QGroupBox* frapause_ = nullptr;
    QGroupBox* fralogging_ = nullptr;
    QCheckBox* chkbrowser_ = nullptr;
    QCheckBox* chkcase_ = nullptr;
    QCheckBox* chkallfiles_ = nullptr;
    QCheckBox* chksafereplace_ = nullptr;
    QCheckBox* chkdeleteremoved_ = nullptr;
    QCheckBox* chkpause_ = nullptr;
    QCheckBox* chklogging_ = nullptr;
    guilabel* lblupdate_ = nullptr;
    guilabel* lblclearlog_ = nullptr;
    QLabel* lbltime_ = nullptr;
    QLabel* lblseconds_ = nullptr;
    QLineEdit* txtpause_ = nullptr;
    QLabel* lblconnections_ = nullptr;
    QSpinBox* spnconnections_ = nullptr;
    QPushButton* cmdok_ = nullptr;
    updatechecker* checker_ = nullptr;

    QPointer<QLineEdit> searchdir_;
    QPointer<QLineEdit> pattern_;
    QPointer<QListWidget> list_;
};

} // namespace hoister
