#include "settings/frmoptions.h"

#include "components/updatechecker.h"
#include "messages/moderror.h"
#include "settings/modsettings.h"
#include "translog/modlogging.h"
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
#include <QTabWidget>

#include <algorithm>
#include <cmath>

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

    m_cmdok = new QPushButton(QStringLiteral("&Ok"), this);
    m_cmdok->setObjectName(QStringLiteral("cmdok"));
    m_cmdok->setFlat(true);
    m_cmdok->setGeometry(twipsrect(210, 2805, 975, 375));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("taboptions"));
    m_tabs->setAccessibleName(QStringLiteral("Options"));
    m_tabs->setFont(verdana(8.25));
    m_tabs->setGeometry(twipsrect(120, 120, 4815, 2550));
    auto* pageupdate = new QWidget;
    auto* pagemisc = new QWidget;
    auto* pagetransfers = new QWidget;
    m_tabs->addTab(pageupdate, QStringLiteral("Update"));
    m_tabs->addTab(pagemisc, QStringLiteral("Misc"));
    m_tabs->addTab(pagetransfers, QStringLiteral("Transfers"));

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
    auto link = [&](const QString& name, const QString& text, QWidget* frame, QPoint place) {
        QLabel* lbl = label(name, text, frame, place);
        lbl->setFont(verdana(9.75, true));
        lbl->setMouseTracking(true);
        lbl->installEventFilter(this);
        lbl->adjustSize();
        setlinkcolour(lbl, false);
        frame->setMouseTracking(true);
        frame->installEventFilter(this);
        return lbl;
    };

    m_fraupdate =
        frame(QStringLiteral("fraupdate"), QStringLiteral("Update"), pageupdate, 465, 4335, 1335);
    m_chkbrowser = check(QStringLiteral("chkbrowser"), QStringLiteral("Open in Browser"),
                         m_fraupdate, twipsrect(120, 360, 1935, 255));
    m_lblupdate = link(QStringLiteral("lblupdate"), QStringLiteral("Update Now"), m_fraupdate,
                       QPoint(twips(2370), twips(345)));
    m_checker = new updatechecker(m_fraupdate);
    m_checker->setpageopener([](const QUrl& page) { return QDesktopServices::openUrl(page); });

    m_fraconvert =
        frame(QStringLiteral("fraconvert"), QStringLiteral("Files"), pagemisc, 465, 4335, 1560);
    m_chkcase = check(QStringLiteral("chkcase"), QStringLiteral("Convert filenames to lower case"),
                      m_fraconvert, twipsrect(120, 345, 3255, 255));
    m_chkallfiles = check(QStringLiteral("chkallfiles"), QStringLiteral("Transfer all files"),
                          m_fraconvert, twipsrect(120, 735, 3255, 255));

    m_frapause =
        frame(QStringLiteral("frapause"), QStringLiteral("Pause"), pagetransfers, 465, 4335, 1200);
    m_chkpause = check(QStringLiteral("chkpause"), QStringLiteral("Pause after each file transfer"),
                       m_frapause, twipsrect(120, 345, 3255, 255));
    m_lbltime = label(QStringLiteral("lbltime"), QStringLiteral("Pause for"), m_frapause,
                      QPoint(twips(765), twips(795)));
    m_lbltime->adjustSize();
    m_txtpause = new QLineEdit(m_frapause);
    m_txtpause->setObjectName(QStringLiteral("txtpause"));
    m_txtpause->setGeometry(twipsrect(1665, 765, 510, 255));
    m_txtpause->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_txtpause->setMaxLength(4);
    m_lbltime->setBuddy(m_txtpause);
    m_lblseconds = label(QStringLiteral("lblseconds"), QStringLiteral("seconds"), m_frapause,
                         QPoint(twips(2265), twips(795)));
    m_lblseconds->adjustSize();
    m_lbltime->setEnabled(false);
    m_txtpause->setEnabled(false);
    m_lblseconds->setEnabled(false);

    m_fralogging = frame(QStringLiteral("fralogging"), QStringLiteral("Logging"), pagetransfers,
                         1680, 4320, 735);
    m_chklogging = check(QStringLiteral("chklogging"), QStringLiteral("Log transfers"),
                         m_fralogging, twipsrect(120, 330, 1965, 270));
    m_lblclearlog = link(QStringLiteral("lblclearlog"), QStringLiteral("Clear Log"), m_fralogging,
                         QPoint(twips(2715), twips(330)));

    connect(m_cmdok, &QPushButton::clicked, this, &frmoptions::okclicked);
    connect(m_chkpause, &QCheckBox::stateChanged, this, &frmoptions::pausechanged);
    connect(m_checker, &updatechecker::newversion, this, &frmoptions::newversionfound);
    connect(m_checker, &updatechecker::failed, this, [] { moderror::updatefailed(); });
    connect(m_checker, &updatechecker::nonewversion, this, [] { moderror::nonewversion(); });
}

