#include "engine/modhoister.h"

#include "components/tlsrefusal.h"
#include "engine/filecollection.h"
#include "engine/pathhelpers.h"
#include "engine/pausefor.h"
#include "engine/servercheck.h"
#include "messages/moderror.h"
#include "platform/changedmark.h"
#include "translog/modlogging.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace hoister {

namespace {

const QString errortag = QStringLiteral("error");
const QString canceltag = QStringLiteral("cancel");

// A count as the summary writes it: a blank where a minus sign would stand.
QString signedtext(long long value) {
    return value < 0 ? QString::number(value) : u' ' + QString::number(value);
}

// A list of paths for a message, cut short when long.
QString pathlist(const QStringList& paths) {
    constexpr qsizetype shown = 20;
    QString text = paths.mid(0, shown).join(u'\r');
    if (paths.size() > shown) {
        text += QStringLiteral("\r… and %1 more").arg(paths.size() - shown);
    }
    return text;
}

} // namespace

modhoister::modhoister(runhost& host, ftpclient& ftp, waitclock& clock)
    : host_(host), ftp_(ftp), clock_(clock), record_(host, ftp) {}

modhoister::modhoister(runhost& host, ftpclient& ftp, clientfactory factory, waitclock& clock)
    : host_(host), ftp_(ftp), factory_(std::move(factory)), clock_(clock), record_(host, ftp) {}

bool modhoister::failed() const {
    return failed_;
}

void modhoister::fail(runend end) {
    // The main window's Tag shows it; the run keeps its own state.
    failed_ = true;
    host_.settag(errortag);
    if (result_.end == runend::finished) {
        result_.end = end;
    }
}

bool modhoister::logging() const {
    return host_.logtransfers();
}

void modhoister::logwrite(bool ok) {
    if (ok) {
        return;
    }
    result_.logfailed = true;
    // Once per run: the run goes on, and one box says the log of this run is incomplete.
    if (!logreported_) {
        logreported_ = true;
        moderror::errfile(QStringLiteral("Transfer log"),
                          QStringLiteral("Hoister could not write to the transfer log ") +
                              modlogging::logpath() +
                              QStringLiteral(". The upload goes on, but this run's log is "
                                             "incomplete."));
    }
}

runresult modhoister::go() {
    if (running_) {
        // A nested "&Go" from one of the run's waits: the run state exists only once.
        runresult busy;
        busy.end = runend::busy;
        return busy;
    }
    running_ = true;
    struct runningguard {
        bool& running;
        ~runningguard() { running = false; }
    } guard{running_};
    result_ = runresult{};
    logreported_ = false;
    tlsrefusals_ = 0;
    renamesworked_ = false;
    plan_ = runplan{};
    host_.runstarted();

    if (logging()) {
        logwrite(modlogging::startlog(host_.selectedprofiletext()));
    }
    failed_ = false;
    host_.settag(QString());
    // A Cancel left over from the previous run must not end this one.
    host_.setstatustag(QString());
    if (!host_.loadprofile()) {
        fail(runend::noprofile);
    }
    const QString dir = host_.searchdir();
    if (withslash(dir) != dir) {
        host_.setsearchdir(withslash(dir));
    }
    host_.setbusypointer(true);

    checksearch();
    // The check compares with the server's listing: it connects before it collects.
    // Without a default directory, or with one relative to the login's, the remote paths are known
    // only once the login has landed.
    const bool collectfirst =
        host_.collectsfirst() && !checking_ && host_.txtdefaultdir().startsWith(u'/');
    if (collectfirst) {
        // The record leaves out what was published before the run knows whether it connects;
        // its destination is the profile's, known without a connection.
        remoteroot_ = host_.txtdefaultdir();
        openrecord(remoteroot_);
    }
    // A destination new to the record is planned from the server's listing: connected first.
    if (collectfirst && (!record_.isopen() || record_.settled() || host_.sendallfiles())) {
        planrun();
        // Only a run with something to do connects: files to send or report, or deletions.
        if (!failed() && !plan_.nothingtodo()) {
            connectserver();
        }
        sendplanned();
    } else if (collectfirst) {
        connectserver();
        searchsubdirs();
    } else {
        connectserver();
        // The destination is the profile's remote directory as written ("" for the login
        // directory); the record's paths are where the run put the files.
        openrecord(host_.txtdefaultdir());
        searchsubdirs();
    }
    disconnectserver();
    record_.close();
    result_.recordfailed = record_.writefailed();

    reportafterrun();
    host_.setbusypointer(false);
    host_.runfinished();
    return result_;
}

runend modhoister::searchproblem() const {
    if (host_.searchpattern().size() < 3) {
        return runend::badpattern;
    }
    return direxists(withslash(host_.searchdir())) ? runend::finished : runend::baddir;
}

collectionresult modhoister::collectonly() {
    collectionresult collection;
    collection.end = searchproblem();
    if (collection.end == runend::finished && !loadrules().isEmpty()) {
        collection.end = runend::badrules;
    }
    if (collection.end == runend::finished) {
        collection.files =
            collectsourcefiles(withslash(host_.searchdir()), host_.searchpattern(),
                               host_.sendallfiles(), &collection.unsendables, {}, &rules_);
        if (collection.files.empty() && collection.unsendables.empty()) {
            collection.end = runend::nofiles;
        }
    }
    return collection;
}

