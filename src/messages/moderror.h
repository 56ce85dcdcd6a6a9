#pragma once

#include "platform/messagebox.h"

#include <QString>
#include <QStringList>

namespace hoister::moderror {

// The program's user messages, each a modal box with its fixed text, title and icon, raised
// through the message-box seam. Hiding and showing windows around a box is the caller's part.

// detail: what a terminal adds after the fixed text (the windows show the text alone).
void errbadpattern(const QString& detail = QString());
void errbaddir(const QString& detail = QString());
// detail: the rule file and line, the rule, and what is wrong with it.
void errbadrules(const QString& detail);
// reason, when the client knows it (an untrusted certificate, an unknown host key), follows the
// fixed text on a line of its own.
void errnoconnect(const QString& reason = QString());
void errnodefaultdir(const QString& detail = QString());
void errnofiles();
// errnofiles()'s text, for a front end that says it its own way.
QString nofilestext();
void errmakedir(const QString& level);
void errprofileinfo();
void errbaddelay();
void errnodisk();

void newversion();
void nonewversion();
void updatefailed();

// A question with Yes and No under the title "Hoister"; true for Yes.
bool cancelsearch();

// Asked at Exit after the settings could not be saved: true for Yes, quit anyway.
bool quitwithoutsaving();

// Asked before Clear Log deletes the transfer log at path. True for Yes (No is the default).
bool confirmclearlog(const QString& path);
// Asked before Delete removes the profile named name. True for Yes (No is the default).
bool confirmdeleteprofile(const QString& name);

// A failure the program reports beyond the fixed messages (a file that could not be written, a
// mark that could not be cleared): the text says what failed and why.
void errfile(const QString& title, const QString& text);

// Asks before a run deletes count files on the server (more than half of what it published
// there, or very many); names: the first of them. True for Yes.
bool confirmdeletions(long long count, const QStringList& names);

} // namespace hoister::moderror
