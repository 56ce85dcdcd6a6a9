#pragma once

#include "components/ftpclient.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace hoister::testing {

// An FTP double that records every call as a line of text and keeps a model of the remote
// directories, so that changedir and makedir answer as a server would.
//   "connect <server> <user> <password> <port>", "changedir <dir>", "makedir <name>",
//   "upload <local> | <remotedir> | <remotename>", "rename <from> | <to>", "disconnect"
// Local paths below shownroot are written "site/...".
class recordingftp final : public ftpclient {
public:
    recordingftp();

    int connect(const QString& server, const QString& user, const QString& password,
                int port) override;
    int changedir(const QString& dir) override;
    int makedir(const QString& name) override;
    int upload(const QString& localpath, const QString& remotedir,
               const QString& remotename = QString()) override;
    int rename(const QString& from, const QString& to) override;
    void disconnect() override;
    QString lasterror() const override { return uploaderror; }

    // Adds an existing remote directory ("/www/img") and its parents.
    void adddir(const QString& absolute);

    QStringList calls;
    QString shownroot;
    int connectresult = 1;
    // false: a server that enters one level per changedir and refuses "img/icons/".
    bool multilevel = true;
    QStringList refusemakedir;                              // level names whose makedir answers 0
    std::map<QString, int> uploadresults;                   // by local file name; 1 when absent
    std::function<void(const QString& localpath)> onupload; // runs inside each upload
    QString uploaderror; // what lasterror() says, as after a refused upload
    int renameresult = 1;
    QString cwd = QStringLiteral("/");
    QSet<QString> dirs;

private:
    QString shown(const QString& local) const;
    static QString normal(const QString& absolute);
};

} // namespace hoister::testing
