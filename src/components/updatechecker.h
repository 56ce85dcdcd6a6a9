#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace hoister {

// Asks the maker's web server whether a newer version of the program exists. The version file
// holds the newest version number on its first line and the page that describes it on its
// second. The check runs in the background on the caller's event loop; its outcome arrives as
// exactly one of the three signals, on the thread that called start().
class updatechecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE seturl)
    Q_PROPERTY(QString version READ version WRITE setversion)
    Q_PROPERTY(bool openinbrowser READ openinbrowser WRITE setopeninbrowser)

public:
    // Opens a page in the browser; true when it could. The windows install the desktop's own.
    using pageopener = std::function<bool(const QUrl&)>;

    static constexpr int defaulttimeoutms = 15000;

    explicit updatechecker(QObject* parent = nullptr);
    ~updatechecker() override;

    // The version file's address: the [Config] value "updatehost" (a host name, or a scheme,
    // host and port such as "http://127.0.0.1:8080") followed by "/software/hoistver.txt".
    static QString defaulturl();

    QString url() const { return url_; }
    void seturl(const QString& url) { url_ = url; }
    QString version() const { return version_; }
    void setversion(const QString& version) { version_ = version; }

    // When set, a newer version also opens its page (http and https pages only).
    bool openinbrowser() const { return openinbrowser_; }
    void setopeninbrowser(bool open) { openinbrowser_ = open; }

    void setpageopener(pageopener opener) { opener_ = std::move(opener); }
    int timeoutms() const { return timeoutms_; }
    void settimeoutms(int ms) { timeoutms_ = ms; }

    // True while a check is under way; start() does nothing then.
    bool busy() const { return !reply_.isNull(); }

    void start();

    // Compares two dotted version numbers part by part as numbers ("1.10" > "1.9", "1.4" ==
    // "1.4.0"): negative, zero or positive. Both must satisfy isversion().
    static int compareversions(const QString& a, const QString& b);
    static bool isversion(const QString& text);

    // What the version file says: the newest version (its first line) and the page that
    // describes it (its second), each trimmed; nullopt when the first line is no version number.
    struct versionfile {
        QString newest;
        QString page;
    };
    static std::optional<versionfile> parseversionfile(const QByteArray& body);

Q_SIGNALS:
    // newest: the server's version; page: its second line; current: our version; source: url.
    void newversion(const QString& newest, const QString& page, const QString& current,
                    const QString& source);
    void failed(const QString& reason);
    void nonewversion();

private:
    void finished();

    QString url_;
    QString version_;
    bool openinbrowser_ = false;
    int timeoutms_ = defaulttimeoutms;
    pageopener opener_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
};

} // namespace hoister
