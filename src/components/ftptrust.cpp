#include "components/ftptrust.h"

#include "platform/settingsfile.h"

#include <QDir>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// "~/..." as a shell would read it, so that a path can be written as it is usually spoken of.
QString expandhome(const QString& path) {
    return path.startsWith(u"~/"_s) ? QDir::home().filePath(path.mid(2)) : path;
}

} // namespace

ftptrust ftptrust::fromsettings() {
    ftptrust trust;
    trust.cafile = expandhome(configvalue(u"cafile"_s, QString()));
    trust.knownhosts = expandhome(configvalue(u"knownhosts"_s, u"~/.ssh/known_hosts"_s));
    trust.sshkey = expandhome(configvalue(u"sshkey"_s, QString()));
    return trust;
}

} // namespace hoister