modhoister::dryplan modhoister::planonly() {
    dryplan dry;
    host_.setsearchdir(withslash(host_.searchdir()));
    dry.end = searchproblem();
    if (dry.end != runend::finished) {
        return dry;
    }
    dry.problem = loadrules();
    if (!dry.problem.isEmpty()) {
        dry.end = runend::badrules;
        return dry;
    }
    host_.loadprofile();
    // The record as a run reads it, opened for reading only: nothing is written or marked.
    remoteroot_ = host_.txtdefaultdir();
    record_.open(remoteroot_, true);
    onlychanged_ = !host_.sendallfiles();
    makeplan(false);
    record_.close();
    dry.plan = std::exchange(plan_, {});
    if (dry.plan.nothingtodo()) {
        dry.end = runend::nofiles;
    }
    return dry;
}

void modhoister::checksearch() {
    if (failed()) {
        return;
    }
    if (host_.searchpattern().size() < 3) {
        host_.hidemain();
        moderror::errbadpattern(whynotpattern(host_.searchpattern()));
        host_.showmain();
        fail(runend::badpattern);
        return;
    }
    if (!direxists(host_.searchdir())) {
        host_.hidemain();
        moderror::errbaddir(whynotsourcedir(host_.searchdir()));
        host_.showmain();
        fail(runend::baddir);
        return;
    }
    // A malformed rule would silently change what is published: nothing starts.
    if (const QString problem = loadrules(); !problem.isEmpty()) {
        host_.hidemain();
        moderror::errbadrules(problem);
        host_.showmain();
        fail(runend::badrules);
    }
}

QString modhoister::loadrules() {
    QString why;
    if (!rules_.load(withslash(host_.searchdir()), host_.runexcludes(), why)) {
        return why;
    }
    return {};
}

void modhoister::connectserver() {
    if (failed()) {
        return;
    }
    host_.setstatuslinevisible(0, true);
    stopflag_ = false;
    // A port text that is no port cannot connect anywhere: it fails like a refused connection.
    const int port = host_.portnumber();
    port_ = port;
    const auto loginstart = std::chrono::steady_clock::now();
    const int connected =
        port >= 1 && port <= 65535
            ? ftp_.connect(host_.txtserver(), host_.txtuser(), host_.txtpassword(), port)
            : 0;
    logintime_ = std::chrono::steady_clock::now() - loginstart;
    host_.setstatusline(1, QStringLiteral("Connected to ") + host_.selectedprofiletext());
    if (connected == 0) {
        moderror::errnoconnect(ftp_.lasterror());
        fail(runend::noconnect);
        return;
    }
    remoteroot_ = host_.txtdefaultdir();
    if (remoteroot_.isEmpty()) {
        // No default directory means the one the login lands in. It is named absolutely, so that
        // going back to the root after each file leaves the file's directory.
        remoteroot_ = withslash(ftp_.currentdir());
    }
    record_.setroot(remoteroot_);
    if (ftp_.changedir(remoteroot_) == 0) {
        const QString why = ftp_.lasterror();
        moderror::errnodefaultdir(u'"' + remoteroot_ + u'"' +
                                  (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        fail(runend::nodefaultdir);
        return;
    }
    if (!remoteroot_.startsWith(u'/')) {
        // A relative default directory lies below the login's. Named absolutely from here on, so
        // that going back to it after each file does not go below the file's directory instead.
        remoteroot_ = withslash(ftp_.currentdir());
        record_.setroot(remoteroot_);
    }
}

void modhoister::searchsubdirs() {
    planrun();
    sendplanned();
}

void modhoister::planrun() {
    if (failed()) {
        return;
    }
    host_.setstatuslinevisible(2, false);
    result_.sentcount = 0;
    result_.failcount = 0;
    onlychanged_ = !checking_ && !host_.sendallfiles();
    if (!makeplan(true)) {
        return;
    }
    if (host_.statustag() == canceltag) {
        // Stopped while the tree was walked: a part of it is no plan to act on.
        plan_ = runplan{};
        result_.end = runend::cancelled;
        host_.hidestatus();
        return;
    }
    result_.checked = plan_.checked;
    // Names that cannot be sent still make a run: the server does not hold them, which the
    // summary and the log must say. So do deletions with nothing to send, and a check's
    // findings.
    if (plan_.nothingtodo()) {
        moderror::errnofiles();
        host_.hidestatus();
        result_.end = runend::nofiles;
    }
}

void modhoister::sendplanned() {
    if (failed() || plan_.nothingtodo()) {
        return;
    }
    execute();
}

int modhoister::connectioncount() const {
    if (!factory_) {
        return 1;
    }
    // The pause exists to spare the server: one connection, as without the option.
    if (const auto pause = host_.pauseafterfile(); pause && pause->count() > 0) {
        return 1;
    }
    return std::clamp(host_.connections(), 1, 8);
}

void modhoister::sendfiles(const std::vector<QString>& files) {
    plan_ = runplan{};
    plan_.uploads =
        uploadplan(files, host_.searchdir(), remoteroot_, host_.lowercasenames(), localfilesof);
    plandeletions();
    execute();
}

void modhoister::execute() {
    safereplace_ = host_.usesafereplace();

    const auto count =
        static_cast<long long>(plan_.uploads.items().size() + plan_.unsendables.size());
    bytes_.plan(plan_.uploads);
    if (!failed()) {
        reportbytes();
    }
    displaystatus(count);
    lastdir_.clear();
    stopflag_ = false;
    reportunsendables();

    // Never more connections than files (none extra with nothing to send: only deletions, or a
    // check that found everything): each extra login costs round trips of its own, and a single
    // file goes fastest over the connection the run already has.
    const int connections = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(connectioncount()), plan_.uploads.items().size()));
    if (connections > 1) {
        sendparallel(connections);
    } else {
        sendinturn(0);
    }
    if (stopflag_) {
        result_.end = runend::makedirrefused;
        return;
    }
    deleteremoved();

    // Summary.
    const bool cancelled = host_.statustag() == canceltag;
    if (cancelled) {
        result_.end = runend::cancelled;
    }
    host_.setstatusline(0, cancelled ? QStringLiteral("Upload Cancelled")
                                     : QStringLiteral("Finished"));
    QString counts = signedtext(result_.sentcount) + QStringLiteral(" files transferred,") +
                     signedtext(result_.failcount) + QStringLiteral(" failed.");
    if (result_.deleting) {
        counts.chop(1);
        counts += u',' + signedtext(result_.deletedcount) + QStringLiteral(" deleted.");
    }
    // What the user's rules left out (an excluded directory counts once): the built-in rules
    // leave out the same things in every run and go unsaid.
    result_.excludedcount = std::count_if(plan_.excluded.begin(), plan_.excluded.end(),
                                          [](const excludedentry& entry) { return entry.byuser; });
    if (result_.excludedcount > 0) {
        counts.chop(1);
        counts += u',' + signedtext(result_.excludedcount) + QStringLiteral(" excluded by rules.");
    }
    if (!result_.checked.isEmpty()) {
        counts = result_.checked + QStringLiteral(". ") + counts.trimmed();
    }
    host_.setstatusline(2, counts.trimmed());
    host_.setstatuslinevisible(0, false);
    host_.setstatuslinevisible(2, true);
    host_.setprogressvisible(false);
    host_.setokenabled(true);
    host_.setcancelenabled(false);
}

