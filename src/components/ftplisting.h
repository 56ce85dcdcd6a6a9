#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace hoister {

// One entry of a remote directory listing.
struct remoteentry {
    enum class kind { file, directory, other }; // other: a link, a device, what a server names
    QString name;
    kind type = kind::file;
    long long size = -1; // bytes; -1 when the listing did not say
};

// How a listing line was read: an entry, a line that names no entry (".", "..", "total 12"), or
// a line that could not be read at all.
enum class listingline { entry, skip, bad };

// One line of an MLSD reply: "type=file;size=1234;modify=20240101120000; name". Facts in any
// case and order.
listingline parsemlsdline(QStringView line, remoteentry& entry);

// One line of a LIST reply in the Unix style every common server writes:
// "-rw-r--r--   1 owner group   1234 Mar  5 12:00 name" (the year instead of the time for older
// files, the group left out by some servers, " -> target" after a link's name).
listingline parselistline(QStringView line, remoteentry& entry);

// A whole listing, lines ended by CR LF or LF, as UTF-8. False, keeping the entries read, when a
// line cannot be read or the last line has no end (cut off): the caller then cannot trust what
// is missing from it.
bool parselisting(const QByteArray& text, bool mlsd, std::vector<remoteentry>& entries);

} // namespace hoister
