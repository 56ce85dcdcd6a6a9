/*
 * Runs SFTP operations over a single libcurl handle that stays open from connect() to
 * disconnect(). Connecting checks the input locally, opens the session, and learns the home
 * directory from a first request; after that, directory changes, directory creation and uploads
 * resolve their paths against the current directory and reuse the handle. Operations return 1 on
 * success, or 0 with the reason left for lasterror(). Because the idle callback can call back into
 * the client while a transfer runs, a busy flag turns away nested operations.
 */
#include "components/sftpclient.h"

#include "components/ftpcurlsession.h"
#include "components/ftpendpoint.h"
#include "components/ftpremotepath.h"
#include "components/ftptrust.h"
#include "components/sftphostkey.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <curl/curl.h>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// A path as one argument of libcurl's SFTP quote commands: in double quotes, with "\" and '"'
// escaped, so that blanks and quotes in a name stay part of it.
QByteArray quotedpath(const QString& path) {
    QByteArray text = path.toUtf8();
    // Backslashes must be doubled before quotes are escaped; the other way round, the backslash
    // put before a quote would itself be doubled. The name a"b\c becomes "a\"b\\c" with its outer
    // quotes.
    text.replace('\\', "\\\\");
    text.replace('"', "\\\"");
    return '"' + text + '"';
}

} // namespace

// The connection's state, shared by the client's methods. Options set on the handle outlast a
// request, so request() and upload() each set again what the other changed.
struct sftpclient::impl {
    explicit impl(std::function<void()> idle) : session(std::move(idle)) {}

    ftptimeouts timeouts;
    ftpcurlsession session;
    ftptrust trust;
    sftphostkey hostkey;
    bool connected = false;
    // True only while a request is being driven; ready(), connect() and disconnect() test it,
    // since the idle callback may call them in the middle of a transfer.
    bool busy = false;
    QString user;
    QString password; // only to keep it out of lasterror
    QString current;
    QSet<QString> seen; // directories known to exist on this connection
    QString error;

    void release() {
        session.release();
        connected = false;
    }

