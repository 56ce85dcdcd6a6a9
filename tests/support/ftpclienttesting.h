#pragma once

#include "components/ftpclient.h"
#include "components/ftptimeouts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace hoister::testing {

// A client of the given type with the given time-outs: tests shorten them so that a server that
// stops answering fails a test in seconds.
template <typename client> std::unique_ptr<client> makeclient(const ftptimeouts& timeouts) {
    auto made = std::make_unique<client>();
    made->settimeouts(timeouts);
    return made;
}

// Writes bytes to path, creating the folders on the way; returns path.
QString writefile(const QString& path, const QByteArray& bytes);
// The file's bytes; "<missing>" when it cannot be read.
QByteArray readfile(const QString& path);

// How many lines of a server's log are the command or request verb ("STOR", "stat").
qsizetype countof(const QStringList& lines, const QString& verb);

// A text of CR, LF and NUL in every order, that any rewriting of line ends would change.
QByteArray mixedlineends();
// size bytes of xorshift noise: cheap bytes that no line-end rewriting survives.
QByteArray noise(qsizetype size, quint32 seed = 2463534242u);

// One row of an outcome table: 1 and no message when it succeeds, else 0 and a message.
void expectoutcome(const ftpclient& client, int result, bool succeeds);

} // namespace hoister::testing
