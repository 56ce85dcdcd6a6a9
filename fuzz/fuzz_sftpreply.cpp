// The bytes an SFTP server sends, cut into replies and read as the client reads them. Framing
// never takes more than it was given and leaves the rest as it was; a whole reply is at most the
// largest one taken; a reply built from the input's own fields frames back to the same fields;
// a name reply's entries have names of their own and a size of -1 or more; and the same bytes
// read the same twice.

#include "components/sftpreply.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QtEndian>

using hoister::fuzz::require;

namespace {

void checknames(const QByteArray& body) {
    std::vector<hoister::remoteentry> first;
    std::vector<hoister::remoteentry> second;
    const bool whole = hoister::readnames(body, first);
    require(hoister::readnames(body, second) == whole && first.size() == second.size(),
            "a name reply reads the same twice");
    for (const hoister::remoteentry& entry : first) {
        require(entry.name != QStringLiteral(".") && entry.name != QStringLiteral(".."),
                "no entry is . or ..");
        require(entry.size >= -1, "a size is -1 or more");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = hoister::fuzz::bytesof(data, size).toByteArray();

    // The input as a stream of replies.
    QByteArray stream = input;
    for (;;) {
        const QByteArray before = stream;
        hoister::sftpreply reply;
        const hoister::sftpframe framed = hoister::takereply(stream, reply);
        if (framed != hoister::sftpframe::whole) {
            require(stream == before, "a reply not taken leaves the stream as it was");
            break;
        }
        const qsizetype taken = before.size() - stream.size();
        require(taken >= 4 + 1 + 4 && taken <= qsizetype(4 + hoister::sftpmaxpacket),
                "a whole reply is a length, a type, an id and at most the largest body");
        require(before.endsWith(stream), "what follows a reply stays");
        require(reply.body.size() == taken - 9, "the body is the rest of the reply");
        hoister::readstatus(reply.body);
        hoister::sftpreader fields(reply.body);
        hoister::readattributes(fields);
        checknames(reply.body);
    }

    // A reply made of the input's first bytes as type and id and the rest as body.
    if (input.size() >= 5 && input.size() - 5 <= qsizetype(hoister::sftpmaxpacket) - 5) {
        QByteArray made(4, '\0');
        qToBigEndian(quint32(input.size()), made.data());
        made.append(input);
        made.append("tail");
        hoister::sftpreply reply;
        require(hoister::takereply(made, reply) == hoister::sftpframe::whole,
                "a well-formed reply is taken");
        require(reply.type == quint8(input[0]) &&
                    reply.id == qFromBigEndian<quint32>(input.constData() + 1) &&
                    reply.body == input.mid(5) && made == "tail",
                "a reply frames back to its own fields");
    }
    return 0;
}
