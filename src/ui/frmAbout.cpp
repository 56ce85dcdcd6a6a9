/*
 * Builds a fixed-size box from a painted picture with text labels laid over it, and turns clicks
 * on them into opening an address or hiding the box. The constructor reads the addresses and the
 * notice from the settings, creates the picture first and the labels above it, then installs the
 * box as event filter on the picture and both links. Mouse releases reach openlink through
 * eventFilter, keyboard activation through the labels' activated signal. Pointer moves go to
 * hover, which derives both link colours from the widget under the pointer, so no hover state is
 * stored.
 */
#include "ui/frmAbout.h"

#include "widgets/guilabel.h"
#include "platform/settingsfile.h"
#include "widgets/metrics.h"

#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace hoister {

namespace {

const QColor white(255, 255, 255);
const QColor red(255, 0, 0);

// Changes a copy of the label's own palette, so its other colours stay as they were; a QLabel
// draws plain text in WindowText.
void setcolour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The About picture, drawn here rather than shipped: a night sky over a stack of pages that an
// arrow lifts to a globe, with the program's name at the top.
QPixmap aboutpicture() {
    // A new pixmap's content is undefined, so the sky below has to cover all of it before anything
    // else is drawn.
    QPixmap picture(350, 225);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 225);
    sky.setColorAt(0.0, QColor(12, 34, 72));
    sky.setColorAt(0.7, QColor(4, 10, 24));
    sky.setColorAt(1.0, QColor(0, 0, 0));
    painter.fillRect(picture.rect(), sky);

    // The globe, the web the pages go to.
    const QPointF centre(292, 108);
    const qreal radius = 34;
    // The bright centre sits 10 up and left of the globe's middle, which makes the disc look like
    // a lit ball.
    QRadialGradient sea(centre - QPointF(10, 10), radius * 1.4);
    sea.setColorAt(0.0, QColor(70, 150, 230));
    sea.setColorAt(1.0, QColor(14, 50, 110));
    painter.setBrush(sea);
    painter.setPen(QPen(QColor(150, 200, 255), 1.2));
    painter.drawEllipse(centre, radius, radius);
    // Without this the meridian ellipses would be filled too and paint over the sea.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(150, 200, 255, 150), 0.8));
    for (const qreal width : {radius * 0.35, radius * 0.75}) {
        painter.drawEllipse(centre, width, radius);
    }
    painter.drawLine(QPointF(centre.x(), centre.y() - radius),
                     QPointF(centre.x(), centre.y() + radius));
    for (const qreal offset : {-radius * 0.5, 0.0, radius * 0.5}) {
        // Half the chord at this height, so each parallel ends on the globe's edge: with radius 34
        // and offset 17 it is the root of 1156 - 289, about 29.4.
        const qreal half = std::sqrt(radius * radius - offset * offset);
        painter.drawLine(QPointF(centre.x() - half, centre.y() + offset),
                         QPointF(centre.x() + half, centre.y() + offset));
    }

    // The site's pages, a small stack.
    for (int page = 2; page >= 0; --page) {
        const QRectF sheet(40 + page * 6, 96 - page * 6, 34, 44);
        QPainterPath shape;
        shape.moveTo(sheet.topLeft());
        // The top right corner is cut off by 9 each way, like a folded page.
        shape.lineTo(sheet.right() - 9, sheet.top());
        shape.lineTo(sheet.right(), sheet.top() + 9);
        shape.lineTo(sheet.bottomRight());
        shape.lineTo(sheet.bottomLeft());
        shape.closeSubpath();
        painter.setPen(QPen(QColor(60, 80, 110), 1));
        painter.setBrush(page == 0 ? QColor(245, 248, 252) : QColor(200, 212, 228));
        painter.drawPath(shape);
        if (page == 0) {
            painter.setPen(QPen(QColor(120, 150, 190), 1.5));
            for (int line = 0; line < 4; ++line) {
                const qreal y = sheet.top() + 16 + line * 6;
                // The fourth line stops short, like the end of a paragraph: on the front page it
                // runs from x = 46 to 60, the others to 68.
                painter.drawLine(QPointF(sheet.left() + 6, y),
                                 QPointF(sheet.right() - (line == 3 ? 14 : 6), y));
            }
        }
    }

