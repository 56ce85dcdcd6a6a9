#include "ui/frmstatus.h"

#include "engine/progresstext.h"
#include "ui/guiflatbutton.h"
#include "widgets/metrics.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace hoister {

namespace {

struct linedesign {
    const char16_t* caption;
    int left;
    int top;
};

// Indexed as the lines are: 0 file, 1 connection, 2 count.
constexpr std::array<linedesign, 3> lines{{
    {u"Transfering", 8, 40},
    {u"Disconnected", 8, 16},
    {u"0 files transferred", 8, 64},
}};

// The window as designed, and the height the failures' list adds below the frame.
constexpr int designheight = 136;
constexpr int listheight = 96;
constexpr int rowtop = 104;
constexpr int frameheight = 89;
// The run's bar: a row of the frame below prgstatus, which the frame and the window grow by.
constexpr int runrowtop = 88;
constexpr int runrowheight = 24;
// The file's bar counts in thousandths: an int holds any file's share.
constexpr int filesteps = 1000;

const QString cancelling = QStringLiteral("Cancelling after the current file…");

// A byte bar's share and its figures, as text on the bar and for screen readers.
void showfigures(QProgressBar& bar, long long sent, long long total, const QString& figures) {
    bar.setValue(static_cast<int>(std::clamp<long long>(
        static_cast<long long>(static_cast<double>(sent) / static_cast<double>(total) * filesteps),
        0, filesteps)));
    // The bar's own percentage sign is written as "%%" in a format.
    QString format = figures;
    format.replace(u'%', QStringLiteral("%%"));
    bar.setFormat(format);
    bar.setAccessibleDescription(figures);
}

} // namespace

frmstatus::frmstatus(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmstatus"));
    setWindowTitle(QStringLiteral("Hoister: Status"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/hoister-32.png")));
    setModal(false);
    setSizeGripEnabled(false);
    setFixedSize(440, designheight);
    move(147, 225);
    const QFont font = verdana(8.25);
    setFont(font);

    Frame1_ = new QGroupBox(QStringLiteral("Information"), this);
    Frame1_->setObjectName(QStringLiteral("Frame1(0)"));
    Frame1_->setGeometry(8, 8, 417, frameheight);

    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(Frame1_);
        label->setObjectName(QStringLiteral("Label1(%1)").arg(i));
        // File names are shown as they are, never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->move(lines[i].left, lines[i].top);
        Label1_[i] = label;
        setline(i, QString::fromUtf16(lines[i].caption));
    }

    prgstatus_ = new QProgressBar(Frame1_);
    prgstatus_->setObjectName(QStringLiteral("prgstatus"));
    prgstatus_->setGeometry(104, 64, 225, 17);
    prgstatus_->setRange(0, 100);
    prgstatus_->setValue(100);
    prgstatus_->setTextVisible(true);
    prgstatus_->setFormat(QStringLiteral("%p%"));
    prgstatus_->setAlignment(Qt::AlignCenter);
    prgstatus_->setFont(font);
    prgstatus_->setAccessibleName(QStringLiteral("Progress"));
    // A screen reader hears the count as well as the percentage.
    connect(prgstatus_, &QProgressBar::valueChanged, this, [this](int value) {
        prgstatus_->setAccessibleDescription(
            QStringLiteral("%1 of %2 files").arg(value).arg(prgstatus_->maximum()));
    });
    // One smooth bar in the program's red, whatever the style would draw.
    prgstatus_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base);"
                       " text-align: center; }"
                       "QProgressBar::chunk { background-color: rgb(192, 0, 0); }"));

    prgrun_ = new QProgressBar(Frame1_);
    prgrun_->setObjectName(QStringLiteral("prgrun"));
    prgrun_->setAccessibleName(QStringLiteral("Run progress"));
    prgrun_->setRange(0, filesteps);
    prgrun_->setValue(0);
    prgrun_->setTextVisible(true);
    prgrun_->setAlignment(Qt::AlignCenter);
    prgrun_->setFont(font);
    prgrun_->setStyleSheet(prgstatus_->styleSheet());
    prgrun_->setGeometry(104, runrowtop, 225, 17);
    prgrun_->hide();

    prgfile_ = new QProgressBar(this);
    prgfile_->setObjectName(QStringLiteral("prgfile"));
    prgfile_->setAccessibleName(QStringLiteral("File progress"));
    prgfile_->setRange(0, filesteps);
    prgfile_->setValue(0);
    prgfile_->setTextVisible(true);
    prgfile_->setAlignment(Qt::AlignCenter);
    prgfile_->setFont(font);
    prgfile_->setStyleSheet(prgstatus_->styleSheet());
    prgfile_->setGeometry(8, rowtop, 272, 25);
    prgfile_->hide();

    lstfailed_ = new QListWidget(this);
    lstfailed_->setObjectName(QStringLiteral("lstfailed"));
    lstfailed_->setAccessibleName(QStringLiteral("Files not sent"));
    lstfailed_->setTextElideMode(Qt::ElideMiddle);
    lstfailed_->setGeometry(8, rowtop, 417, listheight - 8);
    lstfailed_->hide();

    cmdok_ = makeflatbutton(QStringLiteral("cmdok"), QStringLiteral("&Ok"), this);
    cmdok_->setGeometry(288, 104, 65, 25);
    cmdcancel_ = makeflatbutton(QStringLiteral("cmdcancel"), QStringLiteral("&Cancel"), this);
    cmdcancel_->setGeometry(360, 104, 65, 25);
    // Return is handled by the dialog itself (Ok once the run has finished); it never cancels.
    cmdok_->setAutoDefault(false);
    cmdcancel_->setAutoDefault(false);

    connect(cmdok_, &QPushButton::clicked, this, &frmstatus::cmdok_click);
    connect(cmdcancel_, &QPushButton::clicked, this, &frmstatus::cmdcancel_click);
}

