/*
 * Answers FTP calls from memory, with no network: each call is first appended to calls as text,
 * then answered from the model or from results preset by the test. The working directory and the
 * set of known directories carry state between calls, so a changedir succeeds only for a directory
 * that adddir or an earlier makedir put there. Uploads and renames leave that model untouched.
 */
#include "support/recordingftp.h"

namespace hoister::testing {

recordingftp::recordingftp() {
    dirs.insert(QStringLiteral("/"));
}

// Resolves dots and repeated slashes, so that equal directories have one spelling in dirs:
// "/www//img/../css/" becomes "/www/css". A ".." at the root is dropped, and an empty path gives
// "/".
QString recordingftp::normal(const QString& absolute) {
    QStringList parts;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
        } else if (part != u".") {
            parts.append(part);
        }
    }
    return u'/' + parts.join(u'/');
}

void recordingftp::adddir(const QString& absolute) {
    QString dir = normal(absolute);
    // Climbs from the directory towards the root and stops at the first one already known; "/" is
    // its own parent, which bounds the loop.
    while (!dirs.contains(dir)) {
        dirs.insert(dir);
        dir = normal(dir + QStringLiteral("/.."));
    }
}

QString recordingftp::shown(const QString& local) const {
    // A plain prefix test, so shownroot needs its trailing slash: with "/tmp/x/", "/tmp/x/a.txt"
    // is written "site/a.txt".
    if (!shownroot.isEmpty() && local.startsWith(shownroot)) {
        return QStringLiteral("site/") + local.mid(shownroot.size());
    }
    return local;
}

int recordingftp::connect(const QString& server, const QString& user, const QString& password,
                          int port) {
    calls.append(QStringLiteral("connect %1 %2 %3 %4").arg(server, user, password).arg(port));
    return connectresult;
}

int recordingftp::changedir(const QString& dir) {
    calls.append(QStringLiteral("changedir ") + dir);
    if (dir.isEmpty()) {
        return 1;
    }
    // One trailing slash is ignored: with multilevel off, "img/" may pass but "img/icons/" is
    // refused. Absolute paths are exempt.
    if (!multilevel && !dir.startsWith(u'/') &&
        dir.chopped(dir.endsWith(u'/') ? 1 : 0).contains(u'/')) {
        return 0;
    }
    const QString target = normal(dir.startsWith(u'/') ? dir : cwd + u'/' + dir);
    if (!dirs.contains(target)) {
        return 0;
    }
    cwd = target;
    return 1;
}

int recordingftp::makedir(const QString& name) {
    calls.append(QStringLiteral("makedir ") + name);
    if (refusemakedir.contains(name)) {
        return 0;
    }
    // An existing directory also answers 1, and cwd does not move; entering the new level takes a
    // changedir.
    dirs.insert(normal(cwd + u'/' + name));
    return 1;
}

int recordingftp::upload(const QString& localpath, const QString& remotedir,
                         const QString& remotename) {
    calls.append(
        QStringLiteral("upload %1 | %2 | %3").arg(shown(localpath), remotedir, remotename));
    // Runs before the result is looked up, so the callback can still change uploadresults for this
    // very upload.
    if (onupload) {
        onupload(localpath);
    }
    const QString name = localpath.mid(localpath.lastIndexOf(u'/') + 1);
    const auto found = uploadresults.find(name);
    return found == uploadresults.end() ? 1 : found->second;
}

int recordingftp::rename(const QString& from, const QString& to) {
    calls.append(QStringLiteral("rename %1 | %2").arg(from, to));
    return renameresult;
}

void recordingftp::disconnect() {
    calls.append(QStringLiteral("disconnect"));
}

} // namespace hoister::testing
