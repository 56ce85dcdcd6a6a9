#include "engine/runrecord.h"

#include "engine/pathhelpers.h"
#include "messages/moderror.h"
#include "platform/contenthash.h"
#include "platform/dirlister.h"
#include "platform/programdir.h"
#include "translog/modlogging.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// Above either bound the user is asked before anything is deleted.
constexpr long long askabove = 100;

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromutf8(const std::string& text) {
    return QString::fromStdString(text);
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
    record_.close();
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
    const std::optional<filestamp> stamp = readstamp(item.localpath);
    // A changed size is a change, and an unchanged size and time is none: the bytes are read
    // only when the size is the same and the time is not.
    if (!row || !stamp || row->size != stamp->size || row->size < 0 ||
        fromutf8(row->remotepath) != item.remotepath()) {
        return false;
    }
    if (row->mtimens != stamp->mtimens) {
        if (!row->hash || contenthash(item.localpath) != row->hash ||
            !samestamp(readstamp(item.localpath), *stamp)) {
            return false;
        }
        if (mark) {
            row->mtimens = stamp->mtimens;
            record_.put(*row);
        }
    }
    // The mark agrees with what this destination holds; written only when it does not already,
    // since every file of the tree comes here on every run.
    return !mark || fileattributes(item.localpath) == attrnormal ||
           setnormalattributes(item.localpath, *stamp);
}

void runrecord::listedalike(const uploaditem& item, const QString& searchdir,
                            const filestamp& stamp) {
    record_.put({utf8(item.localpath.mid(searchdir.size())), utf8(item.remotepath()), stamp.size,
                 stamp.mtimens, std::nullopt});
}

void runrecord::sending(const uploaditem& item, const QString& searchdir) {
    const std::string local = utf8(item.localpath.mid(searchdir.size()));
    if (const std::optional<publishedfile> row = record_.find(local); row && row->size >= 0) {
        record_.put({local, row->remotepath, -1, -1, std::nullopt});
        record_.commit(); // before the first byte goes: a kill must not leave the old row
    }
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
    record_.commit();
}

std::vector<publishedfile> runrecord::removedlocally(const QString& searchdir,
                                                     const QString& pattern) const {
    std::vector<publishedfile> removed;
    for (publishedfile& row : record_.files()) {
        const QString local = fromutf8(row.localpath);
        if (matchespattern(pattern, local) && !QFileInfo::exists(searchdir + local)) {
            removed.push_back(std::move(row));
        }
    }
    return removed;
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

runrecord::deletions runrecord::deleteremoved(const std::vector<publishedfile>& removed,
                                              const std::function<bool()>& cancelled) {
    deletions done;
    failures_.clear();
    if (!record_.isopen() || removed.empty()) {
        return done;
    }
    const auto count = static_cast<long long>(removed.size());
    const auto published = static_cast<long long>(record_.files().size());
    if (count > askabove || 2 * count > published) {
        done.asked = true;
        QStringList names;
        for (const publishedfile& row : removed) {
            names.append(fromutf8(row.remotepath));
        }
        if (!host_.confirmdeletions(count, names)) {
            done.skipped = true;
            moderror::errfile(u"Files not deleted"_s,
                              u"%1 files removed locally were left on the server: that is more "
                              u"than half of what was published there, or more than %2 files, "
                              u"and the deletion was not confirmed."_s.arg(count)
                                  .arg(askabove));
            return done;
        }
    }

    std::vector<QString> deleted;
    for (const publishedfile& row : removed) {
        if (cancelled()) {
            break;
        }
        const QString path = fromutf8(row.remotepath);
        host_.setstatusline(0, u"Deleting "_s + path);
        if (ftp_.deletefile(path) != 1) {
            const QString why = ftp_.lasterror();
            if (!gone(path)) {
                reportfailure(path, why, done); // the row stays: the next run tries again
                continue;
            }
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
    if (!failures_.isEmpty()) {
        moderror::errfile(u"Files not deleted"_s,
                          u"The server refused to delete these, so the next run tries again:\r"_s +
                              failures_.mid(0, 20).join(u'\r'));
    }
    return done;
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
