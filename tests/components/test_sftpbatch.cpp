// Files stored together over one SFTP connection, their requests in flight at once, against a
// real OpenSSH server: each outcome belongs to its own file, whatever happens to the others or to
// the connection.
#include "components/sshclient.h"
#include "support/clientsettings.h"
#include "support/ftpclienttesting.h"
#include "support/sshtestserver.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using hoister::ftpclient;
using hoister::ftptimeouts;
using hoister::sshclient;
using namespace hoister::testing;
using ::testing::HasSubstr;

namespace {

constexpr ftptimeouts shorttimeouts{5s, 5s, 5s};

struct batchcase {
    std::vector<ftpclient::batchfile> files;
    std::vector<QByteArray> bytes;
};

// count files of size bytes each in www/d0 .. www/d2, with safe replace (a part name first)
// when asked.
batchcase makebatch(const QString& localdir, const QString& www, int count, qsizetype size,
                    bool safereplace) {
    batchcase made;
    for (int i = 0; i < count; ++i) {
        const QString dir = u"d%1"_s.arg(i % 3);
        const QString name = u"f%1.html"_s.arg(i);
        made.bytes.push_back(noise(size + i, 1000u + quint32(i)));
        const QString local = writefile(localdir + u'/' + dir + u'/' + name, made.bytes.back());
        QDir().mkpath(www + u'/' + dir);
        made.files.push_back(
            safereplace
                ? ftpclient::batchfile{local, www + u'/' + dir, u'.' + name + u".part"_s, name}
                : ftpclient::batchfile{local, www + u'/' + dir, name, QString()});
    }
    return made;
}

class sftpbatchtest : public ::testing::Test {
protected:
    std::unique_ptr<sshclient> connected(const sshtestserver& server) {
        clientsettings::trustssh(server);
        auto client = makeclient<sshclient>(shorttimeouts);
        EXPECT_EQ(client->connect(server.address(), server.user(), QString(), server.port()), 1)
            << client->lasterror().toStdString();
        return client;
    }

    clientsettings settings;
    QTemporaryDir local;
};

// A window of files with safe replace, one open and one rename refused in the middle (with
// posix-rename, and with the plain rename a server without it offers): those two fail alone
// with their reasons, every other file lands whole under its real name, and the next files'
// opens went out before the first file's close was answered.
TEST_F(sftpbatchtest, refusedopenandrenamefailalonethewindowgoeson) {
    for (const bool posix : {true, false}) {
        SCOPED_TRACE(posix ? "posix-rename" : "plain rename");
        sshserveroptions options;
        if (!posix) {
            options.hiddenextensions = {u"posix-rename@openssh.com"_s};
        }
        sshtestserver server(options);
        ASSERT_TRUE(server.started());
        const QString www = server.root() + u"/www"_s;
        batchcase batch = makebatch(local.filePath(posix ? u"p"_s : u"q"_s), www, 24, 3000, true);
        // No such directory: the open is refused.
        batch.files[7].remotedir = www + u"/missing"_s;
        // A directory with something in it under the real name: the rename is refused.
        writefile(www + u"/d2/f11.html/keep"_s, "keep");
        auto client = connected(server);
        server.clearrequests();
        std::vector<ftpclient::batchoutcome> outcomes;
        client->uploadbatch(batch.files, outcomes);
        ASSERT_EQ(outcomes.size(), batch.files.size());
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(i);
            const ftpclient::batchfile& file = batch.files[i];
            if (i == 7) {
                EXPECT_FALSE(outcomes[i].stored);
                EXPECT_THAT(outcomes[i].error.toStdString(), HasSubstr("missing/.f7.html.part"));
            } else if (i == 11) {
                EXPECT_TRUE(outcomes[i].stored);
                EXPECT_FALSE(outcomes[i].renamed);
                EXPECT_TRUE(outcomes[i].renamerefused);
                EXPECT_THAT(outcomes[i].error.toStdString(), HasSubstr("f11.html"));
                EXPECT_EQ(readfile(file.remotedir + u'/' + file.name), batch.bytes[i]);
            } else {
                EXPECT_TRUE(outcomes[i].stored && outcomes[i].renamed)
                    << outcomes[i].error.toStdString();
                EXPECT_EQ(readfile(file.remotedir + u'/' + file.finalname), batch.bytes[i]);
                EXPECT_FALSE(QFileInfo::exists(file.remotedir + u'/' + file.name));
            }
        }
        EXPECT_EQ(readfile(www + u"/d2/f11.html/keep"_s), "keep");
        const QStringList requests = server.requests();
        const qsizetype firstclose = requests.indexOf(u"close "_s + www + u"/d0/.f0.html.part"_s);
        const qsizetype thirdopen = requests.indexOf(u"open "_s + www + u"/d2/.f2.html.part"_s);
        ASSERT_GE(firstclose, 0) << requests.join(u", "_s).toStdString();
        EXPECT_LT(thirdopen, firstclose) << requests.join(u", "_s).toStdString();
        EXPECT_EQ(server.logins(), 1);
    }
}

