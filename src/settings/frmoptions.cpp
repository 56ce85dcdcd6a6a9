#include "settings/frmoptions.h"

#include "components/updatechecker.h"
#include "messages/moderror.h"
#include "settings/modsettings.h"
#include "settings/runsettings.h"
#include "translog/modlogging.h"
#include "widgets/flatlook.h"
#include "widgets/guilabel.h"
#include "widgets/metrics.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace hoister {

namespace {

// A click only ever unticks a ticked box or ticks any other; the greyed third state comes from
// the store alone.
class optionbox final : public QCheckBox {
public:
    optionbox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

protected:
    void nextCheckState() override {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

int statevalue(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

void setstatevalue(QCheckBox* box, int state) {
    box->setCheckState(state == 1   ? Qt::Checked
                       : state == 2 ? Qt::PartiallyChecked
                                    : Qt::Unchecked);
}

// A frame's designed place, relative to the tab control.
const char* const designedplace = "designedplace";

// The pause length box takes this many typed characters; a longer text the program puts in (a
// stored value) is shown whole for OK to judge, never cut.
constexpr qsizetype pausetyped = 4;

void setpauselimit(QLineEdit* box, qsizetype length) {
    const int limit = static_cast<int>(std::max(pausetyped, length));
    if (box->maxLength() != limit) {
        // A new limit puts the text in anew, cursor at the end; it stays where it was.
        const int cursor = box->cursorPosition();
        box->setMaxLength(limit);
        box->setCursorPosition(cursor);
    }
}

} // namespace

frmoptions::frmoptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmoptions"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(false);
    setFont(verdana(8.25));
    setFixedSize(twips(5055), twips(3255));
    move(twips(2910), twips(2280));

    cmdok_ = new QPushButton(QStringLiteral("&Ok"), this);
    cmdok_->setObjectName(QStringLiteral("cmdok"));
    setflatlook(cmdok_);
    cmdok_->setGeometry(twipsrect(210, 2805, 975, 375));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("taboptions"));
    tabs_->setAccessibleName(QStringLiteral("Options"));
    tabs_->setFont(verdana(8.25));
    // Down to just above Ok: room for one more row below the Transfers tab's frames.
    tabs_->setGeometry(twipsrect(120, 120, 4815, 2670));
    auto* pageupdate = new QWidget;
    auto* pagemisc = new QWidget;
    auto* pagetransfers = new QWidget;
    tabs_->addTab(pageupdate, QStringLiteral("Update"));
    tabs_->addTab(pagemisc, QStringLiteral("Misc"));
    tabs_->addTab(pagetransfers, QStringLiteral("Transfers"));

    auto frame = [](const QString& name, const QString& title, QWidget* page, int top, int width,
                    int height) {
        auto* box = new QGroupBox(title, page);
        box->setObjectName(name);
        box->setGeometry(twipsrect(240, top, width, height));
        box->setProperty(designedplace, QPoint(twips(240), twips(top)));
        return box;
    };
    auto check = [](const QString& name, const QString& text, QWidget* frame, QRect place) {
        auto* box = new optionbox(text, frame);
        box->setObjectName(name);
        box->setGeometry(place);
        return box;
    };
    auto label = [](const QString& name, const QString& text, QWidget* frame, QPoint place) {
        auto* lbl = new QLabel(text, frame);
        lbl->setObjectName(name);
        lbl->setAlignment(Qt::AlignCenter);
        lbl->move(place);
        return lbl;
    };
    // Links answer the keyboard as well as the mouse: Tab reaches them, Enter or Space runs them.
    auto link = [&](const QString& name, const QString& text, QWidget* frame, QPoint place) {
        auto* lbl = new guilabel(text, frame);
        lbl->setObjectName(name);
        lbl->setAlignment(Qt::AlignCenter);
        lbl->move(place);
        lbl->setlink(true);
        lbl->setFont(verdana(9.75, true));
        lbl->setMouseTracking(true);
        lbl->installEventFilter(this);
        lbl->adjustSize();
        setlinkcolour(lbl, false);
        frame->setMouseTracking(true);
        frame->installEventFilter(this);
        return lbl;
    };

