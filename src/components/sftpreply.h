#pragma once

#include "components/ftplisting.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace hoister {

// Reads the fields of an SFTP packet in order; a field past the end reads as empty and marks
// the reader bad, so that a short or lying packet is found out once, at the end.
class sftpreader {
public:
    explicit sftpreader(const QByteArray& data) : data_(data) {}

    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    bool atend() const { return pos_ >= data_.size(); }
    bool good() const { return good_; }

private:
    bool take(quint64 count);

    const QByteArray& data_;
    qsizetype pos_ = 0;
    bool good_ = true;
};

// One reply of the server: its type, the id of the request it answers (the version for the
// version reply) and what follows them.
struct sftpreply {
    quint8 type = 0;
    quint32 id = 0;
    QByteArray body;
};

enum class sftpframe { whole, partial, bad };

// The largest reply taken: far above what any server sends for the requests this client makes.
inline constexpr quint32 sftpmaxpacket = 1024 * 1024;

// Takes the first packet off the front of stream: whole (reply filled, the packet removed from
// stream), partial (more bytes are needed; stream unchanged) or bad (a length no reply has, or
// a packet too short for its type and id: the connection cannot go on).
sftpframe takereply(QByteArray& stream, sftpreply& reply);

// A status reply's body: its code and message; nothing when it is cut short.
struct sftpstatus {
    quint32 code = 0;
    QString message;
};
std::optional<sftpstatus> readstatus(const QByteArray& body);

// The attributes at the reader's place; the permission bits when they were sent. The reader
// turns bad when they are cut short.
std::optional<quint32> readattributes(sftpreader& fields, std::optional<qint64>* size = nullptr);

// A name reply's entries (a directory read), without "." and "..", appended to entries; false
// when the reply is cut short (the entries read before that are kept).
bool readnames(const QByteArray& body, std::vector<remoteentry>& entries);

} // namespace hoister