frmoptions::~frmoptions() = default;

void frmoptions::setmainfields(QLineEdit* searchdir, QLineEdit* pattern, QListWidget* list) {
    m_searchdir = searchdir;
    m_pattern = pattern;
    m_list = list;
}

int frmoptions::chkpause() const {
    return statevalue(m_chkpause);
}
int frmoptions::chklogging() const {
    return statevalue(m_chklogging);
}
int frmoptions::chkcase() const {
    return statevalue(m_chkcase);
}
int frmoptions::chkallfiles() const {
    return statevalue(m_chkallfiles);
}
int frmoptions::chkbrowser() const {
    return statevalue(m_chkbrowser);
}
QString frmoptions::txtpause() const {
    return m_txtpause->text();
}

void frmoptions::setchkpause(int state) {
    setstatevalue(m_chkpause, state);
    // Also when the state did not change, so the pause length box always matches the box.
    pausechanged();
}
void frmoptions::setchklogging(int state) {
    setstatevalue(m_chklogging, state);
}
void frmoptions::setchkcase(int state) {
    setstatevalue(m_chkcase, state);
}
void frmoptions::setchkallfiles(int state) {
    setstatevalue(m_chkallfiles, state);
}
void frmoptions::setchkbrowser(int state) {
    setstatevalue(m_chkbrowser, state);
}
void frmoptions::settxtpause(const QString& text) {
    m_txtpause->setText(text);
}

bool frmoptions::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && chkpause() == 1) {
        m_lbltime->setEnabled(true);
        m_lblseconds->setEnabled(true);
        m_txtpause->setEnabled(true);
    } else if (e->type() == QEvent::Show) {
        // Frames are placed relative to the tab control; its pages begin below the tab row,
        // whose height depends on the font.
        for (QGroupBox* box : {m_fraupdate, m_fraconvert, m_frapause, m_fralogging}) {
            const QPoint page = box->parentWidget()->mapTo(m_tabs, QPoint(0, 0));
            const QPoint designed = box->property(designedplace).toPoint();
            box->move(std::max(0, designed.x() - page.x()), std::max(0, designed.y() - page.y()));
        }
    }
    return QDialog::event(e);
}

bool frmoptions::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_lblupdate || watched == m_lblclearlog) {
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
                if (link == m_lblupdate) {
                    updatenow();
                } else {
                    clearlog();
                }
            }
            return true;
        }
    } else if ((watched == m_fraupdate || watched == m_fralogging) &&
               e->type() == QEvent::MouseMove) {
        auto* frame = static_cast<QGroupBox*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (frame->childAt(mouse->position().toPoint()) == nullptr) {
            setlinkcolour(frame == m_fraupdate ? m_lblupdate : m_lblclearlog, false);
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
    // Escape does not leave the dialog either.
}

void frmoptions::okclicked() {
    if (chkpause() == 1) {
        bool number = false;
        const double seconds = m_txtpause->text().toDouble(&number);
        if (!number || !std::isfinite(seconds) || std::floor(seconds) < 0) {
            moderror::errbaddelay();
            m_txtpause->clear();
            m_tabs->setCurrentIndex(tabtransfers);
            m_txtpause->setFocus();
            return;
        }
    }
    if (m_searchdir && m_pattern && m_list) {
        // A failed save has been shown by savesettings; the values stay in the widgets.
        modsettings::savesettings(*this, *m_searchdir, *m_pattern, *m_list);
    }
    hide();
}

void frmoptions::pausechanged() {
    const bool on = chkpause() == 1;
    m_lbltime->setEnabled(on);
    m_lblseconds->setEnabled(on);
    m_txtpause->setEnabled(on);
}

void frmoptions::clearlog() {
    m_lblclearlog->setEnabled(false);
    const QString path = modlogging::logpath();
    if (modlogging::logexists(path)) {
        QFile log(path);
        if (!log.remove()) {
            moderror::errfile(QStringLiteral("Clear Log"), QStringLiteral("Hoister could not "
                                                                          "delete the log ") +
                                                               path + QStringLiteral(": ") +
                                                               log.errorString());
        }
    }
    m_lblclearlog->setEnabled(true);
}

void frmoptions::updatenow() {
    if (chkbrowser() == 1) {
        m_checker->setopeninbrowser(true);
    }
    m_checker->start();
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
