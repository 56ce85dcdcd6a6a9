#include "ui/frmstatus.h"

#include "engine/progresstext.h"
#include "ui/guiflatbutton.h"
#include "widgets/metrics.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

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

} // namespace

frmstatus::frmstatus(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmstatus"));
    setWindowTitle(QStringLiteral("Hoister: Status"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/hoister-32.png")));
    setModal(false);
    setSizeGripEnabled(false);
    setFixedSize(440, 136);
    move(147, 225);
    const QFont font = verdana(8.25);
    setFont(font);

    Frame1_ = new QGroupBox(QStringLiteral("Information"), this);
    Frame1_->setObjectName(QStringLiteral("Frame1(0)"));
    Frame1_->setGeometry(8, 8, 417, 89);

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
    // One smooth bar in the program's red, whatever the style would draw.
    prgstatus_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base);"
                       " text-align: center; }"
                       "QProgressBar::chunk { background-color: rgb(192, 0, 0); }"));

    lblfileprogress_ = new QLabel(this);
    lblfileprogress_->setObjectName(QStringLiteral("lblfileprogress"));
    lblfileprogress_->setAccessibleName(QStringLiteral("File progress"));
    lblfileprogress_->setTextFormat(Qt::PlainText);
    lblfileprogress_->setGeometry(8, 104, 272, 25);
    lblfileprogress_->hide();

    cmdok_ = makeflatbutton(QStringLiteral("cmdok"), QStringLiteral("&Ok"), this);
    cmdok_->setGeometry(288, 104, 65, 25);
    cmdcancel_ = makeflatbutton(QStringLiteral("cmdcancel"), QStringLiteral("&Cancel"), this);
    cmdcancel_->setGeometry(360, 104, 65, 25);
    // Enter must not dismiss or cancel anything by itself: only a deliberate click or the
    // focused button's own key does.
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
    label->setText(text);
    label->adjustSize();
}

void frmstatus::setfileprogress(long long sent, long long total) {
    if (total <= 0) {
        lblfileprogress_->hide();
        lblfileprogress_->clear();
        return;
    }
    if (sent == 0 || !fileelapsed_.isValid()) {
        fileelapsed_.start();
    }
    const double seconds = fileelapsed_.elapsed() / 1000.0;
    lblfileprogress_->setText(fileprogresstext(sent, total, seconds));
    if (seconds >= 0.3) {
        lblfileprogress_->show();
    }
}

void frmstatus::showowned() {
    show();
    raise();
    activateWindow();
}

void frmstatus::reject() {}

void frmstatus::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void frmstatus::cmdok_click() {
    tag_ = QStringLiteral("ok");
    hide();
}

void frmstatus::cmdcancel_click() {
    tag_ = QStringLiteral("cancel");
}

} // namespace hoister
