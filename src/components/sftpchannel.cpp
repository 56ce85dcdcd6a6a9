#include "components/sftpchannel.h"

#include <QFile>
#include <QtEndian>

namespace hoister {

using namespace Qt::Literals::StringLiterals;
using status = sshsession::status;
using clock = sshsession::clock;

namespace {

// Packet types and flags of SFTP version 3.
constexpr quint8 fxpinit = 1;
constexpr quint8 fxpversion = 2;
constexpr quint8 fxpopen = 3;
constexpr quint8 fxpclose = 4;
constexpr quint8 fxpwrite = 6;
constexpr quint8 fxpopendir = 11;
constexpr quint8 fxpreaddir = 12;
constexpr quint8 fxpremove = 13;
constexpr quint8 fxpmkdir = 14;
constexpr quint8 fxprmdir = 15;
constexpr quint8 fxprealpath = 16;
constexpr quint8 fxpstat = 17;
constexpr quint8 fxprename = 18;
constexpr quint8 fxpstatus = 101;
constexpr quint8 fxphandle = 102;
constexpr quint8 fxpname = 104;
constexpr quint8 fxpattrs = 105;
constexpr quint8 fxpextended = 200;

constexpr quint32 openwrite = 0x02;
constexpr quint32 opencreate = 0x08;
constexpr quint32 opentruncate = 0x10;

constexpr quint32 attrsize = 0x01;
constexpr quint32 attruidgid = 0x02;
constexpr quint32 attrpermissions = 0x04;
constexpr quint32 attrtimes = 0x08;
constexpr quint32 attrextended = 0x80000000;

// The largest reply taken: far above what any server sends for these requests.
constexpr quint32 maxpacket = 1024 * 1024;
// Writes in flight at once: with 32 KiB each, 1 MiB, enough to cover a long link's round trip.
// That is half of OpenSSH's 2 MiB channel window, which the server widens again as soon as half
// is used, so the window never runs dry (filling it all made the first file on a connection
// several times slower).
constexpr int writesinflight = 32;
// One write fills one SSH channel packet of the usual 32 KiB (with its header).
constexpr qsizetype channelpacket = 32 * 1024;

void putu32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void putu64(QByteArray& out, quint64 value) {
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

void putstring(QByteArray& out, const QByteArray& text) {
    putu32(out, quint32(text.size()));
    out.append(text);
}

QByteArray path(const QString& text) {
    return text.toUtf8();
}

// Reads the fields of a packet in order; a field past the end reads as empty and marks it bad.
class reader {
public:
    explicit reader(const QByteArray& data) : data_(data) {}

    quint8 u8() { return take(1) ? quint8(data_[pos_ - 1]) : 0; }
    quint32 u32() { return take(4) ? qFromBigEndian<quint32>(data_.constData() + pos_ - 4) : 0; }
    quint64 u64() { return take(8) ? qFromBigEndian<quint64>(data_.constData() + pos_ - 8) : 0; }
    QByteArray string() {
        const quint32 length = u32();
        return take(length) ? data_.mid(pos_ - qsizetype(length), qsizetype(length)) : QByteArray();
    }
    bool atend() const { return pos_ >= data_.size(); }
    bool good() const { return good_; }

private:
    bool take(quint64 count) {
        if (!good_ || quint64(data_.size() - pos_) < count) {
            good_ = false;
            return false;
        }
        pos_ += qsizetype(count);
        return true;
    }

    const QByteArray& data_;
    qsizetype pos_ = 0;
    bool good_ = true;
};

QByteArray permissions(quint32 mode) {
    QByteArray attributes;
    putu32(attributes, attrpermissions);
    putu32(attributes, mode);
    return attributes;
}

sftpchannel::result failed(status why) {
    sftpchannel::result result;
    result.status = why;
    return result;
}

sftpchannel::result malformed() {
    sftpchannel::result result;
    result.status = status::lost;
    result.message = u"The server's SFTP reply could not be read."_s;
    return result;
}

} // namespace

sftpchannel::sftpchannel(sshsession& session, const ftptimeouts& timeouts)
    : session_(session), timeouts_(timeouts) {}

quint32 sftpchannel::send(quint8 type, const QByteArray& body) {
    const quint32 id = nextid_++;
    putu32(out_, quint32(1 + 4 + body.size()));
    out_.append(char(type));
    putu32(out_, id);
    out_.append(body);
    return id;
}

status sftpchannel::takepacket(QByteArray& packet) {
    if (in_.size() < 4) {
        return status::timedout;
    }
    const quint32 length = qFromBigEndian<quint32>(in_.constData());
    if (length == 0 || length > maxpacket) {
        return status::lost;
    }
    if (in_.size() < qsizetype(4 + length)) {
        return status::timedout;
    }
    packet = in_.mid(4, qsizetype(length));
    in_.remove(0, qsizetype(4 + length));
    return status::done;
}

status sftpchannel::nextpacket(QByteArray& packet, clock::time_point deadline) {
    while (true) {
        if (const status taken = takepacket(packet); taken != status::timedout) {
            return taken;
        }
        if (const status moved = session_.exchange(out_, in_, deadline); moved != status::done) {
            return moved;
        }
    }
}

sftpchannel::result sftpchannel::await(quint32 id, QByteArray& reply, quint8& type) {
    const auto deadline = clock::now() + timeouts_.response;
    while (true) {
        QByteArray packet;
        if (const status got = nextpacket(packet, deadline); got != status::done) {
            return failed(got);
        }
        reader fields(packet);
        type = fields.u8();
        if (fields.u32() == id && fields.good()) {
            reply = packet.mid(5);
            return {};
        }
    }
}

sftpchannel::result sftpchannel::parsestatus(const QByteArray& body) const {
    reader fields(body);
    result result;
    result.code = fields.u32();
    result.message = QString::fromUtf8(fields.string());
    if (!fields.good()) {
        return malformed();
    }
    if (result.code != 0 && result.message.isEmpty()) {
        result.message = u"SFTP status %1"_s.arg(result.code);
    }
    return result;
}

// A request answered by a status alone.
sftpchannel::result sftpchannel::simple(quint8 type, const QByteArray& body) {
    QByteArray reply;
    quint8 replytype = 0;
    if (const result sent = await(send(type, body), reply, replytype); !sent.ok()) {
        return sent;
    }
    return replytype == fxpstatus ? parsestatus(reply) : malformed();
}

sftpchannel::result sftpchannel::start() {
    QByteArray init;
    putu32(init, 1 + 4);
    init.append(char(fxpinit));
    putu32(init, 3);
    out_ = init;
    in_.clear();
    QByteArray packet;
    if (const status got = nextpacket(packet, clock::now() + timeouts_.response);
        got != status::done) {
        return failed(got);
    }
    reader fields(packet);
    if (fields.u8() != fxpversion || fields.u32() < 3 || !fields.good()) {
        return malformed();
    }
    extensions_.clear();
    while (!fields.atend()) {
        const QByteArray name = fields.string();
        fields.string();
        if (fields.good()) {
            extensions_.insert(name);
        }
    }
    return {};
}

sftpchannel::result sftpchannel::realpath(const QString& target, QString& resolved) {
    QByteArray body;
    putstring(body, path(target));
    QByteArray reply;
    quint8 type = 0;
    if (const result sent = await(send(fxprealpath, body), reply, type); !sent.ok()) {
        return sent;
    }
    if (type == fxpstatus) {
        return parsestatus(reply);
    }
    reader fields(reply);
    const quint32 count = fields.u32();
    const QByteArray name = fields.string();
    if (type != fxpname || count < 1 || !fields.good()) {
        return malformed();
    }
    resolved = QString::fromUtf8(name);
    return {};
}

sftpchannel::result sftpchannel::stat(const QString& target, std::optional<quint32>& mode) {
    QByteArray body;
    putstring(body, path(target));
    QByteArray reply;
    quint8 type = 0;
    if (const result sent = await(send(fxpstat, body), reply, type); !sent.ok()) {
        return sent;
    }
    if (type == fxpstatus) {
        return parsestatus(reply);
    }
    reader fields(reply);
    const quint32 flags = fields.u32();
    if ((flags & attrsize) != 0) {
        fields.u64();
    }
    if ((flags & attruidgid) != 0) {
        fields.u32();
        fields.u32();
    }
    mode.reset();
    if ((flags & attrpermissions) != 0) {
        mode = fields.u32();
    }
    if ((flags & attrtimes) != 0) {
        fields.u32();
        fields.u32();
    }
    if ((flags & attrextended) != 0) {
        for (quint32 count = fields.u32(); count > 0 && fields.good(); --count) {
            fields.string();
            fields.string();
        }
    }
    if (type != fxpattrs || !fields.good()) {
        return malformed();
    }
    return {};
}

sftpchannel::result sftpchannel::mkdir(const QString& target) {
    QByteArray body;
    putstring(body, path(target));
    body.append(permissions(0755));
    return simple(fxpmkdir, body);
}

sftpchannel::result sftpchannel::remove(const QString& target) {
    QByteArray body;
    putstring(body, path(target));
    return simple(fxpremove, body);
}

sftpchannel::result sftpchannel::rename(const QString& from, const QString& to) {
    QByteArray body;
    putstring(body, path(from));
    putstring(body, path(to));
    return simple(fxprename, body);
}

sftpchannel::result sftpchannel::posixrename(const QString& from, const QString& to) {
    QByteArray body;
    putstring(body, "posix-rename@openssh.com");
    putstring(body, path(from));
    putstring(body, path(to));
    return simple(fxpextended, body);
}

sftpchannel::result sftpchannel::write(QFile& source, const QString& target) {
    QByteArray body;
    putstring(body, path(target));
    putu32(body, openwrite | opencreate | opentruncate);
    body.append(permissions(0644));
    QByteArray reply;
    quint8 type = 0;
    if (const result sent = await(send(fxpopen, body), reply, type); !sent.ok()) {
        return sent;
    }
    if (type == fxpstatus) {
        return parsestatus(reply);
    }
    reader fields(reply);
    const QByteArray handle = fields.string();
    if (type != fxphandle || !fields.good()) {
        return malformed();
    }

    // The writes go out while the replies to earlier ones come back. A transfer that moves no
    // byte either way for the stall time-out is given up.
    const qsizetype chunk = channelpacket - (4 + 1 + 4 + 4 + handle.size() + 8 + 4);
    QSet<quint32> inflight;
    quint64 offset = 0;
    bool sourcedone = false;
    result outcome;
    auto lastmove = clock::now();
    QByteArray data;
    while (outcome.ok() && (!sourcedone || !inflight.isEmpty())) {
        while (!sourcedone && inflight.size() < writesinflight && out_.size() < 4 * chunk) {
            data.resize(chunk);
            const qint64 got = source.read(data.data(), chunk);
            if (got <= 0) {
                sourcedone = true;
                outcome.localfailure = got < 0;
                break;
            }
            data.resize(got);
            QByteArray request;
            putstring(request, handle);
            putu64(request, offset);
            putstring(request, data);
            inflight.insert(send(fxpwrite, request));
            offset += quint64(got);
        }
        if (outcome.localfailure || (sourcedone && inflight.isEmpty())) {
            break;
        }
        QByteArray packet;
        const status taken = takepacket(packet);
        if (taken == status::lost) {
            return malformed();
        }
        if (taken == status::timedout) { // nothing whole yet: move bytes
            const status moved = session_.exchange(out_, in_, lastmove + timeouts_.stall);
            if (moved != status::done) {
                return failed(moved);
            }
            lastmove = clock::now();
            continue;
        }
        reader fields(packet);
        const quint8 type = fields.u8();
        const quint32 id = fields.u32();
        if (!fields.good()) {
            return malformed();
        }
        if (inflight.remove(id)) {
            const result written = type == fxpstatus ? parsestatus(packet.mid(5)) : malformed();
            if (!written.ok()) {
                outcome = written;
            }
        }
    }

    QByteArray closebody;
    putstring(closebody, handle);
    const result closed = simple(fxpclose, closebody);
    if (!outcome.ok()) {
        return outcome;
    }
    return closed;
}

sftpchannel::result sftpchannel::rmdir(const QString& target) {
    QByteArray body;
    putstring(body, path(target));
    return simple(fxprmdir, body);
}

sftpchannel::result sftpchannel::listdir(const QString& target, std::vector<remoteentry>& entries) {
    QByteArray body;
    putstring(body, path(target));
    QByteArray reply;
    quint8 type = 0;
    if (const result sent = await(send(fxpopendir, body), reply, type); !sent.ok()) {
        return sent;
    }
    if (type == fxpstatus) {
        return parsestatus(reply);
    }
    reader opened(reply);
    const QByteArray handle = opened.string();
    if (type != fxphandle || !opened.good()) {
        return malformed();
    }
    QByteArray handlebody;
    putstring(handlebody, handle);

    result outcome;
    while (true) {
        if (const result sent = await(send(fxpreaddir, handlebody), reply, type); !sent.ok()) {
            return sent; // the connection is gone or stuck: no close can follow
        }
        if (type == fxpstatus) {
            const result end = parsestatus(reply);
            if (end.code != 1) { // anything but the end of the directory
                outcome = end;
            }
            break;
        }
        reader fields(reply);
        if (type != fxpname) {
            outcome = malformed();
            break;
        }
        for (quint32 count = fields.u32(); count > 0 && fields.good(); --count) {
            remoteentry entry;
            entry.name = QString::fromUtf8(fields.string());
            fields.string(); // the long name, for people
            const quint32 flags = fields.u32();
            if ((flags & attrsize) != 0) {
                entry.size = qint64(fields.u64());
            }
            if ((flags & attruidgid) != 0) {
                fields.u32();
                fields.u32();
            }
            entry.type = remoteentry::kind::other;
            if ((flags & attrpermissions) != 0) {
                const quint32 mode = fields.u32() & 0170000;
                entry.type = mode == 0100000   ? remoteentry::kind::file
                             : mode == 0040000 ? remoteentry::kind::directory
                                               : remoteentry::kind::other;
            }
            if ((flags & attrtimes) != 0) {
                fields.u32();
                fields.u32();
            }
            if ((flags & attrextended) != 0) {
                for (quint32 extended = fields.u32(); extended > 0 && fields.good(); --extended) {
                    fields.string();
                    fields.string();
                }
            }
            if (fields.good() && entry.name != u"."_s && entry.name != u".."_s) {
                entries.push_back(std::move(entry));
            }
        }
        if (!fields.good()) {
            outcome = malformed();
            break;
        }
    }
    const result closed = simple(fxpclose, handlebody);
    if (!outcome.ok()) {
        return outcome;
    }
    return closed;
}

} // namespace hoister
