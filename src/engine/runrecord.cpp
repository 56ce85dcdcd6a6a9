#include "engine/runrecord.h"

#include "engine/deletionguard.h"
#include "engine/pathhelpers.h"
#include "engine/storefile.h"
#include "messages/moderror.h"
#include "platform/contenthash.h"
#include "platform/dirlister.h"
#include "platform/programdir.h"
#include "translog/modlogging.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <thread>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromutf8(const std::string& text) {
    return QString::fromStdString(text);
}

// fromutf8 into a kept buffer: a plain ASCII path (nearly every one) is widened in place, without
// an allocation per row.
void assignutf8(QString& into, const std::string& text) {
    const auto size = static_cast<qsizetype>(text.size());
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            into = fromutf8(text);
            return;
        }
    }
    into.resize(size);
    QChar* out = into.data();
    for (qsizetype i = 0; i < size; ++i) {
        out[i] = QChar(static_cast<char16_t>(text[static_cast<std::size_t>(i)]));
    }
}

QString parentof(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/', path.endsWith(u'/') ? -2 : -1);
    return slash < 0 ? QString() : path.left(slash + 1);
}

bool samestamp(const std::optional<filestamp>& now, const filestamp& then) {
    return now && now->size == then.size && now->mtimens == then.mtimens;
}

bool matchespattern(const QString& pattern, const QString& localpath) {
    return wildcardmatch(QStringView(pattern).trimmed(), filepart(localpath));
}

} // namespace

runrecord::runrecord(runhost& host, ftpclient& ftp) : host_(host), ftp_(ftp) {}

QString runrecord::recordpath() {
    return programfile(u"hoister-record.db"_s);
}

void runrecord::open(const QString& remoteroot, bool readonly) {
    close();
    unwritable_ = false;
    writefailed_ = false;
    if (!host_.keeprecord()) {
        return;
    }
    root_ = remoteroot;
    const publishdestination destination{utf8(host_.txtserver().trimmed()), host_.portnumber(),
                                         utf8(host_.txtuser()), utf8(remoteroot)};
    std::string message;
    const auto opened =
        record_.open(utf8(recordpath()), destination, message, std::chrono::seconds(3), readonly);
    switch (opened) {
    case publishrecord::openresult::ready:
        break;
    case publishrecord::openresult::rebuilt:
        moderror::errfile(u"Record set aside"_s, fromutf8(message));
        break;
    case publishrecord::openresult::unwritable:
        // Sending without it would publish files the record never learns of: a later deletion
        // would leave them online for good, without a word. The run stops before sending; the
        // record stays as it is for the run after.
        unwritable_ = true;
        moderror::errfile(u"Record cannot be written"_s,
                          fromutf8(message) +
                              u"\rNothing was sent: the record of what was published could not "
                              u"note this run's files, and later deletions depend on it. Free "
                              u"space on its disk (or end the program holding it) and run "
                              u"again."_s);
        break;
    case publishrecord::openresult::locked:
    case publishrecord::openresult::unavailable:
        if (!message.empty()) {
            moderror::errfile(u"Record not used"_s,
                              fromutf8(message) +
                                  u"\rThis run goes on without it: it leaves out no file "
                                  u"published before and deletes nothing."_s);
        }
        break;
    }
}

void runrecord::close() {
    const bool wasopen = record_.isopen();
    record_.close();
    if (wasopen && !record_.writeerror().empty()) {
        writefailed_ = true;
        moderror::errfile(u"Record not written"_s,
                          u"The record "_s + recordpath() + u" could not be written ("_s +
                              fromutf8(record_.writeerror()) +
                              u"). Files sent or deleted in this run may be missing from it: "
                              u"a later run that deletes files removed locally will not know "
                              u"them, and leaves them on the server. The record itself is kept. "
                              u"Once it can be written again, send all files once (--all) so "
                              u"that it holds them."_s);
    }
}

void runrecord::settle() {
    record_.settle();
    record_.commit();
}