void modhoister::displaystatus(long long count) {
    if (failed()) {
        return;
    }
    host_.setprogressvalue(0);
    host_.setprogressmaximum(count);
    host_.setprogressvisible(true);
    host_.setokenabled(false);
    host_.setcancelenabled(true);
    host_.showstatus();
    host_.setbusypointer(false);
    pausefor(clock_, host_.statuswait(), [this] { return host_.statustag() == canceltag; });
}

void modhoister::disconnectserver() {
    ftp_.disconnect();
    host_.setstatusline(1, QStringLiteral("Disconnected"));
    if (logging()) {
        logwrite(host_.statustag() == canceltag ? modlogging::logcancelled()
                                                : modlogging::logcompleted());
    }
}

void modhoister::checkdestdir() {
    if (remotedir_ == lastdir_) {
        return;
    }
    // Rows held back are committed before the run waits for the server.
    record_.commitheld();
    checkdir();
    lastdir_ = remotedir_;
    remotedir_ = remoteroot_ + remotedir_;
}

void modhoister::checkdir() {
    if (ftp_.changedir(remotedir_) == 0) {
        makepath();
        return;
    }
    ftp_.changedir(remoteroot_);
}

void modhoister::makepath() {
    QString rest = remotedir_;
    while (!rest.isEmpty()) {
        const qsizetype slash = rest.indexOf(u'/');
        QString level = slash < 0 ? rest : rest.left(slash + 1);
        rest.remove(0, level.size());
        if (level.endsWith(u'/')) {
            level.chop(1);
        }
        if (ftp_.changedir(level) != 0) {
            continue;
        }
        if (ftp_.makedir(level) == 0) {
            host_.hidemain();
            moderror::errmakedir(level);
            host_.hidestatus();
            host_.showmain();
            stopflag_ = true;
            return;
        }
        ftp_.changedir(level);
    }
    ftp_.changedir(remoteroot_);
}

bool modhoister::enteritem(std::size_t index) {
    current_ = index;
    const uploaditem& item = plan_.uploads.items()[current_];
    localdir_ = item.localdir;
    currentfile_ = item.localname;
    remotedir_ = item.relativedir;
    checkdestdir();
    return !stopflag_;
}

bool modhoister::batched() const {
    const auto pause = host_.pauseafterfile();
    return ftp_.batchwindow() > 1 && (!pause || pause->count() == 0);
}

void modhoister::sendinturn(std::size_t first) {
    if (batched()) {
        sendinbatches(first);
        return;
    }
    for (current_ = first; current_ < plan_.uploads.items().size(); ++current_) {
        if (host_.statustag() == canceltag) {
            break;
        }
        if (!enteritem(current_)) {
            return;
        }
        transferfiles();
    }
}

void modhoister::sendinbatches(std::size_t first) {
    sendbatches(first, [](std::size_t) { return true; });
}

