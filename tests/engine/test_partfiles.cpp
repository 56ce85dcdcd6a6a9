// Part files that stores cut off left on the server: the next run that touches their file (sent
// in place, deleted) or lists their directory (a check) removes them, over each kind of server
// and protocol, at one connection and at several.
#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "engine/runrecord.h"
#include "platform/programdir.h"
#include "platform/settingsfile.h"
#include "record/publishrecord.h"
#include "support/fakeclock.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/realftpserver.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::fakeclock;
using testing::ftpserveroptions;
using testing::ftptestserver;
using testing::ftptls;
using testing::messagerecorder;
using testing::realftpkind;
using testing::realftpserver;
using testing::recordinghost;
using testing::sitetree;
using testing::sshtestserver;

enum class servertype { pyftpdlib, vsftpd, proftpd, pureftpd, openssh };

// One server of any kind: the profile that reaches it, and the local directory its remote root
// (/www/) is.
class destination {
public:
    destination(servertype type, ftptls tls) {
        if (type == servertype::pyftpdlib) {
            ftpserveroptions options;
            options.tls = tls;
            py_ = std::make_unique<ftptestserver>(options);
            QDir().mkpath(py_->localpath(u"/www"_s));
        } else if (type == servertype::openssh) {
            testing::sshserveroptions options;
            options.startinroot = true;
            ssh_ = std::make_unique<sshtestserver>(options);
            QDir().mkpath(ssh_->root() + u"/www"_s);
        } else {
            real_ = std::make_unique<realftpserver>(type == servertype::vsftpd ? realftpkind::vsftpd
                                                    : type == servertype::proftpd
                                                        ? realftpkind::proftpd
                                                        : realftpkind::pureftpd,
                                                    tls);
        }
    }
    QString skipreason() const { return real_ ? real_->notinstalledreason() : QString(); }
    bool started() const {
        return py_ ? py_->started() : ssh_ ? ssh_->started() : real_->started();
    }
    void fill(recordinghost& host) const {
        if (py_) {
            host.loginto(*py_, u"/www/"_s);
            host.server = py_->address();
            opensettings()->setValue(u"Config/cafile"_s, py_->cafile());
        } else if (ssh_) {
            opensettings()->setValue(u"Config/knownhosts"_s, ssh_->knownhosts());
            opensettings()->setValue(u"Config/sshkey"_s, ssh_->clientkey());
            host.server = ssh_->address();
            host.user = ssh_->user();
            host.password.clear();
            host.port = QString::number(ssh_->port());
            host.defaultdir = www() + u'/';
        } else {
            host.loginto(*real_, real_->remotedir());
            host.server = real_->address();
            opensettings()->setValue(u"Config/cafile"_s, real_->cafile());
        }
    }
    QString www() const {
        return py_    ? py_->localpath(u"/www"_s)
               : ssh_ ? ssh_->root() + u"/www"_s
                      : real_->localpath(u"/www"_s);
    }
    // A file in the remote root as the login would have written it.
    bool writeremote(const QString& name, const QByteArray& bytes) {
        if (real_) {
            return real_->writeremotefile(u"/www/"_s + name, bytes);
        }
        QFile file(www() + u'/' + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    std::unique_ptr<ftptestserver> py_;
    std::unique_ptr<realftpserver> real_;
    std::unique_ptr<sshtestserver> ssh_;
};

enum class touch { inplace, deleted, checked };

using servercase = std::pair<servertype, ftptls>;

class partfiles : public ::testing::TestWithParam<std::tuple<servercase, int>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(datadir.isValid());
        ASSERT_TRUE(settingsdir.isValid());
        // Settings of this test's own: another test process may trust another certificate.
        setsettingsdirectory(settingsdir.path());
        setprogramdirectory(datadir.path());
        host.txtsearchdir = tree.root();
        host.record = true;
        host.safereplace = 1;
        host.connectioncount = std::get<1>(GetParam());
    }
    void TearDown() override {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    runresult go(bool check = false) {
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, makeftpclient, clock);
        return check ? run.check() : run.go();
    }

