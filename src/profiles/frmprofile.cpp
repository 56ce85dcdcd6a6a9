/*
 * Builds the profile editor's window in code and keeps its fields consistent while the user types.
 * Two signals link the server text and the protocol box: a choice in the box rewrites the text,
 * and a change of the text moves the box. Nothing is stored here: the fields are filled and read
 * from outside, and Save is a button whose click another object handles. That object calls
 * fixdefault, checkinfo and checkentries in turn and reads stopflag after the second. Cancel,
 * Escape and closing the window end in discard.
 */
#include "profiles/frmprofile.h"

#include "messages/moderror.h"
#include "profiles/profilecheck.h"
#include "profiles/profilelong.h"
#include "profiles/profilerec.h"
#include "widgets/flatlook.h"
#include "widgets/metrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace hoister {

namespace {

// The index is that of the Label1 label the text goes to, 0 to 5, and is not checked against the
// table.
QString caption(int index) {
    return QString::fromUtf16(profilecheck::captions[index]);
}

// A limit on what the user types that leaves longer texts the program puts in whole (a loaded
// profile name of 40 characters in a box that takes 30 typed). QLineEdit::maxLength would cut
// those too. An edit that makes the text grow past the limit loses its excess, as a typed
// character past maxLength would.
void limittyping(QLineEdit* edit, int limit) {
    // The lambda keeps the last accepted text between calls, so its length can serve as the limit
    // when it is the longer one. With edit as the context object the connection ends with the box.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit, limit, last = QString()](const QString& text) mutable {
                         // A loaded text of 40 characters under a limit of 30 allows 40, so it can
                         // be edited but not made longer. Deleting 5 characters lowers that to 35,
                         // and it never goes below 30.
                         const qsizetype allowed = std::max<qsizetype>(limit, last.size());
                         // setText clears the modified flag, so texts the program sets pass at any
                         // length; only edits by the user are cut.
                         if (edit->isModified() && text.size() > allowed) {
                             const qsizetype excess = text.size() - allowed;
                             const int cursor = edit->cursorPosition();
                             // The cursor stands just after what was typed or pasted, so the
                             // excess is taken from before it. Pasting 5 characters at position 10
                             // of a 28-character text gives 33 with the cursor at 15: characters
                             // 12 to 14 go, and the first two pasted ones stay.
                             const qsizetype from = std::max<qsizetype>(0, cursor - excess);
                             QString kept = text;
                             kept.remove(from, excess);
                             // This emits textChanged again before it returns. In that inner call
                             // the text counts as unmodified, so it is accepted and becomes last;
                             // the outer call must then return without storing its own, longer
                             // text.
                             edit->setText(kept);
                             // setText has just cleared the flag. Without setting it again the box
                             // would look untouched by the user.
                             edit->setModified(true);
                             edit->setCursorPosition(static_cast<int>(from));
                             return;
                         }
                         last = text;
                     });
}

} // namespace