    // The hoist: a dashed arc from the pages up and over to the globe.
    QPainterPath arc;
    arc.moveTo(92, 100);
    arc.cubicTo(130, 72, 210, 72, 250, 96);
    // The brush still holds the front page's colour and would fill the area under the arc.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 190, 60), 2.2, Qt::DashLine, Qt::RoundCap));
    painter.drawPath(arc);
    QPainterPath head;
    head.moveTo(256, 104);
    head.lineTo(241, 100);
    head.lineTo(252, 89);
    head.closeSubpath();
    // The dashed pen would otherwise outline the arrow head as well.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 190, 60));
    painter.drawPath(head);

    // The name and what it does.
    QFont title(QStringLiteral("Verdana"));
    // Sizes are in pixels, not points, so the text keeps its proportion to the picture whatever
    // the screen's resolution setting.
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(white);
    // The rectangle is wider than the picture on purpose of its middle, x = 190, which the
    // tagline's rectangle shares.
    painter.drawText(QRectF(0, 12, 380, 44), Qt::AlignCenter, QStringLiteral("Hoister"));
    QFont tagline(QStringLiteral("Verdana"));
    tagline.setPixelSize(10);
    painter.setFont(tagline);
    painter.setPen(QColor(170, 200, 235));
    painter.drawText(QRectF(100, 126, 180, 16), Qt::AlignCenter,
                     QStringLiteral("Web site upload utility."));

    // A rule above the links.
    QLinearGradient rule(40, 0, 330, 0);
    // The ends keep the same colour with zero opacity, so the rule fades out instead of darkening.
    rule.setColorAt(0.0, QColor(255, 190, 60, 0));
    rule.setColorAt(0.5, QColor(255, 190, 60, 200));
    rule.setColorAt(1.0, QColor(255, 190, 60, 0));
    painter.fillRect(QRectF(40, 148, 290, 1.5), rule);
    return picture;
}

// Places a label that sizes itself to its text around its design box: centred labels keep their
// centre, others their left edge.
void place(QLabel* label, int left, int top, int width, int height) {
    const QSize hint = label->sizeHint();
    const int w = std::max(width, hint.width());
    const int h = std::max(height, hint.height());
    const int x = label->alignment() & Qt::AlignHCenter ? left + (width - w) / 2 : left;
    label->setGeometry(x, top, w, h);
}

} // namespace