QLabel* frmstatus::line(int index) const {
    return Label1_.at(static_cast<std::size_t>(index));
}

void frmstatus::setline(int index, const QString& text) {
    QLabel* label = line(index);
    const int room = Frame1_->width() - label->x() - 8;
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    label->setText(shown);
    label->setAccessibleName(shown == text ? QString() : text);
    label->adjustSize();
}

void frmstatus::setfileprogress(long long sent, long long total) {
    if (total <= 0) {
        prgfile_->hide();
        prgfile_->setValue(0);
        prgfile_->setFormat(QString());
        prgfile_->setAccessibleDescription(QString());
        return;
    }
    if (sent == 0 || !fileelapsed_.isValid()) {
        fileelapsed_.start();
    }
    const double seconds = fileelapsed_.elapsed() / 1000.0;
    const QString figures = fileprogresstext(sent, total, seconds);
    showfigures(*prgfile_, sent, total, figures);
    if (seconds >= 0.3) {
        prgfile_->show();
    }
}

void frmstatus::setrunprogress(long long sent, long long total) {
    if (total <= 0) {
        prgrun_->setValue(0);
        prgrun_->setFormat(QString());
        prgrun_->setAccessibleDescription(QString());
        runelapsed_.invalidate();
        if (!prgrun_->isHidden()) {
            prgrun_->hide();
            placerows(lstfailed_->isVisible());
        }
        return;
    }
    if (sent == 0 || !runelapsed_.isValid()) {
        runelapsed_.start();
    }
    const QString figures = fileprogresstext(sent, total, runelapsed_.elapsed() / 1000.0);
    showfigures(*prgrun_, sent, total, figures);
    if (prgrun_->isHidden()) {
        prgrun_->show();
        placerows(lstfailed_->isVisible());
    }
}

void frmstatus::beginfiles(long long planned) {
    planned_ = planned;
    handled_ = 0;
    lstfailed_->clear();
    placerows(false);
}

void frmstatus::filehandled(const QString& path, bool done, const QString& reason) {
    ++handled_;
    if (!done) {
        lstfailed_->addItem(reason.isEmpty() ? path : path + QStringLiteral(": ") + reason);
    }
}

void frmstatus::showoutcome() {
    const long long unsent = planned_ - handled_;
    if (tag_ == QStringLiteral("cancel") && unsent > 0 && line(2)->isVisible()) {
        setline(2, line(2)->text() + QStringLiteral(" %1 not sent.").arg(unsent));
    }
    placerows(lstfailed_->count() > 0 && isVisible());
}

void frmstatus::placerows(bool withlist) {
    const int grown = prgrun_->isHidden() ? 0 : runrowheight;
    Frame1_->resize(Frame1_->width(), frameheight + grown);
    lstfailed_->move(lstfailed_->x(), rowtop + grown);
    const int top = rowtop + grown + (withlist ? listheight : 0);
    lstfailed_->setVisible(withlist);
    prgfile_->move(prgfile_->x(), top);
    cmdok_->move(cmdok_->x(), top);
    cmdcancel_->move(cmdcancel_->x(), top);
    setFixedSize(width(), designheight + grown + (withlist ? listheight : 0));
}

void frmstatus::showowned(bool activate) {
    if (!activate && isVisible()) {
        return;
    }
    // Read by the window system when the dialog is shown.
    setAttribute(Qt::WA_ShowWithoutActivating, !activate);
    show();
    if (activate) {
        raise();
        activateWindow();
    }
}

bool frmstatus::finished() const {
    return cmdok_->isEnabled();
}

void frmstatus::reject() {
    // Escape: what the window's live button does. The window manager's close lands in
    // closeEvent instead, and leaves the window up.
    if (finished()) {
        cmdok_click();
    } else if (cmdcancel_->isEnabled()) {
        cmdcancel_click();
    }
}

void frmstatus::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ok once the run has finished; during the run Return stops nothing.
        if (finished()) {
            cmdok_click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmstatus::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void frmstatus::cmdok_click() {
    tag_ = QStringLiteral("ok");
    hide();
}

void frmstatus::cmdcancel_click() {
    // Said at once: the file on its way is finished before the run stops.
    if (tag_ != QStringLiteral("cancel")) {
        setline(0, cancelling);
        line(0)->show();
    }
    tag_ = QStringLiteral("cancel");
}

} // namespace hoister
