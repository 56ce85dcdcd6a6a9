#pragma once

#include <QString>

#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace hoister {

// Why a run sends a file.
enum class sendreason {
    changed,   // its changed mark is set (or the record does not show it published alike)
    allfiles,  // the "all files" option sends every file
    missing,   // "Check the server": the server lacks it
    different, // "Check the server": the server holds it with another size, or as a directory
};

// One file of a run: where it is read and where the server is to put it. A value of its own,
// independent of how far the run has come.
struct uploaditem {
    QString localpath;      // as collected; the file is read and marked under this path
    QString localdir;       // localpath up to and including its last "/"
    QString localname;      // the name on disk
    QString relativedir;    // localdir below the source directory, "" for the directory itself
    QString remotedir;      // the remote root and relativedir, with "/" as separator
    QString remotename;     // the name on the server: lowered with the lower-case option
    bool lowercase = false; // planned with the lower-case option on
    // An earlier item already takes remotename in this directory: this one is not sent.
    bool collision = false;
    QString collideswith; // with a collision: the local path of the item that took the name
    sendreason why = sendreason::changed;

    // The path the status line, the log and the console show: the local directory with the
    // remote name.
    QString shownpath() const { return localdir + remotename; }
    // Where the server puts the file.
    QString remotepath() const { return remotedir + remotename; }
    // The name the FTP client's upload is given: "" keeps the name on disk.
    QString uploadname() const { return lowercase ? remotename : QString(); }
};

// What a run sends, in the order of its file list: each file's local path, remote directory and
// remote name. With the lower-case option two local names in one directory can lower to one
// remote name; the first of them is sent, the others are collisions.
class uploadplan {
public:
    uploadplan() = default;
    // files: full local paths below searchdir (which ends in "/"), each once, as the
    // collection gives them; remoteroot: the profile's default directory.
    // siblings, when given, names every file of a local directory (ending in "/"), changed or
    // not: with the lower-case option a file also collides with a file of its directory that is
    // not in the list, so that it never replaces that file's copy on the server.
    uploadplan(const std::vector<QString>& files, const QString& searchdir,
               const QString& remoteroot, bool lowercase,
               std::function<QStringList(const QString& localdir)> siblings = {});

    const std::vector<uploaditem>& items() const { return items_; }
    // The items that are no collision.
    std::size_t sendcount() const;

    // The plan of the items keep accepts, in their order, their collisions found again among
    // them (and, given siblings, against the files of their directories it drops).
    uploadplan narrowed(const std::function<bool(const uploaditem&)>& keep,
                        std::function<QStringList(const QString& localdir)> siblings) const;
    void setreason(std::size_t index, sendreason why) { items_.at(index).why = why; }

    // The lower-case option changed during a run: the items from index first on are planned
    // again with it, against the remote names the items before first have taken.
    void setlowercase(std::size_t first, bool lowercase);

private:
    std::vector<uploaditem> items_;
    std::function<QStringList(const QString& localdir)> siblings_;
};

// Every file of a local directory (ending in "/"), changed or not: the siblings a plan checks.
QStringList localfilesof(const QString& localdir);

} // namespace hoister
