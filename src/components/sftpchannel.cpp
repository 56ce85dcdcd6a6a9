/*
 * Speaks the client side of SFTP version 3 over an SSH session, packing requests and reading
 * replies. send() only appends to out_; bytes move when session_.exchange() is given out_ and in_,
 * and takepacket() then cuts whole replies from in_. start() comes first on a connection, as it
 * resets both buffers and learns the extensions. Simple requests wait for their reply one at a
 * time, while write() and storemany() keep many in flight. In a result, status says whether the
 * exchange worked and code what the server answered, so a refusal leaves the channel usable.
 */
#include "components/sftpchannel.h"

#include "components/sftpreply.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <utility>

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

// Open flags, combined by OR: the three together give 0x1a, which creates a missing file and cuts
// an existing one to nothing before writing.
constexpr quint32 openwrite = 0x02;
constexpr quint32 opencreate = 0x08;
constexpr quint32 opentruncate = 0x10;

// Set in the mask that starts an attribute block; it says that a permissions field follows.
constexpr quint32 attrpermissions = 0x04;

// Writes in flight at once: with 32 KiB each, 1 MiB, enough to cover a long link's round trip.
// That is half of OpenSSH's 2 MiB channel window, which the server widens again as soon as half
// is used, so the window never runs dry (filling it all made the first file on a connection
// several times slower).
constexpr int writesinflight = 32;
// One write fills one SSH channel packet of the usual 32 KiB (with its header).
constexpr qsizetype channelpacket = 32 * 1024;

// SFTP numbers are big-endian whatever the host is: 300 becomes the bytes 00 00 01 2c.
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

// A string is its length in bytes, then the bytes without a closing NUL: "abc" takes 7 bytes.
// Handles and file data are sent in this form as well.
void putstring(QByteArray& out, const QByteArray& text) {
    putu32(out, quint32(text.size()));
    out.append(text);
}

// Converted before putstring() measures it, because the length counts UTF-8 bytes and not
// characters: "é" counts as 2.
QByteArray path(const QString& text) {
    return text.toUtf8();
}

using reader = sftpreader;

// An attribute block holding permissions alone: the mask 4, then the mode, so 0755 gives 00 00 00
// 04 00 00 01 ed. Fields the mask doesn't name must not be written, or the server would misread
// what follows.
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

// An unreadable reply counts as a lost connection and not as a refusal, so that callers stop using
// the channel instead of going on to the next request.
sftpchannel::result malformed() {
    sftpchannel::result result;
    result.status = status::lost;
    result.message = u"The server's SFTP reply could not be read."_s;
    return result;
}

} // namespace

sftpchannel::sftpchannel(sshsession& session, const ftptimeouts& timeouts)
    : session_(session), timeouts_(timeouts) {}

// Queues one packet and returns the id its reply will carry. The length counts the type, the id
// and the body but not itself: a 10-byte body gives 15, and 19 bytes are added to out_. Nothing
// leaves until a later exchange().
quint32 sftpchannel::send(quint8 type, const QByteArray& body) {
    const quint32 id = nextid_++;
    putu32(out_, quint32(1 + 4 + body.size()));
    out_.append(char(type));
    putu32(out_, id);
    out_.append(body);
    return id;
}

// Here timedout only means that in_ holds no whole packet yet; no clock is involved. Callers
// answer it by moving more bytes, and take lost as the end of the connection.
status sftpchannel::takepacket(sftpreply& packet) {
    switch (takereply(in_, packet)) {
    case sftpframe::whole:
        return status::done;
    case sftpframe::partial:
        return status::timedout;
    case sftpframe::bad:
        break;
    }
    return status::lost;
}

// Looks into in_ before moving bytes, since one exchange may have brought several replies.
// Otherwise a reply already received would be waited for until the deadline.
status sftpchannel::nextpacket(sftpreply& packet, clock::time_point deadline) {
    while (true) {
        if (const status taken = takepacket(packet); taken != status::timedout) {
            return taken;
        }
        if (const status moved = session_.exchange(out_, in_, deadline); moved != status::done) {
            return moved;
        }
    }
}

// The deadline covers the whole wait, however many other packets arrive meanwhile. Replies with
// another id are dropped: after a refused write, write() sends its close while earlier writes are
// still unanswered, and their replies are skipped here.
sftpchannel::result sftpchannel::await(quint32 id, QByteArray& reply, quint8& type) {
    const auto deadline = clock::now() + timeouts_.response;
    while (true) {
        sftpreply packet;
        if (const status got = nextpacket(packet, deadline); got != status::done) {
            return failed(got);
        }
        if (packet.id == id) {
            type = packet.type;
            reply = std::move(packet.body);
            return {};
        }
    }
}

