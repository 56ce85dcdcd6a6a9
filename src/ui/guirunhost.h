#pragma once

#include "engine/runhost.h"
#include "profiles/profilestore.h"

namespace hoister {

class frmHoister;

// The run's view of the real windows: the main window's fields, the selected profile (read from
// the profile store into values of the run's own), the options dialog's values and the status
// dialog.
class guirunhost final : public runhost {
public:
    // quiet: a run nobody started just now (a watch's batch), whose status takes no focus.
    explicit guirunhost(frmHoister& main, bool quiet = false);

    QString searchdir() const override;
    void setsearchdir(const QString& dir) override;
    QString searchpattern() const override;
    QString selectedprofiletext() const override;
    void settag(const QString& tag) override;
    void setbusypointer(bool busy) override;
    void hidemain() override;
    void showmain() override;

    bool loadprofile() override;
    QString txtserver() const override;
    QString txtuser() const override;
    QString txtpassword() const override;
    int portnumber() const override;
    QString txtdefaultdir() const override;

    std::optional<std::chrono::duration<double>> pauseafterfile() const override;
    bool logtransfers() const override;
    bool lowercasenames() const override;
    bool sendallfiles() const override;
    bool usesafereplace() const override;
    bool deleteremovedfiles() const override;
    bool confirmdeletions(long long count, const QStringList& names) override;
    int connections() const override;

    void setstatusline(int index, const QString& text) override;
    void setstatuslinevisible(int index, bool visible) override;
    long long progressvalue() const override;
    void setprogressvalue(long long value) override;
    void setprogressmaximum(long long maximum) override;
    void setprogressvisible(bool visible) override;
    void setokenabled(bool enabled) override;
    void setcancelenabled(bool enabled) override;
    QString statustag() const override;
    void setstatustag(const QString& tag) override;
    void showstatus() override;
    void hidestatus() override;
    void repaintstatus() override;
    void runfinished() override;
    void fileprogress(long long sent, long long total) override;
    void runprogress(long long sent, long long total) override;
    void filehandled(const QString& pathtext, bool sent, long long bytes,
                     const QString& reason) override;

private:
    frmHoister& main_;
    bool quiet_;
    // Never the editor's fields: the editor may be open with the user's typing in it.
    profiledata profile_;
};

} // namespace hoister
