/*
 * Works on path text alone, without asking the server: one function makes an absolute path, the
 * other finds characters that would break a line or end a string.
 */
#include "components/ftpremotepath.h"

#include <QStringList>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

// From "/www/img", "../css//a.htm" gives "/www/css/a.htm".
QString resolveremotepath(const QString& current, const QString& path) {
    QStringList names;
    if (!path.startsWith(u'/')) {
        names = current.split(u'/', Qt::SkipEmptyParts);
    }
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == u"."_s) {
            continue;
        }
        if (part == u".."_s) {
            // At the root, ".." has nothing to remove and stays there.
            if (!names.isEmpty()) {
                names.removeLast();
            }
            continue;
        }
        names.append(part);
    }
    return u'/' + names.join(u'/');
}

bool unsafetext(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

} // namespace hoister
