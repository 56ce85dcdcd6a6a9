#pragma once

#include "components/ftpclient.h"
#include "engine/exclusion.h"
#include "engine/filecollection.h"
#include "engine/runbytes.h"
#include "engine/runhost.h"
#include "engine/runplan.h"
#include "engine/runrecord.h"
#include "engine/transferpool.h"
#include "engine/uploadplan.h"
#include "platform/changedmark.h"
#include "platform/waitclock.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace hoister {

// How a run ended.
enum class runend {
    finished,       // every file of the list was handled (some may have failed)
    cancelled,      // the status dialog's Cancel ended the transfer loop
    nofiles,        // nothing to send: "No files were found to upload."
    noprofile,      // the selected profile could not be loaded
    badpattern,     // a pattern of fewer than 3 characters
    baddir,         // the source directory does not exist (or is empty)
    noconnect,      // the server refused or could not be reached
    nodefaultdir,   // the profile's default directory could not be entered
    makedirrefused, // a remote directory level could not be created: the run stopped
    busy,           // another run was under way; this one did nothing
    checkrefused,   // "Check the server": a listing was refused or cut off; nothing was sent
    norecord,       // the record is sound but cannot be written now: nothing was sent
    badrules,       // an exclude rule is malformed or .hoisterignore cannot be read
};

struct runresult {
    runend end = runend::finished;
    long long sentcount = 0;
    long long failcount = 0;
    // Sent, but their changed mark could not be cleared: the next run sends them again.
    QStringList unmarked;
    // Not sent: another file of the same directory already took the lower-cased name.
    QStringList collisions;
    // Not sent: no path can name them (see unsendable); "path: reason" each.
    QStringList unsendable;
    // A line of the transfer log could not be written.
    bool logfailed = false;
    // With "Delete files removed locally": the files deleted on the server (refusals count as
    // failed); deleting says the option was on.
    bool deleting = false;
    long long deletedcount = 0;
    // Files and directories the user's exclude rules left out of the walk.
    long long excludedcount = 0;
    // The deletions were more than the guard allows and were not confirmed: none was made.
    bool deletionsskipped = false;
    // Files removed locally whose server copy someone else had replaced: not deleted.
    long long leftalone = 0;
    // A write to the record failed during the run (said in a box): it may lack this run's files.
    bool recordfailed = false;
    // "Check the server": what it found ("3 missing, 1 different, 412 the same").
    QString checked;

    // The run ended before its transfer loop for want of a profile, a source or a connection.
    bool couldnotstart() const {
        return end == runend::noprofile || end == runend::badpattern || end == runend::baddir ||
               end == runend::noconnect || end == runend::nodefaultdir || end == runend::busy ||
               end == runend::norecord || end == runend::badrules;
    }
};

// What the collection stage alone finds, without connecting or clearing any mark.
struct collectionresult {
    runend end = runend::finished; // finished, badpattern, baddir, badrules or nofiles
    std::vector<QString> files;
    std::vector<unsendable> unsendables; // a run reports these as failed
};

// The upload run of the "&Go" command and its stages. The run reaches its windows through
// runhost, the server through ftpclient and every wait through waitclock. Local paths use "/"
// as separator; the source directory text gets a trailing "/".
//
// ftp is the run's main connection: it logs in, enters the remote root and creates the
// directories. Given a factory, the run sends files over up to host.connections() further
// connections at once (a transferpool, one thread each); without one, or with one connection,
// the main connection sends them one after the other.
class modhoister {
public:
    // One connection: ftp does everything.
    modhoister(runhost& host, ftpclient& ftp, waitclock& clock);
    modhoister(runhost& host, ftpclient& ftp, clientfactory factory, waitclock& clock);

    // The whole "&Go" command: log header, profile, checks, connection, collection, transfer
    // loop, summary, disconnection and closing log lines, then the after-run reports.
    runresult go();

    // "Check the server": the run of go(), but every local file under the pattern is compared
    // with the server's listing and those missing there or of another size are sent.
    runresult check();

    // The collection stage alone, on the host's current source directory, pattern and options.
    collectionresult collectonly();

    // What a run would do now (a dry run): the plan go() would make, against the record read
    // without writing; nothing is connected or marked, and the front end says what end means
    // (finished, badpattern, baddir or nofiles).
    struct dryplan {
        runend end = runend::finished;
        runplan plan;
        QString problem; // with badrules: which rule, where, and why
    };
    dryplan planonly();

    // The stages, in the order go() runs them.
    void checksearch();
    void connectserver();
    void searchsubdirs();
    // searchsubdirs in two halves, for a host that collects before it connects: the plan (with
    // the "No files" message), then the transfer loop that executes it.
    void planrun();
    void sendplanned();
    void displaystatus(long long count);
    void disconnectserver();

    // What searchsubdirs does after the collection, on a list given here: the status dialog,
    // the transfer loop, the deletions and the summary. Entries are full local paths below the
    // source directory, in the order they are to be sent.
    void sendfiles(const std::vector<QString>& files);

    // How many connections the transfer loop uses: 1 without a factory or with a pause after
    // each file, otherwise the host's number.
    int connectioncount() const;

    // Per file.
    void checkdestdir();
    void checkdir();
    void makepath();
    void transferfiles();

