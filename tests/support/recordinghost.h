#pragma once

#include "engine/runhost.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace hoister::testing {

// The run's windows as plain fields. Window changes that tests check for order (the main window
// and the status dialog shown or hidden, the pointer, the run hooks) are also appended to
// events; a test can add its own lines there (a message box, say) to see where they fall.
class recordinghost final : public runhost {
public:
    QString searchdir() const override { return txtsearchdir; }
    void setsearchdir(const QString& dir) override { txtsearchdir = dir; }
    QString searchpattern() const override { return txtsearchpattern; }
    QString selectedprofiletext() const override { return profiletext; }
    void settag(const QString& tag) override { maintag = tag; }
    void setbusypointer(bool busy) override;
    void hidemain() override;
    void showmain() override;

    bool loadprofile() override { return profileloads; }
    QString txtserver() const override { return server; }
    QString txtuser() const override { return user; }
    QString txtpassword() const override { return password; }
    int portnumber() const override {
        bool isnumber = false;
        const int value = port.trimmed().toInt(&isnumber);
        return isnumber ? value : 0;
    }
    QString txtdefaultdir() const override { return defaultdir; }

    std::optional<std::chrono::duration<double>> pauseafterfile() const override {
        return pauseof(pause, pausetext);
    }
    bool logtransfers() const override { return logging == 1; }
    bool lowercasenames() const override { return lowercase == 1; }
    bool sendallfiles() const override { return allfiles != 0; }
    bool usesafereplace() const override { return safereplace != 0; }
    bool deleteremovedfiles() const override { return deleteremoved == 1; }
    bool keeprecord() const override { return record; }
    bool confirmdeletions(long long count, const QStringList& names) override;
    int connections() const override { return connectioncount; }
    bool connectionsatonce() const override { return atonce; }
    std::optional<processortimes> processortimesnow() const override;
    bool collectsfirst() const override { return collectfirst; }

    void setstatusline(int index, const QString& text) override;
    void setstatuslinevisible(int index, bool visible) override;
    long long progressvalue() const override { return progress; }
    void setprogressvalue(long long value) override { progress = value; }
    void setprogressmaximum(long long maximum) override { progressmaximum = maximum; }
    void setprogressvisible(bool visible) override { progressshown = visible; }
    void setokenabled(bool enabled) override { okenabled = enabled; }
    void setcancelenabled(bool enabled) override { cancelenabled = enabled; }
    QString statustag() const override { return statustagtext; }
    void setstatustag(const QString& tag) override { statustagtext = tag; }
    void showstatus() override;
    void hidestatus() override;
    void repaintstatus() override { ++repaints; }

    void runstarted() override;
    void runfinished() override;
    void filehandled(const QString& pathtext, bool sent, long long bytes,
                     const QString& reason) override;
    void filedeleted(const QString& remotepath, bool deleted, const QString& reason) override;
    void runnote(const QString& text) override { notes.append(text); }
    void runprogress(long long sent, long long total) override {
        runbytes.emplace_back(sent, total);
    }

    // Main window.
    QString txtsearchdir;
    QString txtsearchpattern = QStringLiteral("*.*");
    QString profiletext = QStringLiteral("MySite");
    QString maintag;
    bool busy = false;
    bool mainshown = true;

    // The profile of a test server (anything with host(), user(), password() and port()) and the
    // run's remote directory on it.
    template <class testserver> void loginto(const testserver& target, const QString& remotedir) {
        server = target.host();
        user = target.user();
        password = target.password();
        port = QString::number(target.port());
        defaultdir = remotedir;
    }

    // Profile.
    bool profileloads = true;
    QString server = QStringLiteral("ftp.example.org");
    QString user = QStringLiteral("webmaster");
    QString password = QStringLiteral("secret");
    QString port = QStringLiteral("21");
    QString defaultdir = QStringLiteral("/www/");

    // Options.
    int pause = 0;
    int logging = 0;
    int lowercase = 0;
    int allfiles = 0;
    int safereplace = 0; // engine tests see each file's one upload unless they ask for more
    int connectioncount = 1;
    // The extra connections log in at once, so that a test of them does not depend on how fast
    // the loopback server is; false: as a user runs, after the main connection's lead-in.
    bool atonce = true;
    // When set, the machine's processors as the run sees them: this share of their time idle
    // (0 to 1), the times advancing by a tenth of a second at each reading.
    std::optional<double> idleshare;
    mutable processortimes fakeprocessors{0, 0, 2};
    bool collectfirst = false;
    QStringList reasons; // filehandled's reason, one per handled file
    std::vector<std::pair<long long, long long>> runbytes; // runprogress: sent, total
    // The record of what was published: off, so that a test sees only the marks unless it asks.
    bool record = false;
    int deleteremoved = 0;
    // The answer to the question before many deletions, and the counts it was asked with.
    bool confirmanswer = false;
    QList<long long> confirmcounts;
    // Deleted files: "deleted <remote path>" or "delete failed <remote path>".
    QStringList deletions;
    QString pausetext = QStringLiteral("0");

    // Status dialog.
    std::array<QString, 3> lines;
    std::array<bool, 3> linevisible{true, true, true};
    long long progress = 0;
    long long progressmaximum = 0;
    bool progressshown = false;
    bool okenabled = true;
    bool cancelenabled = false;
    QString statustagtext;
    bool statusshown = false;
    int repaints = 0;

    // What the run said before its files (runnote).
    QStringList notes;
    // Handled files: "sent <path> <bytes>" or "failed <path>".
    QStringList handled;
    QStringList events;
    std::function<void(const QString& event)> onevent;
    // Called after each handled file with the line appended to handled.
    std::function<void(const QString& line)> onhandled;

private:
    void event(const QString& text);
};

} // namespace hoister::testing
