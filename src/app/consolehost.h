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
    void settag(const QString&) override {} // no window shows it
    void setbusypointer(bool) override {}
    void hidemain() override {}
    void showmain() override {}

    bool loadprofile() override;
    QString txtserver() const override { return loaded_.server; }
    QString txtuser() const override { return loaded_.username; }
    QString txtpassword() const override { return loaded_.password; }
    int portnumber() const override { return loaded_.port; }
    QString txtdefaultdir() const override { return loaded_.defaultdir; }

    std::optional<std::chrono::duration<double>> pauseafterfile() const override {
        return pauseof(settings_.pause, settings_.pauselength);
    }
    bool logtransfers() const override { return settings_.logging == 1; }
    bool lowercasenames() const override { return settings_.lowercase == 1; }
    bool sendallfiles() const override { return settings_.allfiles != 0; }
    bool usesafereplace() const override { return settings_.safereplace != 0; }
    bool deleteremovedfiles() const override { return settings_.deleteremoved == 1; }
    // Many deletions go ahead only with --yes; without it they are skipped, with a message.
    bool confirmdeletions(long long, const QStringList&) override { return yes_; }
    void setconfirmdeletions(bool yes) { yes_ = yes; }
    int connections() const override { return settings_.connections; }
    QStringList runexcludes() const override { return excludes_; }
    void setrunexcludes(const QStringList& rules) { excludes_ = rules; }
    // While watching, a run is one line: its count line, starting with the time ("12:03:04 3
    // files ..."), after a line for each file or deletion that failed; what went well is unnamed.
    void setstamped(bool stamped) { stamped_ = stamped; }
    // Nothing to send connects to nothing.
    bool collectsfirst() const override { return true; }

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
    void runnote(const QString& text) override;
    void filedeleted(const QString& remotepath, bool deleted, const QString& reason) override;

    // The count line of the summary, "" when the run showed none.
    QString countline() const { return countline_; }

private:
    void drawprogress();

    runsettings settings_;
    QStringList excludes_;
    bool stamped_ = false;
    QString profiletext_;
    std::optional<profiledata> profile_;
    profiledata loaded_;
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
