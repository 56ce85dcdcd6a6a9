// known_hosts lines. Hoister hands libcurl a known_hosts file, and libcurl has libssh2 read it
// and look the server up; this target does the same, with the same calls. The input's first line
// is a profile's server text (port 22), the rest is the file. Whatever the file holds, a line
// never matches (or reports a changed key for) a host it does not name; and a line written under
// the name sftphostkey gives the user for the endpoint (plain or hashed) is found with its key.

#include "components/ftpendpoint.h"
#include "components/sftphostkey.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

#include <libssh2.h>

#include <array>
#include <cstdlib>
#include <unistd.h>

using hoister::ftpendpoint;
using hoister::sftphostkey;
using hoister::fuzz::require;

namespace {

// The key types libcurl asks about, one for each kind of host key a server can show.
constexpr std::array keytypes{LIBSSH2_KNOWNHOST_KEY_SSHRSA,    LIBSSH2_KNOWNHOST_KEY_SSHDSS,
                              LIBSSH2_KNOWNHOST_KEY_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_384,
                              LIBSSH2_KNOWNHOST_KEY_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ED25519};

const QByteArray serverkey(32, '\x5A');
const QByteArray otherkey(32, '\x3C');

LIBSSH2_SESSION* session() {
    static LIBSSH2_SESSION* const one = [] {
        require(libssh2_init(0) == 0, "libssh2 starts");
        return libssh2_session_init();
    }();
    return one;
}

// The file libssh2 reads, rewritten for every input.
class knownhostsfile {
public:
    knownhostsfile() {
        char name[] = "/tmp/hoister-fuzz-knownhosts-XXXXXX";
        fd_ = ::mkstemp(name);
        require(fd_ >= 0, "a temporary file can be made");
        path_ = name;
    }
    ~knownhostsfile() {
        ::close(fd_);
        ::unlink(path_.constData());
    }
    const char* write(QByteArrayView text) {
        require(::ftruncate(fd_, 0) == 0 &&
                    ::pwrite(fd_, text.data(), static_cast<size_t>(text.size()), 0) == text.size(),
                "the temporary file is written");
        return path_.constData();
    }

private:
    int fd_ = -1;
    QByteArray path_;
};

class collection {
public:
    collection() : hosts_(libssh2_knownhost_init(session())) {}
    ~collection() { libssh2_knownhost_free(hosts_); }
    LIBSSH2_KNOWNHOSTS* get() const { return hosts_; }

    // As libcurl asks: the host alone, and the port only when it is not SSH's own.
    int check(const ftpendpoint& endpoint, const QByteArray& key, int keytype) const {
        const QByteArray host = endpoint.host.toUtf8();
        return libssh2_knownhost_checkp(
            hosts_, host.constData(), endpoint.port != 22 ? endpoint.port : -1, key.constData(),
            static_cast<size_t>(key.size()),
            LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | keytype, nullptr);
    }

private:
    LIBSSH2_KNOWNHOSTS* hosts_;
};

QByteArray hashedname(const QByteArray& salt, const QByteArray& name) {
    return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
}

// libssh2 1.10 reads the file with fgets() into 4092 bytes, so it reads a longer line as several
// lines of at most 4091 bytes each, and a host written far enough into a long comment counts as a
// line of its own. Only a file a user wrote that way can do it; the property allows it.
constexpr qsizetype libssh2linelength = 4091;

// The lines of the file, each whole and each in the pieces libssh2 reads it in.
QList<QByteArray> linesof(QByteArrayView text) {
    QList<QByteArray> lines;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        lines << line;
        for (qsizetype at = libssh2linelength; at < line.size(); at += libssh2linelength) {
            lines << line.mid(at, libssh2linelength);
        }
    }
    return lines;
}

// Whether some line of the file names one of the names: its first field lists it (names apart
// by commas) or is "|1|salt|hash" with hash the HMAC-SHA1 of it under salt.
bool names(QByteArrayView text, const QList<QByteArray>& wanted) {
    for (const QByteArray& line : linesof(text)) {
        qsizetype start = 0;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) {
            ++start;
        }
        qsizetype end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
               line[end] != '\0') {
            ++end;
        }
        const QByteArray field = line.mid(start, end - start);
        if (field.startsWith("|1|")) {
            const QList<QByteArray> parts = field.mid(3).split('|');
            if (parts.size() >= 2) {
                const QByteArray salt = QByteArray::fromBase64(parts[0]);
                const QByteArray hash = QByteArray::fromBase64(parts[1]);
                for (const QByteArray& name : wanted) {
                    if (hashedname(salt, name) == hash) {
                        return true;
                    }
                }
            }
            continue;
        }
        for (const QByteArray& name : field.split(',')) {
            if (wanted.contains(name)) {
                return true;
            }
        }
    }
    return false;
}

void nothingelsematches(const ftpendpoint& endpoint, QByteArrayView text) {
    static knownhostsfile file;
    collection hosts;
    // libcurl reads the file and carries on with what it read when a line is refused.
    libssh2_knownhost_readfile(hosts.get(), file.write(text), LIBSSH2_KNOWNHOST_FILE_OPENSSH);

    // libssh2 also takes a line for the host without a port for any port.
    QList<QByteArray> wanted{sftphostkey::knownhostsname(endpoint).toUtf8()};
    wanted << endpoint.host.toUtf8();
    bool named = false;
    bool decided = false;
    for (const int keytype : keytypes) {
        const int verdict = hosts.check(endpoint, serverkey, keytype);
        if (verdict == LIBSSH2_KNOWNHOST_CHECK_MATCH ||
            verdict == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) {
            if (!decided) {
                named = names(text, wanted);
                decided = true;
            }
            require(named, "a known_hosts line never matches a host it does not name");
        }
    }
}

void ownlinematches(const ftpendpoint& endpoint) {
    const QByteArray name = sftphostkey::knownhostsname(endpoint).toUtf8();
    const QByteArray salt(20, '\x11');
    const QByteArray key = " ssh-ed25519 " + serverkey.toBase64() + '\n';
    const QByteArray hashed = "|1|" + salt.toBase64() + '|' + hashedname(salt, name).toBase64();
    for (const QByteArray& field : {name, hashed}) {
        // libssh2 1.10 takes a first field of two characters or fewer for a hashed name, so a
        // plain line for a host named "fs" (on port 22) is never found; the hashed one is.
        if (field.size() <= 2) {
            continue;
        }
        collection hosts;
        const QByteArray line = field + key;
        if (libssh2_knownhost_readline(hosts.get(), line.constData(),
                                       static_cast<size_t>(line.size()),
                                       LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0) {
            continue; // a name longer than libssh2 keeps
        }
        require(hosts.check(endpoint, serverkey, LIBSSH2_KNOWNHOST_KEY_ED25519) ==
                    LIBSSH2_KNOWNHOST_CHECK_MATCH,
                "the line for the name Hoister gives matches the server's key");
        require(hosts.check(endpoint, otherkey, LIBSSH2_KNOWNHOST_KEY_ED25519) ==
                    LIBSSH2_KNOWNHOST_CHECK_MISMATCH,
                "the line for the name Hoister gives reports another key as changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes = hoister::fuzz::bytesof(data, size);
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0) {
        return 0;
    }
    ftpendpoint endpoint;
    if (!hoister::parseserver(QString::fromUtf8(bytes.first(newline)), 22, endpoint).isEmpty()) {
        return 0;
    }
    nothingelsematches(endpoint, bytes.sliced(newline + 1));
    ownlinematches(endpoint);
    return 0;
}
