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
#include "support/publishtarget.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"

#include <QFile>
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
using testing::ftptls;
using testing::maketarget;
using testing::messagerecorder;
using testing::publishtarget;
using testing::recordinghost;
using testing::servertype;
using testing::sitetree;

// What happens to the two files before the run under test: inplace rewrites them and turns safe
// replace off, deleted removes the local copies and turns deletions on, checked leaves them as
// they are and calls check() instead of go().
enum class touch { inplace, deleted, checked };

using servercase = std::pair<servertype, ftptls>;

// The parameter is a server with its TLS mode, crossed with a number of connections. SetUp puts
// the number into host; the server is made in the test itself, which needs a new one for each
// pass.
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
    // The two directories are set through free functions and outlast the fixture, so they are
    // cleared here, before the QTemporaryDir members delete the folders they name.
    void TearDown() override {
        setprogramdirectory(QString());
        setsettingsdirectory(QString());
    }

    // Each call builds a new client and a new modhoister, so no engine object carries over from
    // the first publish to the run under test.
    runresult go(bool check = false) {
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, makeftpclient, clock);
        return check ? run.check() : run.go();
    }

    // The row a store cut off leaves in the record: the file on its way, no size.
    void cutoffrow(const QString& name) {
        publishrecord record;
        std::string message;
        // Server, port, user and remote directory together name the destination; they have to
        // match the run's own, or the row would belong to another one.
        ASSERT_EQ(record.open(runrecord::recordpath().toStdString(),
                              {host.server.trimmed().toStdString(), host.portnumber(),
                               host.user.toStdString(), host.defaultdir.toStdString()},
                              message),
                  publishrecord::openresult::ready)
            << message;
        // The remote path is joined without a separator, so defaultdir must end in a slash.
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
        const std::unique_ptr<publishtarget> server = maketarget(type, tls);
        // GTEST_SKIP returns from the whole test, so a server that cannot run here ends it without
        // trying the other passes.
        if (!server->skipreason().isEmpty()) {
            GTEST_SKIP() << server->skipreason().toStdString();
        }
        ASSERT_TRUE(server->started());
        server->fill(host);
        for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm"}) {
            tree.write(QString::fromUtf8(name), "first");
        }
        ASSERT_EQ(go().sentcount, 4);
        // What two stores cut off left: their rows without a size, and their part files.
        const QStringList cut{u"a.htm"_s, u"b.htm"_s};
        for (const QString& name : cut) {
            cutoffrow(name);
            // The part file's name is the file's own between a dot and a suffix: a.htm gives
            // .a.htm.hoister-part. It holds "fir", the first three bytes of "first", as a cut-off
            // store would leave it.
            ASSERT_TRUE(server->writeold(u'.' + name + u".hoister-part"_s, "fir"));
            // A check removes them even where their files need nothing.
            if (how == touch::deleted) {
                ASSERT_TRUE(QFile::remove(tree.path(name)));
            } else if (how == touch::inplace) {
                tree.write(name, "second");
            }
        }
        // With safe replace on, the store would write to a part file of that very name and rename
        // it away. Storing in place never uses that name, so the old part file goes only if the
        // run removes it on purpose.
        host.safereplace = how == touch::inplace ? 0 : 1;
        host.deleteremoved = how == touch::deleted ? 1 : 0;

        const runresult result = go(how == touch::checked);

        EXPECT_EQ(result.failcount, 0);
        EXPECT_EQ(testing::filesbelow(server->www()).filter(u".hoister-part"_s), QStringList());
        // After the deleted pass both sides hold just c.htm and d.htm; after the inplace pass all
        // four are there, with "second" in a.htm and b.htm.
        EXPECT_EQ(testing::treedigest(server->www()), testing::treedigest(tree.root()));
        if (how == touch::checked) {
            EXPECT_TRUE(result.checked.contains(u"2 part files of cut-off uploads removed"_s))
                << result.checked.toStdString();
        }
        // The tree and host are shared by the passes, so the settings are put back and the tree
        // emptied for the next pass to start with a plain first publish of four files.
        host.safereplace = 1;
        host.deleteremoved = 0;
        for (const QString& name : tree.files()) {
            QFile::remove(tree.path(name));
        }
    }
}

// "vsftpd_ftpes_4": the server, the protocol and the connections.
std::string casename(const ::testing::TestParamInfo<std::tuple<servercase, int>>& info) {
    const servercase server = std::get<0>(info.param);
    const ftptls tls = server.second;
    // OpenSSH is asked for first because its cases carry ftptls::none too and would otherwise be
    // named "ftp".
    const char* protocol = server.first == servertype::openssh ? "sftp"
                           : tls == ftptls::none               ? "ftp"
                           : tls == ftptls::explicit_          ? "ftpes"
                                                               : "ftps";
    return std::string(testing::servertypename(server.first)) + "_" + protocol + "_" +
           std::to_string(std::get<1>(info.param));
}

// Six servers at two connection counts make 12 tests, each going through the three passes.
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
