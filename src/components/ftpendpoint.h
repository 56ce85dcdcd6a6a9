#pragma once

#include <QByteArray>
#include <QString>

namespace hoister {

// How the client talks to the server, from the scheme in front of the profile's server text.
enum class ftpprotocol {
    ftp,   // none or "ftp://": plain FTP
    ftpes, // "ftpes://": FTP, AUTH TLS before the login, every data connection protected
    ftps,  // "ftps://": FTP inside TLS from the first byte (implicit), port 990 by default
    sftp,  // "sftp://": SSH file transfer, port 22 by default
};

// Where the client connects. Every URL handed to libcurl is built here and nowhere else.
struct ftpendpoint {
    ftpprotocol protocol = ftpprotocol::ftp;
    QString host; // as QUrl holds it: IDN in ACE form, IPv6 without brackets
    int port = 21;

    bool secure() const { return protocol != ftpprotocol::ftp; }
    bool ssh() const { return protocol == ftpprotocol::sftp; }
    // The URL scheme libcurl is given, which is also the one protocol it may speak.
    QByteArray scheme() const;

    // The URL of an absolute remote path; each name is percent-encoded, so no character of a
    // name can change the URL's meaning. FTP sends the path's first "/" as "%2F" so that libcurl
    // (told not to CWD) uses the whole absolute path in the command; SFTP paths are absolute as
    // they stand. A directory's URL ends in "/".
    QByteArray url(const QString& absolutepath = QString(), bool directory = false) const;
};

// Reads the server text ("host", "ftp://host", "ftpes://host:2121/", "sftp://[::1]") into an
// endpoint; an empty result means success, anything else says why in words. A port written in
// the text wins over the profile's; ftps:// and sftp:// take their own default port when the
// profile's is the FTP default 21 or 0. The profile stores the port as two bytes, so a negative
// value is that pattern read signed.
QString parseserver(const QString& server, int port, ftpendpoint& endpoint);

} // namespace hoister