    // Run state, as the last run left it.
    long long sentcount() const { return result_.sentcount; }

private:
    bool failed() const;
    void fail(runend end);
    bool logging() const;
    void logwrite(bool ok);
    void reportafterrun();
    // The pattern's and the source directory's checks, without a message: finished when both hold.
    runend searchproblem() const;
    // Makes plan_ from the collection, the record (or the check's listings) and the options; the
    // record's matches are marked as sent unless mark is false. false when the check could not
    // list the server: the run ends here.
    bool makeplan(bool mark);
    // Reads the exclude rules of the source directory and the run into rules_; the problem, or
    // "" when they can be used.
    QString loadrules();
    // The uploads of a destination the record does not know yet, from the server's listing (a
    // dry run, which connects to nothing, plans every file); false when the listing failed.
    bool planfromlisting(const std::vector<QString>& collected, bool mark);
    // Why a run lists the server first, for the status line, the console and the dry run.
    // dry: for the dry run, which lists nothing.
    QString newdestinationnote(bool dry) const;
    // Deletes the part files a listing found (Hoister's, of stores cut off before, and of no use
    // now), and those of the stores the record knows were cut off; how many went. Said once when
    // any did.
    int removeparts(const QStringList& paths);
    // The record's rows the plan deletes, with the option on.
    void plandeletions();
    // Executes plan_: status dialog, unsendables, transfer loop, deletions, summary.
    void execute();
    // Opens the record of the run's destination (the profile's remote directory as written),
    // unless the run has failed already.
    void openrecord(const QString& destinationroot);
    // After the loop: the plan's deletions.
    void deleteremoved();
    // Counts, logs and tells the host each entry of the plan that cannot be sent.
    void reportunsendables();
    // What storefile is given for item, with safe replace as the run has it now.
    storejob storejobof(const uploaditem& item, const QString& uploaddir, bool partleft) const;
    // After a store: whether a refused rename means the server renames nothing (safe replace off
    // for the rest of the run) or concerns only that file.
    void renameoutcome(const storeresult& stored);
    void saferefused(const QString& why);
    // Counts the files whose secure data connection the server refused; at the second, says once
    // what to try.
    void tlsrefused(const QString& error);

    // A file between the start of its upload and the server's answer.
    struct startedfile {
        uploaditem item;
        std::optional<filestamp> stamp;
        long long total = 0;
        bool partleft = false; // a store of it was cut off before
        bool fresh = false;    // the record had no row of it
        std::size_t index = 0; // in plan_.uploads
    };
    // The item current_ with the lower-case option as it is now: status line, stamp, cleared
    // mark. The upload comes next.
    startedfile startfile();
    // What the server's answer means for the file: counts, mark, log line, progress, the host.
    // Its two halves, for files answered together: the mark and the record's row (committed by
    // the caller before the file is said), then the counts, the log line, the host.
    void finishfile(const startedfile& file, bool sent, const QString& error);
    void notefinished(const startedfile& file, bool sent);
    void reportfinished(const startedfile& file, bool sent, const QString& error);
    // Stores a started file over the main connection, in its directory made ready, and finishes
    // it.
    void storestarted(const startedfile& file);
    // The run's bytes to the host, with a file's bytes so far when one is given.
    void reportbytes(std::optional<std::size_t> index = std::nullopt, long long sent = 0);

    // The transfer loops: one file after the other on the main connection from item first on,
    // or the items handed to a transferpool of connections extra connections.
    // Makes plan item index the current one and its remote directory ready; false when making
    // the directory stopped the run.
    bool enteritem(std::size_t index);
    // Whether the main connection sends in batches: its client keeps several files on their way,
    // and no pause after each file holds them one by one.
    bool batched() const;
    void sendinturn(std::size_t first);
    // As sendinturn, over a connection that keeps several files on their way at once: its
    // window of files goes together, then the next.
    void sendinbatches(std::size_t first);
    // Batches from item first on while more(next) says so before each; the next item to send.
    std::size_t sendbatches(std::size_t first, const std::function<bool(std::size_t)>& more);
    // The main connection sends files from the first (in batches where it keeps several on their
    // way) while the work left would be done before extra connections could log in and take a
    // share, or while they could not speed it up; the first file it leaves them.
    std::size_t leadin();
    void sendparallel(int connections);
    // Says once, when the server has left the run fewer connections than asked for, how many it
    // goes on with and the server's word for it.
    void connectionslimited(const transferpool& pool, int asked);

    runhost& host_;
    ftpclient& ftp_;
    clientfactory factory_;
    waitclock& clock_;

    runresult result_;
    bool running_ = false;
    bool logreported_ = false;
    bool safereplace_ = true;
    bool renamesworked_ = false; // a part file of this run was renamed over its real name
    int tlsrefusals_ = 0;
    bool limitsaid_ = false; // the server's limit of connections has been said
    int port_ = 0;
    // How long the main connection's login took: what each extra connection would cost first.
    std::chrono::steady_clock::duration logintime_{};
    runplan plan_;
    runbytes bytes_;
    std::size_t current_ = 0; // the upload of plan_ the transfer loop is at
    QString currentfile_;
    QString localdir_;
    QString remotedir_;
    QString lastdir_;
    QString remoteroot_;
    // A remote directory could not be made: the transfer loop stops at once.
    bool stopflag_ = false;
    // A stage failed: the later ones do nothing (the disconnection still runs).
    bool failed_ = false;
    exclusion rules_;
    runrecord record_;
    bool checking_ = false;
    // Every collected file read "changed": none has a mark that a cut-off transfer could leave
    // claiming it was sent.
    bool onlychanged_ = false;
};

} // namespace hoister
