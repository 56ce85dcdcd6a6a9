#include "components/ftplisting.h"

#include <QRegularExpression>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

bool dotname(QStringView name) {
    return name == u"."_s || name == u".."_s;
}

} // namespace

listingline parsemlsdline(QStringView line, remoteentry& entry) {
    // The facts end at the first space; the name is everything after it, spaces and all.
    const qsizetype space = line.indexOf(u' ');
    if (space < 0) {
        return listingline::bad;
    }
    const QStringView name = line.mid(space + 1);
    entry = remoteentry{};
    entry.name = name.toString();
    bool typed = false;
    for (const QStringView fact : line.left(space).split(u';', Qt::SkipEmptyParts)) {
        const qsizetype equals = fact.indexOf(u'=');
        if (equals <= 0) {
            return listingline::bad;
        }
        const QString key = fact.left(equals).toString().toLower();
        const QString value = fact.mid(equals + 1).toString().toLower();
        if (key == u"type"_s) {
            typed = true;
            if (value == u"cdir"_s || value == u"pdir"_s) {
                return listingline::skip;
            }
            entry.type = value == u"file"_s  ? remoteentry::kind::file
                         : value == u"dir"_s ? remoteentry::kind::directory
                                             : remoteentry::kind::other;
        } else if (key == u"size"_s) {
            bool number = false;
            entry.size = value.toLongLong(&number);
            if (!number || entry.size < 0) {
                return listingline::bad;
            }
        }
    }
    if (!typed || name.isEmpty()) {
        return listingline::bad;
    }
    return dotname(name) ? listingline::skip : listingline::entry;
}

listingline parselistline(QStringView line, remoteentry& entry) {
    // Mode, links, owner, an optional group, size, month, day, time or year, one blank, name.
    static const QRegularExpression unixline(
        uR"(^([-dlbcps])[-rwxsStTl]{9}[.+@]?\s+\d+\s+(?:\S+\s+){1,2}?(\d+)\s+)"
        uR"([A-Za-z]{3}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4}) (.+)$)"_s);
    if (line.startsWith(u"total "_s) || line.trimmed().isEmpty()) {
        return listingline::skip;
    }
    const QRegularExpressionMatch match = unixline.match(line.toString());
    if (!match.hasMatch()) {
        return listingline::bad;
    }
    entry = remoteentry{};
    const QChar type = match.capturedView(1).at(0);
    entry.size = match.capturedView(2).toLongLong();
    QString name = match.captured(3);
    if (type == u'd') {
        entry.type = remoteentry::kind::directory;
    } else if (type == u'-') {
        entry.type = remoteentry::kind::file;
    } else {
        entry.type = remoteentry::kind::other;
        entry.size = -1; // a link's own length, not its target's
        if (type == u'l') {
            const qsizetype arrow = name.indexOf(u" -> "_s);
            if (arrow > 0) {
                name.truncate(arrow);
            }
        }
    }
    entry.name = name;
    return dotname(name) ? listingline::skip : listingline::entry;
}

bool parselisting(const QByteArray& text, bool mlsd, std::vector<remoteentry>& entries) {
    // Every server ends each line, the last one too: a listing that stops within a line was cut
    // off, and its last name may be the start of another.
    if (!text.isEmpty() && !text.endsWith('\n')) {
        return false;
    }
    const QString whole = QString::fromUtf8(text);
    for (QStringView line : QStringView(whole).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        remoteentry entry;
        const listingline verdict = mlsd ? parsemlsdline(line, entry) : parselistline(line, entry);
        if (verdict == listingline::bad) {
            return false;
        }
        // A bare CR inside a line: a name Hoister never sends (its client refuses it), so it is
        // no file of ours and is left out rather than misread as part of another line.
        if (verdict == listingline::entry && !entry.name.contains(u'\r')) {
            entries.push_back(std::move(entry));
        }
    }
    return true;
}

} // namespace hoister