    fraupdate_ =
        frame(QStringLiteral("fraupdate"), QStringLiteral("Update"), pageupdate, 465, 4335, 1335);
    chkbrowser_ = check(QStringLiteral("chkbrowser"), QStringLiteral("Open in Browser"), fraupdate_,
                        twipsrect(120, 360, 1935, 255));
    lblupdate_ = link(QStringLiteral("lblupdate"), QStringLiteral("Update Now"), fraupdate_,
                      QPoint(twips(2370), twips(345)));
    checker_ = new updatechecker(fraupdate_);
    checker_->setpageopener([](const QUrl& page) { return QDesktopServices::openUrl(page); });

    // One row taller than first drawn, for "Delete files removed locally".
    fraconvert_ =
        frame(QStringLiteral("fraconvert"), QStringLiteral("Files"), pagemisc, 465, 4335, 1950);
    chkcase_ = check(QStringLiteral("chkcase"), QStringLiteral("Convert filenames to lower case"),
                     fraconvert_, twipsrect(120, 345, 3255, 255));
    chkallfiles_ = check(QStringLiteral("chkallfiles"), QStringLiteral("Transfer all files"),
                         fraconvert_, twipsrect(120, 735, 3255, 255));
    // The Transfers tab has no room left; this frame has, beside the other options on files.
    chksafereplace_ =
        check(QStringLiteral("chksafereplace"), QStringLiteral("Replace files safely"), fraconvert_,
              twipsrect(120, 1125, 3255, 255));
    chksafereplace_->setAccessibleName(chksafereplace_->text());
    chksafereplace_->setCheckState(Qt::Checked);

    // Named for both of its settings: the number of connections shares the frame.
    frapause_ = frame(QStringLiteral("frapause"), QStringLiteral("Pause and connections"),
                      pagetransfers, 465, 4335, 1200);
    chkpause_ = check(QStringLiteral("chkpause"), QStringLiteral("Pause after each file transfer"),
                      frapause_, twipsrect(120, 345, 3255, 255));
    lbltime_ = label(QStringLiteral("lbltime"), QStringLiteral("Pause for"), frapause_,
                     QPoint(twips(765), twips(795)));
    lbltime_->adjustSize();
    txtpause_ = new QLineEdit(frapause_);
    txtpause_->setObjectName(QStringLiteral("txtpause"));
    txtpause_->setGeometry(twipsrect(1665, 765, 510, 255));
    txtpause_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setpauselimit(txtpause_, 0);
    // A longer text keeps its length as the limit, which shrinks with it as it is edited down.
    connect(txtpause_, &QLineEdit::textChanged, this,
            [this](const QString& text) { setpauselimit(txtpause_, text.size()); });
    lbltime_->setBuddy(txtpause_);
    lblseconds_ = label(QStringLiteral("lblseconds"), QStringLiteral("seconds"), frapause_,
                        QPoint(twips(2265), twips(795)));
    lblseconds_->adjustSize();
    lbltime_->setEnabled(false);
    txtpause_->setEnabled(false);
    lblseconds_->setEnabled(false);

    // The tab has no row left: the number of connections takes the right end of the pause
    // frame, its label level with the pause box and the spin box under it, level with the pause
    // length. The pause box gives up the blank part of its width to the right of its text.
    spnconnections_ = new QSpinBox(frapause_);
    spnconnections_->setObjectName(QStringLiteral("spnconnections"));
    spnconnections_->setRange(runsettings::minconnections, runsettings::maxconnections);
    spnconnections_->setValue(4);
    spnconnections_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spnconnections_->setToolTip(QStringLiteral(
        "How many files are sent at once, each over a connection of its own. With a pause after "
        "each file, one."));
    lblconnections_ = label(QStringLiteral("lblconnections"), QStringLiteral("Connections:"),
                            frapause_, QPoint(0, twips(375)));
    lblconnections_->adjustSize();
    // Its accessible name is the buddy's text, as for the pause length box.
    lblconnections_->setBuddy(spnconnections_);
    {
        const int right = twips(4335) - twips(120);
        const int spinwidth = twips(660);
        spnconnections_->setGeometry(right - spinwidth, twips(765), spinwidth, twips(255));
        lblconnections_->move(right - lblconnections_->width(), twips(375));
        const int room = lblconnections_->x() - twips(60) - chkpause_->x();
        chkpause_->resize(std::clamp(chkpause_->sizeHint().width(), 0, room), chkpause_->height());
    }

