/*
 * Tests and normalises the texts of a profile before they are stored, and translates between
 * server schemes, protocols and ports. checkinfo looks for missing texts and checkentries for
 * unusable ones; both stop at the first fault, show one message and return false. The messages
 * take their field names from captions by index, so the local tables must keep its order.
 * protocolof and withprotocol share one scheme table, and checkinfo relies on the former to decide
 * whether a password is required.
 */
#include "profiles/profilecheck.h"

#include "messages/moderror.h"
#include "profiles/profilelong.h"
#include "profiles/profilerec.h"
#include "profiles/windows1252.h"

#include <algorithm>
#include <iterator>

namespace hoister::profilecheck {

// "pub" becomes "/pub/", and a single "/" stays as it is because it already begins and ends with
// one.
QString fixdefault(QString dir) {
    if (dir.isEmpty()) {
        return dir;
    }
    if (!dir.startsWith(u'/')) {
        dir.prepend(u'/');
    }
    if (!dir.endsWith(u'/')) {
        dir.append(u'/');
    }
    return dir;
}

bool checkinfo(const profiletexts& texts) {
    // An SFTP profile may log in with a key: its password is then the key's passphrase, if any.
    const bool keylogin = protocolof(texts.server) == ftpprotocol::sftp;
    // An unknown scheme gives nullopt, which does not equal sftp, so such a profile needs a
    // password just as plain FTP does.
    if (texts.profilename.isEmpty() || texts.server.isEmpty() || texts.username.isEmpty() ||
        (texts.password.isEmpty() && !keylogin)) {
        moderror::errprofileinfo();
        return false;
    }
    return true;
}

bool checkentries(const profiletexts& texts) {
    // The same order as captions: index i picks both the text and its label, so a field moved here
    // alone would be reported under another's name.
    const QString* fields[] = {&texts.profilename, &texts.server,  &texts.username,
                               &texts.password,    &texts.account, &texts.defaultdir};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // Windows-1252 gives a character one byte, so once this loop has passed, the sizes
        // compared further down are also the stored lengths.
        if (!windows1252::canhold(*fields[i])) {
            moderror::errfile(
                QStringLiteral("Invalid Characters"),
                QStringLiteral("The %1 holds a character that the profile file cannot store.")
                        .arg(QString::fromUtf16(captions[i])) +
                    QChar(u'\r') +
                    QStringLiteral("Use only Western European (Windows-1252) characters."));
            return false;
        }
    }
    // A line break or another control character would end a line of the profile list, or of a
    // command the server reads; the password alone is never shown or sent as a line of text.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (fields[i] == &texts.password) {
            continue;
        }
        // A tab (0x09) or a line feed (0x0A) is refused; a space (0x20) is the first character
        // that passes.
        const bool control = std::any_of(fields[i]->cbegin(), fields[i]->cend(), [](QChar ch) {
            return ch.unicode() < 0x20 || ch.unicode() == 0x7F;
        });
        if (control) {
            moderror::errfile(QStringLiteral("Invalid Characters"),
                              QStringLiteral("The %1 holds a line break or another control "
                                             "character.")
                                  .arg(QString::fromUtf16(captions[i])));
            return false;
        }
    }
    // The profile name is how the record and hoister.long find a profile: a longer one would be
    // cut, and could meet another profile's name.
    if (texts.profilename.trimmed().size() > profilerec::profilenamefield.width) {
        moderror::errfile(QStringLiteral("Text Too Long"),
                          QStringLiteral("The %1 can be at most %2 characters long.")
                              .arg(QString::fromUtf16(captions[0]))
                              .arg(profilerec::profilenamefield.width));
        return false;
    }
    // These are profilelong's limits, not the record fields' widths: a text longer than its field
    // is still accepted, because profilelong::put keeps it whole.
    const std::pair<const QString*, int> limited[] = {
        {&texts.server, profilelong::maxserver},
        {&texts.username, profilelong::maxusername},
        {&texts.password, profilelong::maxpassword},
        {&texts.account, profilelong::maxaccount},
        {&texts.defaultdir, profilelong::maxdefaultdir}};
    for (std::size_t i = 0; i < std::size(limited); ++i) {
        if (limited[i].first->size() > limited[i].second) {
            // limited starts at the server, the second caption, hence i + 1: index 0 here is
            // captions[1]. A text of exactly the limit passes.
            moderror::errfile(QStringLiteral("Text Too Long"),
                              QStringLiteral("The %1 can be at most %2 characters long.")
                                  .arg(QString::fromUtf16(captions[i + 1]))
                                  .arg(limited[i].second));
            return false;
        }
    }
    if (!profilerec::portfromtext(texts.port)) {
        moderror::errfile(QStringLiteral("Invalid Port"),
                          QStringLiteral("The port must be a whole number from 1 to 65535."));
        return false;
    }
    return true;
}

namespace {

struct schemename {
    ftpprotocol protocol;
    const char16_t* prefix;
};
// Read in both directions: protocolof searches by prefix, withprotocol by protocol. A prefix must
// be in lower case and include "://", because it is compared with the lowered start of the server
// text up to and including the separator.
const schemename schemes[] = {{ftpprotocol::ftp, u"ftp://"},
                              {ftpprotocol::ftpes, u"ftpes://"},
                              {ftpprotocol::ftps, u"ftps://"},
                              {ftpprotocol::sftp, u"sftp://"}};

qsizetype schemelength(const QString& server) {
    const qsizetype separator = server.indexOf(QStringLiteral("://"));
    return separator < 0 ? 0 : separator + 3;
}

} // namespace

std::optional<ftpprotocol> protocolof(const QString& server) {
    const qsizetype length = schemelength(server.trimmed());
    if (length == 0) {
        return ftpprotocol::ftp;
    }
    const QString scheme = server.trimmed().left(length).toLower();
    for (const schemename& s : schemes) {
        if (scheme == QString::fromUtf16(s.prefix)) {
            return s.protocol;
        }
    }
    return std::nullopt;
}

QString withprotocol(const QString& server, ftpprotocol protocol) {
    const QString trimmed = server.trimmed();
    const QString rest = trimmed.mid(schemelength(trimmed));
    // Plain FTP is written without a scheme, which protocolof reads back as ftp.
    if (protocol == ftpprotocol::ftp) {
        return rest;
    }
    for (const schemename& s : schemes) {
        if (s.protocol == protocol) {
            return QString::fromUtf16(s.prefix) + rest;
        }
    }
    return rest;
}

int defaultport(ftpprotocol protocol) {
    switch (protocol) {
    case ftpprotocol::ftps:
        return 990;
    case ftpprotocol::sftp:
        return 22;
    // Covers ftp and ftpes: explicit TLS starts on the ordinary FTP port and is switched on after
    // connecting.
    default:
        return 21;
    }
}

} // namespace hoister::profilecheck