// The connection cut with a window of big files on their way: the files it left unconfirmed go
// once more after a new login, as any operation does. Cut again there, a file counts as stored
// only when the server has all of it under its real name, the rest say why; the same batch
// again sends what is missing and the tree then matches.
TEST_F(sftpbatchtest, cutmidwindowcountsonlyconfirmedfilesandarerunconverges) {
    sshtestserver server;
    ASSERT_TRUE(server.started());
    const QString www = server.root() + u"/www"_s;
    const batchcase batch = makebatch(local.path(), www, 12, 4 * 1024 * 1024, true);
    auto client = connected(server);
    int cuts = 0;
    client->setidlecallback([&] {
        // First once the fourth file is there, then as soon as the second login is in.
        if ((cuts == 0 && QFileInfo::exists(www + u"/d0/f3.html"_s)) ||
            (cuts == 1 && server.logins() >= 2)) {
            ++cuts;
            server.dropconnections();
        }
    });
    std::vector<ftpclient::batchoutcome> outcomes;
    client->uploadbatch(batch.files, outcomes);
    ASSERT_EQ(cuts, 2) << "the batch went before the cuts; the test needs bigger files";
    int unsent = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        const ftpclient::batchfile& file = batch.files[i];
        if (outcomes[i].stored && outcomes[i].renamed) {
            EXPECT_EQ(readfile(file.remotedir + u'/' + file.finalname), batch.bytes[i]);
        } else {
            ++unsent;
            EXPECT_FALSE(outcomes[i].renamerefused);
            EXPECT_FALSE(outcomes[i].error.isEmpty());
        }
    }
    EXPECT_GT(unsent, 0);
    EXPECT_LT(unsent, 12);
    client->setidlecallback({});

    client->uploadbatch(batch.files, outcomes);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(i);
        const ftpclient::batchfile& file = batch.files[i];
        EXPECT_TRUE(outcomes[i].stored && outcomes[i].renamed) << outcomes[i].error.toStdString();
        EXPECT_EQ(readfile(file.remotedir + u'/' + file.finalname), batch.bytes[i]);
        EXPECT_FALSE(QFileInfo::exists(file.remotedir + u'/' + file.name));
    }
}

// A reply out of turn or to a request never made: the connection is dropped with words that say
// so, and no file is taken as stored that the server did not confirm to it.
TEST_F(sftpbatchtest, replyoutofturnorunknowndropstheconnection) {
    for (const QString& mangle : {u"swap:4"_s, u"unknown:4"_s}) {
        SCOPED_TRACE(mangle.toStdString());
        sshserveroptions options;
        options.mangle = mangle;
        sshtestserver server(options);
        ASSERT_TRUE(server.started());
        const QString www = server.root() + u"/www"_s;
        const batchcase batch = makebatch(local.filePath(mangle.left(4)), www, 10, 100, false);
        auto client = connected(server);
        std::vector<ftpclient::batchoutcome> outcomes;
        client->uploadbatch(batch.files, outcomes);
        int stored = 0;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(i);
            if (outcomes[i].stored) {
                ++stored;
                EXPECT_EQ(readfile(batch.files[i].remotedir + u'/' + batch.files[i].name),
                          batch.bytes[i]);
            } else {
                EXPECT_THAT(
                    outcomes[i].error.toStdString(),
                    HasSubstr(mangle.startsWith(u"swap"_s) ? "out of turn" : "never asked"));
            }
        }
        EXPECT_LT(stored, 10);
    }
}

} // namespace