// Turns a status reply into a result. A refusal keeps status at done and sets only code and
// message; a body that can't be read gives lost. A nonzero code without a text gets one, such as
// "SFTP status 4", so that a failure has something to show.
sftpchannel::result sftpchannel::parsestatus(const QByteArray& body) const {
    const std::optional<sftpstatus> status = readstatus(body);
    if (!status) {
        return malformed();
    }
    result result;
    result.code = status->code;
    result.message = status->message;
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
    // The first packet has no request id, so send() can't build it: 5 bytes follow the length, the
    // type and the version 3.
    putu32(init, 1 + 4);
    init.append(char(fxpinit));
    putu32(init, 3);
    // Assigned, not appended: leftovers of an earlier connection would garble the start of this
    // one.
    out_ = init;
    in_.clear();
    sftpreply packet;
    if (const status got = nextpacket(packet, clock::now() + timeouts_.response);
        got != status::done) {
        return failed(got);
    }
    // The version reply has the version where other replies have their request's id.
    if (packet.type != fxpversion || packet.id < 3) {
        return malformed();
    }
    reader fields(packet.body);
    extensions_.clear();
    while (!fields.atend()) {
        // Extensions come as pairs of name and data. The data is read only to get past it, and
        // good() is checked after both, so a name whose data is cut off isn't recorded.
        const QByteArray name = fields.string();
        fields.string();
        if (fields.good()) {
            extensions_.insert(name);
        }
    }
    return {};
}

// Asks the server for the absolute form of target. A name reply starts with a count; only the
// first name is used. The fields are read before the type is checked, but resolved is set only
// once everything fits.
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

// Follows symbolic links, so a link to a directory shows the directory's mode. The mode is
// assigned before the reply is checked; use it only when the result is a success.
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
    mode = readattributes(fields);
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

// The plain version 3 rename, which by the protocol fails when something already exists under the
// new name; posixrename() is the one that replaces it.
sftpchannel::result sftpchannel::rename(const QString& from, const QString& to) {
    QByteArray body;
    putstring(body, path(from));
    putstring(body, path(to));
    return simple(fxprename, body);
}

// An extended request carries the extension's name as its first string, then that extension's own
// fields. Only servers that announced the name in start() can be expected to know it.
sftpchannel::result sftpchannel::posixrename(const QString& from, const QString& to) {
    QByteArray body;
    putstring(body, "posix-rename@openssh.com");
    putstring(body, path(from));
    putstring(body, path(to));
    return simple(fxpextended, body);
}

// Opens target, sends source from its current position in numbered pieces, then closes the handle.
// A refused open returns at once, as there is no handle to close.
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
        // Two limits: 32 unanswered writes, and about four packets waiting in out_, so that the
        // file is read no faster than the connection takes it.
        while (!sourcedone && inflight.size() < writesinflight && out_.size() < 4 * chunk) {
            data.resize(chunk);
            const qint64 got = source.read(data.data(), chunk);
            if (got <= 0) {
                // Zero is the end of the file, a negative count a read error. An empty file gets
                // here at once with nothing in flight and goes straight to the close.
                sourcedone = true;
                outcome.localfailure = got < 0;
                break;
            }
            data.resize(got);
            QByteArray request;
            putstring(request, handle);
            // Each write names its own offset, so the replies may be taken in any order: with
            // 32739-byte pieces the second starts at 32739, the third at 65478.
            putu64(request, offset);
            putstring(request, data);
            inflight.insert(send(fxpwrite, request));
            offset += quint64(got);
        }
        if (outcome.localfailure || (sourcedone && inflight.isEmpty())) {
            break;
        }
        sftpreply packet;
        const status taken = takepacket(packet);
        if (taken == status::lost) {
            return malformed();
        }
        if (taken == status::timedout) { // nothing whole yet: move bytes
            const status moved = session_.exchange(out_, in_, lastmove + timeouts_.stall);
            if (moved != status::done) {
                return failed(moved);
            }
            // The stall time starts anew after each successful exchange, so a slow but moving
            // transfer may last as long as it needs. The loop then tops up out_ before looking for
            // replies again.
            lastmove = clock::now();
            continue;
        }
        if (inflight.remove(packet.id)) {
            const result written =
                packet.type == fxpstatus ? parsestatus(packet.body) : malformed();
            if (!written.ok()) {
                // Ends the loop with other writes possibly unanswered; await() skips their replies
                // while it waits for the close.
                outcome = written;
            }
        }
    }

    // The handle is closed after a failure too, or it would stay open on the server. The first
    // failure is the one reported; without one, the close's own answer decides, since the server
    // may refuse there.
    QByteArray closebody;
    putstring(closebody, handle);
    const result closed = simple(fxpclose, closebody);
    if (!outcome.ok()) {
        return outcome;
    }
    return closed;
}

