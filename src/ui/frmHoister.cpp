#include "ui/frmHoister.h"

#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "messages/moderror.h"
#include "platform/waitclock.h"
#include "profiles/frmprofile.h"
#include "profiles/modprofile.h"
#include "settings/frmoptions.h"
#include "settings/modsettings.h"
#include "ui/frmAbout.h"
#include "ui/frmbrowse.h"
#include "ui/frmstatus.h"
#include "ui/guiflatbutton.h"
#include "ui/guihelpwindow.h"
#include "ui/guirunhost.h"
#include "ui/guiwatch.h"
#include "widgets/metrics.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

// Resources of a static library must be registered by hand; outside any namespace.
static void initresources() {
    Q_INIT_RESOURCE(hoistericons);
}

namespace hoister {

namespace {

QIcon programicon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/hoister-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

QIcon contentsicon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/contents-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/contents-32.png"), QSize(32, 32));
    return icon;
}

QLabel* makelabel(const QString& name, const QString& caption, QWidget* parent, QRect geometry) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

} // namespace

frmHoister::frmHoister(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint) {
    initresources();
    setObjectName(QStringLiteral("frmHoister"));
    setWindowTitle(QStringLiteral("Hoister"));
    setWindowIcon(programicon());
    setFont(verdana(9));
    createcontrols();
    createmenu();
    // The client area is the design's 345 x 265 below the menu bar.
    resize(345, 265 + menuBar()->sizeHint().height());
    move(184, 144);
    startup();
}

frmHoister::~frmHoister() {
    unload();
}

void frmHoister::createcontrols() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // Fixed places, no layouts: the controls stay where they are when the window is resized.
    frafiles_ = new QGroupBox(QStringLiteral("Source Files"), client);
    frafiles_->setObjectName(QStringLiteral("frafiles"));
    frafiles_->setGeometry(8, 8, 329, 89);

    Label1_[0] = makelabel(QStringLiteral("Label1(0)"), QStringLiteral("Directory"), frafiles_,
                           QRect(8, 24, 65, 25));
    Label1_[0]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtsearchdir_ = new QLineEdit(frafiles_);
    txtsearchdir_->setObjectName(QStringLiteral("txtsearchdir"));
    txtsearchdir_->setGeometry(72, 24, 249, 17);
    Label1_[0]->setBuddy(txtsearchdir_);

    Label1_[1] = makelabel(QStringLiteral("Label1(1)"), QStringLiteral("Pattern"), frafiles_,
                           QRect(8, 56, 65, 17));
    txtsearchpattern_ = new QLineEdit(QStringLiteral("*.*"), frafiles_);
    txtsearchpattern_->setObjectName(QStringLiteral("txtsearchpattern"));
    txtsearchpattern_->setGeometry(72, 56, 145, 17);
    Label1_[1]->setBuddy(txtsearchpattern_);

    cmdprofileok_ =
        makeflatbutton(QStringLiteral("cmdprofileok"), QStringLiteral("&Browse"), frafiles_);
    cmdprofileok_->setGeometry(256, 48, 65, 25);

    Frame1_ = new QGroupBox(QStringLiteral("Destination"), client);
    Frame1_->setObjectName(QStringLiteral("Frame1"));
    Frame1_->setGeometry(8, 104, 329, 153);

    Label2_ = makelabel(QStringLiteral("Label2"), QStringLiteral("Profile"), Frame1_,
                        QRect(8, 24, 57, 17));
    List1_ = new QListWidget(Frame1_);
    List1_->setObjectName(QStringLiteral("List1"));
    List1_->setGeometry(56, 24, 249, 86);
    List1_->setSelectionMode(QAbstractItemView::SingleSelection);
    List1_->setSortingEnabled(false);
    Label2_->setBuddy(List1_);
    // Item views take no name from a buddy label.
    List1_->setAccessibleName(Label2_->text());
    connect(List1_, &QListWidget::itemSelectionChanged, this, &frmHoister::keepselection);

    cmdnew_ = makeflatbutton(QStringLiteral("cmdnew"), QStringLiteral("&New"), Frame1_);
    cmdnew_->setGeometry(56, 120, 65, 25);
    cmddelete_ = makeflatbutton(QStringLiteral("cmddelete"), QStringLiteral("&Delete"), Frame1_);
    cmddelete_->setGeometry(128, 120, 65, 25);
    cmdedit_ = makeflatbutton(QStringLiteral("cmdedit"), QStringLiteral("&Edit"), Frame1_);
    cmdedit_->setGeometry(200, 120, 65, 25);

    connect(cmdprofileok_, &QPushButton::clicked, this, &frmHoister::cmdprofileok_click);
}

