#pragma once

#include "components/ftpclient.h"
#include "engine/uploadplan.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace hoister {

// What "Check the server" found: how many local files the server lacks, holds with another
// size, or holds alike, and the files to send again. problem is set when a listing was refused
// or cut off: the check then sends nothing.
struct checkfindings {
    long long missing = 0;
    long long different = 0;
    long long same = 0;
    QString problem;
    QHash<QString, sendreason> tosend; // local path -> missing or different
    // Part files of stores cut off earlier in the directories listed, absolute: none of them is
    // on its way now, and a file of the plan that bears such a name is not among them.
    QStringList partfiles;

    // "3 missing, 1 different, 412 the same"
    QString summary() const;
};

// Lists each remote directory of the plan once, from the remote root down (a directory the
// listing of its parent lacks is not listed: all its files are missing), and compares every
// file's size with the server's, and finds the part files left in those directories. status is
// told which directory is being listed.
checkfindings checkserver(ftpclient& ftp, const uploadplan& plan, const QString& remoteroot,
                          const std::function<void(const QString&)>& status = {});

} // namespace hoister
