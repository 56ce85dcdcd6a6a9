/*
 * Walks one directory's entries as a stepwise search. find() reads the whole matching listing into
 * entries_ at once, and findnext() moves next_ along that list, with fill() converting the current
 * entry into the split 32-bit halves of finddata_. findhandle_ is the shared state that tells an
 * open search from a closed one: the accessors here test it before they read finddata_, which
 * keeps old fields after closing. The date getters go through formatdate(), which turns a file
 * time into local time and renders it with applyformat().
 */
#include "engine/clsfindfile.h"

#include "messages/moderror.h"
#include "platform/messagebox.h"

#include <QDateTime>
#include <QLocale>

namespace hoister {

namespace {

constexpr quint32 compressedbit = 2048;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr qint64 epochoffset = 116444736000000000LL;

quint64 nexthandle = 0;

// Unix nanoseconds become 100 ns ticks since 1601: one second, 1000000000, gives 10000000 +
// 116444736000000000 ticks.
filetime tofiletime(qint64 ns) {
    if (ns == 0) {
        // formatdate() recognises this value by its zero high half.
        return {}; // unknown
    }
    const auto ticks = static_cast<quint64>(ns / 100 + epochoffset);
    return {static_cast<quint32>(ticks & 0xFFFFFFFFu), static_cast<quint32>(ticks >> 32)};
}

QString twodigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

// The date format's tokens, as the original's format strings read: y, m, d, h, n (minute),
// s, "am/pm" and "a/p" (12-hour clock); an "m" right after an hour means minutes. Any other
// character stands for itself.
QString applyformat(const QString& format, const QDateTime& when) {
    const QString lower = format.toLower();
    // Settled for the whole format before the loop, because the hour can stand ahead of the
    // "am/pm" that changes it.
    const bool twelvehour = lower.contains(u"am/pm") || lower.contains(u"a/p");
    const QLocale c = QLocale::c();
    QString out;
    bool afterhour = false;
    qsizetype i = 0;
    // With the default "m/d/yy h:nn:ss am/pm", 14:07:09 on 5 March 2024 gives "3/5/24 2:07:09 pm".
    while (i < format.size()) {
        const QChar ch = lower[i];
        qsizetype run = 1;
        while (i + run < format.size() && lower[i + run] == ch) {
            ++run;
        }
        const QDate d = when.date();
        const QTime t = when.time();
        // Tested before the single letters, or the "m" in "am/pm" would be read as a month. The
        // case of the first letter sets the case of the whole mark.
        if (lower.mid(i, 5) == u"am/pm") {
            const bool upper = format[i].isUpper();
            const QString text = t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += upper ? text.toUpper() : text;
            i += 5;
            continue;
        }
        if (lower.mid(i, 3) == u"a/p") {
            const bool upper = format[i].isUpper();
            const QString text = t.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += upper ? text.toUpper() : text;
            i += 3;
            continue;
        }
        if (ch == u'y') {
            out += run >= 4 ? QString::number(d.year()) : twodigits(d.year() % 100);
        } else if (ch == u'm' && afterhour && run <= 2) {
            out += run == 2 ? twodigits(t.minute()) : QString::number(t.minute());
        } else if (ch == u'm') {
            out += run >= 4   ? c.monthName(d.month(), QLocale::LongFormat)
                   : run == 3 ? c.monthName(d.month(), QLocale::ShortFormat)
                   : run == 2 ? twodigits(d.month())
                              : QString::number(d.month());
        } else if (ch == u'd') {
            out += run >= 4   ? c.dayName(d.dayOfWeek(), QLocale::LongFormat)
                   : run == 3 ? c.dayName(d.dayOfWeek(), QLocale::ShortFormat)
                   : run == 2 ? twodigits(d.day())
                              : QString::number(d.day());
        } else if (ch == u'h') {
            int hour = t.hour();
            if (twelvehour) {
                // Hours 0 and 12 both show as 12, and 14 shows as 2.
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            out += run >= 2 ? twodigits(hour) : QString::number(hour);
        } else if (ch == u'n') {
            out += run >= 2 ? twodigits(t.minute()) : QString::number(t.minute());
        } else if (ch == u's') {
            out += run >= 2 ? twodigits(t.second()) : QString::number(t.second());
        } else {
            // Separators leave afterhour as it is, so the "m" in "h:mm" still reads as minutes.
            out += format.mid(i, run);
            i += run;
            continue;
        }
        afterhour = ch == u'h';
        i += run;
    }
    return out;
}

} // namespace

clsfindfile::~clsfindfile() {
    if (findhandle_ != 0) {
        closefind();
    }
}

QString clsfindfile::find(const QString& strfile, bool blnshowerror) {
    if (findhandle_ != 0) {
        // When the user declines, the open search stays as it was; "" with a nonzero findhandle()
        // therefore means refused, not missing.
        if (blnshowerror && !moderror::cancelsearch()) {
            return {};
        }
        closefind();
    }
    const qsizetype slash = strfile.lastIndexOf(u'/');
    // Without a "/" lastIndexOf gives -1, so the current directory is listed and the whole of
    // strfile becomes the pattern.
    const QString dir = slash < 0 ? QStringLiteral(".") : strfile.left(slash + 1);
    const QString pattern = strfile.mid(slash + 1);
    entries_ = listdirectory(dir, pattern, detail_);
    next_ = 0;
    unusable_.clear();
    if (entries_.empty()) {
        findhandle_ = 0;
        if (blnshowerror) {
            showmessage(message{strfile + QStringLiteral(" could not be found!"),
                                QStringLiteral("Hoister"), msgicon::exclamation, msgbuttons::ok});
        }
        return {};
    }
    // Counted up before use, so the first handle is 1 and 0 stays free to mean closed.
    findhandle_ = ++nexthandle;
    fill(entries_[next_++]);
    return finddata_.name;
}

QString clsfindfile::findnext() {
    if (findhandle_ == 0) {
        return {};
    }
    // Cleared before the end test, so that finddata() shows no stale name once the search has
    // closed.
    finddata_.name.clear();
    unusable_.clear();
    if (next_ >= entries_.size()) {
        closefind();
        return {};
    }
    fill(entries_[next_++]);
    return finddata_.name;
}

void clsfindfile::fill(const direntry& entry) {
    finddata_ = finddatarecord{};
    finddata_.attributes = entry.attributes;
    finddata_.creationtime = tofiletime(entry.creationns);
    finddata_.lastaccesstime = tofiletime(entry.lastaccessns);
    finddata_.lastwritetime = tofiletime(entry.lastwritens);
    // The size is split into halves: 5368709120 bytes (5 GiB) give sizehigh 1 and sizelow
    // 1073741824.
    const auto size = static_cast<quint64>(entry.size);
    finddata_.sizehigh = static_cast<quint32>(size >> 32);
    finddata_.sizelow = static_cast<quint32>(size & 0xFFFFFFFFu);
    finddata_.name = entry.name;
    unusable_ = entry.unusable;
}

void clsfindfile::closefind() {
    entries_.clear();
    entries_.shrink_to_fit();
    next_ = 0;
    findhandle_ = 0;
}

quint32 clsfindfile::fileattributes() const {
    return findhandle_ == 0 ? 0 : finddata_.attributes;
}

bool clsfindfile::iscompressed() const {
    return findhandle_ != 0 && (finddata_.attributes & compressedbit) != 0;
}

QString clsfindfile::getshortname() const {
    if (findhandle_ == 0) {
        return {};
    }
    // fill() leaves shortname empty, so callers get the full name.
    return finddata_.shortname.isEmpty() ? finddata_.name : finddata_.shortname;
}

clsfindfile::timeparts clsfindfile::filetimeparts(filetime time) {
    // Undoes tofiletime(): back to the 1970 epoch first, then 10000 ticks to the millisecond.
    const qint64 ticks = (static_cast<qint64>(time.high) << 32 | time.low) - epochoffset;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ticks / 10000, Qt::LocalTime);
    timeparts parts;
    parts.year = local.date().year();
    parts.month = local.date().month();
    parts.dayofweek = local.date().dayOfWeek() % 7; // Sunday 0, as the platform counts
    parts.day = local.date().day();
    parts.hour = local.time().hour();
    parts.minute = local.time().minute();
    parts.second = local.time().second();
    parts.millisecond = local.time().msec();
    return parts;
}

QString clsfindfile::formatdate(filetime time, QDate& datdate, QTime& dattime) const {
    if (findhandle_ == 0) {
        return {};
    }
    // A zero high half marks the unknown time. datdate and dattime keep the caller's values here,
    // as they do when no search is open.
    if (time.high == 0) {
        return unknowndate_;
    }
    const timeparts parts = filetimeparts(time);
    datdate = QDate(parts.year, parts.month, parts.day);
    dattime = QTime(parts.hour, parts.minute, parts.second);
    return applyformat(dateformat_, QDateTime(datdate, dattime));
}

QString clsfindfile::getcreationdate(QDate& datdate, QTime& dattime) const {
    return formatdate(finddata_.creationtime, datdate, dattime);
}

QString clsfindfile::getlastaccessdate(QDate& datdate, QTime& dattime) const {
    return formatdate(finddata_.lastaccesstime, datdate, dattime);
}

QString clsfindfile::getlastwritedate(QDate& datdate, QTime& dattime) const {
    return formatdate(finddata_.lastwritetime, datdate, dattime);
}

} // namespace hoister
