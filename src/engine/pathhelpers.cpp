/*
 * Splits and joins path texts by their slashes and lengths alone, without touching the disk.
 */
#include "engine/pathhelpers.h"

namespace hoister {

QString dirpart(const QString& path) {
    // Without a slash lastIndexOf gives -1, so this takes left(0), an empty text.
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString filepart(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString relativepart(const QString& dir, const QString& searchdir) {
    const qsizetype length = dir.size() - searchdir.size();
    return length > 0 ? dir.right(length) : QString();
}

QString slashpath(const QString& path) {
    return path;
}

QString withslash(const QString& dir) {
    return dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/';
}

} // namespace hoister
