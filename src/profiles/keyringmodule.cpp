// The keyring module: qtkeychain's jobs behind the plain entry points of keyringmodule.h.
#include "profiles/keyringmodule.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <type_traits>

namespace {

using namespace Qt::Literals::StringLiterals;
using hoister::keyringstore;

// Starts job and waits for its end or the time-out. A job that times out is left to end by
// itself (it deletes itself then); nothing of this call is touched by it any more. (That is also
// why the module is never unloaded.)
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

extern "C" {

__attribute__((visibility("default"))) int hoister_keyring_abi() {
    return hoister::keyringmodule::abiversion;
}

__attribute__((visibility("default"))) void hoister_keyring_read(const QString* service,
                                                                 const QString* key,
                                                                 long long timeoutms,
                                                                 keyringstore::reply* out) {
    auto* job = new QKeychain::ReadPasswordJob(*service); // deletes itself when it ends
    job->setKey(*key);
    *out = runjob(job, std::chrono::milliseconds(timeoutms), true);
}

__attribute__((visibility("default"))) void
hoister_keyring_write(const QString* service, const QString* key, const QString* password,
                      long long timeoutms, keyringstore::reply* out) {
    auto* job = new QKeychain::WritePasswordJob(*service); // deletes itself when it ends
    job->setKey(*key);
    job->setTextData(*password);
    *out = runjob(job, std::chrono::milliseconds(timeoutms), false);
}

__attribute__((visibility("default"))) void hoister_keyring_remove(const QString* service,
                                                                   const QString* key,
                                                                   long long timeoutms,
                                                                   keyringstore::reply* out) {
    auto* job = new QKeychain::DeletePasswordJob(*service); // deletes itself when it ends
    job->setKey(*key);
    *out = runjob(job, std::chrono::milliseconds(timeoutms), false);
}

} // extern "C"

// The signatures above are the ones keyringstore resolves.
static_assert(std::is_same_v<decltype(&hoister_keyring_abi), hoister::keyringmodule::abifn>);
static_assert(std::is_same_v<decltype(&hoister_keyring_read), hoister::keyringmodule::readfn>);
static_assert(std::is_same_v<decltype(&hoister_keyring_write), hoister::keyringmodule::writefn>);
static_assert(std::is_same_v<decltype(&hoister_keyring_remove), hoister::keyringmodule::removefn>);
