#pragma once

#include "components/ftpendpoint.h"

#include <QString>

#include <optional>

namespace hoister {

// The texts of a profile as typed, before they are stored; shared by the editor and the
// profile commands without windows, so that both refuse the same profiles with the same words.
struct profiletexts {
    QString profilename;
    QString server;
    QString username;
    QString password;
    QString account;
    QString defaultdir;
    QString port;
};

namespace profilecheck {

// The captions of the texts, in the order of profiletexts: the editor's labels and the words
// of the messages.
inline constexpr const char16_t* captions[] = {u"Profile name", u"Server",  u"User Name",
                                               u"Password",     u"Account", u"Default Dir"};

// The default directory beginning and ending with "/"; an empty one stays empty.
QString fixdefault(QString dir);

// False, after the missing-information message, when the profile name, server, user name or
// password is empty (the password may be empty for an sftp:// server, which may take a key).
bool checkinfo(const profiletexts& texts);

// The checks after checkinfo: every text must be one Windows-1252 can hold and no longer than
// profilelong's limit for it, and the port a whole number from 1 to 65535. False after a
// message at the first fault.
bool checkentries(const profiletexts& texts);

// The protocol a server text's scheme names; plain FTP without one, nullopt for an unknown one.
std::optional<ftpprotocol> protocolof(const QString& server);
// The server text with its scheme replaced by protocol's ("" for plain FTP).
QString withprotocol(const QString& server, ftpprotocol protocol);
// The port a protocol uses by default: 21, 990 for implicit TLS, 22 for SFTP.
int defaultport(ftpprotocol protocol);

} // namespace profilecheck

} // namespace hoister
