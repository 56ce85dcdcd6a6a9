/*
 * Helpers for the FTP client tests: they put files on disk and read them back, search server logs,
 * build bytes that reveal line-end conversion and check a call's result against its error text.
 */
#include "support/ftpclienttesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace hoister::testing {

QString writefile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    return path;
}

QByteArray readfile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

qsizetype countof(const QStringList& lines, const QString& verb) {
    return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
        // The added space keeps a longer word that merely begins with the verb from counting.
        return line == verb || line.startsWith(verb + u' ');
    });
}

QByteArray mixedlineends() {
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i) {
        bytes += "\r\n\n\r\r"[i % 5];
        // As 7 and 5 share no factor, the NULs fall after each of the five pattern positions in
        // turn.
        if (i % 7 == 0) {
            bytes += '\0';
        }
    }
    return bytes;
}

QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The state must not start at 0: xorshift would then give nothing but zero bytes.
    quint32 state = seed;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return bytes;
}

void expectoutcome(const ftpclient& client, int result, bool succeeds) {
    if (succeeds) {
        EXPECT_EQ(result, 1) << client.lasterror().toStdString();
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(client.lasterror().isEmpty());
    }
}

} // namespace hoister::testing
