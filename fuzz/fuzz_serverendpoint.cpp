// The server text of a profile. The input is three lines: the server text, the profile's port
// (a number; 21 when it is none) and a remote path. A server text that parses prints back as
// "scheme://host:port", which parses to the same endpoint; a text that does not parse leaves the
// endpoint alone; and no remote path can change the host, port or scheme of the URL libcurl gets.

#include "components/ftpendpoint.h"
#include "fuzzcheck.h"

#include <QStringList>
#include <QUrl>

using hoister::ftpendpoint;
using hoister::ftpprotocol;
using hoister::fuzz::require;

namespace {

using namespace Qt::Literals::StringLiterals;

QString schemename(ftpprotocol protocol) {
    switch (protocol) {
    case ftpprotocol::ftp:
        return u"ftp"_s;
    case ftpprotocol::ftpes:
        return u"ftpes"_s;
    case ftpprotocol::ftps:
        return u"ftps"_s;
    case ftpprotocol::sftp:
        return u"sftp"_s;
    }
    return {};
}

QString printed(const ftpendpoint& endpoint) {
    const QString host = endpoint.host.contains(u':') ? u'[' + endpoint.host + u']' : endpoint.host;
    return schemename(endpoint.protocol) + u"://"_s + host + u':' + QString::number(endpoint.port);
}

bool same(const ftpendpoint& a, const ftpendpoint& b) {
    return a.protocol == b.protocol && a.host == b.host && a.port == b.port;
}

// Printable ASCII without spaces: nothing in the URL can end a command line or a header.
bool plainurl(const QByteArray& url) {
    for (const char ch : url) {
        if (ch <= ' ' || ch > '~') {
            return false;
        }
    }
    return true;
}

void checkurl(const ftpendpoint& endpoint, const QString& path) {
    const bool directory = path.endsWith(u'/');
    const QByteArray text = endpoint.url(path, directory);
    require(plainurl(text), "a URL is printable ASCII without spaces");
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    require(url.isValid(), "a URL is valid");
    require(url.scheme().toLatin1() == endpoint.scheme() &&
                url.host(QUrl::FullyEncoded) == endpoint.host && url.port() == endpoint.port &&
                url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment(),
            "no remote path changes the URL's scheme, host or port");

    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    QString expected = u"/"_s;
    if (!names.isEmpty()) {
        expected += (endpoint.ssh() ? QString() : u"/"_s) + names.join(u'/') +
                    (directory ? u"/"_s : QString());
    }
    // Decoded to bytes as libcurl decodes it (QUrl keeps some characters, such as the
    // noncharacters U+nFFFF, percent-encoded in its "decoded" path).
    require(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()) ==
                expected.toUtf8(),
            "a URL's path is the remote path");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines = QString::fromUtf8(hoister::fuzz::bytesof(data, size)).split(u'\n');
    const QString server = lines.value(0);
    bool number = false;
    int port = lines.value(1).toInt(&number);
    if (!number) {
        port = 21;
    }
    const QString path = lines.mid(2).join(u'\n');

    const ftpendpoint untouched{ftpprotocol::ftpes, u"untouched.invalid"_s, 4242};
    ftpendpoint endpoint = untouched;
    const QString error = hoister::parseserver(server, port, endpoint);
    if (!error.isEmpty()) {
        require(same(endpoint, untouched), "a server text that fails leaves the endpoint alone");
        return 0;
    }
    require(!endpoint.host.isEmpty() && endpoint.port >= 1 && endpoint.port <= 65535,
            "a parsed endpoint has a host and a port from 1 to 65535");

    // The profile's port no longer matters once the text names one.
    for (const int profileport : {21, 0, 2121}) {
        ftpendpoint again = untouched;
        require(hoister::parseserver(printed(endpoint), profileport, again).isEmpty() &&
                    same(again, endpoint),
                "a parsed server text prints back to an equivalent one");
    }
    checkurl(endpoint, path);
    return 0;
}
