// known_hosts lines. Hoister gives libssh the user's known_hosts file (sshsession::connect) and
// has it judge the server's key (sshhostkey); this target reads the file with the same library,
// set up the same way, and asks whether it holds an entry for the endpoint, which needs no
// connection. The input's first line is a profile's server text (port 22), the rest is the file.
// Whatever the file holds, no entry is found for a host and port no line names; and a line
// written for the endpoint under the name libssh looks up (plain or hashed) is found.

#include "components/ftpendpoint.h"
#include "fuzzcheck.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

#include <libssh/libssh.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

using hoister::ftpendpoint;
using hoister::fuzz::require;

namespace {

// The file libssh reads, rewritten for every input.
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

struct sessionfree {
    void operator()(ssh_session session) const { ssh_free(session); }
};
using sessionptr = std::unique_ptr<ssh_session_struct, sessionfree>;

// As sshsession::connect sets up a session, without connecting it: the file is both the user's
// and the system-wide one. Empty when libssh refuses the host.
sessionptr sessionfor(const ftpendpoint& endpoint, const char* file) {
    sessionptr session(ssh_new());
    require(session != nullptr, "libssh starts a session");
    const QByteArray host = endpoint.host.toUtf8();
    const int port = endpoint.port;
    const int verbosity = SSH_LOG_NOLOG;
    const bool config = false;
    ssh_options_set(session.get(), SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    if (ssh_options_set(session.get(), SSH_OPTIONS_HOST, host.constData()) != SSH_OK) {
        return {};
    }
    ssh_options_set(session.get(), SSH_OPTIONS_PORT, &port);
    ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &config);
    ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, file);
    ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, file);
    return session;
}

// The name libssh looks the endpoint up under: the host in lower case, alone on SSH's own port,
// "[host]:port" on any other.
QByteArray lookupname(const ftpendpoint& endpoint) {
    const QByteArray host = endpoint.host.toUtf8().toLower();
    if (endpoint.port == 22 || endpoint.port == 0) {
        return host;
    }
    return '[' + host + "]:" + QByteArray::number(endpoint.port);
}

QByteArray hashedname(const QByteArray& salt, const QByteArray& name) {
    return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
}

// An OpenSSH host pattern: '*' stands for any run of characters, '?' for any one; letters match
// either case.
bool patternmatches(QByteArrayView name, QByteArrayView pattern) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype star = -1; // the last '*' seen, and where in the name it resumes
    qsizetype resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// libssh decodes base64 up to its padding and takes no notice of what follows it.
QByteArray base64(QByteArray text) {
    if (const qsizetype pad = text.indexOf('='); pad >= 0) {
        qsizetype end = pad;
        while (end < text.size() && text[end] == '=') {
            ++end;
        }
        text.truncate(end);
    }
    return QByteArray::fromBase64(text);
}

// Whether some line of the file names the endpoint: its first field (up to the first space) is
// "|1|salt|hash" with hash the HMAC-SHA1 of the name under salt, or lists, apart by commas, a
// pattern for the name; a pattern in brackets ("[host]:22") may name SSH's own port too. A
// pattern after '!' only ever excludes.
bool names(QByteArrayView text, const ftpendpoint& endpoint) {
    const QByteArray name = lookupname(endpoint);
    const QByteArray bracketed =
        endpoint.port == 22 || endpoint.port == 0 ? '[' + name + "]:22" : name;
    for (QByteArray line : text.toByteArray().split('\n')) {
        line.truncate(line.indexOf('\0') < 0 ? line.size() : line.indexOf('\0'));
        qsizetype start = 0;
        while (start < line.size() && line[start] == ' ') {
            ++start;
        }
        const qsizetype end = line.indexOf(' ', start);
        const QByteArray field = line.mid(start, end < 0 ? -1 : end - start);
        if (field.startsWith("|1|")) {
            const qsizetype bar = field.indexOf('|', 3);
            if (bar >= 0) {
                const QByteArray salt = base64(field.mid(3, bar - 3));
                const QByteArray hash = base64(field.mid(bar + 1));
                if (hashedname(salt, name) == hash) {
                    return true;
                }
            }
        }
        for (const QByteArray& pattern : field.split(',')) {
            if (pattern.startsWith('!')) {
                continue;
            }
            if (patternmatches(pattern.startsWith('[') ? bracketed : name, pattern)) {
                return true;
            }
        }
    }
    return false;
}

knownhostsfile& file() {
    static knownhostsfile one;
    return one;
}

void nothingelsematches(const ftpendpoint& endpoint, QByteArrayView text) {
    const sessionptr session = sessionfor(endpoint, file().write(text));
    if (session == nullptr) {
        return;
    }
    if (ssh_session_has_known_hosts_entry(session.get()) == SSH_KNOWN_HOSTS_OK) {
        require(names(text, endpoint),
                "a known_hosts line is never found for a host it does not name");
    }
}

// libssh reads a line into 8192 bytes and stops reading the file, quietly, at a line it cannot
// hold whole or one with a NUL byte inside; a line after those is never seen.
bool readsthrough(QByteArrayView text) {
    if (text.contains('\0')) {
        return false;
    }
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        if (line.size() > 8190) {
            return false;
        }
    }
    return true;
}

void ownlinematches(const ftpendpoint& endpoint, QByteArrayView text) {
    if (!readsthrough(text)) {
        return;
    }
    // An ed25519 key as OpenSSH writes it: the type's name and the 32 key bytes, each after
    // its length.
    const QByteArray blob = QByteArray("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + QByteArray(32, 'Z');
    const QByteArray key = " ssh-ed25519 " + blob.toBase64() + '\n';
    const QByteArray name = lookupname(endpoint);
    const QByteArray salt(20, '\x11');
    const QByteArray hashed = "|1|" + salt.toBase64() + '|' + hashedname(salt, name).toBase64();
    for (const QByteArray& field : {name, hashed}) {
        const QByteArray withline = text.toByteArray() + '\n' + field + key;
        const sessionptr session = sessionfor(endpoint, file().write(withline));
        if (session == nullptr) {
            return;
        }
        const ssh_known_hosts_e verdict = ssh_session_has_known_hosts_entry(session.get());
        // A line for the name with a key libssh cannot read fails the whole look-up.
        require(verdict == SSH_KNOWN_HOSTS_OK ||
                    (verdict == SSH_KNOWN_HOSTS_ERROR && names(text, endpoint)),
                "the line for the name libssh looks up is found");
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
    const QByteArrayView text = bytes.sliced(newline + 1);
    nothingelsematches(endpoint, text);
    ownlinematches(endpoint, text);
    return 0;
}
