#include "components/curlclient.h"

#include "components/curlsession.h"
#include "components/ftpendpoint.h"

#include <QFile>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

struct curlclient::state {
    explicit state(std::function<void()> idle) : session(std::move(idle)) {}

    curlsession session;
};

curlclient::curlclient(const QString& protocol)
    : remoteclient(protocol), s_(std::make_unique<state>([this] {
          if (const qint64 sent = s_->session.sourceposition(); sent >= 0) {
              progress(sent);
          }
          idle();
      })) {}

curlclient::~curlclient() {
    disconnect();
}

curlsession& curlclient::session() {
    return s_->session;
}

const curlsession& curlclient::session() const {
    return s_->session;
}

bool curlclient::opensession(const ftpendpoint& endpoint) {
    if (!s_->session.open(endpoint, user(), password(), timeouts())) {
        QString text = u"The %1 library could not be started."_s.arg(protocol());
        if (const QString why = s_->session.startfailure(); !why.isEmpty()) {
            text += u' ' + why;
        }
        fail(text);
        return false;
    }
    return true;
}

QString curlclient::failuretext(CURLcode code, const QString& what) const {
    return s_->session.failuretext(code, what);
}

void curlclient::failwith(CURLcode code, const QString& what) {
    fail(failuretext(code, what));
}

QString curlclient::entrypath() const {
    const char* entry = nullptr;
    curl_easy_getinfo(s_->session.easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    return entry != nullptr ? QString::fromUtf8(entry) : QString();
}

bool curlclient::store(QFile& source, const QString& target) {
    curlsession& session = s_->session;
    CURL* easy = session.easy();
    session.setsource(&source);
    curl_easy_setopt(easy, CURLOPT_URL, session.endpoint().url(target).constData());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(source.size()));
    const CURLcode result = session.driveagain([&source] { source.seek(0); });
    session.setsource(nullptr);
    if (result != CURLE_OK) {
        failwith(result, u"Sending %1"_s.arg(target));
        return false;
    }
    return true;
}

void curlclient::release() {
    s_->session.release();
}

} // namespace hoister
