#pragma once

#include <QByteArrayView>
#include <QString>

namespace hoister {

// Text from outside (a file name, a server's reply) as it may be shown on a terminal, in a box or
// written to a log line. Control characters could move a terminal's cursor, recolour it, retitle
// it or split one log line into two; bidirectional overrides can make a name read as another.
// Each such character is written as an escape ("\x1B", "\u202E"); everything else is unchanged.
QString printable(const QString& text);

// A file name as the file system holds it, for one that is not valid UTF-8: each byte that is no
// part of a valid UTF-8 character is written "\xHH" as printable() writes a control, and the
// rest is shown as printable() shows it. The text only shows the name; it names no file.
QString printablename(QByteArrayView bytes);

// printable() applied to each line of a text whose lines are separated by separator, which stays.
QString printablelines(const QString& text, QChar separator);

} // namespace hoister
