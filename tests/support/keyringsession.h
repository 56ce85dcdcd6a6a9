#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <map>

namespace hoister::testing {

// A Secret Service of the test's own: a session bus started with a temporary configuration (no
// service is activated on it) and gnome-keyring-daemon on that bus, its keyring in a temporary
// home, created and unlocked with a throwaway password. The user's keyring and session bus are
// never touched. Both processes end with this object, or with the test process.
//
//     hoister::testing::keyringsession keyring;
//     if (!keyring.skipreason().isEmpty()) GTEST_SKIP() << keyring.skipreason().toStdString();
//     ASSERT_TRUE(keyring.started());
//     keyring.addto(env); // a child process then reaches this keyring
//
// A process that itself talks to the bus should keep it until it ends: GLib ends a process whose
// session bus goes away.
class keyringsession {
public:
    keyringsession();
    ~keyringsession();
    keyringsession(const keyringsession&) = delete;
    keyringsession& operator=(const keyringsession&) = delete;

    // Why the session cannot be had on this machine (a program is not installed); empty when
    // it can. A failure to start otherwise is a test failure.
    QString skipreason() const { return skip_; }
    bool started() const { return started_; }
    QString address() const { return address_; }

    // Points env's session bus at this one.
    void addto(QProcessEnvironment& env) const;

    // What the keyring holds under the service "hoister", key to secret, read with secret-tool.
    std::map<QString, QString> entries() const;

private:
    bool start();

    QTemporaryDir dir_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    QString skip_;
    bool started_ = false;
};

} // namespace hoister::testing
