#pragma once

#include <QString>

namespace hoister::consoleterminal {

// Lines for standard output (the files handled, the count line) and standard error (messages).
// When standard error is a terminal, one progress line sits below them and is rewritten in
// place; every printed line first clears it and then draws it again, so the two never mix.
void out(const QString& line);
void err(const QString& line);

// Replaces the progress line; ignored when standard error is not a terminal.
void progress(const QString& text);
// Clears the progress line for good.
void endprogress();

bool isterminal();

} // namespace hoister::consoleterminal
