#pragma once

#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace hoister {

// The windows' own start options, applied after the application object exists and before the
// main window is built:
//   --data-dir DIR  keeps hoister.dat and hoister.log in DIR;
//   --demo          a throwaway data and settings directory, a small sample site, a loopback FTP
//                   server and a ready profile and settings pointing at them, so that "&Go"
//                   uploads at once. The server runs on $HOISTER_DEMO_PYTHON, else on
//                   /usr/bin/python3, else on python3 from PATH; without Python 3 or its pyftpdlib
//                   the demo names the Debian package to install.
// Keep the object alive until the windows are gone: its destructor stops the demo's server and
// removes everything the demo made. During a demo, SIGINT and SIGTERM (Ctrl+C in the terminal it
// was started from) quit the application, so that this clean-up still happens.
class demolauncher {
public:
    demolauncher() = default;
    ~demolauncher();
    demolauncher(const demolauncher&) = delete;
    demolauncher& operator=(const demolauncher&) = delete;

    // 0 when the windows may start; otherwise the exit status, after a line on standard error
    // naming the problem.
    int prepare(const QStringList& arguments);

    bool demorunning() const { return server_.state() != QProcess::NotRunning; }
    int demoport() const { return port_; }
    QString demosite() const;
    // What the user can do with the demo, for the windows to show; empty without a demo.
    QString demoinstructions() const { return instructions_; }

private:
    int startdemo();
    bool copysite(const QString& from, const QString& to);
    bool startserver(const QString& root, const QString& password);
    void stopserver();
    void quitonsignals();

    std::unique_ptr<QTemporaryDir> temp_;
    std::unique_ptr<QSocketNotifier> signalnotifier_;
    QProcess server_;
    int port_ = 0;
    QString instructions_;
};

} // namespace hoister
