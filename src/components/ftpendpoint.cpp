/*
 * Turns the user's server text into an endpoint and an endpoint into the URLs given to libcurl.
 * parseserver() picks a row of the scheme table, checks the host and settles the port; url() later
 * joins those parts with a remote path.
 */
#include "components/ftpendpoint.h"

#include "components/ftpremotepath.h"

#include <QStringList>
#include <QUrl>

namespace hoister {

using namespace Qt::Literals::StringLiterals;

namespace {

struct schemeinfo {
    QString name;
    ftpprotocol protocol;
    int defaultport;
};

// The first row also serves server text without a scheme.
const schemeinfo schemes[] = {
    {u"ftp"_s, ftpprotocol::ftp, 21},
    {u"ftpes"_s, ftpprotocol::ftpes, 21},
    {u"ftps"_s, ftpprotocol::ftps, 990},
    {u"sftp"_s, ftpprotocol::sftp, 22},
};

} // namespace

QByteArray ftpendpoint::scheme() const {
    switch (protocol) {
    case ftpprotocol::ftps:
        return "ftps";
    case ftpprotocol::sftp:
        return "sftp";
    case ftpprotocol::ftp:
    case ftpprotocol::ftpes:
        break;
    }
    return "ftp"; // explicit TLS starts as plain FTP and is upgraded by AUTH TLS
}

QByteArray ftpendpoint::url(const QString& absolutepath, bool directory) const {
    QUrl base;
    base.setScheme(QString::fromLatin1(scheme()));
    base.setHost(host);
    base.setPort(port);
    QByteArray text = base.toEncoded() + '/';
    const QStringList names = absolutepath.split(u'/', Qt::SkipEmptyParts);
    if (!names.isEmpty()) {
        if (!ssh()) {
            text += "%2F";
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (i > 0) {
                text += '/';
            }
            text += QUrl::toPercentEncoding(names[i]);
        }
        if (directory) {
            text += '/';
        }
    }
    return text;
}

// The endpoint is written only after the last check, so a failure leaves it as it was.
QString parseserver(const QString& server, int port, ftpendpoint& endpoint) {
    const QString text = server.trimmed();
    if (text.isEmpty()) {
        return u"No server name was given."_s;
    }
    if (unsafetext(text)) {
        return u"The server name holds a line break."_s;
    }
    const schemeinfo* chosen = &schemes[0];
    QUrl url;
    if (text.contains(u"://"_s)) {
        url = QUrl(text, QUrl::StrictMode);
        // Cut from the text itself, so an unknown scheme can be named even when the URL does not
        // parse.
        const QString scheme = text.left(text.indexOf(u"://"_s)).toLower();
        chosen = nullptr;
        for (const schemeinfo& info : schemes) {
            if (info.name == scheme) {
                chosen = &info;
            }
        }
        if (chosen == nullptr) {
            return u"The connection type \"%1\" is not supported: use ftp://, ftpes://, ftps:// "
                   u"or sftp://."_s.arg(scheme);
        }
        if (!url.isValid() || !url.userInfo().isEmpty() ||
            (url.path() != u"/"_s && !url.path().isEmpty()) || url.hasQuery() ||
            url.hasFragment()) {
            return u"\"%1\" is not a server address."_s.arg(text);
        }
        if (url.port() != -1) {
            port = url.port();
        } else if (chosen->defaultport != 21 && (port == 21 || port == 0)) {
            port = chosen->defaultport;
        } else if (port == 0 && chosen->protocol == ftpprotocol::ftpes) {
            port = 21;
        }
    } else {
        QString host = text;
        if (host.startsWith(u'[') && host.endsWith(u']')) {
            host = host.mid(1, host.size() - 2);
        }
        url.setHost(host, QUrl::StrictMode);
        if (!url.isValid() || host.contains(u'/') || host.contains(u'@')) {
            return u"\"%1\" is not a server name or address."_s.arg(text);
        }
    }
    if (url.host().isEmpty()) {
        return u"\"%1\" is not a server name or address."_s.arg(text);
    }
    // Port 40000 read as a signed two-byte value is -25536, and adding 65536 restores it. Values
    // below -32768 cannot come from two bytes and fail the range check.
    if (port < 0 && port >= -32768) {
        port += 65536;
    }
    if (port < 1 || port > 65535) {
        return u"The port %1 is not between 1 and 65535."_s.arg(port);
    }
    endpoint.protocol = chosen->protocol;
    endpoint.host = url.host(QUrl::FullyEncoded);
    endpoint.port = port;
    return {};
}

} // namespace hoister