std::size_t modhoister::sendbatches(std::size_t first,
                                    const std::function<bool(std::size_t)>& more) {
    const auto window = static_cast<std::size_t>(ftp_.batchwindow());
    // The rows of a batch's files go in one commit before it is sent, and in one more once the
    // server has answered for all of them, before any of them is said to be sent: a commit per
    // file cost more than the SFTP requests of a small file.
    const runrecord::heldcommits held(record_);
    // Until the server has renamed one part file of this run over its real name, one file at a
    // time, as with several connections.
    bool renameproved = !safereplace_ || renamesworked_;
    std::size_t next = first;
    while (next < plan_.uploads.items().size() && host_.statustag() != canceltag && !stopflag_ &&
           more(next)) {
        std::vector<startedfile> files;
        std::vector<storejob> jobs;
        while (files.size() < (renameproved ? window : 1) && next < plan_.uploads.items().size() &&
               enteritem(next++)) {
            startedfile file = startfile();
            if (file.item.collision) {
                finishfile(file, false, QString());
                continue;
            }
            jobs.push_back(storejobof(file.item, slashpath(remotedir_), file.partleft));
            files.push_back(std::move(file));
        }
        record_.commitheld();
        const std::vector<storeresult> stored = storefiles(ftp_, jobs);
        for (std::size_t i = 0; i < files.size(); ++i) {
            renameoutcome(stored[i]);
            renameproved = renameproved || stored[i].sent || stored[i].renamerefused;
            notefinished(files[i], stored[i].sent);
        }
        record_.commitheld();
        for (std::size_t i = 0; i < files.size(); ++i) {
            reportfinished(files[i], stored[i].sent, stored[i].error);
        }
        ftp_.changedir(remoteroot_);
        host_.repaintstatus();
    }
    return next;
}

std::size_t modhoister::leadin() {
    // A file this large is where extra connections pay whatever the link: they log in now.
    constexpr long long largefile = 1 << 20;
    const std::size_t count = plan_.uploads.items().size();
    const auto started = std::chrono::steady_clock::now();
    const std::chrono::duration<double> login = logintime_;
    // The files left at the pace so far, against three logins: one to log in, and the share of
    // the work the others would take must be worth more than what their logins cost the server
    // and this machine.
    const auto worthmore = [&](std::size_t next) {
        if (next == 0) {
            return false;
        }
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
        return spent.count() / static_cast<double>(next) * static_cast<double>(count - next) >
               3 * login.count();
    };
    if (batched()) {
        // A connection that keeps a window of files on their way waits on the link once per
        // window, not per file: more of them pay only while this machine has a processor idle
        // for their work. Where it has none (the server on the same busy machine, or other
        // work), they would add logins and share the same processors: on two processors with
        // the server beside it, one connection left less than one idle and four were slower.
        // Measured over the latest tenth of a second or so of the main connection's sending.
        std::optional<processortimes> since = host_.processortimesnow();
        std::optional<double> idle;
        return sendbatches(0, [&](std::size_t next) {
            if (bytes_.size(next) > largefile) {
                return false;
            }
            if (!worthmore(next)) {
                return true;
            }
            if (!since) {
                return false;
            }
            if (const std::optional<processortimes> now = host_.processortimesnow()) {
                if (const std::optional<double> latest = idlebetween(*since, *now)) {
                    idle = latest;
                    since = now;
                }
            }
            // Too soon to tell: alone a little longer.
            return !idle || *idle < 1.0;
        });
    }
    std::size_t next = 0;
    while (next < count && host_.statustag() != canceltag && !stopflag_ &&
           bytes_.size(next) <= largefile && !worthmore(next)) {
        if (!enteritem(next++)) {
            break;
        }
        transferfiles();
    }
    return next;
}

