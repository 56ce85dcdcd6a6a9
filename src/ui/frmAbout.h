#pragma once

#include "widgets/guilabel.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QLabel;

namespace hoister {

// The About box: a borderless picture (`Image1`) with the version (`lblVersion`), the web and
// mail links (`lblweb`, `lblemail`) and the notice line. A link turns red under the pointer and
// opens its address on a click, or on Enter or Space once Tab has reached it; a click on the
// picture, or Escape, hides the box. Created once at start-up, hidden, and shown modeless over
// its owner.
class frmAbout final : public QWidget {
    Q_OBJECT

public:
    // Opens an address with the desktop's program for it; tests put in a recorder.
    using linkopener = std::function<void(const QUrl&)>;

    explicit frmAbout(QWidget* owner);

    // The version label, written once at start-up.
    QLabel* lblVersion() const { return lblVersion_; }

    // Replaces the link opener (an empty one restores QDesktopServices::openUrl).
    void setlinkopener(linkopener opener);

    // The address a click on each link opens.
    QUrl weburl() const;
    QUrl mailurl() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void hover(QObject* over);
    void openlink(const QUrl& url);

    QString web_;
    QString email_;
    linkopener opener_;
    QLabel* Image1_ = nullptr;
    guilabel* lblVersion_ = nullptr;
    guilabel* lblweb_ = nullptr;
    guilabel* lblemail_ = nullptr;
    guilabel* lblnotice_ = nullptr;
};

} // namespace hoister
