#pragma once

#include <QString>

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
// password is empty.
bool checkinfo(const profiletexts& texts);

// The checks after checkinfo: every text must be one Windows-1252 can hold and the port a whole
// number from 1 to 65535. False after a message at the first fault.
bool checkentries(const profiletexts& texts);

} // namespace profilecheck

} // namespace hoister