void modhoister::sendparallel(int connections) {
    const bool atonce = host_.connectionsatonce();
    const long long sentbefore = result_.sentcount;
    std::size_t next = atonce ? 0 : leadin();
    const std::size_t count = plan_.uploads.items().size();
    if (next >= count || stopflag_ || host_.statustag() == canceltag) {
        return;
    }
    // Never more extra connections than files left.
    connections = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(connections), count - next));
    transferpool pool(
        factory_,
        poollogin{host_.txtserver(), host_.txtuser(), host_.txtpassword(), port_, remoteroot_},
        connections);
    pool.setonchange([this] { clock_.wake(); });
    // The files on their way, by item; and the one the status line names.
    std::map<std::size_t, startedfile> inflight;
    std::optional<std::size_t> newest;
    // Until the server has renamed one part file over its real name, one file at a time: a
    // server that renames nothing is then found out by one file, as with one connection, and
    // every later file goes in place. A file the main connection sent first settled it.
    bool renameproved = !safereplace_ || result_.sentcount > sentbefore;
    const auto stopping = [this] { return host_.statustag() == canceltag || stopflag_; };
    // Files the last extra connection gave back when the server's limit of connections ended
    // it: the main connection sends them.
    std::vector<std::pair<std::size_t, startedfile>> givenback;
    bool mainsendsrest = false;
    limitsaid_ = false;
    constexpr auto eventsevery = std::chrono::milliseconds(20);
    auto lastevents = std::chrono::steady_clock::time_point();
    // Files started since the last wait, not yet handed to the workers: their "on its way" rows
    // go in one commit, then they go.
    std::vector<transferjob> starting;
    const runrecord::heldcommits held(record_);
    const auto handover = [&] {
        record_.commitheld();
        const bool cancelled = host_.statustag() == canceltag;
        for (transferjob& job : starting) {
            if (cancelled) {
                inflight.erase(job.index); // as the waiting files Cancel takes back
            } else {
                pool.submit(std::move(job));
            }
        }
        starting.clear();
    };

    for (;;) {
        // Every file the workers finished, in the order they finished: their rows in one
        // commit, then each is said.
        std::vector<std::pair<startedfile, storeresult>> finished;
        while (std::optional<transferdone> done = pool.take()) {
            const auto found = inflight.find(done->index);
            if (found == inflight.end()) {
                continue;
            }
            const storeresult& stored = done->result;
            renameoutcome(stored);
            if (stored.sent || stored.renamerefused) {
                renameproved = true;
            }
            notefinished(found->second, stored.sent);
            finished.emplace_back(std::move(found->second), std::move(done->result));
            inflight.erase(found);
        }
        if (!finished.empty()) {
            record_.commitheld();
            for (const auto& [file, stored] : finished) {
                reportfinished(file, stored.sent, stored.error);
                host_.repaintstatus();
            }
        }
        connectionslimited(pool, connections);
        if (pool.settled() && pool.live() == 0) {
            for (const std::size_t index : pool.withdraw()) {
                if (const auto found = inflight.find(index); found != inflight.end()) {
                    givenback.emplace_back(index, std::move(found->second));
                    inflight.erase(found);
                }
            }
        }

        if (next >= plan_.uploads.items().size() || stopping()) {
            if (host_.statustag() == canceltag) {
                // Cancel starts no new file: the waiting ones are neither sent nor failed. (A
                // refused directory lets them go: they come before it, as they would in turn.)
                for (const std::size_t index : pool.withdraw()) {
                    inflight.erase(index);
                }
            }
            if (inflight.empty()) {
                record_.commitheld();
                break;
            }
        } else if (pool.settled() && pool.live() == 0) {
            // Not one extra login was allowed, or the server's limit ended them all: the main
            // connection sends the rest itself.
            if (inflight.empty()) {
                record_.commitheld();
                mainsendsrest = true;
                break;
            }
        } else if (!atonce && pool.live() == 0 && inflight.empty()) {
            // The extra connections are still logging in: the main connection, idle otherwise,
            // sends the next file itself meanwhile (a batch of them, where it keeps several on
            // their way).
            const long long sent = result_.sentcount;
            if (batched()) {
                bool first = true;
                next = sendbatches(next,
                                   [&first](std::size_t) { return std::exchange(first, false); });
            } else if (enteritem(next++)) {
                transferfiles();
            }
            renameproved = renameproved || result_.sentcount > sent;
            continue;
        } else if (plan_.uploads.items()[next].collision ||
                   (pool.canaccept(starting.size()) && (renameproved || inflight.empty()))) {
            // Its directory is made by the main connection before any file of it goes to a
            // worker; the files started before go first, rather than wait for that.
            if (plan_.uploads.items()[next].relativedir != lastdir_) {
                handover();
            }
            if (!enteritem(next++)) {
                continue;
            }
            startedfile file = startfile();
            if (file.item.collision) {
                finishfile(file, false, QString());
                continue;
            }
            transferjob job{current_, storejobof(file.item, file.item.remotedir, file.partleft)};
            host_.fileprogress(0, file.total);
            newest = current_;
            inflight.emplace(current_, std::move(file));
            starting.push_back(std::move(job));
            // Each file on screen, even when several start at once.
            host_.repaintstatus();
            continue;
        }

        handover();
        // Waiting for a worker. In the event loop when the workers can wake it: a click, or a
        // screen reader's question, is answered as it comes, as when no run goes on, and a
        // worker's news ends the wait at once. Otherwise the windows' pending events first
        // (fifty times a second: small files finish far more often than a window needs its
        // events seen), then the wait itself, which ends as soon as a file finishes.
        if (clock_.wakeable()) {
            clock_.processevents(0.05);
        } else {
            if (const auto now = std::chrono::steady_clock::now();
                now - lastevents >= eventsevery) {
                clock_.processevents(0);
                lastevents = now;
            }
            pool.waitforchange(0.02);
        }
        if (newest) {
            const auto found = inflight.find(*newest);
            const std::optional<long long> bytes = pool.progress(*newest);
            if (found != inflight.end() && bytes) {
                host_.fileprogress(*bytes, found->second.total);
            }
        }
        // The run's bytes sum every connection's file.
        for (const auto& [index, file] : inflight) {
            if (const std::optional<long long> bytes = pool.progress(index)) {
                bytes_.progress(index, *bytes);
            }
        }
        reportbytes();
    }
    // QUIT on every extra connection.
    pool.finish();
    // Logins refused only after the last file was handed out are said too.
    connectionslimited(pool, connections);
    for (const auto& [index, file] : givenback) {
        if (host_.statustag() == canceltag || stopflag_) {
            return; // neither sent nor failed, as the files Cancel kept from starting
        }
        if (!enteritem(index)) {
            return;
        }
        storestarted(file);
    }
    if (mainsendsrest) {
        sendinturn(next);
    }
}

