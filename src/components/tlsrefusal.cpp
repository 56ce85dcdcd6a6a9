#include "components/tlsrefusal.h"

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

// The words every refused secure data connection's text holds, which istlsdatarefusal() finds.
const QString datarefused = u": the server refused the secure data connection ("_s;

} // namespace

QString tlsdatarefusaltext(const ftpendpoint& endpoint, const QString& reply, const QString& what) {
    if (!endpoint.secure() || endpoint.ssh() ||
        !(reply.startsWith(u"522"_s) || reply.startsWith(u"425"_s))) {
        return {};
    }
    return what + datarefused + reply + u")."_s;
}

bool istlsdatarefusal(const QString& failure) {
    return failure.contains(datarefused);
}

} // namespace hoister
