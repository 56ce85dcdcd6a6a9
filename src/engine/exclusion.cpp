/*
 * Turns a source directory's rule file and the run's extra rules into one ordered rule list, then
 * answers whether a path is left out. Loading comes before the questions; until then, or after a
 * failed load, the built-in rules alone apply. The walk's question also records each entry left
 * out, while the two const queries take paths already relative to the top and record nothing.
 */
#include "engine/exclusion.h"

#include "platform/printable.h"

#include <QFile>
#include <QFileInfo>

namespace hoister {

namespace {

excluderules builtin() {
    excluderules rules = excluderules::withdefaults();
    rules.addfixed();
    return rules;
}

// where: the file's path, which the rules themselves name only by the file's name.
QString problemtext(const excluderules::problem& p, const QString& where0 = QString()) {
    QString where = where0.isEmpty() ? QString::fromStdString(p.source) : where0;
    if (p.line > 0) {
        where += u':' + QString::number(p.line);
    }
    return printable(where + QStringLiteral(": \"") + QString::fromStdString(p.text) +
                     QStringLiteral("\": ") + QString::fromStdString(p.why));
}

} // namespace

exclusion::exclusion(const QString& topdir) : top_(topdir), rules_(builtin()) {}

bool exclusion::load(const QString& topdir, const QStringList& extra, QString& why) {
    // Reset before anything can fail: every early return below then leaves the built-in rules and
    // an empty record, not those of an earlier load.
    top_ = topdir;
    rules_ = builtin();
    excluded_.clear();
    excluderules loaded = excluderules::withdefaults();
    const QString dir = topdir.endsWith(u'/') ? topdir : topdir + u'/';
    const QString path = dir + QString::fromLatin1(rulefilename);
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the isSymLink() test makes that an
    // error instead of "no rules".
    if (info.exists() || info.isSymLink()) {
        QFile file(path);
        if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
            why = printable(path) + QStringLiteral(" cannot be read") +
                  (info.isDir() ? QStringLiteral(": it is a directory")
                                : QStringLiteral(": ") + file.errorString());
            return false;
        }
        const QByteArray text = file.readAll();
        // readAll() returns what it got before an error, so without this check a cut-off rule list
        // would be accepted.
        if (file.error() != QFileDevice::NoError) {
            why = printable(path) + QStringLiteral(" cannot be read: ") + file.errorString();
            return false;
        }
        if (const auto problem =
                loaded.addtext(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                               std::string(rulefilename))) {
            why = problemtext(*problem, path);
            return false;
        }
    }
    for (const QString& rule : extra) {
        if (const auto problem = loaded.addrule(rule.toStdString(), "--exclude")) {
            why = problemtext(*problem);
            return false;
        }
    }
    // The last matching rule decides, so these must follow the user's rules, or a "!" rule could
    // bring their files back.
    loaded.addfixed();
    rules_ = std::move(loaded);
    return true;
}

bool exclusion::leavesout(const QString& path, bool isdir) {
    QStringView relative(path);
    // With top "/site", "/site/img/" becomes "/img/", then "img/", then "img", the form the rules
    // match.
    if (relative.startsWith(top_)) {
        relative = relative.mid(top_.size());
    }
    while (relative.startsWith(u'/')) {
        relative = relative.mid(1);
    }
    if (relative.endsWith(u'/')) {
        relative.chop(1);
    }
    // Asked for every entry of the tree: a plain ASCII path (nearly every one) is copied into
    // the kept buffer byte by byte instead of being converted anew.
    relative_.clear();
    for (const QChar c : relative) {
        if (c.unicode() >= 0x80) {
            relative_ = relative.toUtf8().toStdString();
            break;
        }
        relative_.push_back(static_cast<char>(c.unicode()));
    }
    // Looks at this path alone, not its parents.
    const excluderules::rule* rule = rules_.decide(relative_, isdir);
    if (rule == nullptr || rule->negated) {
        return false;
    }
    QString shown = path;
    if (isdir && !shown.endsWith(u'/')) {
        shown += u'/';
    }
    excluded_.push_back(
        {shown, QString::fromStdString(rule->describe()), rule->source != builtinsource});
    return true;
}

bool exclusion::excludesdirectory(const QString& relpath) const {
    return rules_.excludedby(relpath.toStdString(), true) != nullptr;
}

bool exclusion::excludesrelative(const QString& relpath) const {
    return rules_.excludedby(relpath.toStdString(), false) != nullptr;
}

} // namespace hoister