    fralogging_ = frame(QStringLiteral("fralogging"), QStringLiteral("Logging"), pagetransfers,
                        1680, 4320, 735);
    chklogging_ = check(QStringLiteral("chklogging"), QStringLiteral("Log transfers"), fralogging_,
                        twipsrect(120, 330, 1965, 270));
    lblclearlog_ = link(QStringLiteral("lblclearlog"), QStringLiteral("Clear Log"), fralogging_,
                        QPoint(twips(2715), twips(330)));
    // In the Files frame, below the other options on files: the Transfers tab has no row left
    // inside a frame.
    chkdeleteremoved_ =
        check(QStringLiteral("chkdeleteremoved"), QStringLiteral("Delete files removed locally"),
              fraconvert_, twipsrect(120, 1515, 3255, 285));
    chkdeleteremoved_->setAccessibleName(chkdeleteremoved_->text());

    connect(lblupdate_, &guilabel::activated, this, &frmoptions::updatenow);
    connect(lblclearlog_, &guilabel::activated, this, &frmoptions::clearlog);
    connect(cmdok_, &QPushButton::clicked, this, &frmoptions::okclicked);
    connect(chkpause_, &QCheckBox::stateChanged, this, &frmoptions::pausechanged);
    connect(checker_, &updatechecker::newversion, this, &frmoptions::newversionfound);
    connect(checker_, &updatechecker::failed, this, [] { moderror::updatefailed(); });
    connect(checker_, &updatechecker::nonewversion, this, [] { moderror::nonewversion(); });
}

frmoptions::~frmoptions() = default;

void frmoptions::setmainfields(QLineEdit* searchdir, QLineEdit* pattern, QListWidget* list) {
    searchdir_ = searchdir;
    pattern_ = pattern;
    list_ = list;
}

int frmoptions::chkpause() const {
    return statevalue(chkpause_);
}
int frmoptions::chklogging() const {
    return statevalue(chklogging_);
}
int frmoptions::chkcase() const {
    return statevalue(chkcase_);
}
int frmoptions::chkallfiles() const {
    return statevalue(chkallfiles_);
}
int frmoptions::chksafereplace() const {
    return statevalue(chksafereplace_);
}
int frmoptions::chkbrowser() const {
    return statevalue(chkbrowser_);
}
QString frmoptions::txtpause() const {
    return txtpause_->text();
}

void frmoptions::setchkpause(int state) {
    setstatevalue(chkpause_, state);
    // Also when the state did not change, so the pause length box always matches the box.
    pausechanged();
}
void frmoptions::setchklogging(int state) {
    setstatevalue(chklogging_, state);
}
void frmoptions::setchkcase(int state) {
    setstatevalue(chkcase_, state);
}
void frmoptions::setchkallfiles(int state) {
    setstatevalue(chkallfiles_, state);
}
int frmoptions::chkdeleteremoved() const {
    return statevalue(chkdeleteremoved_);
}

void frmoptions::setchkdeleteremoved(int state) {
    setstatevalue(chkdeleteremoved_, state);
}

void frmoptions::setchksafereplace(int state) {
    setstatevalue(chksafereplace_, state);
}
void frmoptions::setchkbrowser(int state) {
    setstatevalue(chkbrowser_, state);
}
int frmoptions::connections() const {
    return spnconnections_->value();
}
void frmoptions::setconnections(int count) {
    spnconnections_->setValue(
        std::clamp(count, runsettings::minconnections, runsettings::maxconnections));
}
void frmoptions::settxtpause(const QString& text) {
    setpauselimit(txtpause_, text.size());
    txtpause_->setText(text);
}

bool frmoptions::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && chkpause() == 1) {
        lbltime_->setEnabled(true);
        lblseconds_->setEnabled(true);
        txtpause_->setEnabled(true);
        showconnectionlimit();
    } else if (e->type() == QEvent::Show) {
        // Frames are placed relative to the tab control; its pages begin below the tab row,
        // whose height depends on the font.
        for (QWidget* box :
             std::initializer_list<QWidget*>{fraupdate_, fraconvert_, frapause_, fralogging_}) {
            const QPoint page = box->parentWidget()->mapTo(tabs_, QPoint(0, 0));
            const QPoint designed = box->property(designedplace).toPoint();
            box->move(std::max(0, designed.x() - page.x()), std::max(0, designed.y() - page.y()));
        }
    }
    return QDialog::event(e);
}

