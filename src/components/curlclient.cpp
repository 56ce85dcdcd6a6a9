/*
 * Drives one curl session on behalf of a protocol client: connecting, changing and making
 * directories, uploading and renaming. The steps that depend on the protocol are left to login,
 * enter, create and move, which run with the client marked busy. connect has to succeed first; the
 * other operations then check ready, refuse unusable names, resolve the path against the current
 * directory and send the request. The current directory and the set of known directories change
 * after the request has succeeded, so a failure leaves them as they were. Operations return 1 or
 * 0, and after a 0 lasterror holds the reason.
 */
#include "components/curlclient.h"

#include "components/curlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftpremotepath.h"
#include "components/ftptrust.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

// current and seen describe one connection: disconnect empties them and connect fills them again
// from the directory the server reports.
struct curlclient::state {
    state(QString name, std::function<void()> idle)
        : protocol(std::move(name)), session(std::move(idle)) {}

    const QString protocol;
    ftptimeouts timeouts;
    curlsession session;
    ftptrust trust;
    bool connected = false;
    bool busy = false;
    QString user;
    QString password; // only to keep it out of lasterror
    QString current;
    QSet<QString> seen; // directories known to exist on this connection
    QString error;

    // Leaves error alone, so the reason for a failed login can still be read after the session is
    // gone.
    void release() {
        session.release();
        connected = false;
    }

    // Runs a request of the protocol with the client marked busy, so that a call from the idle
    // callback while it waits is refused.
    template <typename request> bool busywith(request run) {
        busy = true;
        const bool done = run();
        busy = false;
        return done;
    }
};

// The session's callback holds this object's address, so the client must stay where it is for as
// long as the session exists.
curlclient::curlclient(const QString& protocol)
    : s_(std::make_unique<state>(protocol, [this] { idle(); })) {}

curlclient::~curlclient() {
    disconnect();
}

void curlclient::settimeouts(const ftptimeouts& timeouts) {
    s_->timeouts = timeouts;
}

ftptimeouts curlclient::timeouts() const {
    return s_->timeouts;
}

QString curlclient::currentdir() const {
    return s_->connected ? s_->current : QString();
}

QString curlclient::lasterror() const {
    return s_->error;
}

curlsession& curlclient::session() {
    return s_->session;
}

const curlsession& curlclient::session() const {
    return s_->session;
}

const ftptrust& curlclient::trust() const {
    return s_->trust;
}

const QString& curlclient::user() const {
    return s_->user;
}

const QString& curlclient::password() const {
    return s_->password;
}

// Takes the user, password and timeouts from the state, so they must be stored before this is
// called.
bool curlclient::opensession(const ftpendpoint& endpoint) {
    if (!s_->session.open(endpoint, s_->user, s_->password, s_->timeouts)) {
        QString text = u"The %1 library could not be started."_s.arg(s_->protocol);
        if (const QString why = s_->session.startfailure(); !why.isEmpty()) {
            text += u' ' + why;
        }
        fail(text);
        return false;
    }
    return true;
}

void curlclient::fail(const QString& text) {
    s_->error = text;
    // Nothing here holds the password; scrubbing keeps that true whatever a server echoes.
    if (s_->password.size() >= 4) {
        // Replacing a very short password would garble the message: with "a", each letter a in it
        // would become asterisks.
        s_->error.replace(s_->password, u"****"_s);
    }
}

QString curlclient::failuretext(CURLcode code, const QString& what) const {
    return s_->session.failuretext(code, what);
}

void curlclient::failwith(CURLcode code, const QString& what) {
    fail(failuretext(code, what));
}

// Busy is reported ahead of not connected. While connect is logging in both are true, and a call
// made from the idle callback is then told that an operation is under way.
bool curlclient::ready() {
    if (!s_->connected || s_->busy) {
        fail(s_->busy ? u"Another %1 operation is under way."_s.arg(s_->protocol)
                      : u"Not connected."_s);
        return false;
    }
    return true;
}

