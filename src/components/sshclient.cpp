#include "components/sshclient.h"

#include "components/ftptrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <optional>

#include <sys/stat.h>

namespace hoister {

using namespace Qt::Literals::StringLiterals;
using status = sshsession::status;
using clock = sshsession::clock;

namespace {

// Whether the private key file is protected by a passphrase: OpenSSH's own format names its
// cipher ("none" when clear), PEM files say ENCRYPTED in their header.
bool encryptedkey(const QByteArray& text) {
    static const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    static const QByteArray end = "-----END OPENSSH PRIVATE KEY-----";
    const qsizetype from = text.indexOf(begin);
    if (from < 0) {
        return text.contains("ENCRYPTED");
    }
    const qsizetype to = text.indexOf(end, from);
    const QByteArray blob =
        QByteArray::fromBase64(text.mid(from + begin.size(), to - from - begin.size()));
    static const QByteArray magic("openssh-key-v1\0", 15);
    if (!blob.startsWith(magic) || blob.size() < magic.size() + 4) {
        return false;
    }
    const quint32 length = qFromBigEndian<quint32>(blob.constData() + magic.size());
    return blob.mid(magic.size() + 4, qsizetype(length)) != "none";
}

// Frees a libssh key when it goes out of scope.
struct keyowner {
    ssh_key key = nullptr;
    keyowner() = default;
    keyowner(const keyowner&) = delete;
    keyowner& operator=(const keyowner&) = delete;
    ~keyowner() { ssh_key_free(key); }
};

enum class keyload { loaded, unreadable, needspassphrase, wrongpassphrase, notakey };

// Reads a private key, unlocking it with passphrase when it is encrypted.
keyload loadkey(const QString& path, const QString& passphrase, keyowner& owner, bool& encrypted) {
    QFile file(path);
    encrypted = false;
    if (!file.open(QIODevice::ReadOnly)) {
        return keyload::unreadable;
    }
    encrypted = encryptedkey(file.readAll());
    if (encrypted && passphrase.isEmpty()) {
        return keyload::needspassphrase;
    }
    const QByteArray secret = passphrase.toUtf8();
    const int rc = ssh_pki_import_privkey_file(QFile::encodeName(path).constData(),
                                               encrypted ? secret.constData() : nullptr, nullptr,
                                               nullptr, &owner.key);
    if (rc == SSH_OK) {
        return keyload::loaded;
    }
    return encrypted ? keyload::wrongpassphrase : keyload::notakey;
}

} // namespace

sshclient::sshclient()
    : remoteclient(u"SFTP"_s), session_([this] {
          if (storing_ != nullptr) {
              progress(storing_->pos());
          }
          idle();
      }) {}

sshclient::~sshclient() {
    disconnect();
}

QString sshclient::unsupported(const ftpendpoint& endpoint) const {
    return endpoint.ssh()
               ? QString()
               : u"This client speaks SFTP only; the server address needs sftp:// in front."_s;
}

QString sshclient::entrypath() const {
    return home_;
}

void sshclient::release() {
    sftp_.reset();
    session_.close();
}

bool sshclient::login(const ftpendpoint& endpoint) {
    lost_ = false;
    endpoint_ = endpoint;
    const QString& sshkey = trust().sshkey;
    if (!sshkey.isEmpty() && !QFileInfo(sshkey).isReadable()) {
        fail(u"The SSH key file %1 (the sshkey setting) could not be read."_s.arg(sshkey));
        return false;
    }
    const QString connecting = u"Connecting to %1"_s.arg(endpoint.host);
    const auto deadline = clock::now() + timeouts().connect;
    const status connected = session_.connect(endpoint, user(), trust().knownhosts, deadline);
    if (connected == status::timedout) {
        fail(connecting + u": the server did not answer in time."_s);
        return false;
    }
    if (connected != status::done) {
        const QString why = session_.error();
        if (why.contains(u"resolve"_s, Qt::CaseInsensitive)) {
            fail(u"The server %1 could not be found."_s.arg(endpoint.host));
        } else if (why.contains(u"refused"_s, Qt::CaseInsensitive)) {
            fail(u"The server %1 did not accept a connection on port %2."_s.arg(endpoint.host)
                     .arg(endpoint.port));
        } else {
            fail(connecting + u": "_s + why);
            // A connection cut during the handshake may be a server restarting.
            lost_ = why.contains(u"closed"_s, Qt::CaseInsensitive);
        }
        return false;
    }
    if (hostkey_.check(session_.handle(), trust().knownhosts) != sshhostkey::verdict::accepted) {
        fail(hostkey_.failuretext(endpoint, user()));
        return false;
    }
    if (!authenticate(deadline)) {
        return false;
    }

    const status opened = session_.opensubsystem("sftp", clock::now() + timeouts().response);
    if (opened != status::done) {
        fail(opened == status::timedout ? connecting + u": the server did not answer in time."_s
                                        : u"The server %1 does not offer SFTP (%2)."_s.arg(
                                              endpoint.host, session_.error()));
        return false;
    }
    sftp_ = std::make_unique<sftpchannel>(session_, timeouts());
    // The home directory, where relative names start.
    return check(sftp_->start(), connecting) && check(sftp_->realpath(u"."_s, home_), connecting);
}

bool sshclient::authenticate(clock::time_point deadline) {
    const auto failed = [&](status why) {
        fail(why == status::timedout
                 ? u"Connecting to %1: the server did not answer the login in time."_s.arg(
                       endpoint_.host)
                 : u"Connecting to %1: the connection was lost during the login (%2)."_s.arg(
                       endpoint_.host, session_.error()));
        return false;
    };
    status result = session_.authnone(deadline);
    if (result == status::done) {
        return true;
    }
    if (result != status::refused) {
        return failed(result);
    }
    const int methods = session_.authmethods();
    const bool bykey = (methods & SSH_AUTH_METHOD_PUBLICKEY) != 0;
    const QString& sshkey = trust().sshkey;
    bool passphrase = false; // the password unlocked a key; it is not sent to the server
    bool keyrefused = false;

    // One key file; nothing when it could not be used, having said why.
    const auto trykey = [&](const QString& path, bool named) -> std::optional<status> {
        keyowner key;
        bool encrypted = false;
        switch (loadkey(path, password(), key, encrypted)) {
        case keyload::loaded: {
            passphrase = passphrase || (named && encrypted);
            const status tried = session_.authkey(key.key, deadline);
            keyrefused = keyrefused || (named && tried == status::refused);
            return tried;
        }
        case keyload::unreadable:
            fail(u"The SSH key file %1 could not be read."_s.arg(path));
            break;
        case keyload::needspassphrase:
            fail(u"The key %1 is protected by a passphrase: enter the passphrase as the "
                 u"profile's password."_s.arg(path));
            break;
        case keyload::wrongpassphrase:
            fail(u"The passphrase of the key %1 is wrong: the profile's password must be the "
                 u"key's passphrase."_s.arg(path));
            break;
        case keyload::notakey:
            fail(u"The SSH key file %1 does not hold a private key that can be read."_s.arg(path));
            break;
        }
        return std::nullopt;
    };

    if (!sshkey.isEmpty()) {
        if (bykey) {
            const std::optional<status> tried = trykey(sshkey, true);
            if (!tried) {
                return false; // the key the user named cannot be used: that is the answer
            }
            if (*tried != status::refused) {
                return *tried == status::done || failed(*tried);
            }
        }
    } else if (bykey) {
        // As ssh would: the agent's keys first, then the usual key files, each that can be
        // used.
        if (!qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
            result = session_.authagent(deadline);
            if (result != status::refused) {
                return result == status::done || failed(result);
            }
        }
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            const QString path = QDir::home().filePath(u".ssh/"_s + QLatin1StringView(name));
            if (!QFileInfo::exists(path)) {
                continue;
            }
            if (const std::optional<status> tried = trykey(path, false);
                tried && *tried != status::refused) {
                return *tried == status::done || failed(*tried);
            }
        }
    }