bool frmoptions::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lblupdate_ || watched == lblclearlog_) {
        auto* link = static_cast<QLabel*>(watched);
        if (e->type() == QEvent::MouseMove) {
            setlinkcolour(link, true);
            return true;
        }
        if (e->type() == QEvent::MouseButtonPress) {
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(e);
            if (mouse->button() == Qt::LeftButton &&
                link->rect().contains(mouse->position().toPoint())) {
                if (link == lblupdate_) {
                    updatenow();
                } else {
                    clearlog();
                }
            }
            return true;
        }
    } else if ((watched == fraupdate_ || watched == fralogging_) &&
               e->type() == QEvent::MouseMove) {
        auto* frame = static_cast<QGroupBox*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (frame->childAt(mouse->position().toPoint()) == nullptr) {
            setlinkcolour(frame == fraupdate_ ? lblupdate_ : lblclearlog_, false);
        }
    }
    return QDialog::eventFilter(watched, e);
}

void frmoptions::closeEvent(QCloseEvent* e) {
    // There is no close box: the user leaves through "&Ok"; the owner may still close it.
    if (e->spontaneous()) {
        e->ignore();
        return;
    }
    // Not through QDialog, whose close asks reject(), which does nothing here.
    e->accept();
}

void frmoptions::reject() {
    // Escape does what leaving does here: the dialog has no Cancel, and its values apply as
    // they are set, so Ok is the one way out.
    okclicked();
}

void frmoptions::okclicked() {
    if (chkpause() == 1) {
        if (!runsettings::pauselengthaccepted(txtpause_->text())) {
            moderror::errbaddelay();
            txtpause_->clear();
            tabs_->setCurrentIndex(tabtransfers);
            txtpause_->setFocus();
            return;
        }
    }
    if (searchdir_ && pattern_ && list_) {
        // A failed save has been shown by savesettings; the values stay in the widgets.
        modsettings::savesettings(*this, *searchdir_, *pattern_, *list_);
    }
    hide();
}

void frmoptions::pausechanged() {
    const bool on = chkpause() == 1;
    lbltime_->setEnabled(on);
    lblseconds_->setEnabled(on);
    txtpause_->setEnabled(on);
    showconnectionlimit();
}

void frmoptions::showconnectionlimit() {
    // A run with a pause after each file uses one connection, whatever the box says.
    const bool paused = chkpause() == 1;
    lblconnections_->setEnabled(!paused);
    spnconnections_->setEnabled(!paused);
    spnconnections_->setAccessibleDescription(
        paused ? QStringLiteral("One while the pause after each file is on") : QString());
}

void frmoptions::clearlog() {
    // Disabling the link moves the focus on; a keyboard user gets it back afterwards.
    const bool focused = focusWidget() == lblclearlog_;
    lblclearlog_->setEnabled(false);
    const QString path = modlogging::logpath();
    if (modlogging::logexists(path) && moderror::confirmclearlog(path)) {
        QFile log(path);
        if (!log.remove()) {
            moderror::errfile(QStringLiteral("Clear Log"), QStringLiteral("Hoister could not "
                                                                          "delete the log ") +
                                                               path + QStringLiteral(": ") +
                                                               log.errorString());
        }
    }
    lblclearlog_->setEnabled(true);
    if (focused) {
        lblclearlog_->setFocus(Qt::OtherFocusReason);
    }
}

void frmoptions::updatenow() {
    if (chkbrowser() == 1) {
        checker_->setopeninbrowser(true);
    }
    checker_->start();
}

void frmoptions::newversionfound() {
    if (chkbrowser() == 0) {
        moderror::newversion();
    }
}

void frmoptions::setlinkcolour(QLabel* link, bool hot) {
    QPalette colours = link->palette();
    colours.setColor(QPalette::WindowText,
                     hot ? QColor(255, 0, 0) : palette().color(QPalette::ButtonText));
    link->setPalette(colours);
}

} // namespace hoister
