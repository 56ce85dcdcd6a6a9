#pragma once

#include "components/ftpclient.h"
#include "engine/runhost.h"
#include "engine/runplan.h"
#include "engine/uploadplan.h"
#include "platform/changedmark.h"
#include "record/publishrecord.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace hoister {

// What a run does with the record of what was published to its destination (the profile's
// server, port, user and remote directory): it leaves out the files the record shows as
// published with the same size and time (a copy of the tree without its marks), adds every file
// the server confirmed, and after the uploads deletes on the server what was removed locally
// when the "delete removed" option is on. Only files the record holds are ever deleted, only
// below the remote root, only while the server's copy is still the one published, and only
// directories that held them and are empty now.
class runrecord {
public:
    struct deletions {
        long long deleted = 0;
        long long failed = 0;
        bool asked = false;      // so many that the user was asked
        bool skipped = false;    // and the answer (or the missing --yes) was no
        long long leftalone = 0; // changed on the server since they were published
    };

    // What the deletion would do, as the plan holds it.
    struct removals {
        std::vector<publishedfile> removed;     // below the root, their local file gone
        std::vector<publishedfile> outsideroot; // local file gone, remote path not below the root
        long long held = 0; // the rows under the pattern below the root with a confirmed upload
    };

    runrecord(runhost& host, ftpclient& ftp);

    // The record's file in the program's directory, beside hoister.dat.
    static QString recordpath();

    // Opens the record of the host's destination with the remote root the run entered. A record
    // set aside or held by another Hoister is said in a box; the run goes on (without a record
    // when it could not be opened). readonly: for the dry run, which writes nothing.
    void open(const QString& remoteroot, bool readonly = false);
    // Closes the record; a write that failed during the run is said in a box then.
    void close();
    bool isopen() const { return record_.isopen(); }
    // The last open found the record sound but unable to take a write now (a full disk, a
    // read-only file, another writer): the run must not send, and the record was kept.
    bool unwritable() const { return unwritable_; }
    // The last close found that a write of the run had failed (said in a box).
    bool writefailed() const { return writefailed_; }
    // The absolute remote root the run entered, when it differs from the destination's text
    // (an empty default directory is the login directory): deletions stay below it.
    void setroot(const QString& root) { root_ = root; }

    // Whether the destination's rows say what its server holds (see publishrecord::settled);
    // settle() says so from now on.
    bool settled() const { return record_.settled(); }
    void settle();

    // Whether the record shows item published alike to this destination: its row matches its
    // remote path and size, and its modification time or, when only the time changed, the hash
    // of its bytes. A file found alike by its bytes gets its row's
    // time brought up to date, so that the next run does not read it again. Such a file is
    // marked as sent, unless mark is false (a dry run, which changes nothing).
    bool publishedalike(const uploaditem& item, const QString& searchdir, bool mark = true);
    // The same answer for every item of a plan, in their order, from one pass over the
    // destination's rows: a large tree costs no look-up per file.
    std::vector<char> publishedalike(const std::vector<uploaditem>& items, const QString& searchdir,
                                     bool mark = true);
    // A file the server's listing showed at its size, whose mark says it was sent: recorded as
    // published with its stamp now, without a hash.
    void listedalike(const uploaditem& item, const QString& searchdir, const filestamp& stamp);
    // A file about to be sent: the server's copy is in doubt until it is confirmed (a run cut off
    // during a store in place leaves it short), so its row no longer matches any file. A file
    // without a row gets one that says only "on its way" (no size), so that a store of it cut off
    // is known to the next run, which removes what it left (its part file, or a short copy once
    // the file is deleted locally). true when its row shows a store of it cut off before (a part
    // file of it may be on the server).
    // fresh: the file had no row before (nothing of it on the server is known to be Hoister's).
    bool sending(const uploaditem& item, const QString& searchdir, bool& fresh);
    // A file the record knew nothing of, whose store failed without a kill: its "on its way"
    // row goes again, so that a later deletion never takes a same-named file that this run
    // did not replace (the store removed its part file; a resend takes the same part name).
    void unsent(const uploaditem& item, const QString& searchdir);
    // A file the server confirmed, with the stamp read before it was sent. Its bytes are hashed
    // when the file still has that stamp after the hash is taken, so that the hash is that of the
    // bytes sent; otherwise the row holds none and a changed time sends the file again.
    void published(const uploaditem& item, const QString& searchdir, const filestamp& stamp);
    // While held, sending, unsent and published leave their rows to the next commitheld(), so
    // that the rows of files started together cost one commit and its pages in the log. The
    // caller commits before any of those files goes, before any wait and before it says a file
    // was sent.
    void holdcommits(bool hold);
    void commitheld();
    // Holds commits while it lives; at its end commits what it held, unless a hold around it
    // still holds them.
    class heldcommits {
    public:
        explicit heldcommits(runrecord& record) : record_(record), outer_(record.hold_) {
            record_.holdcommits(true);
        }
        ~heldcommits() { record_.holdcommits(outer_); }
        heldcommits(const heldcommits&) = delete;
        heldcommits& operator=(const heldcommits&) = delete;

    private:
        runrecord& record_;
        bool outer_;
    };

    // The remote paths, below the root, of the files whose store was cut off (rows without a
    // size): a part file of each may be on the server.
    std::vector<QString> cutoff() const;
    // The rows under the pattern whose local file is gone: what the deletion would remove.
    removals removedlocally(const QString& searchdir, const QString& pattern) const;
    // Deletes the plan's deletions (what removedlocally found), then the directories they leave
    // empty; the status line says "Deleting …", the log and the host hear of each file. Rows
    // outside the root are refused and dropped; with more deletions than the guard allows, the
    // user is asked first. A file the server lists with another size than the one published (or
    // as something else than a file) is left alone and its row dropped.
    deletions deleteremoved(const runplan& plan, const std::function<bool()>& cancelled);

private:
    // Commits now, or at the next commitheld() while commits are held.
    void commitrows();
    // publishedalike against the item's row; a row whose time is to be brought up to date goes
    // to touched instead of being written at once. stamp: the file's, read just before; marked:
    // whether its mark holds that stamp (read only when mark is true). Touches nothing of this
    // object: several threads decide files at once.
    static bool alike(const uploaditem& item, publishedfile& row, bool mark,
                      std::vector<publishedfile>& touched, const std::optional<filestamp>& stamp,
                      bool marked);
    bool gone(const QString& remotepath);
    void removeemptydirs(const std::vector<QString>& deleted, const QString& root, deletions& done);
    void reportfailure(const QString& path, const QString& why, deletions& done);
    void refuseoutside(const std::vector<publishedfile>& rows, deletions& done);
    void reportrefused();
    // The server's copy of a row about to be deleted, as its directory's listing shows it
    // (listings caches them): still the one published, gone, changed by someone else, or not
    // to be told (why says what stood in the way).
    enum class servercopy { published, gone, changed, unknown };
    servercopy copyof(const publishedfile& row,
                      std::map<QString, std::vector<remoteentry>>& listings, QString& why);

    runhost& host_;
    ftpclient& ftp_;
    publishrecord record_;
    QString root_;
    QStringList failures_;
    bool unwritable_ = false;
    bool writefailed_ = false;
    bool hold_ = false;    // commits wait for commitheld()
    bool pending_ = false; // rows written since the last commit while held
};

} // namespace hoister
