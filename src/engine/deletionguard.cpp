/*
 * Judges a path purely as text, first by its prefix and then level by level, without resolving
 * anything on the server.
 */
#include "engine/deletionguard.h"

#include "engine/pathhelpers.h"

namespace hoister {

bool confinedbelow(const QString& root, const QString& path) {
    const QString base = withslash(root);
    if (!path.startsWith(base) || (base.isEmpty() && path.startsWith(u'/'))) {
        return false;
    }
    const QStringView rest = QStringView(path).mid(base.size());
    if (rest.isEmpty()) {
        return false;
    }
    // A backslash is a separator to some servers.
    for (const QStringView level : rest.tokenize(u'/')) {
        // tokenize() keeps empty parts, so "a//b" and "a/" are refused here.
        if (level.isEmpty() || level == u"." || level == u".." || level.contains(u'\\') ||
            level.contains(u'\0')) {
            return false;
        }
    }
    return true;
}

} // namespace hoister