frmprofile::frmprofile(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmprofile"));
    setWindowTitle(QStringLiteral("Profile"));
    setModal(false);
    setFont(verdana(9));
    move(twips(3150), twips(1590));
    // One row taller than first drawn, for the keyring check box above the buttons.
    setFixedSize(twips(4575), twips(5790));

    const QFont small = verdana(8.25);
    // These helpers give each widget an object name, the small font and a fixed place. The parent
    // passed to the constructor owns the widget, so nothing here is deleted by hand, and positions
    // count from that parent's corner, not the dialog's.
    const auto frame = [&](const char* name, const QString& caption, QRect where) {
        auto* box = new QGroupBox(caption, this);
        box->setObjectName(QLatin1String(name));
        box->setFont(small);
        box->setGeometry(where);
        return box;
    };
    const auto label = [&](QWidget* parent, const QString& name, const QString& caption,
                           QRect where) {
        auto* lbl = new QLabel(caption, parent);
        lbl->setObjectName(name);
        lbl->setFont(small);
        lbl->setGeometry(where);
        return lbl;
    };
    const auto textbox = [&](QWidget* parent, const char* name, QLabel* caption, QRect where,
                             int limit) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QLatin1String(name));
        edit->setFont(small);
        edit->setGeometry(where);
        // The buddy ties the caption to its box, so that a mnemonic in the caption moves the focus
        // there.
        caption->setBuddy(edit);
        edit->setAccessibleName(caption->text());
        if (limit > 0) {
            limittyping(edit, limit);
        }
        return edit;
    };
    const auto button = [&](const char* name, const QString& caption, QRect where) {
        auto* btn = new QPushButton(caption, this);
        btn->setObjectName(QLatin1String(name));
        btn->setFont(small);
        btn->setGeometry(where);
        setflatlook(btn);
        return btn;
    };
    // Stores the label in its Label1 slot and returns it, so that one expression makes the caption
    // and hands it to textbox as the buddy. The index must stay below 6, the size of the array.
    const auto label1 = [&](QWidget* parent, int index, const QString& caption, int top) {
        Label1[index] = label(parent, QStringLiteral("Label1(%1)").arg(index), caption,
                              twipsrect(120, top, 1335, 255));
        return Label1[index];
    };

    // The frames are stacked by hand: this one ends at 120 + 1335 = 1455 and the next starts at
    // 1560. A change of one height means moving all that lies below it and the dialog's fixed
    // height.
    fraServer = frame("fraServer", QStringLiteral("FTP Server"), twipsrect(120, 120, 4335, 1335));
    txtprofile = textbox(fraServer, "txtprofile", label1(fraServer, 0, caption(0), 360),
                         twipsrect(1320, 360, 2895, 285), 30);
    txtserver = textbox(fraServer, "txtserver", label1(fraServer, 1, caption(1), 840),
                        twipsrect(1320, 840, 2895, 285), profilelong::maxserver);

    fraUserinfo =
        frame("fraUserinfo", QStringLiteral("User Information"), twipsrect(120, 1560, 4335, 2295));
    txtuser = textbox(fraUserinfo, "txtuser", label1(fraUserinfo, 2, caption(2), 360),
                      twipsrect(1320, 360, 2895, 285), profilelong::maxusername);
    txtpassword = textbox(fraUserinfo, "txtpassword", label1(fraUserinfo, 3, caption(3), 840),
                          twipsrect(1320, 840, 2895, 285), profilelong::maxpassword);
    txtpassword->setEchoMode(QLineEdit::Password);
    // The style's own mask character varies by platform; the editor shows "*".
    txtpassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    txtaccount = textbox(fraUserinfo, "txtaccount", label1(fraUserinfo, 4, caption(4), 1320),
                         twipsrect(1320, 1320, 2895, 285), profilelong::maxaccount);
    txtdefaultdir = textbox(fraUserinfo, "txtdefaultdir", label1(fraUserinfo, 5, caption(5), 1800),
                            twipsrect(1320, 1800, 2895, 285), profilelong::maxdefaultdir);

    Frame1 = frame("Frame1", QStringLiteral("FTP Port"), twipsrect(120, 3960, 4335, 855));
    Label2 = label(Frame1, QStringLiteral("Label2"), QStringLiteral("Port"),
                   twipsrect(120, 360, 975, 375));
    // A limit of 0 leaves the length open; checkentries judges the port when the profile is saved.
    txtport = textbox(Frame1, "txtport", Label2, twipsrect(600, 360, 855, 285), 0);
    txtport->setText(QStringLiteral("21"));
    Label3 = label(Frame1, QStringLiteral("Label3"), QStringLiteral("Protocol"),
                   twipsrect(1680, 360, 780, 375));
    cboprotocol = new QComboBox(Frame1);
    cboprotocol->setObjectName(QStringLiteral("cboprotocol"));
    cboprotocol->setFont(small);
    cboprotocol->setGeometry(twipsrect(2520, 330, 1695, 315));
    // In the order of ftpprotocol.
    cboprotocol->addItems({QStringLiteral("FTP"), QStringLiteral("FTP with TLS"),
                           QStringLiteral("FTP over implicit TLS"), QStringLiteral("SFTP")});
    cboprotocol->setAccessibleName(QStringLiteral("Protocol"));
    Label3->setBuddy(cboprotocol);
    // activated comes only from a choice by the user, not from setCurrentIndex. That keeps
    // servertyped, which moves the box, from setting off protocolchosen and rewriting the text
    // being typed.
    connect(cboprotocol, &QComboBox::activated, this, &frmprofile::protocolchosen);
    connect(txtserver, &QLineEdit::textChanged, this, &frmprofile::servertyped);

    chkkeyring = new QCheckBox(QStringLiteral("Keep the password in the system keyring"), this);
    chkkeyring->setObjectName(QStringLiteral("chkkeyring"));
    chkkeyring->setFont(small);
    chkkeyring->setGeometry(twipsrect(120, 4920, 4335, 255));
    chkkeyring->setAccessibleName(chkkeyring->text());

    cmdsave = button("cmdsave", QStringLiteral("&Save"), twipsrect(120, 5280, 975, 375));
    Command1 = button("Command1", QStringLiteral("&Cancel"), twipsrect(1200, 5280, 975, 375));
    // Return on Cancel cancels; anywhere else it saves (keyPressEvent).
    Command1->setAutoDefault(true);
    // Push buttons in a dialog are auto-default unless told otherwise. With it off, Return on Save
    // itself also passes to keyPressEvent, which clicks the button once.
    cmdsave->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmprofile::discard);
}

