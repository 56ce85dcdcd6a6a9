#include "profiles/keyringstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// Starts job and waits for its end or the time-out. A job that times out is left to end by
// itself (it deletes itself then); nothing of this call is touched by it any more.
keyringstore::reply runjob(QKeychain::Job* job, std::chrono::milliseconds timeout,
                           bool readssecret) {
    keyringstore::reply reply;
    reply.reason = u"the system keyring did not answer within "_s +
                   QString::number(timeout.count() / 1000.0) + u" seconds"_s;
    // Never a plain-text file in place of the keyring.
    job->setInsecureFallback(false);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        done = true;
        switch (finished->error()) {
        case QKeychain::NoError:
            reply.what = keyringstore::status::ok;
            reply.reason.clear();
            if (readssecret) {
                reply.password = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
            }
            break;
        case QKeychain::EntryNotFound:
            reply.what = keyringstore::status::notfound;
            reply.reason = finished->errorString();
            break;
        default:
            reply.what = keyringstore::status::unreachable;
            reply.reason = finished->errorString();
            break;
        }
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    timer.start(timeout);
    if (!done) {
        loop.exec();
    }
    if (!done) {
        reply.what = keyringstore::status::unreachable;
    }
    return reply;
}

} // namespace

QString keyringstore::service() {
    return u"hoister"_s;
}

QString keyringstore::newkey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

keyringstore::keyringstore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

keyringstore::reply keyringstore::read(const QString& key) const {
    auto* job = new QKeychain::ReadPasswordJob(service()); // deletes itself when it ends
    job->setKey(key);
    return runjob(job, timeout_, true);
}

keyringstore::reply keyringstore::write(const QString& key, const QString& password) const {
    auto* job = new QKeychain::WritePasswordJob(service()); // deletes itself when it ends
    job->setKey(key);
    job->setTextData(password);
    return runjob(job, timeout_, false);
}

keyringstore::reply keyringstore::remove(const QString& key) const {
    auto* job = new QKeychain::DeletePasswordJob(service()); // deletes itself when it ends
    job->setKey(key);
    reply done = runjob(job, timeout_, false);
    if (done.what == status::notfound) {
        done.what = status::ok;
        done.reason.clear();
    }
    return done;
}

QString keyringstore::unreachabletext(const QString& profilename, const QString& reason) {
    return u"Hoister could not reach the system keyring, which keeps the password of profile \""_s +
           profilename + u"\" ("_s + reason +
           u"). Give the password in the environment variable HOISTER_PASSWORD, or keep it in "
           u"the profile: clear \"Keep the password in the system keyring\" in the profile "
           u"editor, or use hoister profile edit \""_s +
           profilename + u"\" --no-keyring."_s;
}

QString keyringstore::notfoundtext(const QString& profilename) {
    return u"The system keyring holds no password for profile \""_s + profilename +
           u"\". Type the password again in the profile editor, or use hoister profile edit \""_s +
           profilename + u"\" --keyring."_s;
}

} // namespace hoister
