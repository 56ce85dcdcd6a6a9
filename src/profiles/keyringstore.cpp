#include "profiles/keyringstore.h"

#include "profiles/keyringmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QStringList>
#include <QUuid>

namespace hoister {

namespace {

using namespace Qt::Literals::StringLiterals;

// The module's entry points, or why it could not be had.
struct loadedmodule {
    keyringmodule::readfn read = nullptr;
    keyringmodule::writefn write = nullptr;
    keyringmodule::removefn remove = nullptr;
    QString error;
};

QString executabledir() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QFile::symLinkTarget(u"/proc/self/exe"_s)).absolutePath();
}

// Where the module may be, in this order: beside the program (the build tree, where the build
// puts it beside every program and test that may call the keyring); where an installation of
// this program keeps it, found from the program's own place so that any prefix works; and the
// library directory this build was configured to install to. Never a place the environment
// names: that would let it put code of its own into the program.
QStringList moduleplaces() {
    const QString name = QStringLiteral(HOISTER_KEYRING_MODULE);
    const QString dir = executabledir();
    QStringList places{
        dir + u'/' + name,
        QDir::cleanPath(dir + u'/' + QStringLiteral(HOISTER_KEYRING_RELATIVEDIR) + u'/' + name),
        QDir::cleanPath(QStringLiteral(HOISTER_KEYRING_INSTALLDIR) + u'/' + name)};
    places.removeDuplicates();
    return places;
}

loadedmodule loadmodule() {
    loadedmodule module;
    // What to tell: why the first file that is there failed, else why the last place did.
    QString failedfile;
    QString failedplace;
    for (const QString& path : moduleplaces()) {
        const bool there = QFileInfo::exists(path);
        QLibrary library(path);
        // A job that timed out may still end inside the module later on.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        QString why;
        if (!library.load()) {
            why = library.errorString();
        } else {
            const auto abi =
                reinterpret_cast<keyringmodule::abifn>(library.resolve(keyringmodule::abisymbol));
            module.read =
                reinterpret_cast<keyringmodule::readfn>(library.resolve(keyringmodule::readsymbol));
            module.write = reinterpret_cast<keyringmodule::writefn>(
                library.resolve(keyringmodule::writesymbol));
            module.remove = reinterpret_cast<keyringmodule::removefn>(
                library.resolve(keyringmodule::removesymbol));
            if (abi != nullptr && abi() == keyringmodule::abiversion && module.read != nullptr &&
                module.write != nullptr && module.remove != nullptr) {
                return module;
            }
            module = loadedmodule();
            why = path + u" belongs to another build of Hoister"_s;
        }
        if (there && failedfile.isEmpty()) {
            failedfile = why;
        }
        failedplace = why;
    }
    module.error = u"the keyring module could not be loaded: "_s +
                   (failedfile.isEmpty() ? failedplace : failedfile);
    return module;
}

// Loaded at the first keyring call of the process, once, and never unloaded.
const loadedmodule& module() {
    static const loadedmodule loaded = loadmodule();
    return loaded;
}

keyringstore::reply notloaded() {
    keyringstore::reply reply;
    reply.what = keyringstore::status::unreachable;
    reply.reason = module().error;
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
    if (module().read == nullptr) {
        return notloaded();
    }
    reply done;
    const QString name = service();
    module().read(&name, &key, timeout_.count(), &done);
    return done;
}

keyringstore::reply keyringstore::write(const QString& key, const QString& password) const {
    if (module().write == nullptr) {
        return notloaded();
    }
    reply done;
    const QString name = service();
    module().write(&name, &key, &password, timeout_.count(), &done);
    return done;
}

keyringstore::reply keyringstore::remove(const QString& key) const {
    if (module().remove == nullptr) {
        return notloaded();
    }
    reply done;
    const QString name = service();
    module().remove(&name, &key, timeout_.count(), &done);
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