    // The session has to be opened first, because the options below go on its easy handle. On
    // failure the caller releases the session.
    bool open(const ftpendpoint& endpoint, const QString& secret) {
        if (!session.open(endpoint, user, secret, timeouts)) {
            return false;
        }
        CURL* easy = session.easy();
        hostkey.install(easy, trust.knownhosts);
        // curl_easy_setopt is variadic, so the mask is cast to the long that libcurl reads.
        curl_easy_setopt(
            easy, CURLOPT_SSH_AUTH_TYPES,
            long(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        if (!trust.sshkey.isEmpty()) {
            // libcurl copies string options, so these temporary byte arrays may end with the
            // statement.
            curl_easy_setopt(easy, CURLOPT_SSH_PRIVATE_KEYFILE,
                             trust.sshkey.toLocal8Bit().constData());
            // Only unlocks the key here; it never leaves this computer as a passphrase.
            curl_easy_setopt(easy, CURLOPT_KEYPASSWD, secret.toUtf8().constData());
        }
        return true;
    }

    // A request without a body on url, with quote commands when given.
    CURLcode request(const QByteArray& url, const QByteArray& quoteline = {}, bool stat = false) {
        CURL* easy = session.easy();
        curl_slist* quote =
            quoteline.isEmpty() ? nullptr : curl_slist_append(nullptr, quoteline.constData());
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        // Upload mode and file size may be left over from upload() on the same handle; a size of
        // -1 means unknown.
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // Asking for the file time makes libcurl stat the path; changedir() reads the answer
        // afterwards.
        curl_easy_setopt(easy, CURLOPT_FILETIME, stat ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
        const CURLcode result = session.driveagain();
        // libcurl keeps only a pointer to the quote list, so the list must outlive the transfer
        // and be detached from the handle before it is freed.
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
        curl_slist_free_all(quote);
        return result;
    }

    void fail(const QString& text) {
        error = text;
        // Masks the password wherever the message repeats it. The minimum length keeps messages
        // readable: with the password "e", each e in the text would turn into ****.
        if (password.size() >= 4) {
            error.replace(password, u"****"_s);
        }
    }

    // A failed host key check gets the explanation kept by hostkey, or libcurl's detail when there
    // is none; other codes get the session's text. Call it before release(), as the text draws on
    // the session.
    void failwith(CURLcode code, const QString& what) {
        if (code == CURLE_PEER_FAILED_VERIFICATION) {
            const QString text = hostkey.failuretext(session.endpoint(), user);
            fail(text.isEmpty() ? u"The server's host key could not be checked (%1)."_s.arg(
                                      session.detail(code))
                                : text);
            return;
        }
        fail(session.failuretext(code, what));
    }

    bool ready() {
        if (!connected || busy) {
            fail(busy ? u"Another SFTP operation is under way."_s : u"Not connected."_s);
            return false;
        }
        return true;
    }
};

sftpclient::sftpclient() : d_(std::make_unique<impl>([this] { idle(); })) {}

sftpclient::~sftpclient() {
    disconnect();
}

void sftpclient::settimeouts(const ftptimeouts& timeouts) {
    d_->timeouts = timeouts;
}

ftptimeouts sftpclient::timeouts() const {
    return d_->timeouts;
}

QString sftpclient::currentdir() const {
    return d_->connected ? d_->current : QString();
}

QString sftpclient::lasterror() const {
    return d_->error;
}

// Drops the existing connection before looking at the new address, so a failed call leaves the
// client disconnected. The local checks come first, and a bad address or unreadable key file ends
// the call before any request.
int sftpclient::connect(const QString& server, const QString& user, const QString& password,
                        int port) {
    if (d_->busy) {
        d_->fail(u"Another SFTP operation is under way."_s);
        return 0;
    }
    disconnect();
    d_->error.clear();
    // Stored after disconnect(), which clears it, and before the checks below, so that fail() can
    // mask it in their messages.
    d_->password = password;
    d_->user = user;
    ftpendpoint endpoint;
    if (const QString problem = parseserver(server, port, endpoint); !problem.isEmpty()) {
        d_->fail(problem);
        return 0;
    }
    if (!endpoint.ssh()) {
        d_->fail(u"This client speaks SFTP only; the server address needs sftp:// in front."_s);
        return 0;
    }
    if (unsafetext(user) || unsafetext(password)) {
        d_->fail(u"The user name or password holds a line break."_s);
        return 0;
    }
    d_->trust = ftptrust::fromsettings();
    if (!d_->trust.sshkey.isEmpty() && !QFileInfo(d_->trust.sshkey).isReadable()) {
        d_->fail(
            u"The SSH key file %1 (the sshkey setting) could not be read."_s.arg(d_->trust.sshkey));
        return 0;
    }
    if (!d_->open(endpoint, password)) {
        d_->fail(u"The SFTP library could not be started."_s);
        d_->release();
        return 0;
    }

    // The SSH handshake, the host key check, the login, the SFTP start and the home directory;
    // the request for the root itself sends nothing more.
    d_->busy = true;
    const CURLcode result = d_->request(endpoint.url());
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Connecting to %1"_s.arg(endpoint.host));
        d_->release();
        return 0;
    }

    // The entry path belongs to the easy handle and is copied at once. If it is missing or not
    // absolute, "/" becomes the current directory.
    const char* entry = nullptr;
    curl_easy_getinfo(d_->session.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    const QString entrypath = entry != nullptr ? QString::fromUtf8(entry) : QString();
    d_->current = resolveremotepath(u"/"_s, entrypath.startsWith(u'/') ? entrypath : u"/"_s);
    d_->seen = {d_->current};
    // Set last, so that ready() refuses operations and currentdir() stays empty until the login
    // has succeeded and the starting directory is known.
    d_->connected = true;
    return 1;
}

int sftpclient::changedir(const QString& dir) {
    if (!d_->ready()) {
        return 0;
    }
    if (unsafetext(dir)) {
        d_->fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(d_->current, dir);
    // A directory already seen on this connection is entered without asking the server.
    if (d_->seen.contains(target)) {
        d_->current = target;
        return 1;
    }
    // One stat of "target/": the trailing "/" makes it fail for anything but a directory.
    d_->busy = true;
    const CURLcode result = d_->request(d_->session.endpoint().url(target, true), {}, true);
    // Success from libcurl is not enough here: the time stays at -1 when the stat yielded none,
    // and that is treated as no such directory.
    curl_off_t filetime = -1;
    curl_easy_getinfo(d_->session.easy(), CURLINFO_FILETIME_T, &filetime);
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Entering %1"_s.arg(target));
        return 0;
    }
    if (filetime < 0) {
        d_->fail(u"Entering %1: there is no such directory on the server."_s.arg(target));
        return 0;
    }
    d_->seen.insert(target);
    d_->current = target;
    return 1;
}

int sftpclient::makedir(const QString& name) {
    if (!d_->ready()) {
        return 0;
    }
    if (unsafetext(name)) {
        d_->fail(u"The directory name holds a line break; it was not sent."_s);
        return 0;
    }
    const QString target = resolveremotepath(d_->current, name);
    // Also catches a name that resolves to the current directory, which already exists.
    if (name.isEmpty() || target == d_->current) {
        d_->fail(u"No directory name was given."_s);
        return 0;
    }
    d_->busy = true;
    // The mkdir runs as a quote command with an absolute path, on the root URL. It has no "*"
    // prefix, so a refusal by the server, for instance because the directory exists, fails the
    // whole request.
    const CURLcode result =
        d_->request(d_->session.endpoint().url(), "mkdir " + quotedpath(target));
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Creating %1"_s.arg(target));
        return 0;
    }
    // Lets a later changedir() to it skip the stat. The current directory stays as it was.
    d_->seen.insert(target);
    return 1;
}

int sftpclient::upload(const QString& localpath, const QString& remotedir,
                       const QString& remotename) {
    if (!d_->ready()) {
        return 0;
    }
    const QString name = remotename.isEmpty() ? QFileInfo(localpath).fileName() : remotename;
    if (unsafetext(remotedir) || unsafetext(name)) {
        d_->fail(u"The file or directory name holds a line break; it was not sent."_s);
        return 0;
    }
    // The name must be a single path component, so that the file lands directly in remotedir.
    if (name.isEmpty() || name.contains(u'/') || name == u"."_s || name == u".."_s) {
        d_->fail(u"\"%1\" is not a file name."_s.arg(name));
        return 0;
    }
    const QString dir = resolveremotepath(d_->current, remotedir);
    // Adds a slash only where needed: "/" and a.txt give "/a.txt", "/pub" and a.txt give
    // "/pub/a.txt".
    const QString target = QString(dir).append(dir.endsWith(u'/') ? u""_s : u"/"_s).append(name);

    QFile file(localpath);
    if (!QFileInfo(localpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        d_->fail(u"The local file %1 could not be read."_s.arg(localpath));
        return 0;
    }

    CURL* easy = d_->session.easy();
    d_->busy = true;
    // The session holds a pointer to this local file object, so it is reset to null after the
    // transfer, before the function returns.
    d_->session.setsource(&file);
    curl_easy_setopt(easy, CURLOPT_URL, d_->session.endpoint().url(target).constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    // The callback rewinds the file, so that a repeated attempt sends it from the first byte.
    const CURLcode result = d_->session.driveagain([&file] { file.seek(0); });
    d_->session.setsource(nullptr);
    d_->busy = false;
    if (result != CURLE_OK) {
        d_->failwith(result, u"Sending %1"_s.arg(target));
        return 0;
    }
    // The stored file proves that its directory exists.
    d_->seen.insert(dir);
    return 1;
}

void sftpclient::disconnect() {
    if (d_->busy) {
        return; // called from the idle callback; the operation under way still owns the handles
    }
    // The last error is kept, so lasterror() still answers after a disconnect. The seen
    // directories go, as they hold for one connection only.
    d_->release();
    d_->current.clear();
    d_->seen.clear();
    d_->password.clear();
}

} // namespace hoister
