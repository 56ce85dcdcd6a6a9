#include "support/publishtarget.h"

#include "platform/settingsfile.h"
#include "support/realftpserver.h"
#include "support/recordinghost.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

namespace hoister::testing {

using namespace Qt::StringLiterals;

namespace {

// pyftpdlib cuts connections by fault injection, which is fixed when it starts: for the cut it
// starts again on the same directory, to drop the connection after a few commands.
class pyftpdlibtarget final : public publishtarget {
public:
    explicit pyftpdlibtarget(ftptls tls = ftptls::none) : tls_(tls) { start({}); }
    bool started() const override { return server_->started(); }
    void fill(recordinghost& host) const override {
        host.loginto(*server_, u"/www/"_s);
        host.server = server_->address();
        opensettings()->setValue(u"Config/cafile"_s, server_->cafile());
    }
    QString www() const override { return server_->localpath(u"/www"_s); }
    QString home() const override { return root_.path(); }
    bool writeold(const QString& relative, const QByteArray& bytes) override {
        return writelocal(www() + u'/' + relative, bytes);
    }
    void cutnextrun(recordinghost& host) override {
        testing::ftpfaults faults;
        // The login (USER, PASS, PWD) and the first file's commands pass; the connection goes
        // in the middle of the run.
        faults.dropafter = 9;
        start(faults);
        fill(host);
    }
    std::optional<int> logins() const override {
        return int(server_->commands().filter(u"USER "_s).size()) + earlierlogins_;
    }

private:
    void start(const testing::ftpfaults& faults) {
        if (server_) {
            earlierlogins_ += int(server_->commands().filter(u"USER "_s).size());
        }
        server_.reset();
        ftpserveroptions options;
        options.root = root_.path();
        options.faults = faults;
        options.tls = tls_;
        server_ = std::make_unique<ftptestserver>(options);
        QDir().mkpath(www());
    }

    ftptls tls_;
    QTemporaryDir root_;
    std::unique_ptr<ftptestserver> server_;
    int earlierlogins_ = 0;
};

// vsftpd, ProFTPD, Pure-FTPd: the cut kills the sessions' processes.
class realftptarget final : public publishtarget {
public:
    explicit realftptarget(realftpkind kind, ftptls tls = ftptls::none) : server_(kind, tls) {}
    QString skipreason() const override { return server_.notinstalledreason(); }
    bool started() const override { return server_.started(); }
    void fill(recordinghost& host) const override {
        host.loginto(server_, server_.remotedir());
        host.server = server_.address();
        opensettings()->setValue(u"Config/cafile"_s, server_.cafile());
    }
    QString www() const override { return server_.localpath(u"/www"_s); }
    bool writeold(const QString& relative, const QByteArray& bytes) override {
        return server_.writeremotefile(u"/www/"_s + relative, bytes);
    }
    void cutnextrun(recordinghost& host) override {
        cut_ = false;
        host.onhandled = [this](const QString&) {
            if (!std::exchange(cut_, true)) {
                server_.dropconnections();
            }
        };
    }
    // Pure-FTPd refuses every name holding "\" (its check of names, unless built to allow
    // everything): the run gets the refusal of MKD and stops, as it must.
    bool takesbackslash() const override { return server_.kind() != realftpkind::pureftpd; }
    std::optional<int> logins() const override {
        if (!server_.logscommands()) {
            return std::nullopt;
        }
        return int(server_.commands().filter(u"USER "_s).size());
    }

private:
    realftpserver server_;
    bool cut_ = false;
};

// OpenSSH's SFTP, logged in by key; the cut kills the sessions' processes.
class opensshtarget final : public publishtarget {
public:
    // Trusts the server and logs in with its key through the settings in use.
    opensshtarget() : server_(startinroot()) {
        opensettings()->setValue(u"Config/knownhosts"_s, server_.knownhosts());
        opensettings()->setValue(u"Config/sshkey"_s, server_.clientkey());
        QDir().mkpath(www());
    }
    bool started() const override { return server_.started(); }
    void fill(recordinghost& host) const override {
        host.server = server_.address();
        host.user = server_.user();
        host.password.clear();
        host.port = QString::number(server_.port());
        host.defaultdir = www() + u'/';
    }
    QString www() const override { return server_.root() + u"/www"_s; }
    QString home() const override { return server_.root(); }
    bool writeold(const QString& relative, const QByteArray& bytes) override {
        return writelocal(www() + u'/' + relative, bytes);
    }
    void cutnextrun(recordinghost& host) override {
        cut_ = false;
        host.onhandled = [this](const QString&) {
            if (!std::exchange(cut_, true)) {
                server_.dropconnections();
            }
        };
    }
    std::optional<int> logins() const override { return server_.logins(); }
    QStringList opened() const override {
        QStringList paths;
        for (const QString& request : server_.requests()) {
            if (request.startsWith(u"open "_s)) {
                paths.append(request.mid(5));
            }
        }
        return paths;
    }

private:
    // The login lands in root(), where the tests may write, never in the user's home.
    static testing::sshserveroptions startinroot() {
        testing::sshserveroptions options;
        options.startinroot = true;
        return options;
    }

    sshtestserver server_;
    bool cut_ = false;
};

} // namespace

std::unique_ptr<publishtarget> maketarget(servertype type, ftptls tls) {
    switch (type) {
    case servertype::pyftpdlib:
        return std::make_unique<pyftpdlibtarget>(tls);
    case servertype::vsftpd:
        return std::make_unique<realftptarget>(realftpkind::vsftpd, tls);
    case servertype::proftpd:
        return std::make_unique<realftptarget>(realftpkind::proftpd, tls);
    case servertype::pureftpd:
        return std::make_unique<realftptarget>(realftpkind::pureftpd, tls);
    case servertype::openssh:
        return std::make_unique<opensshtarget>();
    }
    return nullptr;
}

const char* servertypename(servertype type) {
    switch (type) {
    case servertype::pyftpdlib:
        return "pyftpdlib";
    case servertype::vsftpd:
        return "vsftpd";
    case servertype::proftpd:
        return "proftpd";
    case servertype::pureftpd:
        return "pureftpd";
    case servertype::openssh:
        return "openssh";
    }
    return "";
}

bool writelocal(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace hoister::testing
