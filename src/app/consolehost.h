#pragma once

#include "engine/runhost.h"
#include "profiles/profilestore.h"
#include "settings/runsettings.h"

#include <QElapsedTimer>
#include <QString>

#include <optional>

namespace hoister {

// The run's windows, without windows: the run fields and options come from the saved settings
// and the command line, the profile from hoister.dat, and what the status dialog would show
// becomes lines on the terminal. Cancel is SIGINT or SIGTERM.
class consolehost final : public runhost {
public:
    // settings: the run fields and options; profiletext: the selected entry's text as the list
    // shows it; profile: nullopt when none is selected or it cannot be read.
    consolehost(runsettings settings, QString profiletext, std::optional<profiledata> profile);

    QString searchdir() const override { return settings_.directory; }
    void setsearchdir(const QString& dir) override { settings_.directory = dir; }
    QString searchpattern() const override { return settings_.pattern; }
    QString selectedprofiletext() const override { return profiletext_; }
    QString tag() const override { return tag_; }
    void settag(const QString& tag) override { tag_ = tag; }
    void setbusypointer(bool) override {}
    void hidemain() override {}
    void showmain() override {}

    bool loadprofile() override;
    QString txtserver() const override { return loaded_.server; }
    QString txtuser() const override { return loaded_.username; }
    QString txtpassword() const override { return loaded_.password; }
    QString txtport() const override { return QString::number(loaded_.port); }
    QString txtdefaultdir() const override { return loaded_.defaultdir; }

    int chkpause() const override { return settings_.pause; }
    int chklogging() const override { return settings_.logging; }
    int chkcase() const override { return settings_.lowercase; }
    int chkallfiles() const override { return settings_.allfiles; }
    int chksafereplace() const override { return settings_.safereplace; }
    int chkdeleteremoved() const override { return settings_.deleteremoved; }
    // Many deletions go ahead only with --yes; without it they are skipped, with a message.
    bool confirmdeletions(long long, const QStringList&) override { return yes_; }
    void setconfirmdeletions(bool yes) { yes_ = yes; }
    int connections() const override { return settings_.connections; }
    // Nothing to send connects to nothing.
    bool collectsfirst() const override { return true; }
    QString txtpause() const override { return settings_.pauselength; }

    void setstatusline(int index, const QString& text) override;
    void setstatuslinevisible(int index, bool visible) override;
    long long progressvalue() const override { return value_; }
    void setprogressvalue(long long value) override;
    void setprogressmaximum(long long maximum) override { maximum_ = maximum; }
    void setprogressvisible(bool) override {}
    double statuswait() const override { return 0; }
    void setokenabled(bool) override {}
    void setcancelenabled(bool) override {}
    QString statustag() const override;
    void setstatustag(const QString& tag) override { statustag_ = tag; }
    void showstatus() override;
    void hidestatus() override;
    void repaintstatus() override { drawprogress(); }

    void runfinished() override;
    void filehandled(const QString& pathtext, bool sent, long long bytes,
                     const QString& reason) override;
    void fileprogress(long long sent, long long total) override;
    void filedeleted(const QString& remotepath, bool deleted, const QString& reason) override;

    // The count line of the summary, "" when the run showed none.
    QString countline() const { return countline_; }

private:
    void drawprogress();

    runsettings settings_;
    QString profiletext_;
    std::optional<profiledata> profile_;
    profiledata loaded_;
    QString tag_;
    QString statustag_;
    QString lines_[3];
    QString countline_;
    long long value_ = 0;
    long long maximum_ = 0;
    long long bytes_ = 0;
    long long filesent_ = 0;  // of the file on its way
    long long filetotal_ = 0; // 0 between files
    bool statusshown_ = false;
    bool yes_ = false;
    QElapsedTimer elapsed_;
    QElapsedTimer fileelapsed_;
};

} // namespace hoister
