#include "components/remoteclient.h"

#include "components/ftpendpoint.h"
#include "components/ftpremotepath.h"
#include "components/ftptrust.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// Removes path and every path below it from a sorted set or map of paths: those below are the
// range from path + "/" up to path + "0", the character after "/".
template <typename paths> void forgetunder(paths& known, const QString& path) {
    known.erase(path);
    known.erase(known.lower_bound(path + u'/'), known.lower_bound(path + u'0'));
}

} // namespace

struct remoteclient::state {
    explicit state(QString name) : protocol(std::move(name)) {}

    const QString protocol;
    ftptimeouts timeouts;
    ftpendpoint endpoint;
    ftptrust trust;
    bool connected = false;
    bool busy = false;
    QString user;
    QString password; // only to keep it out of lasterror
    QString current;
    // What this connection knows of the remote directories, so that no level is asked about
    // twice: seen to exist (entered, created, uploaded to); refused by a CWD, with the refusal's
    // words; created here, hence empty at first, so that a level below one is missing unless
    // it was seen since; and those whose state a refused MKD or a rename made unknown again.
    // Sorted, so that a directory and everything below it are one range: a rename forgets them
    // without looking at every path a run of thousands of files has touched.
    std::set<QString> seen;
    std::map<QString, QString> refused;
    std::set<QString> created;
    std::set<QString> unknown;
    QString error;

    void exists(const QString& dir) {
        seen.insert(dir);
        refused.erase(dir);
        unknown.erase(dir);
    }
    // Whether dir is missing as far as this connection knows, and why.
    bool missing(const QString& dir, QString& why) const {
        if (const auto found = refused.find(dir); found != refused.end()) {
            why = found->second;
            return true;
        }
        if (seen.contains(dir) || unknown.contains(dir) || dir == u"/"_s) {
            return false;
        }
        if (created.contains(dir.left(std::max<qsizetype>(dir.lastIndexOf(u'/'), 1)))) {
            why = u"Entering %1: there is no such directory."_s.arg(dir);
            return true;
        }
        return false;
    }
    void forget() {
        seen.clear();
        refused.clear();
        created.clear();
        unknown.clear();
    }
};

namespace {

// Marks the client busy for as long as it runs, so that a call from the idle callback while a
// request waits is refused.
class busyguard {
public:
    explicit busyguard(bool& busy) : busy_(busy) { busy_ = true; }
    ~busyguard() { busy_ = false; }
    busyguard(const busyguard&) = delete;
    busyguard& operator=(const busyguard&) = delete;

private:
    bool& busy_;
};

} // namespace

remoteclient::remoteclient(const QString& protocol) : s_(std::make_unique<state>(protocol)) {}

remoteclient::~remoteclient() = default;

void remoteclient::settimeouts(const ftptimeouts& timeouts) {
    s_->timeouts = timeouts;
}

ftptimeouts remoteclient::timeouts() const {
    return s_->timeouts;
}

QString remoteclient::currentdir() const {
    return s_->connected ? s_->current : QString();
}

QString remoteclient::lasterror() const {
    return s_->error;
}

const QString& remoteclient::protocol() const {
    return s_->protocol;
}

const ftptrust& remoteclient::trust() const {
    return s_->trust;
}

const QString& remoteclient::user() const {
    return s_->user;
}

const QString& remoteclient::password() const {
    return s_->password;
}

void remoteclient::fail(const QString& text) {
    s_->error = text;
    // Nothing here holds the password; scrubbing keeps that true whatever a server echoes.
    if (s_->password.size() >= 4) {
        s_->error.replace(s_->password, u"****"_s);
    }
}

bool remoteclient::move(const QString&, const QString&) {
    fail(u"This %1 client cannot rename files."_s.arg(s_->protocol));
    return false;
}

bool remoteclient::storebatch(std::vector<batchtarget>&) {
    fail(u"This %1 client cannot store files together."_s.arg(s_->protocol));
    return false;
}

bool remoteclient::list(const QString&, std::vector<remoteentry>&) {
    fail(u"This %1 client cannot list directories."_s.arg(s_->protocol));
    return false;
}

bool remoteclient::erase(const QString&) {
    fail(u"This %1 client cannot delete files."_s.arg(s_->protocol));
    return false;
}

bool remoteclient::unmake(const QString&) {
    fail(u"This %1 client cannot remove directories."_s.arg(s_->protocol));
    return false;
}

bool remoteclient::ready() {
    if (!s_->connected || s_->busy) {
        fail(s_->busy ? u"Another %1 operation is under way."_s.arg(s_->protocol)
                      : u"Not connected."_s);
        return false;
    }
    return true;
}

// Runs one request; when the connection had gone away, logs in again and runs it once more.
// Every path is absolute, so the repeated request lands where the first was meant to.
bool remoteclient::request(const std::function<bool()>& run, const std::function<void()>& rewind) {
    const busyguard guard(s_->busy);
    if (run()) {
        return true;
    }
    if (!lostconnection()) {
        return false;
    }
    release();
    if (!login(s_->endpoint)) {
        release();
        return false;
    }
    if (rewind) {
        rewind();
    }
    return run();
}

