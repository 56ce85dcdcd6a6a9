#pragma once

#include "platform/idleprocessors.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <optional>

namespace hoister {

// The pause after each file as the options give it: a check state (on when 1) and a length
// text. None when the box is off or the text is no number; otherwise whole seconds.
inline std::optional<std::chrono::duration<double>> pauseof(int checkstate,
                                                            const QString& seconds) {
    bool isnumber = false;
    const double value = seconds.toDouble(&isnumber);
    if (checkstate != 1 || !isnumber) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::trunc(value));
}

// What the upload run needs of its windows, and nothing more: the main window's run fields, the
// loaded profile's connection values, the option values (read at the moment each is used) and
// the status dialog. The windows implement it (guirunhost); so do the console front end
// (consolehost) and the tests' recorder. The windows' own texts and check states are turned into
// typed values here, once; the run parses nothing.
class runhost {
public:
    virtual ~runhost() = default;

    // Main window.
    virtual QString searchdir() const = 0; // txtsearchdir
    virtual void setsearchdir(const QString& dir) = 0;
    virtual QString searchpattern() const = 0;       // txtsearchpattern
    virtual QString selectedprofiletext() const = 0; // List1's selected text, "" when none
    // The main window's Tag, which shows "error" once a stage failed; the run never reads it.
    virtual void settag(const QString& tag) = 0;
    virtual void setbusypointer(bool busy) = 0;
    virtual void hidemain() = 0;
    virtual void showmain() = 0;

    // Profile: loadprofile reads the selected profile, the password deciphered, so that the calls
    // below return its values (the windows read the record through the profile store into values
    // of their own, so an open profile editor keeps what the user typed); false when it could not
    // (no profile selected, unreadable record).
    virtual bool loadprofile() = 0;
    virtual QString txtserver() const = 0;
    virtual QString txtuser() const = 0;
    virtual QString txtpassword() const = 0;
    // The port; 0 when the profile's text is no number (a port outside 1 to 65535 connects
    // nowhere).
    virtual int portnumber() const = 0;
    virtual QString txtdefaultdir() const = 0;

    // Options. The pause after each file (see pauseof); none when off.
    virtual std::optional<std::chrono::duration<double>> pauseafterfile() const = 0;
    virtual bool logtransfers() const = 0;
    // Remote names in lower case.
    virtual bool lowercasenames() const = 0;
    // Every file, not only the changed ones.
    virtual bool sendallfiles() const = 0;
    // Safe replace: each file goes to a hidden temporary name and is renamed over its real name
    // once the server has it whole. On unless the host says otherwise.
    virtual bool usesafereplace() const { return true; }
    // "Delete files removed locally": after the uploads, the files the record says this
    // destination got and that are gone locally are deleted on the server.
    virtual bool deleteremovedfiles() const { return false; }
    // Whether the run keeps the record of what it published (hoister-record.db beside
    // hoister.dat).
    virtual bool keeprecord() const { return true; }
    // So many deletions that the user must agree first: count files, names the first of them
    // (remote paths). true to delete.
    virtual bool confirmdeletions(long long count, const QStringList& names) {
        (void)count;
        (void)names;
        return false;
    }
    // How many connections send files at once, 1 to 8. A run with a pause after each file uses
    // one whatever this says.
    virtual int connections() const { return 1; }
    // Whether the extra connections log in as soon as the files start. Otherwise (as a user
    // runs) the main connection sends the first files alone and opens them only once the work
    // left would outlast their logins, so a small run on a fast link costs one login.
    virtual bool connectionsatonce() const { return false; }
    // The machine's processors' times now, as the kernel counts them: whether extra connections
    // would find a processor idle.
    virtual std::optional<processortimes> processortimesnow() const { return readprocessortimes(); }
    // Exclude rules for this run alone, after those of the source directory's .hoisterignore.
    virtual QStringList runexcludes() const { return {}; }
    // Whether the run collects the files before it connects, so that a run with nothing to do
    // connects to nothing (the console). The windows connect first, then collect.
    virtual bool collectsfirst() const { return false; }

    // Status dialog. Lines: 0 the file line, 1 the connection line, 2 the count line.
    virtual void setstatusline(int index, const QString& text) = 0;
    virtual void setstatuslinevisible(int index, bool visible) = 0;
    virtual long long progressvalue() const = 0;
    virtual void setprogressvalue(long long value) = 0;
    virtual void setprogressmaximum(long long maximum) = 0;
    virtual void setprogressvisible(bool visible) = 0;
    virtual void setokenabled(bool enabled) = 0;
    virtual void setcancelenabled(bool enabled) = 0;
    virtual QString statustag() const = 0; // "", "cancel" or "ok"
    virtual void setstatustag(const QString& tag) = 0;
    virtual void showstatus() = 0;
    virtual void hidestatus() = 0;
    virtual void repaintstatus() = 0;

    // Seconds the run waits once the status dialog is up, so that Cancel can be clicked before
    // the first file. Without a dialog there is nothing to click (a console stops on a signal at
    // any moment), and the wait would only delay every run.
    virtual double statuswait() const { return 1; }

    // Hooks with nothing to do by default: the run has begun, the run has ended (the console ends
    // its progress line), a file has been handled (the console prints a line; the windows clear
    // the file's progress), a file is on its way (both show its bytes and rate). The main window
    // disables its commands around the run itself.
    virtual void runstarted() {}
    virtual void runfinished() {}
    // reason: why a file failed, for the user (empty when sent).
    virtual void filehandled(const QString& pathtext, bool sent, long long bytes,
                             const QString& reason) {
        (void)pathtext;
        (void)sent;
        (void)bytes;
        (void)reason;
    }
    // What the run is doing before its files and why, in a line of its own (the console prints
    // it; the windows have shown it on the status line already).
    virtual void runnote(const QString& text) { (void)text; }
    // A file (or directory) deleted on the server, or refused with reason.
    virtual void filedeleted(const QString& remotepath, bool deleted, const QString& reason) {
        (void)remotepath;
        (void)deleted;
        (void)reason;
    }
    // The file on its way: sent of its total bytes so far, about every 50 ms of a long upload.
    virtual void fileprogress(long long sent, long long total) {
        (void)sent;
        (void)total;
    }
    // The whole run: sent of the planned files' total bytes, the files handled counted whole and
    // those on their way (on every connection) with what they have sent. Total 0: nothing to
    // send, or no files planned.
    virtual void runprogress(long long sent, long long total) {
        (void)sent;
        (void)total;
    }
};

} // namespace hoister