// Stores many files over one channel with their requests overlapping, which saves a round trip per
// step on small files. Each file goes from waiting through opening, writing and closing, to
// renaming where asked, then finished. A refusal ends that file alone and is kept in its entry; a
// broken exchange or an unexpected reply ends the whole batch through abandon().
sftpchannel::result sftpchannel::storemany(std::vector<batchfile>& files, int window) {
    enum class stage { waiting, opening, writing, closing, renaming, finished };
    enum class asked { open, write, close, rename };
    struct progress {
        stage at = stage::waiting;
        QByteArray handle;
        quint64 offset = 0;
        bool sourcedone = false;
        int writes = 0; // in flight
    };
    std::vector<progress> state(files.size());
    // Each request in flight: its file and what it asked. The server answers in turn, so the
    // next reply must be to the oldest of them.
    std::map<quint32, std::pair<std::size_t, asked>> inflight;
    // Without the extension a file with a finalpath still ends as confirmed, but no rename is sent
    // and moved is not set here.
    const bool canrename = supports("posix-rename@openssh.com");
    std::size_t opened = 0;   // files past waiting
    std::size_t finished = 0; // files finished
    std::size_t first = 0;    // no file before it is under way
    int writes = 0;
    QByteArray data;

    const auto finish = [&](std::size_t i) {
        state[i].at = stage::finished;
        ++finished;
    };
    const auto close = [&](std::size_t i) {
        QByteArray body;
        putstring(body, state[i].handle);
        inflight.emplace(send(fxpclose, body), std::pair{i, asked::close});
        state[i].at = stage::closing;
    };
    // Every file not finished fails with why; the connection is not used again.
    const auto abandon = [&](const result& why) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (state[i].at == stage::finished) {
                continue;
            }
            if (files[i].confirmed) {
                files[i].renamed = why;
            } else {
                files[i].stored = why;
            }
        }
        return why;
    };

    auto lastmove = clock::now();
    while (finished < files.size()) {
        // Opens for the next files, as long as fewer than window are under way.
        while (opened < files.size() && opened - finished < std::size_t(std::max(window, 1))) {
            // With a window of 4, 6 files opened and 2 finished, 4 are under way and no open goes
            // out until one more finishes. A window below 1 counts as 1, as otherwise no file
            // would ever start.
            QByteArray body;
            putstring(body, path(files[opened].target));
            putu32(body, openwrite | opencreate | opentruncate);
            body.append(permissions(0644));
            inflight.emplace(send(fxpopen, body), std::pair{opened, asked::open});
            state[opened].at = stage::opening;
            ++opened;
        }
        // Writes, the oldest open file first, so that files end in turn and few are half done.
        while (first < opened && state[first].at == stage::finished) {
            ++first;
        }
        for (std::size_t i = first; i < opened; ++i) {
            progress& file = state[i];
            if (file.at != stage::writing) {
                continue;
            }
            const qsizetype chunk = channelpacket - (4 + 1 + 4 + 4 + file.handle.size() + 8 + 4);
            // The limit of 32 writes is shared by all files of the batch, not granted to each, so
            // later files get only what the older ones leave.
            while (!file.sourcedone && writes < writesinflight && out_.size() < 4 * chunk) {
                data.resize(chunk);
                const qint64 got = files[i].source->read(data.data(), chunk);
                if (got <= 0) {
                    file.sourcedone = true;
                    files[i].stored.localfailure = got < 0;
                    break;
                }
                data.resize(got);
                QByteArray request;
                putstring(request, file.handle);
                putu64(request, file.offset);
                putstring(request, data);
                inflight.emplace(send(fxpwrite, request), std::pair{i, asked::write});
                file.offset += quint64(got);
                ++file.writes;
                ++writes;
            }
            // Catches an empty file, or one whose last reply came before its end was read. If
            // writes are still in flight, the reply to the last one sends the close instead; the
            // change to closing keeps it from being sent twice.
            if (file.sourcedone && file.writes == 0) {
                close(i);
            }
            if (writes >= writesinflight) {
                break;
            }
        }

        sftpreply packet;
        const status taken = takepacket(packet);
        if (taken == status::lost) {
            return abandon(malformed());
        }
        if (taken == status::timedout) { // nothing whole yet: move bytes
            // With data in flight the stall time applies; when only opens, closes or renames are
            // awaited, the time for a reply does.
            const auto wait = writes > 0 ? timeouts_.stall : timeouts_.response;
            if (const status moved = session_.exchange(out_, in_, lastmove + wait);
                moved != status::done) {
                return abandon(failed(moved));
            }
            lastmove = clock::now();
            continue;
        }
        const quint8 type = packet.type;
        const quint32 id = packet.id;
        // Ids rise with each send() and the map is sorted by id, so its first entry is the oldest
        // request.
        const auto oldest = inflight.begin();
        if (oldest == inflight.end() || oldest->first != id) {
            result wrong;
            wrong.status = status::lost;
            wrong.message =
                inflight.contains(id)
                    ? u"the server answered request %1 out of turn"_s.arg(id)
                    : u"the server answered request %1, which was never asked"_s.arg(id);
            return abandon(wrong);
        }
        // Copied, not bound by reference: the entry is erased on the next line while i and what
        // are needed below.
        const auto [i, what] = oldest->second;
        inflight.erase(oldest);
        const QByteArray& body = packet.body;
        batchfile& file = files[i];
        progress& at = state[i];
        switch (what) {
        case asked::open: {
            if (type == fxpstatus) {
                file.stored = parsestatus(body);
                if (file.stored.ok()) { // a status that says nothing went wrong is no handle
                    file.stored = malformed();
                }
                if (file.stored.status != status::done) {
                    return abandon(file.stored);
                }
                // The server refused this open, so there is no handle to close and the file is
                // finished; its place in the window goes to the next one.
                finish(i);
                break;
            }
            reader handle(body);
            at.handle = handle.string();
            if (type != fxphandle || !handle.good()) {
                return abandon(malformed());
            }
            at.at = stage::writing;
            break;
        }
        case asked::write: {
            --at.writes;
            --writes;
            const result written = type == fxpstatus ? parsestatus(body) : malformed();
            if (written.status != status::done) {
                return abandon(written);
            }
            // Only the first refusal is kept; the writes already in flight may be refused too, and
            // their replies must still be counted down before the close.
            if (!written.ok() && file.stored.ok()) {
                file.stored = written;
                at.sourcedone = true; // no more writes: the close follows the ones in flight
            }
            if (at.sourcedone && at.writes == 0) {
                close(i);
            }
            break;
        }
        case asked::close: {
            const result closed = type == fxpstatus ? parsestatus(body) : malformed();
            if (closed.status != status::done) {
                return abandon(closed);
            }
            // An earlier write or read failure outranks the close's answer. A file is confirmed
            // only when both the writes and the close went well, and only then is it renamed.
            if (file.stored.ok()) {
                file.stored = closed;
            }
            file.confirmed = file.stored.ok();
            if (file.confirmed && !file.finalpath.isEmpty() && canrename) {
                QByteArray request;
                putstring(request, "posix-rename@openssh.com");
                putstring(request, path(file.target));
                putstring(request, path(file.finalpath));
                inflight.emplace(send(fxpextended, request), std::pair{i, asked::rename});
                at.at = stage::renaming;
            } else {
                finish(i);
            }
            break;
        }
        case asked::rename: {
            file.renamed = type == fxpstatus ? parsestatus(body) : malformed();
            if (file.renamed.status != status::done) {
                return abandon(file.renamed);
            }
            // A refused rename leaves the file confirmed under target, with the reason in renamed,
            // and the batch goes on.
            file.moved = file.renamed.ok();
            finish(i);
            break;
        }
        }
    }
    // Says only that the channel held to the end. Single files may still have been refused, which
    // the caller reads from their entries.
    return {};
}

sftpchannel::result sftpchannel::rmdir(const QString& target) {
    QByteArray body;
    putstring(body, path(target));
    return simple(fxprmdir, body);
}

// Opens the directory, asks for names until the server reports the end, then closes the handle.
// entries isn't cleared here, so a caller that runs the listing again must empty it first.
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
            // Status 1 is the protocol's end-of-file code and the normal way out of this loop; a
            // directory larger than one reply needs several rounds to get there.
            if (end.code != 1) { // anything but the end of the directory
                outcome = end;
            }
            break;
        }
        if (type != fxpname || !readnames(reply, entries)) {
            outcome = malformed();
            break;
        }
    }
    // Sent after a refusal in the middle as well, so that the server can free the handle; the
    // refusal is still what gets returned.
    const result closed = simple(fxpclose, handlebody);
    if (!outcome.ok()) {
        return outcome;
    }
    return closed;
}

} // namespace hoister
