#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace hoister {

// One server profile as hoister.dat stores it: a record of 242 bytes. Each text field holds
// Windows-1252 characters, left-aligned and padded with spaces, and reads up to its first zero
// byte; the port is 16 bits, little-endian.
struct profilerec {
    static constexpr qsizetype length = 242;

    struct field {
        qsizetype offset;
        qsizetype width;
    };
    static constexpr field profilenamefield{0, 40};
    static constexpr field serverfield{40, 30};
    static constexpr field usernamefield{70, 40};
    static constexpr field passwordfield{110, 40};
    static constexpr field accountfield{150, 40};
    static constexpr field defaultdirfield{190, 50};
    static constexpr qsizetype portoffset = 240;

    // A text longer than its field is kept whole in hoister.long; the record holds what fits
    // but its last character, then this mark. A reader without that file then knows the text is
    // cut and never takes it for a whole one (a cut directory is often its parent).
    static constexpr char16_t cutmark = u'\x1f';
    // text as the record keeps it in where: whole when it fits, else cut and marked.
    static QString fitted(const QString& text, field where);
    // Whether a field's text (as read, or unsealed) is a cut one.
    static bool iscut(const QString& text) { return text.endsWith(QChar(cutmark)); }

    QString profilename;
    QString server;
    QString username;
    QString password; // enciphered
    QString account;
    QString defaultdir;
    quint16 port = 0;

    // The record's 242 bytes: each text cut or space-padded to its width.
    QByteArray tobytes() const;

    // Reads a record from bytes; bytes missing at the end read as zeros, so an empty view gives
    // empty texts and port 0.
    static profilerec frombytes(QByteArrayView bytes);

    // A new profile's first record: every text all spaces, port 21.
    static profilerec blank();

    // The port a user typed: a whole number from 1 to 65535 (spaces around it allowed);
    // nullopt for any other text.
    static std::optional<quint16> portfromtext(const QString& text);
};

} // namespace hoister