    // Password, then keyboard-interactive (which servers with PAM often offer instead).
    if (!password().isEmpty() && !passphrase) {
        if ((methods & SSH_AUTH_METHOD_PASSWORD) != 0) {
            result = session_.authpassword(password(), deadline);
            if (result != status::refused) {
                return result == status::done || failed(result);
            }
        }
        if ((methods & SSH_AUTH_METHOD_INTERACTIVE) != 0) {
            result = session_.authkbdint(password(), deadline);
            if (result != status::refused) {
                return result == status::done || failed(result);
            }
        }
    }
    if (keyrefused) {
        fail(u"The server did not accept the key %1 for the user %2, so it refused the login: "
             u"its public key (%1.pub) must be in the account's ~/.ssh/authorized_keys on the "
             u"server."_s.arg(sshkey, user()));
    } else {
        fail(u"The server refused the login: check the user name, the password and, for key "
             u"login, that the server knows the key."_s);
    }
    return false;
}

bool sshclient::usable() {
    if (sftp_) {
        return true;
    }
    // Given up after a time-out, or never opened again: a new login comes next.
    lost_ = true;
    fail(u"The connection to %1 is closed."_s.arg(endpoint_.host));
    return false;
}

bool sshclient::check(const sftpchannel::result& result, const QString& what) {
    lost_ = false;
    if (result.ok()) {
        return true;
    }
    fail(describe(result, what));
    if (result.localfailure) {
        return false;
    }
    if (result.status == status::timedout) {
        // A reply may still come; nothing more is sent on a connection in that state.
        release();
    } else if (result.status == status::lost) {
        lost_ = true;
        release();
    }
    return false;
}