void modhoister::connectionslimited(const transferpool& pool, int asked) {
    if (limitsaid_ || !pool.settled() || pool.live() >= asked) {
        return;
    }
    limitsaid_ = true;
    const int left = pool.live();
    const QString why = pool.refusal();
    const QString text =
        (left > 0 ? QStringLiteral("The server limits connections: this run sends over %1 of the "
                                   "%2 connections it asked for.")
                        .arg(left)
                        .arg(asked)
                  : QStringLiteral("The server limits connections: this run sends over its first "
                                   "connection alone.")) +
        (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
    host_.setstatusline(0, text);
    host_.runnote(text);
}

modhoister::startedfile modhoister::startfile() {
    // The file is read and marked under its name on disk; with the lower-case option the server
    // gets the lowered name, and so do the status line and the log. The option is read anew for
    // each file: a change during the run counts from this file on.
    const bool lowercase = host_.lowercasenames();
    if (plan_.uploads.items()[current_].lowercase != lowercase) {
        plan_.uploads.setlowercase(current_, lowercase);
    }
    startedfile file;
    file.item = plan_.uploads.items()[current_];
    file.index = current_;
    currentfile_ = file.item.shownpath();
    host_.setstatusline(0, QStringLiteral("Transferring ") + currentfile_);

    // Two local names that lower to one remote name: the second would overwrite the first.
    if (file.item.collision) {
        result_.collisions.append(file.item.localpath);
        return file;
    }
    // Taken before the upload reads the file: a change made meanwhile must not be marked as
    // sent.
    file.stamp = readstamp(file.item.localpath);
    // Unmarked until the server confirmed the whole file: a run cut off during the transfer
    // leaves the file for the next run, even one sent with "all files" that was marked. A file
    // collected as changed already reads so.
    if (!onlychanged_) {
        clearsentmark(file.item.localpath);
    }
    // So is its row, until then: a store in place cut off leaves the server's copy short.
    file.partleft = record_.sending(file.item, host_.searchdir(), file.fresh);
    file.total = file.stamp ? file.stamp->size : 0;
    return file;
}

void modhoister::finishfile(const startedfile& file, bool sent, const QString& error) {
    notefinished(file, sent);
    // Committed before the file is said to be sent: a kill after that never sends it again.
    record_.commitheld();
    reportfinished(file, sent, error);
}

void modhoister::notefinished(const startedfile& file, bool sent) {
    const uploaditem& item = file.item;
    if (sent) {
        if (!file.stamp || !setnormalattributes(item.localpath, *file.stamp)) {
            result_.unmarked.append(item.localpath);
        }
        if (file.stamp) {
            record_.published(item, host_.searchdir(), *file.stamp);
        }
    } else if (file.fresh) {
        record_.unsent(item, host_.searchdir());
    }
}

void modhoister::reportfinished(const startedfile& file, bool sent, const QString& error) {
    const uploaditem& item = file.item;
    const QString shown = item.shownpath();
    if (sent) {
        ++result_.sentcount;
        host_.setprogressvalue(host_.progressvalue() + 1);
        if (logging()) {
            logwrite(modlogging::logsent(shown));
        }
    } else {
        ++result_.failcount;
        host_.setprogressvalue(host_.progressvalue() + 1);
        if (logging()) {
            logwrite(modlogging::logfailed(shown));
        }
        tlsrefused(error);
    }
    QString reason;
    if (!sent) {
        reason = item.collision
                     ? item.localpath + QStringLiteral(" has the same name in lower case as ") +
                           item.collideswith
                     : error;
    }
    host_.filehandled(shown, sent, sent && file.stamp ? file.stamp->size : 0, reason);
    bytes_.handled(file.index);
    reportbytes();
}

void modhoister::reportbytes(std::optional<std::size_t> index, long long sent) {
    if (index) {
        bytes_.progress(*index, sent);
    }
    host_.runprogress(bytes_.sent(), bytes_.total());
}

void modhoister::transferfiles() {
    if (current_ >= plan_.uploads.items().size()) {
        return; // only the transfer loop has a current file
    }
    storestarted(startfile());
}

void modhoister::storestarted(const startedfile& file) {
    const uploaditem& item = file.item;
    const QString uploaddir = slashpath(remotedir_);

    storeresult stored;
    if (!item.collision) {
        const long long total = file.total;
        host_.fileprogress(0, total);
        ftp_.setprogresscallback([this, total, index = file.index](long long bytes) {
            host_.fileprogress(bytes, total);
            reportbytes(index, bytes);
        });
        record_.commitheld();
        stored = storefile(ftp_, storejobof(item, uploaddir, file.partleft));
        ftp_.setprogresscallback({});
        renameoutcome(stored);
    }
    finishfile(file, stored.sent, stored.error);

    if (const auto pause = host_.pauseafterfile()) {
        record_.commitheld();
        pausefor(clock_, pause->count(), [this] { return host_.statustag() == canceltag; });
    }
    ftp_.changedir(remoteroot_);
    host_.repaintstatus();
}

storejob modhoister::storejobof(const uploaditem& item, const QString& uploaddir,
                                bool partleft) const {
    return storejob{item.localpath,    uploaddir,    item.remotename,
                    item.uploadname(), safereplace_, partleft};
}

void modhoister::renameoutcome(const storeresult& stored) {
    renamesworked_ = renamesworked_ || stored.renamed;
    if (!stored.renamerefused || !safereplace_) {
        return;
    }
    // A server that has renamed a part file of this run renames; so does one whose refusal names
    // what stands in this file's way (a directory of its name). Only that file went in place.
    if (renamesworked_ ||
        stored.renameerror.contains(QStringLiteral("directory"), Qt::CaseInsensitive)) {
        return;
    }
    saferefused(stored.renameerror);
}

void modhoister::saferefused(const QString& why) {
    // A server that renames nothing: said once, and its files go in place from here on.
    safereplace_ = false;
    moderror::errfile(QStringLiteral("Safe replace"),
                      QStringLiteral("The server refused to rename a file over its real name, so "
                                     "the files of this run are stored in place instead.") +
                          (why.isEmpty() ? QString() : u'\r' + why));
}

void modhoister::tlsrefused(const QString& error) {
    // One refusal may be chance; a second one is how a server's TLS rules show. Said once.
    if (!istlsdatarefusal(error) || ++tlsrefusals_ != 2) {
        return;
    }
    moderror::errfile(QStringLiteral("Secure data connections"),
                      QStringLiteral("The server refused the secure data connections of several "
                                     "files (see their FAILED lines). If it keeps refusing them, "
                                     "publish with one connection (--connections 1, or "
                                     "Connections in the options), or ask the server's "
                                     "administrator about its TLS session reuse setting "
                                     "(vsftpd require_ssl_reuse, ProFTPD TLSOptions "
                                     "NoSessionReuseRequired)."));
}

void modhoister::reportunsendables() {
    for (const unsendable& entry : plan_.unsendables) {
        ++result_.failcount;
        host_.setprogressvalue(host_.progressvalue() + 1);
        result_.unsendable.append(entry.shownpath + QStringLiteral(": ") + entry.reason);
        if (logging()) {
            logwrite(modlogging::logfailed(entry.shownpath));
        }
        host_.filehandled(entry.shownpath, false, 0, entry.reason);
    }
}

runresult modhoister::check() {
    if (running_) {
        return go(); // refused as busy
    }
    checking_ = true;
    struct checkingguard {
        bool& checking;
        ~checkingguard() { checking = false; }
    } guard{checking_};
    return go();
}

// The plan: the one place where a run decides what it sends, leaves out and deletes.

bool modhoister::makeplan(bool mark) {
    const QString searchdir = host_.searchdir();
    plan_ = runplan{};
    // A destination the record does not know yet (a dry run without any record file counts as
    // one: the run would begin the record) is planned from the server's listing.
    const bool newdestination =
        !checking_ && !host_.sendallfiles() &&
        (record_.isopen() ? !record_.settled() : !mark && host_.keeprecord());
    // With the record, what this destination holds decides, whatever the marks say (they say
    // what the last destination got): every file is collected.
    if (record_.isopen() || newdestination) {
        onlychanged_ = false;
    }
    rules_.clearexcluded();
    const std::vector<QString> collected = collectsourcefiles(
        searchdir, host_.searchpattern(), !onlychanged_, &plan_.unsendables,
        [this] { return host_.statustag() == canceltag; }, &rules_);
    plan_.excluded = rules_.excluded();
    if (checking_) {
        uploadplan placed(collected, searchdir, remoteroot_, host_.lowercasenames(), localfilesof);
        const checkfindings found =
            checkserver(ftp_, placed, remoteroot_, [this](const QString& dir) {
                host_.setstatusline(0, QStringLiteral("Checking ") + dir);
            });
        if (!found.problem.isEmpty()) {
            moderror::errfile(QStringLiteral("Check the server"),
                              QStringLiteral("The server's files could not be listed, so the "
                                             "check stopped and sent nothing.\r") +
                                  found.problem);
            host_.hidestatus();
            fail(runend::checkrefused);
            return false;
        }
        // Even with nothing to send, the summary says what was found.
        plan_.checked = found.summary();
        if (const int removed = removeparts(found.partfiles); removed > 0) {
            plan_.checked += (removed == 1 ? QStringLiteral(", 1 part file")
                                           : QStringLiteral(", %1 part files").arg(removed)) +
                             QStringLiteral(" of cut-off uploads removed");
        }
        for (std::size_t n = 0; n < placed.items().size(); ++n) {
            const auto why = found.tosend.constFind(placed.items()[n].localpath);
            if (why != found.tosend.cend()) {
                placed.setreason(n, *why);
            }
        }
        plan_.uploads = placed.narrowed(
            [&found](const uploaditem& item) { return found.tosend.contains(item.localpath); },
            localfilesof);
    } else if (newdestination) {
        if (!planfromlisting(collected, mark)) {
            return false;
        }
    } else {
        // The record matches a row by where the file would go among the collected files.
        const bool allfiles = host_.sendallfiles();
        uploadplan placed(collected, searchdir, remoteroot_, host_.lowercasenames());
        const std::vector<char> alike =
            allfiles ? std::vector<char>()
                     : record_.publishedalike(placed.items(), searchdir, mark);
        const uploaditem* const first = placed.items().data();
        plan_.uploads = placed.narrowed(
            [&](const uploaditem& item) { return allfiles || alike[&item - first] == 0; },
            localfilesof);
        if (allfiles) {
            for (std::size_t n = 0; n < plan_.uploads.items().size(); ++n) {
                plan_.uploads.setreason(n, sendreason::allfiles);
            }
            // Every file goes: what the destination holds is known from here on. (A file this
            // run does not get to has no row, so the next run sends it.)
            if (mark) {
                record_.settle();
            }
        }
    }
    plandeletions();
    return true;
}

bool modhoister::planfromlisting(const std::vector<QString>& collected, bool mark) {
    const QString searchdir = host_.searchdir();
    uploadplan placed(collected, searchdir, remoteroot_, host_.lowercasenames(), localfilesof);
    if (!mark) {
        // A dry run connects to nothing: it shows what a new, empty host would get.
        plan_.uploads = std::move(placed);
        plan_.note = newdestinationnote(true);
        return true;
    }
    const QString why = newdestinationnote(false);
    host_.setstatusline(0, why);
    host_.runnote(why);
    const checkfindings found = checkserver(ftp_, placed, remoteroot_, [this](const QString& dir) {
        host_.setstatusline(0, QStringLiteral("Listing ") + dir);
    });
    if (!found.problem.isEmpty()) {
        moderror::errfile(QStringLiteral("Listing the server"),
                          QStringLiteral("The server's files could not be listed, so the run "
                                         "stopped and sent nothing: this destination is new to "
                                         "the record, and its first run sends only what the "
                                         "server lacks.\r") +
                              found.problem);
        host_.hidestatus();
        fail(runend::checkrefused);
        return false;
    }
    removeparts(found.partfiles);
    // Missing or of another size on the server, or changed since its last upload by the mark:
    // sent. The rest is recorded as the server holds it, so that later runs decide from the
    // record.
    const auto keep = [&](const uploaditem& item) {
        if (found.tosend.contains(item.localpath)) {
            return true;
        }
        if (fileattributes(item.localpath) != attrnormal) {
            return true;
        }
        if (const std::optional<filestamp> stamp = readstamp(item.localpath)) {
            record_.listedalike(item, searchdir, *stamp);
            return false;
        }
        return true;
    };
    for (std::size_t n = 0; n < placed.items().size(); ++n) {
        const auto reason = found.tosend.constFind(placed.items()[n].localpath);
        if (reason != found.tosend.cend()) {
            placed.setreason(n, *reason);
        }
    }
    plan_.uploads = placed.narrowed(keep, localfilesof);
    record_.settle();
    return true;
}

QString modhoister::newdestinationnote(bool dry) const {
    const QString where =
        QStringLiteral("%1 as %2 in %3")
            .arg(host_.txtserver().trimmed(), host_.txtuser(),
                 host_.txtdefaultdir().isEmpty() ? QStringLiteral("the login directory")
                                                 : host_.txtdefaultdir());
    if (dry) {
        return QStringLiteral("The record holds nothing yet of %1: the run lists the server "
                              "first and sends only the files it lacks or holds at another "
                              "size, and those changed since their last upload. Listed here: "
                              "every file, as a new, empty server would get them.")
            .arg(where);
    }
    return QStringLiteral("Listing the server first: the record holds nothing yet of %1, so the "
                          "files it lacks or holds at another size are sent, and so are those "
                          "changed since their last upload.")
        .arg(where);
}

void modhoister::plandeletions() {
    plan_.deleteremoved = host_.deleteremovedfiles();
    plan_.deletions.clear();
    if (plan_.deleteremoved && record_.isopen()) {
        runrecord::removals found =
            record_.removedlocally(host_.searchdir(), host_.searchpattern());
        plan_.deletions = std::move(found.removed);
        // Excluded means untouched: a file the rules leave out stays on the server.
        std::erase_if(plan_.deletions, [this](const publishedfile& row) {
            return rules_.excludesrelative(QString::fromStdString(row.localpath));
        });
        plan_.outsideroot = std::move(found.outsideroot);
        plan_.heldbefore = found.held;
    }
}

int modhoister::removeparts(const QStringList& paths) {
    int removed = 0;
    for (const QString& path : paths) {
        host_.setstatusline(0, QStringLiteral("Deleting ") + path);
        removed += ftp_.deletefile(path) == 1 ? 1 : 0;
    }
    // A listing may hide dot files: those of stores the record knows were cut off are deleted
    // by name as well (one the listing showed is gone already).
    for (const QString& path : record_.cutoff()) {
        removed += removepart(ftp_, dirpart(path), filepart(path)) ? 1 : 0;
    }
    if (removed > 0) {
        host_.runnote(QStringLiteral("Removed %1 part files that uploads cut off before had left "
                                     "on the server.")
                          .arg(removed));
    }
    return removed;
}

void modhoister::openrecord(const QString& destinationroot) {
    if (failed()) {
        return;
    }
    record_.open(destinationroot);
    if (!remoteroot_.isEmpty()) {
        record_.setroot(remoteroot_);
    }
    if (record_.unwritable()) {
        host_.hidestatus();
        fail(runend::norecord);
    }
}

void modhoister::deleteremoved() {
    result_.deleting = plan_.deleteremoved && record_.isopen();
    if (!result_.deleting || host_.statustag() == canceltag) {
        return;
    }
    const runrecord::deletions done =
        record_.deleteremoved(plan_, [this] { return host_.statustag() == canceltag; });
    result_.deletedcount = done.deleted;
    result_.failcount += done.failed;
    result_.deletionsskipped = done.skipped;
    result_.leftalone = done.leftalone;
}

void modhoister::reportafterrun() {
    if (!result_.unmarked.isEmpty()) {
        moderror::errfile(
            QStringLiteral("Files not marked"),
            QStringLiteral("%1 files were sent but could not be marked as sent, so they will be "
                           "sent again next time:\r")
                    .arg(result_.unmarked.size()) +
                pathlist(result_.unmarked));
    }
    if (!result_.collisions.isEmpty()) {
        moderror::errfile(QStringLiteral("Files not sent"),
                          QStringLiteral("These files were not sent because another file of the "
                                         "same directory has the same name in lower case:\r") +
                              pathlist(result_.collisions));
    }
    if (!result_.unsendable.isEmpty()) {
        moderror::errfile(QStringLiteral("Files not sent"),
                          QStringLiteral("These files and directories were not sent because no "
                                         "path can name them; rename them to send them:\r") +
                              pathlist(result_.unsendable));
    }
}

} // namespace hoister