bool runrecord::publishedalike(const uploaditem& item, const QString& searchdir, bool mark) {
    // A collision among every collected file may still be the file the server holds under that
    // name: the plan finds the collisions again among the files that go.
    if (!record_.isopen()) {
        return false;
    }
    std::optional<publishedfile> row = record_.find(utf8(item.localpath.mid(searchdir.size())));
    std::vector<publishedfile> touched;
    bool marked = false;
    const std::optional<filestamp> stamp =
        row ? attributereader().stamp(item.localpath, mark ? &marked : nullptr) : std::nullopt;
    const bool same = row && alike(item, *row, mark, touched, stamp, marked);
    for (const publishedfile& update : touched) {
        record_.put(update);
    }
    return same;
}

std::vector<char> runrecord::publishedalike(const std::vector<uploaditem>& items,
                                            const QString& searchdir, bool mark) {
    std::vector<char> same(items.size(), 0);
    if (!record_.isopen() || items.empty()) {
        return same;
    }
    // The items by their path below the source directory, which is what a row is keyed by;
    // the views point into the items' own paths.
    QHash<QStringView, std::size_t> byrow;
    byrow.reserve(static_cast<qsizetype>(items.size()));
    for (std::size_t n = 0; n < items.size(); ++n) {
        byrow.insert(QStringView(items[n].localpath).mid(searchdir.size()), n);
    }
    std::vector<publishedfile> touched;
    QString local;
    // The rows come by path, so the files of a directory come together. Every file costs a
    // stat and a read of its mark, most of this pass's time, and a file whose time alone changed
    // (a site generator's rebuild touches every file) a read of its bytes and a new mark: the
    // rows are taken in batches whose files are decided by a few threads at once, each relative
    // to its directory kept open.
    constexpr std::size_t batchsize = 8192;
    std::vector<std::pair<std::size_t, publishedfile>> batch;
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const auto decide = [&] {
        const std::size_t slices = batch.size() < 1024 ? 1 : workers;
        const std::size_t slice = (batch.size() + slices - 1) / slices;
        // Each slice's rows whose time is to be brought up to date; written after the pass.
        std::vector<std::vector<publishedfile>> slicetouched(slices);
        const auto decideslice = [&](std::size_t part) {
            attributereader reader;
            const std::size_t end = std::min(batch.size(), (part + 1) * slice);
            for (std::size_t i = std::min(batch.size(), part * slice); i < end; ++i) {
                const std::size_t n = batch[i].first;
                bool marked = false;
                const std::optional<filestamp> stamp =
                    reader.stamp(items[n].localpath, mark ? &marked : nullptr);
                same[n] = alike(items[n], batch[i].second, mark, slicetouched[part], stamp, marked)
                              ? 1
                              : 0;
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (std::size_t part = 1; part < slices; ++part) {
                helpers.emplace_back(decideslice, part);
            }
            decideslice(0);
        }
        for (std::vector<publishedfile>& part : slicetouched) {
            std::move(part.begin(), part.end(), std::back_inserter(touched));
        }
        batch.clear();
    };
    record_.eachfile([&](publishedfile&& row) {
        assignutf8(local, row.localpath);
        const auto found = byrow.constFind(QStringView(local));
        if (found != byrow.cend()) {
            batch.emplace_back(*found, std::move(row));
            if (batch.size() == batchsize) {
                decide();
            }
        }
        return true;
    });
    decide();
    // After the pass: its statement reads the table these rows are written to.
    for (const publishedfile& update : touched) {
        record_.put(update);
    }
    return same;
}

bool runrecord::alike(const uploaditem& item, publishedfile& row, bool mark,
                      std::vector<publishedfile>& touched, const std::optional<filestamp>& stamp,
                      bool marked) {
    // A changed size is a change, and an unchanged size and time is none: the bytes are read
    // only when the size is the same and the time is not.
    if (!stamp || row.size != stamp->size || row.size < 0 ||
        !QAnyStringView::equal(QUtf8StringView(row.remotepath), item.remotepath())) {
        return false;
    }
    if (row.mtimens != stamp->mtimens) {
        if (!row.hash || contenthash(item.localpath) != row.hash ||
            !samestamp(readstamp(item.localpath), *stamp)) {
            return false;
        }
        if (mark) {
            row.mtimens = stamp->mtimens;
            touched.push_back(std::move(row));
        }
    }
    if (!mark) {
        return true;
    }
    // The mark agrees with what this destination holds; written only when it does not already,
    // since every file of the tree comes here on every run. The stamp just read stands for the
    // file's own: one stat per file, not two.
    return marked || setnormalattributes(item.localpath, *stamp);
}

void runrecord::listedalike(const uploaditem& item, const QString& searchdir,
                            const filestamp& stamp) {
    record_.put({utf8(item.localpath.mid(searchdir.size())), utf8(item.remotepath()), stamp.size,
                 stamp.mtimens, std::nullopt});
}

bool runrecord::sending(const uploaditem& item, const QString& searchdir, bool& fresh) {
    const std::string local = utf8(item.localpath.mid(searchdir.size()));
    const std::optional<publishedfile> row = record_.find(local);
    fresh = !row && record_.isopen();
    if (!row || row->size >= 0) {
        record_.put({local, row ? row->remotepath : utf8(item.remotepath()), -1, -1, std::nullopt});
        commitrows(); // before the first byte goes: a kill must not leave the old row
    }
    return row && row->size < 0;
}

void runrecord::unsent(const uploaditem& item, const QString& searchdir) {
    record_.forget(utf8(item.localpath.mid(searchdir.size())));
    commitrows();
}

void runrecord::published(const uploaditem& item, const QString& searchdir,
                          const filestamp& stamp) {
    if (!record_.isopen()) {
        return;
    }
    // Unchanged since before the upload read it, and still while it is hashed: these are the
    // bytes sent.
    std::optional<std::uint64_t> hash;
    if (samestamp(readstamp(item.localpath), stamp)) {
        hash = contenthash(item.localpath);
        if (!samestamp(readstamp(item.localpath), stamp)) {
            hash.reset();
        }
    }
    record_.put({utf8(item.localpath.mid(searchdir.size())), utf8(item.remotepath()), stamp.size,
                 stamp.mtimens, hash});
    // At once: the record alone now says what this destination holds, and a kill must not make
    // the next run send a file the server confirmed again. (With the log on the disk's own
    // schedule a commit is a write, not a wait.)
    commitrows();
}

void runrecord::holdcommits(bool hold) {
    if (!hold) {
        commitheld();
    }
    hold_ = hold;
}

void runrecord::commitheld() {
    if (pending_) {
        pending_ = false;
        record_.commit();
    }
}

void runrecord::commitrows() {
    if (hold_) {
        pending_ = true;
    } else {
        record_.commit();
    }
}

std::vector<QString> runrecord::cutoff() const {
    std::vector<QString> paths;
    if (!record_.isopen()) {
        return paths;
    }
    for (const publishedfile& row : record_.files()) {
        const QString path = fromutf8(row.remotepath);
        if (row.size < 0 && confinedbelow(root_, path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

runrecord::removals runrecord::removedlocally(const QString& searchdir,
                                              const QString& pattern) const {
    removals found;
    for (publishedfile& row : record_.files()) {
        const QString local = fromutf8(row.localpath);
        if (!matchespattern(pattern, local)) {
            continue;
        }
        const bool inside = confinedbelow(root_, fromutf8(row.remotepath));
        // A row without a size is an upload the server never confirmed: not something the
        // destination held.
        found.held += inside && row.size >= 0 ? 1 : 0;
        if (!QFileInfo::exists(searchdir + local)) {
            (inside ? found.removed : found.outsideroot).push_back(std::move(row));
        }
    }
    return found;
}

// After a refused DELE: a file the directory listing no longer shows is gone all the same.
bool runrecord::gone(const QString& remotepath) {
    std::vector<remoteentry> entries;
    const QString dir = parentof(remotepath);
    if (ftp_.listdir(dir, entries) != 1) {
        return false;
    }
    const QString name = filepart(remotepath);
    return std::none_of(entries.cbegin(), entries.cend(),
                        [&](const remoteentry& entry) { return entry.name == name; });
}

void runrecord::reportfailure(const QString& path, const QString& why, deletions& done) {
    ++done.failed;
    failures_.append(path + (why.isEmpty() ? QString() : u": "_s + why));
    host_.filedeleted(path, false, why);
    if (host_.logtransfers()) {
        modlogging::logdeletefailed(path, why);
    }
}

void runrecord::refuseoutside(const std::vector<publishedfile>& rows, deletions& done) {
    for (const publishedfile& row : rows) {
        // Nothing of this destination lives there: the row can only mislead the next run too.
        reportfailure(fromutf8(row.remotepath),
                      u"not below the remote directory \"%1\"; refused, and the record no longer "
                      u"holds it"_s.arg(root_),
                      done);
        record_.forget(row.localpath);
    }
    record_.commit();
}

runrecord::servercopy runrecord::copyof(const publishedfile& row,
                                        std::map<QString, std::vector<remoteentry>>& listings,
                                        QString& why) {
    const QString path = fromutf8(row.remotepath);
    const QString dir = parentof(path);
    auto listed = listings.find(dir);
    if (listed == listings.end()) {
        std::vector<remoteentry> entries;
        if (ftp_.listdir(dir, entries) != 1) {
            why = u"its directory could not be listed to see that it is still the file "
                  u"published: "_s +
                  ftp_.lasterror();
            return servercopy::unknown;
        }
        listed = listings.emplace(dir, std::move(entries)).first;
    }
    const QString name = filepart(path);
    const auto entry = std::find_if(listed->second.cbegin(), listed->second.cend(),
                                    [&](const remoteentry& e) { return e.name == name; });
    if (entry == listed->second.cend()) {
        return servercopy::gone;
    }
    // A row whose file was on its way when a run was cut off holds no size: the server's copy
    // is whatever that run left, Hoister's all the same.
    const bool sizeknown = row.size >= 0;
    if (entry->type != remoteentry::kind::file ||
        (sizeknown && entry->size >= 0 && entry->size != row.size)) {
        why = u"changed on the server since it was published; left alone"_s;
        return servercopy::changed;
    }
    if (sizeknown && entry->size < 0) {
        why = u"the server's listing gives no size to show that it is still the file published"_s;
        return servercopy::unknown;
    }
    return servercopy::published;
}

runrecord::deletions runrecord::deleteremoved(const runplan& plan,
                                              const std::function<bool()>& cancelled) {
    deletions done;
    failures_.clear();
    if (!record_.isopen()) {
        return done;
    }
    refuseoutside(plan.outsideroot, done);
    const std::vector<publishedfile>& removed = plan.deletions;
    if (!removed.empty() && plan.deletionsneedconsent()) {
        const auto count = static_cast<long long>(removed.size());
        done.asked = true;
        QStringList names;
        for (const publishedfile& row : removed) {
            names.append(fromutf8(row.remotepath));
        }
        if (!host_.confirmdeletions(count, names)) {
            done.skipped = true;
            // What happens now and how to go ahead, not only which limit was passed.
            moderror::errfile(
                u"Files not deleted"_s,
                u"Nothing was deleted: the %1 files removed locally stay on the server (more "
                u"than half of the %2 files published there under this pattern before this run, "
                u"or more than %3 files, needs a Yes)."_s.arg(count)
                        .arg(plan.heldbefore)
                        .arg(deletionsaskabove) +
                    u'\r' +
                    u"To delete them, publish again and answer Yes (without the window, add "
                    u"--yes). To keep them, turn off \"Delete files removed locally\" in the "
                    u"Options (without the window, leave out --delete)."_s);
            reportrefused();
            return done;
        }
    }

    std::vector<QString> deleted;
    QStringList leftalone;
    std::map<QString, std::vector<remoteentry>> listings;
    for (const publishedfile& row : removed) {
        if (cancelled()) {
            break;
        }
        const QString path = fromutf8(row.remotepath);
        host_.setstatusline(0, u"Deleting "_s + path);
        QString why;
        const servercopy copy = copyof(row, listings, why);
        if (copy == servercopy::unknown) {
            reportfailure(path, why, done); // the row stays: the next run looks again
            continue;
        }
        if (copy == servercopy::changed) {
            // Someone else's file now: never deleted, and no longer Hoister's to track.
            record_.forget(row.localpath);
            record_.commit();
            ++done.leftalone;
            leftalone.append(path);
            host_.filedeleted(path, false, why);
            if (host_.logtransfers()) {
                modlogging::logdeletefailed(path, why);
            }
            continue;
        }
        // A name the listing leaves out (a dot file in some servers' LIST) may still be there:
        // the deletion is tried all the same, and a refusal then means it is gone.
        if (ftp_.deletefile(path) != 1 && copy == servercopy::published) {
            const QString refused = ftp_.lasterror();
            if (!gone(path)) {
                reportfailure(path, refused, done); // the row stays: the next run tries again
                continue;
            }
        }
        if (row.size < 0) {
            // Its store was cut off: the part file it may have left goes with it.
            removepart(ftp_, parentof(path), filepart(path));
        }
        record_.forget(row.localpath);
        // At once: after a kill the next run must not count this file among its deletions.
        record_.commit();
        deleted.push_back(path);
        ++done.deleted;
        host_.filedeleted(path, true, QString());
        if (host_.logtransfers()) {
            modlogging::logdeleted(path);
        }
        host_.repaintstatus();
    }
    removeemptydirs(deleted, root_, done);
    record_.commit();
    if (!leftalone.isEmpty()) {
        moderror::errfile(u"Files left on the server"_s,
                          u"These files were removed locally, but the server's copy is no longer "
                          u"the one Hoister published (someone else replaced it), so they were "
                          u"left alone and the record forgot them:\r"_s +
                              leftalone.mid(0, 20).join(u'\r'));
    }
    reportrefused();
    return done;
}

void runrecord::reportrefused() {
    if (!failures_.isEmpty()) {
        moderror::errfile(u"Files not deleted"_s,
                          u"These were not deleted:\r"_s + failures_.mid(0, 20).join(u'\r'));
    }
}

// The directories above deleted files, deepest first, that no recorded file lives in any more
// and that the server lists as empty: a directory holding anyone else's file stays.
void runrecord::removeemptydirs(const std::vector<QString>& deleted, const QString& root,
                                deletions& done) {
    QSet<QString> inuse;
    for (const publishedfile& row : record_.files()) {
        for (QString dir = parentof(fromutf8(row.remotepath)); dir.size() > root.size();
             dir = parentof(dir)) {
            inuse.insert(dir);
        }
    }
    QSet<QString> candidates;
    for (const QString& path : deleted) {
        for (QString dir = parentof(path); dir.size() > root.size() && dir.startsWith(root);
             dir = parentof(dir)) {
            if (!inuse.contains(dir)) {
                candidates.insert(dir);
            }
        }
    }
    QStringList ordered(candidates.cbegin(), candidates.cend());
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) {
        return a.count(u'/') != b.count(u'/') ? a.count(u'/') > b.count(u'/') : a < b;
    });
    for (const QString& dir : ordered) {
        std::vector<remoteentry> entries;
        if (ftp_.listdir(dir, entries) != 1 || !entries.empty()) {
            continue; // gone already, or someone else's files are in it
        }
        host_.setstatusline(0, u"Deleting "_s + dir);
        if (ftp_.removedir(dir) != 1) {
            const QString why = ftp_.lasterror();
            // Some servers (vsftpd) list a missing directory as empty: one already gone is fine.
            if (!gone(dir.chopped(1))) {
                reportfailure(dir, why, done);
            }
        }
    }
}

} // namespace hoister