void frmHoister::createmenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menubar"));
    // A menu bar action without a menu is a command of its own.
    mnuftp_ = bar->addAction(QStringLiteral("&Go"));
    mnuftp_->setObjectName(QStringLiteral("mnuftp"));
    // Beside Go: the same run, but it asks the server what it has instead of trusting the marks.
    // Alt+S: Alt+C is the status window's Cancel.
    mnucheck_ = bar->addAction(QStringLiteral("Check the &server"));
    mnucheck_->setObjectName(QStringLiteral("mnucheck"));
    // Go again and again: checked, each batch of saved changes is published.
    mnuwatch_ = bar->addAction(QStringLiteral("&Watch"));
    mnuwatch_->setObjectName(QStringLiteral("mnuwatch"));
    mnuwatch_->setCheckable(true);
    mnuwatch_->setToolTip(
        QStringLiteral("Keep publishing the directory as its files change: each batch of saved "
                       "changes is sent as Go sends it, until Watch is turned off or Hoister "
                       "closes"));
    mnuwatch_->setWhatsThis(mnuwatch_->toolTip());
    mnuoptions_ = bar->addAction(QStringLiteral("&Options"));
    mnuoptions_->setObjectName(QStringLiteral("mnuoptions"));
    mnuh_ = bar->addMenu(QStringLiteral("Help"));
    mnuh_->setObjectName(QStringLiteral("mnuh"));
    mnuh_->menuAction()->setObjectName(QStringLiteral("mnuh"));
    mnucontents_ = mnuh_->addAction(QStringLiteral("Contents"));
    mnucontents_->setObjectName(QStringLiteral("mnucontents"));
    mnuabout_ = mnuh_->addAction(QStringLiteral("About Hoister"));
    mnuabout_->setObjectName(QStringLiteral("mnuabout"));
    mnuExit_ = bar->addAction(QStringLiteral("&Exit"));
    mnuExit_->setObjectName(QStringLiteral("mnuExit"));

    connect(mnuftp_, &QAction::triggered, this, &frmHoister::mnuftp_click);
    connect(mnucheck_, &QAction::triggered, this, &frmHoister::mnucheck_click);
    connect(mnuoptions_, &QAction::triggered, this, &frmHoister::mnuoptions_click);
    connect(mnucontents_, &QAction::triggered, this, &frmHoister::mnucontents_click);
    connect(mnuabout_, &QAction::triggered, this, &frmHoister::mnuabout_click);
    connect(mnuExit_, &QAction::triggered, this, &frmHoister::mnuExit_click);
}

void frmHoister::startup() {
    // The dialogs exist before the later steps write into their controls.
    frmAbout_ = std::make_unique<frmAbout>(this);
    frmoptions_ = std::make_unique<frmoptions>(this);
    frmstatus_ = std::make_unique<frmstatus>(this);
    frmbrowse_ = std::make_unique<frmbrowse>(this, txtsearchdir_);
    frmprofile_ = std::make_unique<frmprofile>(this);
    frmoptions_->setmainfields(txtsearchdir_, txtsearchpattern_, List1_);

    modprofile_ = std::make_unique<modprofile>(
        *frmprofile_, *List1_, [this] { return profilemode_; },
        [this](const QString& tag) { tag_ = profilemode_ = tag; });
    connect(cmdnew_, &QPushButton::clicked, this, [this] { modprofile_->cmdnew_click(); });
    connect(cmdedit_, &QPushButton::clicked, this, [this] { modprofile_->cmdedit_click(); });
    connect(cmddelete_, &QPushButton::clicked, this, [this] {
        const QList<QListWidgetItem*> selected = List1_->selectedItems();
        if (!selected.isEmpty() &&
            moderror::confirmdeleteprofile(selected.front()->text().trimmed())) {
            modprofile_->cmddelete_click();
        }
    });

    mnucontents_->setIcon(contentsicon());

    modsettings::setversion(*frmoptions_, *frmAbout_->lblVersion());
    // The list is filled before the stored index selects an entry in it.
    modprofile_->openprofiles();
    modsettings::loadsettings(*frmoptions_, *txtsearchdir_, *txtsearchpattern_, *List1_);

    lblwatch_ = new QLabel(this);
    lblwatch_->setObjectName(QStringLiteral("lblwatch"));
    lblwatch_->setAccessibleName(QStringLiteral("Watch status"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(lblwatch_, 1);
    statusBar()->hide();
    guiwatch_ = std::make_unique<guiwatch>(
        *mnuwatch_, *lblwatch_,
        guiwatch::hooks{[this] { return txtsearchdir_->text(); },
                        [this] { return running_ || runqueued_; },
                        [this] { startrun(false, true); },
                        [this] { return frmstatus_ ? frmstatus_->line(2)->text() : QString(); },
                        [this](bool watching) { setwatching(watching); }});
}

void frmHoister::setwatching(bool watching) {
    // The directory watched is the one published: it stays put until Watch is off.
    txtsearchdir_->setReadOnly(watching);
    cmdprofileok_->setEnabled(!watching && !running_);
    const bool shown = !lblwatch_->text().isEmpty();
    if (shown == statusBar()->isHidden()) {
        // The fields keep their size: the window grows by the line.
        const int line = statusBar()->sizeHint().height();
        statusBar()->setVisible(shown);
        resize(width(), height() + (shown ? line : -line));
    }
}

void frmHoister::unload() {
    // Watching ends with the window.
    guiwatch_.reset();
    // The profile commands refer to the editor: they go before it.
    modprofile_.reset();
    frmAbout_.reset();
    frmoptions_.reset();
    frmstatus_.reset();
    frmbrowse_.reset();
    frmprofile_.reset();
}

void frmHoister::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The run still uses every window: ask it to stop after the current file and close
        // once it has disconnected.
        closerequested_ = true;
        if (frmstatus_) {
            frmstatus_->settag(QStringLiteral("cancel"));
        }
        event->ignore();
        return;
    }
    // The close button leaves as Exit does: the settings saved first (Exit has saved them).
    if (!leaving_ && frmoptions_ && !savesettings()) {
        event->ignore();
        return;
    }
    event->accept();
    unload();
}