    // The row a store cut off leaves in the record: the file on its way, no size.
    void cutoffrow(const QString& name) {
        publishrecord record;
        std::string message;
        ASSERT_EQ(record.open(runrecord::recordpath().toStdString(),
                              {host.server.trimmed().toStdString(), host.portnumber(),
                               host.user.toStdString(), host.defaultdir.toStdString()},
                              message),
                  publishrecord::openresult::ready)
            << message;
        ASSERT_TRUE(record.put(
            {name.toStdString(), QString(host.defaultdir + name).toStdString(), -1, -1}));
        record.close();
    }

    QTemporaryDir datadir;
    QTemporaryDir settingsdir;
    sitetree tree;
    recordinghost host;
    fakeclock clock;
    messagerecorder boxes;
};

TEST_P(partfiles, thenextrunthattouchesthefileremovesit) {
    const auto [type, tls] = std::get<0>(GetParam());
    for (const touch how : {touch::inplace, touch::deleted, touch::checked}) {
        SCOPED_TRACE(int(how));
        destination server(type, tls);
        if (!server.skipreason().isEmpty()) {
            GTEST_SKIP() << server.skipreason().toStdString();
        }
        ASSERT_TRUE(server.started());
        server.fill(host);
        for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"}) {
            tree.write(QString::fromUtf8(name), "first");
        }
        ASSERT_EQ(go().sentcount, 4);
        // What two stores cut off left: their rows without a size, and their part files.
        const QStringList cut{u"a.htm"_s, u"b.htm"_s};
        for (const QString& name : cut) {
            cutoffrow(name);
            ASSERT_TRUE(server.writeremote(u'.' + name + u".hoister-part"_s, "fir"));
            // A check removes them even where their files need nothing.
            if (how == touch::deleted) {
                ASSERT_TRUE(QFile::remove(tree.path(name)));
            } else if (how == touch::inplace) {
                tree.write(name, "second");
            }
        }
        host.safereplace = how == touch::inplace ? 0 : 1;
        host.deleteremoved = how == touch::deleted ? 1 : 0;

        const runresult result = go(how == touch::checked);

        EXPECT_EQ(result.failcount, 0);
        EXPECT_EQ(testing::filesbelow(server.www()).filter(u".hoister-part"_s), QStringList());
        EXPECT_EQ(testing::treedigest(server.www()), testing::treedigest(tree.root()));
        if (how == touch::checked) {
            EXPECT_TRUE(result.checked.contains(u"2 part files of cut-off uploads removed"_s))
                << result.checked.toStdString();
        }
        host.safereplace = 1;
        host.deleteremoved = 0;
        for (const QString& name : tree.files()) {
            QFile::remove(tree.path(name));
        }
    }
}

// "vsftpd_ftpes_4": the server, the protocol and the connections.
std::string casename(const ::testing::TestParamInfo<std::tuple<servercase, int>>& info) {
    static const char* const names[] = {"pyftpdlib", "vsftpd", "proftpd", "pureftpd", "openssh"};
    const servercase server = std::get<0>(info.param);
    const ftptls tls = server.second;
    const char* protocol = server.first == servertype::openssh ? "sftp"
                           : tls == ftptls::none               ? "ftp"
                           : tls == ftptls::explicit_          ? "ftpes"
                                                               : "ftps";
    return std::string(names[int(server.first)]) + "_" + protocol + "_" +
           std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    servers, partfiles,
    ::testing::Combine(::testing::Values(servercase{servertype::pyftpdlib, ftptls::none},
                                         servercase{servertype::pyftpdlib, ftptls::implicit},
                                         servercase{servertype::vsftpd, ftptls::explicit_},
                                         servercase{servertype::proftpd, ftptls::none},
                                         servercase{servertype::pureftpd, ftptls::explicit_},
                                         servercase{servertype::openssh, ftptls::none}),
                       ::testing::Values(1, 4)),
    casename);

} // namespace
} // namespace hoister
