#pragma once

#include <QString>

namespace hoister::modlogging {

// The transfer log hoister.log in the program's directory: UTF-8 lines ended by CR LF, appended
// and never read back. Every writer opens the file, appends its lines and closes it again, so
// another program may read it, or Clear Log delete it, between two writes. The writers do not
// look at the logging option; their callers do. Each returns false when the write failed.

QString logpath();

// "Files transferred on the <date> at <time> to <profile>" and a line holding one blank.
bool startlog(const QString& profiletext);
// The path of a file sent.
bool logsent(const QString& pathtext);
// "FAILED " and the path of a file that could not be sent.
bool logfailed(const QString& pathtext);
// "DELETED " and the remote path of a file deleted on the server because it was removed locally.
bool logdeleted(const QString& remotepath);
// "DELETE FAILED ", the remote path, ": " and why the server refused.
bool logdeletefailed(const QString& remotepath, const QString& reason);
// An empty line, "Transfer completed at <time>", two empty lines.
bool logcompleted();
// An empty line, "Transfer cancelled at <time>", two empty lines.
bool logcancelled();

// True when the file at path can be opened for reading; never raises or shows anything.
bool logexists(const QString& path);

} // namespace hoister::modlogging
