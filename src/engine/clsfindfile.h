#pragma once

#include "platform/dirlister.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <vector>

namespace hoister {

// A file time as the find data holds it: 100 ns intervals since 1601 (UTC), in two halves.
struct filetime {
    quint32 low = 0;
    quint32 high = 0;
};

// The find data of the current entry, laid out as the platform's search record.
struct finddatarecord {
    quint32 attributes = 0;
    filetime creationtime;
    filetime lastaccesstime;
    filetime lastwritetime;
    quint32 sizehigh = 0;
    quint32 sizelow = 0;
    quint32 reserved0 = 0;
    quint32 reserved1 = 0;
    QString name;      // at most 260 characters in the original record
    QString shortname; // no short names here: always empty
};

// The file finder: lists one directory's entries matching a wildcard, one at a time. One
// instance per directory being listed; destruction closes an open search.
class clsfindfile {
public:
    // detail kinds: files read 0 instead of their value (see listdetail); for walkers that only
    // tell directories from files.
    explicit clsfindfile(listdetail detail = listdetail::full) : detail_(detail) {}
    ~clsfindfile();
    clsfindfile(const clsfindfile&) = delete;
    clsfindfile& operator=(const clsfindfile&) = delete;

    // Starts a search for strfile, a directory path followed by a wildcard ("site/*.htm"; split
    // at the last "/"). The first entry's name, or "" when nothing matches. With blnshowerror an
    // open search is only abandoned after the user agrees, and a failed start is shown.
    QString find(const QString& strfile, bool blnshowerror);
    // The next entry's name, or "" at the end (the search is then closed).
    QString findnext();

    QString getcreationdate(QDate& datdate, QTime& dattime) const;
    QString getlastaccessdate(QDate& datdate, QTime& dattime) const;
    QString getlastwritedate(QDate& datdate, QTime& dattime) const;
    QString getshortname() const;
    quint32 normalattribute() const { return 128; }
    void dateformat(const QString& strdateformat) { dateformat_ = strdateformat; }
    quint32 fileattributes() const;
    bool iscompressed() const;
    void unknowndatetext(const QString& strunknowndatetext) { unknowndate_ = strunknowndatetext; }

    // Why no path can name the current entry (a name that is not valid UTF-8, a path too long;
    // see direntry::unusable); "" for an ordinary entry and when no search is open.
    const QString& unusable() const { return unusable_; }

    // 0 when no search is open.
    quint64 findhandle() const { return findhandle_; }
    const finddatarecord& finddata() const { return finddata_; }

private:
    void closefind();
    struct timeparts {
        int year = 0, month = 0, dayofweek = 0, day = 0;
        int hour = 0, minute = 0, second = 0, millisecond = 0;
    };
    static timeparts filetimeparts(filetime time);
    QString formatdate(filetime time, QDate& datdate, QTime& dattime) const;
    void fill(const direntry& entry);

    listdetail detail_;
    quint64 findhandle_ = 0;
    finddatarecord finddata_;
    QString unusable_;
    QString dateformat_ = QStringLiteral("m/d/yy h:nn:ss am/pm");
    QString unknowndate_ = QStringLiteral("unknown");
    std::vector<direntry> entries_;
    size_t next_ = 0;
};

} // namespace hoister
