#pragma once

#include "platform/programdir.h"
#include "support/fakeclock.h"
#include "support/ftptestserver.h"
#include "support/messagerecorder.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace hoister::testing {

// A run against the loopback FTP server (pyftpdlib) with the real client: a fresh site tree, a
// data directory of its own for the log and the record, and the recording host logged in with
// /www/ as its remote directory. The clock is the fake one: the run's waits cost nothing.
class loopbackrun : public ::testing::Test {
protected:
    explicit loopbackrun(ftpserveroptions options = {}) : server(std::move(options)) {}

    void SetUp() override {
        ASSERT_TRUE(server.started());
        ASSERT_TRUE(QDir().mkpath(server.localpath(QStringLiteral("/www"))));
        ASSERT_TRUE(datadir.isValid());
        setprogramdirectory(datadir.path());
        host.txtsearchdir = tree.root();
        host.loginto(server, QStringLiteral("/www/"));
    }
    void TearDown() override { setprogramdirectory(QString()); }

    QStringList stores() const { return server.commands().filter(QStringLiteral("STOR ")); }

    ftptestserver server;
    QTemporaryDir datadir;
    sitetree tree;
    recordinghost host;
    fakeclock clock;
    messagerecorder boxes;
};

} // namespace hoister::testing
