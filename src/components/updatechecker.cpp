/*
 * Fetches a small text file from the update server and reports by signal whether it names a newer
 * version. start() sends the request and finished() evaluates the reply: parseversionfile() takes
 * the version and page from the first two lines, and compareversions() sets the version against
 * version_. One check runs at a time, held in reply_, and each one ends in failed, nonewversion or
 * newversion.
 */
#include "components/updatechecker.h"

#include "platform/settingsfile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace hoister {

namespace {

const QString versionpath = QStringLiteral("/software/hoistver.txt");
const QString defaulthost = QStringLiteral("hoister.example.org");

// One part of a version number without its leading zeros, so that parts of any length compare
// as numbers by length first and then digit by digit.
QString significant(const QString& part) {
    // Stops before the last character, so "007" becomes "7" but "000" keeps one "0".
    qsizetype first = 0;
    while (first < part.size() - 1 && part.at(first) == u'0') {
        ++first;
    }
    return part.mid(first);
}

} // namespace

updatechecker::updatechecker(QObject* parent)
    : QObject(parent), url_(defaulturl()), network_(new QNetworkAccessManager(this)) {}

updatechecker::~updatechecker() = default;

QString updatechecker::defaulturl() {
    QString host = configvalue(QStringLiteral("updatehost"), defaulthost).trimmed();
    // versionpath starts with a slash, so those at the end of the host go. A configured scheme is
    // kept; without one, https is used.
    while (host.endsWith(u'/')) {
        host.chop(1);
    }
    if (!host.contains(QStringLiteral("://"))) {
        host = QStringLiteral("https://") + host;
    }
    return host + versionpath;
}

bool updatechecker::isversion(const QString& text) {
    // Anchored at the very end: "$" would also match before a final line break.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    return pattern.match(text).hasMatch();
}

// Missing parts count as 0, so "2" equals "2.0.0". "1.10" is above "1.9" because "10" is longer
// than "9", and nothing is converted to an integer that could overflow.
int updatechecker::compareversions(const QString& a, const QString& b) {
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    const qsizetype parts = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const QString l = significant(i < left.size() ? left.at(i) : QStringLiteral("0"));
        const QString r = significant(i < right.size() ? right.at(i) : QStringLiteral("0"));
        if (l.size() != r.size()) {
            return l.size() < r.size() ? -1 : 1;
        }
        if (const int order = l.compare(r); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::optional<updatechecker::versionfile> updatechecker::parseversionfile(const QByteArray& body) {
    // "\r\n" comes first so that it counts as one break; otherwise an empty line would appear
    // between the two and be taken as the page.
    static const QRegularExpression linebreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = QString::fromUtf8(body).split(linebreak);
    // value() gives an empty string for a missing line: a file without a second line has an empty
    // page, and an empty body fails the version test.
    versionfile file{lines.value(0).trimmed(), lines.value(1).trimmed()};
    if (!isversion(file.newest)) {
        return std::nullopt;
    }
    return file;
}

void updatechecker::start() {
    if (busy()) {
        return;
    }
    const QUrl address(url_);
    if (!address.isValid() || address.scheme().isEmpty()) {
        // Reported through the event loop like any other outcome, never from inside start().
        QMetaObject::invokeMethod(
            this,
            [this, text = url_] { Q_EMIT failed(QStringLiteral("Not a valid address: ") + text); },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(timeoutms_);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    reply_ = network_->get(request);
    connect(reply_.data(), &QNetworkReply::finished, this, &updatechecker::finished);
}

void updatechecker::finished() {
    QNetworkReply* reply = reply_.data();
    // Cleared before any signal goes out, so a slot that starts a new check does not have its new
    // reply dropped afterwards.
    reply_.clear();
    if (reply == nullptr) {
        return;
    }
    // Deletion waits for the event loop because this slot runs inside the reply's own signal.
    reply->deleteLater();

    if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT failed(reply->errorString());
        return;
    }
    const std::optional<versionfile> file = parseversionfile(reply->readAll());
    if (!file) {
        Q_EMIT failed(QStringLiteral("The server's version file holds no version number."));
        return;
    }
    const QString& newest = file->newest;
    const QString current = version_.trimmed();
    // When the program's own version is not a plain number, nothing can be compared and whatever
    // valid version the server names is reported as new.
    if (isversion(current) && compareversions(newest, current) <= 0) {
        Q_EMIT nonewversion();
        return;
    }
    const QString& page = file->page;
    if (openinbrowser_ && opener_) {
        // The page comes from the network: only web pages are handed to the desktop.
        const QUrl target(page, QUrl::StrictMode);
        const QString scheme = target.scheme().toLower();
        if (target.isValid() && (scheme == u"http" || scheme == u"https") &&
            !target.host().isEmpty()) {
            opener_(target);
        }
    }
    // Sent whether or not the page was opened, so listeners learn of the version even when the
    // page is empty or rejected.
    Q_EMIT newversion(newest, page, version_, url_);
}

} // namespace hoister