void frmprofile::discard() {
    // What was typed goes with the window: New and Edit fill every field anew anyway, and a run
    // reads its profile from the store, so nothing typed and not saved may linger here.
    for (QLineEdit* edit :
         {txtprofile, txtserver, txtuser, txtpassword, txtaccount, txtdefaultdir}) {
        edit->clear();
    }
    txtport->setText(QStringLiteral("21"));
    chkkeyring->setChecked(false);
    hide();
}

// Handles a choice in the protocol box. The old protocol is known only from the server text, so it
// must be read before the last line rewrites that text.
void frmprofile::protocolchosen(int index) {
    const auto chosen = static_cast<ftpprotocol>(index);
    const std::optional<ftpprotocol> before = profilecheck::protocolof(txtserver->text());
    // A port the user set stays; the previous protocol's default follows the new protocol.
    const std::optional<quint16> port = profilerec::portfromtext(txtport->text());
    // A port text that is not a valid number is replaced as well. With no protocol readable from
    // the old server text, a valid port is kept, since nothing shows that it was a default.
    if (!port || (before && *port == profilecheck::defaultport(*before))) {
        txtport->setText(QString::number(profilecheck::defaultport(chosen)));
    }
    txtserver->setText(profilecheck::withprotocol(txtserver->text(), chosen));
}

void frmprofile::servertyped(const QString& text) {
    // A text that names no protocol leaves the box as it is.
    if (const std::optional<ftpprotocol> protocol = profilecheck::protocolof(text)) {
        cboprotocol->setCurrentIndex(static_cast<int>(*protocol));
    }
}

void frmprofile::fixdefault() {
    // Set by the program, the text is outside the typing limit, so an added "/" is not cut off a
    // directory that already fills the box.
    txtdefaultdir->setText(profilecheck::fixdefault(txtdefaultdir->text()));
}

profiletexts frmprofile::texts() const {
    // The values are matched by position, so their order must be that of the members of
    // profiletexts.
    return {txtprofile->text(), txtserver->text(),     txtuser->text(), txtpassword->text(),
            txtaccount->text(), txtdefaultdir->text(), txtport->text()};
}

void frmprofile::checkinfo() {
    // Cleared first, so that a "y" from an earlier attempt cannot block a Save whose fields are
    // now complete.
    stopflag_.clear();
    if (!profilecheck::checkinfo(texts())) {
        stopflag_ = QStringLiteral("y");
    }
}

void frmprofile::errprofileinfo() {
    moderror::errprofileinfo();
    stopflag_ = QStringLiteral("y");
}

bool frmprofile::checkentries() {
    return profilecheck::checkentries(texts());
}

void frmprofile::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier, so that one is masked out; with Shift, Ctrl
    // or Alt held the key goes on to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (cmdsave->isEnabled()) {
            cmdsave->click();
        }
        // Accepted even when Save is disabled, so that the key does not reach QDialog, which would
        // look for a default button to click.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmprofile::reject() {
    // Escape (and any close) does what Cancel does.
    discard();
}

void frmprofile::showowned() {
    show();
    raise();
    activateWindow();
    // Typing starts in the name and replaces it, whatever had the focus last time.
    txtprofile->setFocus(Qt::OtherFocusReason);
    txtprofile->selectAll();
}

} // namespace hoister