bool frmHoister::savesettings() {
    // The failure has been shown; quitting now would lose the settings, so the user decides.
    if (!modsettings::savesettings(*frmoptions_, *txtsearchdir_, *txtsearchpattern_, *List1_) &&
        !moderror::quitwithoutsaving()) {
        return false;
    }
    modprofile_->closeprofiles();
    return true;
}

void frmHoister::setrunning(bool running) {
    running_ = running;
    const bool idle = !running;
    for (QAction* action : {mnuftp_, mnucheck_, mnuExit_}) {
        action->setEnabled(idle);
    }
    for (QWidget* widget :
         std::initializer_list<QWidget*>{cmdnew_, cmddelete_, cmdedit_, cmdprofileok_,
                                         txtsearchdir_, txtsearchpattern_, List1_}) {
        widget->setEnabled(idle);
    }
    if (guiwatch_ && guiwatch_->watching()) {
        cmdprofileok_->setEnabled(false);
    }
    // The browser writes the source directory and the editor the profile a run reads; while a
    // run is under way they wait, whether they were open before it started or not.
    for (QWidget* dialog : std::initializer_list<QWidget*>{frmbrowse_.get(), frmprofile_.get()}) {
        if (dialog != nullptr) {
            dialog->setEnabled(idle);
        }
    }
}

void frmHoister::keepselection() {
    // The commands act on the selected profile and Exit saves its position: a list with entries
    // always has one selected. A Ctrl+click or Ctrl+Space on the selected entry, or a stored
    // position of -1, would otherwise leave none.
    if (List1_->count() == 0 || !List1_->selectedItems().isEmpty()) {
        return;
    }
    const int row = List1_->currentRow();
    List1_->setCurrentRow(row >= 0 ? row : 0, QItemSelectionModel::ClearAndSelect);
}

void frmHoister::showowned(QWidget* dialog) {
    if (dialog == nullptr) {
        return;
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Queued: the command returns at once, whoever pressed it (a click, or an assistive
// technology's press action, which would otherwise wait for the whole run).
void frmHoister::mnuftp_click() {
    queuerun(false);
}

void frmHoister::mnucheck_click() {
    queuerun(true);
}

void frmHoister::queuerun(bool check) {
    // A second press before the first run has started queues nothing more.
    if (running_ || runqueued_) {
        return;
    }
    runqueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, check] {
            runqueued_ = false;
            startrun(check);
        },
        Qt::QueuedConnection);
}

void frmHoister::startrun(bool check, bool watched) {
    // Not nested in a run, and not after the dialogs it writes into were unloaded.
    if (running_ || !frmstatus_) {
        return;
    }
    setrunning(true);
    {
        const std::unique_ptr<ftpclient> client = makeftpclient();
        // Lets the windows repaint and Cancel be clicked while a file is on its way.
        client->setidlecallback([] { QCoreApplication::processEvents(); });
        guirunhost host(*this, watched);
        // The extra connections work in threads of their own: no idle callback there.
        modhoister run(host, *client, makeftpclient, systemclock());
        if (check) {
            run.check();
        } else {
            run.go();
        }
    }
    // A run that ended before the status dialog came up would otherwise leave the busy
    // pointer behind.
    unsetCursor();
    setrunning(false);
    if (closerequested_) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void frmHoister::mnuoptions_click() {
    showowned(frmoptions_.get());
}

void frmHoister::mnucontents_click() {
    modhtmlhelp::showhelp(1, QStringLiteral("main"));
}

void frmHoister::mnuabout_click() {
    showowned(frmAbout_.get());
}

void frmHoister::mnuExit_click() {
    if (running_ || !frmoptions_) {
        return;
    }
    if (!savesettings()) {
        return;
    }
    leaving_ = true;
    close();
}

void frmHoister::cmdprofileok_click() {
    showowned(frmbrowse_.get());
}

} // namespace hoister