QString sshclient::describe(const sftpchannel::result& result, const QString& what) const {
    if (result.localfailure) {
        return what + u": the local file could not be read."_s;
    }
    switch (result.status) {
    case status::done:
    case status::refused:
        return what + u": refused by the server ("_s + result.message + u")."_s;
    case status::timedout:
        return what + u": the server did not answer in time."_s;
    case status::lost:
        return what + u": the connection was lost ("_s +
               (result.message.isEmpty() ? session_.error() : result.message) + u")."_s;
    }
    return what;
}

int sshclient::batchwindow() const {
    return filesinflight;
}

bool sshclient::storebatch(std::vector<batchtarget>& files) {
    if (!usable()) {
        return false;
    }
    std::vector<sftpchannel::batchfile> batch(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        batch[i].source = files[i].source;
        batch[i].target = files[i].target;
        batch[i].finalpath = files[i].finalpath;
    }
    const sftpchannel::result ended = sftp_->storemany(batch, filesinflight);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const sftpchannel::batchfile& file = batch[i];
        batchoutcome& outcome = files[i].outcome;
        outcome.stored = file.confirmed;
        if (!file.confirmed) {
            outcome.error = describe(file.stored, u"Sending %1"_s.arg(file.target));
            files[i].unfinished = file.stored.status != status::done;
            continue;
        }
        if (file.finalpath.isEmpty()) {
            continue;
        }
        const QString what = u"Renaming %1 to %2"_s.arg(file.target, file.finalpath);
        if (file.moved) {
            outcome.renamed = true;
        } else if (!file.renamed.ok()) {
            outcome.renamerefused = file.renamed.refused();
            outcome.error = describe(file.renamed, what);
            files[i].unfinished = file.renamed.status != status::done;
        } else if (!ended.ok()) {
            outcome.error = describe(ended, what);
            files[i].unfinished = true;
        } else {
            // No posix-rename on this server: renamed one by one, as move() does it.
            outcome.renamed = move(file.target, file.finalpath);
            if (!outcome.renamed) {
                outcome.renamerefused = !lost_ && sftp_ != nullptr;
                outcome.error = lasterror();
                files[i].unfinished = lost_;
            }
        }
    }
    if (!ended.ok()) {
        // Said against each file not confirmed; the connection is not used again.
        fail(describe(ended, u"Sending files"_s));
        lost_ = ended.status == status::lost;
        release();
    }
    return true;
}

bool sshclient::enter(const QString& target) {
    if (!usable()) {
        return false;
    }
    // The trailing "/" makes the stat fail for anything but a directory.
    std::optional<quint32> mode;
    const sftpchannel::result result =
        sftp_->stat(target.endsWith(u'/') ? target : target + u'/', mode);
    const QString what = u"Entering %1"_s.arg(target);
    if (result.nosuchfile() || (result.ok() && mode && !S_ISDIR(*mode))) {
        fail(what + u": there is no such directory on the server."_s);
        return false;
    }
    return check(result, what);
}

bool sshclient::create(const QString& target) {
    return usable() && check(sftp_->mkdir(target), u"Creating %1"_s.arg(target));
}

bool sshclient::store(QFile& source, const QString& target) {
    if (!usable()) {
        return false;
    }
    storing_ = &source;
    const sftpchannel::result result = sftp_->write(source, target);
    storing_ = nullptr;
    return check(result, u"Sending %1"_s.arg(target));
}

bool sshclient::move(const QString& from, const QString& to) {
    if (!usable()) {
        return false;
    }
    const QString what = u"Renaming %1 to %2"_s.arg(from, to);
    if (sftp_->supports("posix-rename@openssh.com")) {
        return check(sftp_->posixrename(from, to), what);
    }
    // Plain SFTP rename refuses an existing target. Without the atomic rename the target is
    // removed first, so for a moment neither name holds a file, and a failure between the two
    // requests leaves the new file under its old name and none under the target's.
    sftpchannel::result result = sftp_->rename(from, to);
    if (result.refused() && !result.nosuchfile()) {
        std::optional<quint32> mode;
        if (const sftpchannel::result there = sftp_->stat(to, mode);
            there.ok() && mode && !S_ISDIR(*mode)) {
            if (const sftpchannel::result removed = sftp_->remove(to); !removed.ok()) {
                return check(removed, what);
            }
            result = sftp_->rename(from, to);
        } else if (!there.ok() && !there.refused()) {
            result = there;
        }
    }
    return check(result, what);
}

bool sshclient::list(const QString& target, std::vector<remoteentry>& entries) {
    return usable() && check(sftp_->listdir(target, entries), u"Listing %1"_s.arg(target));
}

bool sshclient::erase(const QString& target) {
    return usable() && check(sftp_->remove(target), u"Deleting %1"_s.arg(target));
}

bool sshclient::unmake(const QString& target) {
    return usable() && check(sftp_->rmdir(target), u"Removing %1"_s.arg(target));
}

} // namespace hoister
