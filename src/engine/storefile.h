#pragma once

#include "components/ftpclient.h"

#include <QString>

#include <vector>

namespace hoister {

// One file for a connection to store: its directory exists already.
struct storejob {
    QString localpath;
    QString uploaddir;  // as ftpclient::upload takes it
    QString remotename; // the name on the server
    QString uploadname; // the name upload() is given: "" keeps the name on disk
    bool safereplace = false;
    // A safe-replace store of this file was cut off before (its record row says so): a part
    // file of it may be left on the server, which this store removes once the file is there.
    bool partleft = false;
};

struct storeresult {
    bool sent = false; // the server has the file under its real name
    QString error;     // why it failed: the client's last error
    // Safe replace was asked, the server refused the rename and the file went in place; why.
    bool renamerefused = false;
    QString renameerror;
    // The part file went over the real name: the server renames.
    bool renamed = false;
};

// The hidden name a file is stored under until the server has all of it: a web server lists
// no dot file, and the next upload of the same file takes the same name again.
QString partname(const QString& remotename);
// Whether name is a part file's ("." name ".hoister-part", or without the dot where the server
// refuses dot names).
bool ispartname(const QString& name);
// Removes the part file of remotename in dir (ending in "/", or "" for the current directory)
// that a store cut off may have left, under either spelling; nothing there is no failure.
// Whether one was there and went.
bool removepart(ftpclient& client, const QString& dir, const QString& remotename);

// Stores one file over client: with safe replace under its part name, then renamed over its
// real name; in place without it, and also when the server refuses the rename (the caller
// decides whether the server renames nothing). A part file the store leaves behind, or one a
// cut-off store left (partleft), is removed.
storeresult storefile(ftpclient& client, const storejob& job);

// Stores the jobs, in order, as storefile() stores each: over a client that keeps several files
// on their way at once (batchwindow() above 1) together, else one by one. A file is sent only
// once the server confirmed the whole file under its real name; a file whose rename the server
// refused goes in place as storefile() sends it.
std::vector<storeresult> storefiles(ftpclient& client, const std::vector<storejob>& jobs);

} // namespace hoister
