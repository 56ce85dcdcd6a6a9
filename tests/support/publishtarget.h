#pragma once

#include "support/ftptestserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace hoister::testing {

class recordinghost;

enum class servertype { pyftpdlib, vsftpd, proftpd, pureftpd, openssh };

// "pyftpdlib", "vsftpd", ...: for the names of test cases.
const char* servertypename(servertype type);

// A server of each kind behind the same few calls: what the run's profile holds, the local
// directory that is the remote root (/www/), a file put there as an earlier publish would have,
// and the connection cut during a run. The trust a run needs (a CA file, known hosts, a key) goes
// into the settings in use, so the test sets its own settings directory first.
//
//     const std::unique_ptr<publishtarget> target = maketarget(servertype::vsftpd,
//     ftptls::explicit_); if (const QString why = target->skipreason(); !why.isEmpty())
//     GTEST_SKIP() << ...; ASSERT_TRUE(target->started()); target->fill(host);
class publishtarget {
public:
    virtual ~publishtarget() = default;
    // Why the server cannot run here ("": it can).
    virtual QString skipreason() const { return {}; }
    virtual bool started() const = 0;
    // The profile: server text, login, port and the remote root.
    virtual void fill(recordinghost& host) const = 0;
    // The local directory the remote root is.
    virtual QString www() const = 0;
    // A file below the remote root (relative to it) as the login would have written it.
    virtual bool writeold(const QString& relative, const QByteArray& bytes) = 0;
    // The next run has its connection cut once, after its first file; host's profile may change.
    virtual void cutnextrun(recordinghost& host) = 0;
    // Logins the server accepted so far; nullopt where the server does not say.
    virtual std::optional<int> logins() const = 0;
    // Whether the server stores a name holding "\".
    virtual bool takesbackslash() const { return true; }
    // The local directory the login lands in, where the login may write ("": none such).
    virtual QString home() const { return {}; }
    // The paths files were opened under on the server, in order, where the server says.
    virtual QStringList opened() const { return {}; }
};

// The server of type, speaking tls where it is an FTP server (OpenSSH: SFTP).
std::unique_ptr<publishtarget> maketarget(servertype type, ftptls tls = ftptls::none);

// Writes path on this machine whole, making its directories.
bool writelocal(const QString& path, const QByteArray& bytes);

} // namespace hoister::testing