frmAbout::frmAbout(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint),
      web_(configvalue(QStringLiteral("aboutweb"), QStringLiteral("https://hoister.example.org/"))),
      email_(configvalue(QStringLiteral("aboutemail"), QStringLiteral("hoister@example.org"))) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Hoister"));
    setAccessibleName(windowTitle());
    // Two pixels narrower than the picture, whose right edge is cut off by the window.
    setFixedSize(348, 225);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0, 0, 0));
    setPalette(background);
    setAutoFillBackground(true);

    // Created before the labels because later siblings are stacked above earlier ones; created
    // last, it would cover them.
    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    Image1_->setAccessibleName(QStringLiteral("Hoister picture"));
    Image1_->setPixmap(aboutpicture());
    Image1_->setGeometry(0, 0, 350, 225);

    // A screen reader hears each label's name and then its text.
    const auto label = [this](const QString& name, const QString& accessible, qreal points,
                              Qt::Alignment alignment, const QString& text) {
        auto* created = new guilabel(text, this);
        created->setObjectName(name);
        created->setAccessibleName(accessible);
        created->setFont(verdana(points));
        created->setAlignment(alignment | Qt::AlignVCenter);
        created->setAttribute(Qt::WA_TranslucentBackground);
        // The addresses and the notice come from the settings; plain text keeps any markup in them
        // from being interpreted.
        created->setTextFormat(Qt::PlainText);
        setcolour(created, white);
        return created;
    };

    lblVersion_ = label(QStringLiteral("lblVersion"), QStringLiteral("Version"), 9,
                        Qt::AlignHCenter, QString());
    // Replaces the white given by the helper; hover recolours only the two links, so this colour
    // stays.
    setcolour(lblVersion_, palette().color(QPalette::Active, QPalette::HighlightedText));
    // Wide enough for the version written later; the design box is only its centre.
    place(lblVersion_, 158 - 40, 61, 71 + 80, 14);

    lblweb_ =
        label(QStringLiteral("lblweb"), QStringLiteral("Web site"), 8.25, Qt::AlignHCenter, web_);
    place(lblweb_, 87, 155, 205, 13);
    lblemail_ =
        label(QStringLiteral("lblemail"), QStringLiteral("Email"), 8.25, Qt::AlignHCenter, email_);
    place(lblemail_, 106, 174, 169, 13);
    lblnotice_ = label(
        QStringLiteral("lblnotice"), QStringLiteral("Notice"), 6.75, Qt::AlignLeft,
        configvalue(QStringLiteral("aboutnotice"), QStringLiteral("\u00a9 Hoister developers")));
    place(lblnotice_, 204, 206, 138, 12);

    // Tracking delivers moves with no button held. The picture is watched for its click, and also
    // because the pointer arriving on it from a link is what turns that link white again.
    for (QLabel* watched : std::initializer_list<QLabel*>{Image1_, lblweb_, lblemail_}) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
    lblweb_->setCursor(Qt::PointingHandCursor);
    lblemail_->setCursor(Qt::PointingHandCursor);
    lblweb_->setlink(true);
    lblemail_->setlink(true);
    // The address is built when the link is activated, by the same functions the mouse route uses.
    connect(lblweb_, &guilabel::activated, this, [this] { openlink(weburl()); });
    connect(lblemail_, &guilabel::activated, this, [this] { openlink(mailurl()); });
}

void frmAbout::setlinkopener(linkopener opener) {
    opener_ = std::move(opener);
}

QUrl frmAbout::weburl() const {
    // Tolerant parsing accepts an address typed by hand, for example encoding a space in it.
    return QUrl(web_, QUrl::TolerantMode);
}

QUrl frmAbout::mailurl() const {
    return QUrl(QStringLiteral("mailto:") + email_, QUrl::TolerantMode);
}

// Moves are only observed and pass on to the widget; a handled click is consumed, so the label
// does not see that release.
bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
        hover(watched);
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        // Pressing on a widget and letting go outside it cancels the click: the position is
        // relative to the widget, so a release at x = -3 does nothing.
        if (mouse->button() != Qt::LeftButton ||
            !widget->rect().contains(mouse->position().toPoint())) {
            break;
        }
        if (watched == Image1_) {
            hide();
            return true;
        }
        // Three objects are watched and the picture has been dealt with, so whatever is not the
        // web link is the mail link. The box stays open.
        openlink(watched == lblweb_ ? weburl() : mailurl());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way out, as a click on the picture is the mouse's.
    if (event->matches(QKeySequence::Cancel)) {
        // Hidden, not destroyed: the owner shows this same object again.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Both colours are set every time, so at most one link is red, and the picture as argument makes
// both white.
void frmAbout::hover(QObject* over) {
    setcolour(lblweb_, over == lblweb_ ? red : white);
    setcolour(lblemail_, over == lblemail_ ? red : white);
}

// Mouse and keyboard both end here, so an opener that has been set receives every address.
void frmAbout::openlink(const QUrl& url) {
    // Nothing is reported when no program opens the address.
    if (opener_) {
        opener_(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

} // namespace hoister
