#include "components/sftpreply.h"

#include <QtEndian>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr quint32 attrsize = 0x01;
constexpr quint32 attruidgid = 0x02;
constexpr quint32 attrpermissions = 0x04;
constexpr quint32 attrtimes = 0x08;
constexpr quint32 attrextended = 0x80000000;

} // namespace

bool sftpreader::take(quint64 count) {
    if (!good_ || quint64(data_.size() - pos_) < count) {
        good_ = false;
        return false;
    }
    pos_ += qsizetype(count);
    return true;
}

quint8 sftpreader::u8() {
    return take(1) ? quint8(data_[pos_ - 1]) : 0;
}

quint32 sftpreader::u32() {
    return take(4) ? qFromBigEndian<quint32>(data_.constData() + pos_ - 4) : 0;
}

quint64 sftpreader::u64() {
    return take(8) ? qFromBigEndian<quint64>(data_.constData() + pos_ - 8) : 0;
}

QByteArray sftpreader::string() {
    const quint32 length = u32();
    return take(length) ? data_.mid(pos_ - qsizetype(length), qsizetype(length)) : QByteArray();
}

sftpframe takereply(QByteArray& stream, sftpreply& reply) {
    if (stream.size() < 4) {
        return sftpframe::partial;
    }
    const quint32 length = qFromBigEndian<quint32>(stream.constData());
    if (length < 1 + 4 || length > sftpmaxpacket) {
        return sftpframe::bad;
    }
    if (stream.size() < qsizetype(4 + length)) {
        return sftpframe::partial;
    }
    reply.type = quint8(stream[4]);
    reply.id = qFromBigEndian<quint32>(stream.constData() + 5);
    reply.body = stream.mid(9, qsizetype(length) - 5);
    stream.remove(0, qsizetype(4 + length));
    return sftpframe::whole;
}

std::optional<sftpstatus> readstatus(const QByteArray& body) {
    sftpreader fields(body);
    sftpstatus status;
    status.code = fields.u32();
    status.message = QString::fromUtf8(fields.string());
    if (!fields.good()) {
        return std::nullopt;
    }
    return status;
}

std::optional<quint32> readattributes(sftpreader& fields, std::optional<qint64>* size) {
    std::optional<quint32> mode;
    const quint32 flags = fields.u32();
    if ((flags & attrsize) != 0) {
        const quint64 bytes = fields.u64();
        if (size != nullptr) {
            *size = qint64(bytes);
        }
    }
    if ((flags & attruidgid) != 0) {
        fields.u32();
        fields.u32();
    }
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
    return fields.good() ? mode : std::nullopt;
}

bool readnames(const QByteArray& body, std::vector<remoteentry>& entries) {
    sftpreader fields(body);
    for (quint32 count = fields.u32(); count > 0 && fields.good(); --count) {
        remoteentry entry;
        entry.name = QString::fromUtf8(fields.string());
        fields.string(); // the long name, for people
        std::optional<qint64> size;
        const std::optional<quint32> mode = readattributes(fields, &size);
        if (size && *size >= 0) {
            entry.size = *size;
        }
        entry.type = remoteentry::kind::other;
        if (mode) {
            const quint32 format = *mode & 0170000;
            entry.type = format == 0100000   ? remoteentry::kind::file
                         : format == 0040000 ? remoteentry::kind::directory
                                             : remoteentry::kind::other;
        }
        if (fields.good() && entry.name != u"."_s && entry.name != u".."_s) {
            entries.push_back(std::move(entry));
        }
    }
    return fields.good();
}

} // namespace hoister