int remoteclient::connect(const QString& server, const QString& user, const QString& password,
                          int port) {
    if (s_->busy) {
        fail(u"Another %1 operation is under way."_s.arg(s_->protocol));
        return 0;
    }
    disconnect();
    s_->error.clear();
    s_->password = password;
    s_->user = user;
    ftpendpoint endpoint;
    if (const QString problem = parseserver(server, port, endpoint); !problem.isEmpty()) {
        fail(problem);
        return 0;
    }
    if (const QString problem = unsupported(endpoint); !problem.isEmpty()) {
        fail(problem);
        return 0;
    }
    if (unsafetext(user) || unsafetext(password)) {
        fail(u"The user name or password holds a line break."_s);
        return 0;
    }
    s_->trust = ftptrust::fromsettings();
    s_->endpoint = endpoint;
    bool loggedin = false;
    {
        const busyguard guard(s_->busy);
        loggedin = login(endpoint);
    }
    if (!loggedin) {
        release();
        return 0;
    }

    // Where the server put us: the directory relative names start from.
    const QString entry = entrypath();
    s_->current = resolveremotepath(u"/"_s, entry.startsWith(u'/') ? entry : u"/"_s);
    s_->forget();
    s_->seen = {s_->current};
    s_->connected = true;
    return 1;
}

bool remoteclient::remotepath(const QString& text, const QString& kind, QString& target) {
    if (!ready()) {
        return false;
    }
    if (unsafetext(text)) {
        fail(u"The "_s + kind + u" name holds a line break; it was not sent."_s);
        return false;
    }
    target = resolveremotepath(s_->current, text);
    return true;
}

int remoteclient::changedir(const QString& dir) {
    QString target;
    if (!remotepath(dir, u"directory"_s, target)) {
        return 0;
    }
    if (!s_->seen.contains(target)) {
        // A level refused a moment ago, or one below a directory this connection created, is
        // answered without asking: the upload run asks for the whole path, then level by level.
        if (QString why; s_->missing(target, why)) {
            fail(why);
            return 0;
        }
        if (!request([&] { return enter(target); })) {
            s_->refused.insert_or_assign(target, s_->error);
            return 0;
        }
        s_->exists(target);
    }
    s_->current = target;
    return 1;
}

int remoteclient::makedir(const QString& name) {
    QString target;
    if (!remotepath(name, u"directory"_s, target)) {
        return 0;
    }
    if (name.isEmpty() || target == s_->current) {
        fail(u"No directory name was given."_s);
        return 0;
    }
    QString why;
    const bool assumedmissing = s_->missing(target, why);
    if (!request([&] { return create(target); })) {
        s_->refused.erase(target);
        s_->unknown.insert(target);
        // Missing was this connection's belief, not the server's answer of just now: another
        // connection (a parallel run) may have made the directory since. Then it is there, as
        // the caller wants, and the refusal is no failure.
        if (assumedmissing) {
            const QString refusal = s_->error;
            if (request([&] { return enter(target); })) {
                s_->exists(target);
                s_->error.clear();
                return 1;
            }
            s_->error = refusal;
        }
        return 0;
    }
    s_->exists(target);
    s_->created.insert(target);
    return 1;
}

