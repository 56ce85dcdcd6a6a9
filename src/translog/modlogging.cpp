/*
 * Adds entries to the transfer log, each writer building its whole text and handing it to append,
 * which does the file work. No state is kept between calls and the order is not checked: callers
 * write startlog first, then the entries, then logcompleted or logcancelled.
 */
#include "translog/modlogging.h"

#include "platform/printable.h"
#include "platform/programdir.h"

#include <QDate>
#include <QFile>
#include <QTime>

namespace hoister::modlogging {

namespace {

const QString crlf = QStringLiteral("\r\n");

QString timetext() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// Opens the log for appending (creating it), writes text and closes it again: nothing holds the
// file between two writes.
bool append(const QString& text) {
    QFile file(logpath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return false;
    }
    // Sizes are compared in bytes, not characters: "é" is one character but two bytes here. The
    // flush is tested on its own because close ignores a failed one.
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        return false;
    }
    file.close();
    return file.error() == QFileDevice::NoError;
}

// The previous entry ended its own line, so the leading CR LF makes the empty one; the first of
// the three at the end only ends the caption's line.
bool closingblock(const QString& caption) {
    return append(crlf + caption + timetext() + crlf + crlf + crlf);
}

} // namespace

QString logpath() {
    return programfile(QStringLiteral("hoister.log"));
}

bool startlog(const QString& profiletext) {
    const QString date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    return append(QStringLiteral("Files transferred on the ") + date + QStringLiteral(" at ") +
                  timetext() + QStringLiteral(" to ") + printable(profiletext) + crlf +
                  QStringLiteral(" ") + crlf);
}

bool logsent(const QString& pathtext) {
    // A name holding a line break must not start a line of its own.
    return append(printable(pathtext) + crlf);
}

bool logfailed(const QString& pathtext) {
    return append(QStringLiteral("FAILED ") + printable(pathtext) + crlf);
}

bool logdeleted(const QString& remotepath) {
    return append(QStringLiteral("DELETED ") + printable(remotepath) + crlf);
}

bool logdeletefailed(const QString& remotepath, const QString& reason) {
    // An empty reason drops the colon too, so the line ends with the path.
    return append(QStringLiteral("DELETE FAILED ") + printable(remotepath) +
                  (reason.isEmpty() ? QString() : QStringLiteral(": ") + printable(reason)) + crlf);
}

bool logcompleted() {
    return closingblock(QStringLiteral("Transfer completed at "));
}

bool logcancelled() {
    return closingblock(QStringLiteral("Transfer cancelled at "));
}

// Opening read-only does not create a missing file.
bool logexists(const QString& path) {
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    file.close();
    return opened;
}

} // namespace hoister::modlogging
