#pragma once

#include <QString>

namespace hoister::consoleterminal {

// Lines for standard output (the files handled, the count line) and standard error (messages).
// When standard error is a terminal, one progress line sits below them and is rewritten in
// place; every printed line first clears it and then draws it again, so the two never mix.
void out(const QString& line);
void err(const QString& line);
// line after the time of day ("12:03:04 line"), as a watch prints what each batch did.
QString stamped(const QString& line);

// While one lives, standard output is written in blocks instead of line by line (a listing of
// a large tree would otherwise cost a write per line); it is flushed when it goes, and before
// anything goes to standard error.
class heldoutput {
public:
    heldoutput();
    ~heldoutput();
    heldoutput(const heldoutput&) = delete;
    heldoutput& operator=(const heldoutput&) = delete;
};

// Replaces the progress line; ignored when standard error is not a terminal.
void progress(const QString& text);
// Clears the progress line for good.
void endprogress();

bool isterminal();

} // namespace hoister::consoleterminal