int remoteclient::upload(const QString& localpath, const QString& remotedir,
                         const QString& remotename) {
    if (!ready()) {
        return 0;
    }
    const QString name = remotename.isEmpty() ? QFileInfo(localpath).fileName() : remotename;
    if (unsafetext(remotedir) || unsafetext(name)) {
        fail(u"The file or directory name holds a line break; it was not sent."_s);
        return 0;
    }
    if (name.isEmpty() || name.contains(u'/') || name == u"."_s || name == u".."_s) {
        fail(u"\"%1\" is not a file name."_s.arg(name));
        return 0;
    }
    const QString dir = resolveremotepath(s_->current, remotedir);
    // The name is one name, whatever it holds: a "\" in a POSIX file name is kept.
    const QString target = QString(dir).append(dir.endsWith(u'/') ? u""_s : u"/"_s).append(name);

    QFile file(localpath);
    if (!QFileInfo(localpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        fail(u"The local file %1 could not be read."_s.arg(localpath));
        return 0;
    }
    if (!request([&] { return store(file, target); }, [&file] { file.seek(0); })) {
        return 0;
    }
    s_->exists(dir);
    return 1;
}

void remoteclient::uploadbatch(const std::vector<batchfile>& files,
                               std::vector<batchoutcome>& outcomes) {
    outcomes.assign(files.size(), batchoutcome{});
    // Each file checked as upload() checks it; those that pass go together.
    std::vector<std::unique_ptr<QFile>> sources;
    std::vector<batchtarget> targets;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const batchfile& file = files[i];
        const QString name = file.name.isEmpty() ? QFileInfo(file.localpath).fileName() : file.name;
        QString why;
        if (unsafetext(file.remotedir) || unsafetext(name) || unsafetext(file.finalname)) {
            why = u"The file or directory name holds a line break; it was not sent."_s;
        } else if (name.isEmpty() || name.contains(u'/') || name == u"."_s || name == u".."_s) {
            why = u"\"%1\" is not a file name."_s.arg(name);
        }
        auto source = std::make_unique<QFile>(file.localpath);
        if (why.isEmpty() &&
            (!QFileInfo(file.localpath).isFile() || !source->open(QIODevice::ReadOnly))) {
            why = u"The local file %1 could not be read."_s.arg(file.localpath);
        }
        if (!why.isEmpty()) {
            outcomes[i].error = why;
            continue;
        }
        const QString dir = resolveremotepath(s_->current, file.remotedir);
        const QString slash = dir.endsWith(u'/') ? u""_s : u"/"_s;
        batchtarget target;
        target.source = source.get();
        target.target = dir + slash + name;
        if (!file.finalname.isEmpty()) {
            target.finalpath = dir + slash + file.finalname;
        }
        sources.push_back(std::move(source));
        targets.push_back(std::move(target));
        positions.push_back(i);
    }
    if (targets.empty()) {
        return;
    }
    if (!ready() || !request([&] { return storebatch(targets); })) {
        for (const std::size_t i : positions) {
            outcomes[i].error = s_->error;
        }
        return;
    }
    // As any operation: a connection that went away logs in again and the files it left
    // unconfirmed go once more, from their start.
    if (lostconnection()) {
        std::vector<batchtarget> again;
        std::vector<std::size_t> from;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            if (targets[k].unfinished && targets[k].source->seek(0)) {
                batchtarget target = targets[k];
                target.outcome = batchoutcome{};
                target.unfinished = false;
                again.push_back(std::move(target));
                from.push_back(k);
            }
        }
        const busyguard guard(s_->busy);
        release();
        if (!again.empty() && login(s_->endpoint) && storebatch(again)) {
            for (std::size_t k = 0; k < again.size(); ++k) {
                targets[from[k]] = again[k];
            }
        } else {
            release();
        }
    }
    for (std::size_t k = 0; k < targets.size(); ++k) {
        outcomes[positions[k]] = targets[k].outcome;
        if (targets[k].outcome.stored) {
            s_->exists(resolveremotepath(s_->current, files[positions[k]].remotedir));
        }
    }
}

int remoteclient::rename(const QString& from, const QString& to) {
    if (!ready()) {
        return 0;
    }
    if (unsafetext(from) || unsafetext(to)) {
        fail(u"The file name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString source = resolveremotepath(s_->current, from);
    const QString target = resolveremotepath(s_->current, to);
    if (from.isEmpty() || to.isEmpty() || source == u"/"_s || target == u"/"_s) {
        fail(u"Renaming needs a file name on both sides."_s);
        return 0;
    }
    if (source == target) {
        return 1;
    }
    if (!request([&] { return move(source, target); })) {
        return 0;
    }
    // What was known under either name may no longer be so; the target now holds something.
    for (const QString& path : {source, target}) {
        forgetunder(s_->seen, path);
        forgetunder(s_->created, path);
        forgetunder(s_->unknown, path);
        forgetunder(s_->refused, path);
    }
    s_->unknown.insert(target);
    return 1;
}

int remoteclient::listdir(const QString& dir, std::vector<remoteentry>& entries) {
    entries.clear();
    QString target;
    if (!remotepath(dir, u"directory"_s, target)) {
        return 0;
    }
    // A listing run again after a reconnection starts from nothing.
    if (!request([&] { return list(target, entries); }, [&entries] { entries.clear(); })) {
        entries.clear();
        return 0;
    }
    s_->seen.insert(target);
    return 1;
}

int remoteclient::deletefile(const QString& path) {
    QString target;
    if (!remotepath(path, u"file"_s, target)) {
        return 0;
    }
    if (path.isEmpty() || target == u"/"_s) {
        fail(u"No file name was given."_s);
        return 0;
    }
    return request([&] { return erase(target); }) ? 1 : 0;
}

int remoteclient::removedir(const QString& path) {
    QString target;
    if (!remotepath(path, u"directory"_s, target)) {
        return 0;
    }
    if (path.isEmpty() || target == u"/"_s || target == s_->current) {
        fail(u"No directory name was given."_s);
        return 0;
    }
    if (!request([&] { return unmake(target); })) {
        return 0;
    }
    forgetunder(s_->seen, target);
    return 1;
}

void remoteclient::disconnect() {
    if (s_->busy) {
        return; // called from the idle callback; the operation under way still owns the connection
    }
    release();
    s_->connected = false;
    s_->current.clear();
    s_->forget();
    s_->password.clear();
}

} // namespace hoister
