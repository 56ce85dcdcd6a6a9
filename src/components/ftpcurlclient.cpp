/*
 * Runs the libcurl side of a file transfer client: opensession() readies the one session kept in
 * state, store() and entrypath() work on its easy handle, and release() closes it. opensession()
 * and store() record the failure text through fail() before returning false.
 */
#include "components/ftpcurlclient.h"

#include "components/ftpcurlsession.h"
#include "components/ftpendpoint.h"

#include <QFile>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

struct ftpcurlclient::state {
    explicit state(std::function<void()> idle) : session(std::move(idle)) {}

    ftpcurlsession session;
};

// The session's idle callback captures this object, which must therefore stay at one address while
// the session lives.
ftpcurlclient::ftpcurlclient(const QString& protocol)
    : remoteclient(protocol), s_(std::make_unique<state>([this] { idle(); })) {}

ftpcurlclient::~ftpcurlclient() {
    disconnect();
}

ftpcurlsession& ftpcurlclient::session() {
    return s_->session;
}

const ftpcurlsession& ftpcurlclient::session() const {
    return s_->session;
}

bool ftpcurlclient::opensession(const ftpendpoint& endpoint) {
    if (!s_->session.open(endpoint, user(), password(), timeouts())) {
        fail(u"The %1 library could not be started."_s.arg(protocol()));
        return false;
    }
    return true;
}

QString ftpcurlclient::failuretext(CURLcode code, const QString& what) const {
    return s_->session.failuretext(code, what);
}

void ftpcurlclient::failwith(CURLcode code, const QString& what) {
    fail(failuretext(code, what));
}

QString ftpcurlclient::entrypath() const {
    const char* entry = nullptr;
    curl_easy_getinfo(s_->session.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    // The text belongs to libcurl, so it is copied; a null pointer gives an empty string.
    return entry != nullptr ? QString::fromUtf8(entry) : QString();
}

bool ftpcurlclient::store(QFile& source, const QString& target) {
    ftpcurlsession& session = s_->session;
    CURL* easy = session.easy();
    session.setsource(&source);
    curl_easy_setopt(easy, CURLOPT_URL, session.endpoint().url(target).constData());
    // Options stay on the handle between requests, so a bodiless request's settings are undone
    // here.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.size()));
    // A second attempt has to start again at the file's first byte, or the server would get only
    // the rest.
    const CURLcode result = session.driveagain([&source] { source.seek(0); });
    session.setsource(nullptr);
    if (result != CURLE_OK) {
        failwith(result, u"Sending %1"_s.arg(target));
        return false;
    }
    return true;
}

void ftpcurlclient::release() {
    s_->session.release();
}

} // namespace hoister