// An earlier connection is closed before the new details are checked, so a refused server name
// also leaves the client disconnected. The exception is a call while busy, which changes nothing
// but the error.
int curlclient::connect(const QString& server, const QString& user, const QString& password,
                        int port) {
    if (s_->busy) {
        fail(u"Another %1 operation is under way."_s.arg(s_->protocol));
        return 0;
    }
    disconnect();
    s_->error.clear();
    // Stored ahead of the checks below, because fail masks this password in its text and
    // opensession logs in with it.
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
    if (!s_->busywith([&] { return login(endpoint); })) {
        s_->release();
        return 0;
    }

    // Where the server put us: the directory relative names start from.
    const char* entry = nullptr;
    curl_easy_getinfo(s_->session.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    const QString entrypath = entry != nullptr ? QString::fromUtf8(entry) : QString();
    // A missing entry path, or one that does not begin with a slash, is replaced by "/", so
    // relative names have an absolute start.
    s_->current = resolveremotepath(u"/"_s, entrypath.startsWith(u'/') ? entrypath : u"/"_s);
    s_->seen = {s_->current};
    s_->connected = true;
    return 1;
}

int curlclient::changedir(const QString& dir) {
    if (!ready()) {
        return 0;
    }
    if (unsafetext(dir)) {
        fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(s_->current, dir);
    // A directory already in seen needs no request: changing to the same one twice asks the server
    // once.
    if (!s_->seen.contains(target)) {
        if (!s_->busywith([&] { return enter(target); })) {
            return 0;
        }
        s_->seen.insert(target);
    }
    s_->current = target;
    return 1;
}

int curlclient::makedir(const QString& name) {
    if (!ready()) {
        return 0;
    }
    if (unsafetext(name)) {
        fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(s_->current, name);
    // A name that resolves to the current directory is refused as well, since there would be
    // nothing to make.
    if (name.isEmpty() || target == s_->current) {
        fail(u"No directory name was given."_s);
        return 0;
    }
    if (!s_->busywith([&] { return create(target); })) {
        return 0;
    }
    // A later changedir into the new directory then succeeds without asking the server.
    s_->seen.insert(target);
    return 1;
}

int curlclient::upload(const QString& localpath, const QString& remotedir,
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

    // The local file is opened before any request, so an unreadable one costs no traffic. isFile
    // turns directories away.
    QFile file(localpath);
    if (!QFileInfo(localpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        fail(u"The local file %1 could not be read."_s.arg(localpath));
        return 0;
    }

    curlsession& session = s_->session;
    CURL* easy = session.easy();
    const bool sent = s_->busywith([&] {
        session.setsource(&file);
        curl_easy_setopt(easy, CURLOPT_URL, session.endpoint().url(target).constData());
        // Options stay set on an easy handle between transfers, so one left by an earlier request
        // has to be undone here. The option calls are variadic, hence the exact types: 0L, 1L and
        // curl_off_t.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
        // An attempt may stop after reading part of the file, so the callback returns to the first
        // byte for the next one.
        const CURLcode result = session.driveagain([&file] { file.seek(0); });
        // The file object ends with this method, so the session must drop its pointer on failure
        // too, before the result is looked at.
        session.setsource(nullptr);
        if (result != CURLE_OK) {
            failwith(result, u"Sending %1"_s.arg(target));
            return false;
        }
        return true;
    });
    if (!sent) {
        return 0;
    }
    // The finished upload shows that the directory exists.
    s_->seen.insert(dir);
    return 1;
}

// Splits at the last slash: "img/a.png" gives "img/" and "a.png", while "a.png" alone is placed in
// the current directory. "img/" has no name left and is refused. An empty result means that the
// error is already set.
QString curlclient::filepath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == u"."_s || name == u".."_s) {
        fail(u"\"%1\" is not a file name."_s.arg(name));
        return {};
    }
    const QString dir =
        resolveremotepath(s_->current, slash < 0 ? QString() : path.left(slash + 1));
    return QString(dir).append(dir.endsWith(u'/') ? u""_s : u"/"_s).append(name);
}

int curlclient::rename(const QString& from, const QString& to) {
    if (!ready()) {
        return 0;
    }
    if (unsafetext(from) || unsafetext(to)) {
        fail(u"The file or directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString source = filepath(from);
    // The second name is examined once the first is accepted, so the error reported belongs to the
    // first bad name.
    const QString target = source.isEmpty() ? QString() : filepath(to);
    if (target.isEmpty()) {
        return 0;
    }
    return s_->busywith([&] { return move(source, target); }) ? 1 : 0;
}

void curlclient::disconnect() {
    if (s_->busy) {
        return; // called from the idle callback; the operation under way still owns the handles
    }
    s_->release();
    s_->current.clear();
    s_->seen.clear();
    s_->password.clear();
}

} // namespace hoister
