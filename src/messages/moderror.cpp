/*
 * Builds the texts the user sees and hands them to showmessage(), which returns the answer.
 * Notices go through box(), which fixes the OK button and ignores the answer; questions build
 * their own message with Yes and No and turn the answer into a bool. Nothing is kept between
 * calls, so their order does not matter, and acting on an answer is left to the caller.
 */
#include "messages/moderror.h"

namespace hoister::moderror {

namespace {

// Separates the lines of a text: a carriage return alone, with no line feed.
const QChar cr(u'\r');

// The answer is dropped because OK is the only button. detail travels in a field of its own, apart
// from text, so that whoever displays the message can treat the two differently.
void box(const QString& text, const QString& title, msgicon icon,
         const QString& detail = QString()) {
    showmessage(message{text, title, icon, msgbuttons::ok, detail});
}

} // namespace

void errbadpattern(const QString& detail) {
    box(QStringLiteral("You have not entered a valid search pattern"), QStringLiteral("Error"),
        msgicon::critical, detail);
}

void errbaddir(const QString& detail) {
    box(QStringLiteral("You have not entered a valid search directory"), QStringLiteral("Error"),
        msgicon::critical, detail);
}

// Unlike the other errors that take a detail, this one joins it to the text and leaves the
// message's detail field empty.
void errbadrules(const QString& detail) {
    // The windows show it too: which rule is wrong is the whole message.
    box(QStringLiteral("An exclude rule cannot be used, so the run did not start") + cr + detail,
        QStringLiteral("Error"), msgicon::critical);
}

void errnoconnect(const QString& reason) {
    QString text = QStringLiteral("Hoister could not connect to this server. Please check that "
                                  "you are on-line and that the server details are correct");
    // Without a reason no separator is added either, so the text does not end in an empty line.
    if (!reason.isEmpty()) {
        text += cr + reason;
    }
    box(text, QStringLiteral("Could not connect"), msgicon::critical);
}

void errnodefaultdir(const QString& detail) {
    box(QStringLiteral("Hoister could not find the default directory. Please check that you are "
                       "on-line and that the default directory details are correct"),
        QStringLiteral("Could not find directory"), msgicon::critical, detail);
}

QString nofilestext() {
    return QStringLiteral("No files were found to upload.");
}

void errnofiles() {
    box(nofilestext(), QStringLiteral("No files found"), msgicon::information);
}

// level is put in as given and closes the first line, so the advice starts on a line of its own
// however long the path is.
void errmakedir(const QString& level) {
    box(QStringLiteral("Hoister could not create the directory ") + level + cr +
            QStringLiteral("Check that you have permission to upload to the server."),
        QStringLiteral("Error"), msgicon::critical);
}

void errprofileinfo() {
    box(QStringLiteral("You have not entered some important information.") + cr +
            QStringLiteral("Profile, server, name and password must be filled in.") + cr +
            QStringLiteral("All other information is optional."),
        QStringLiteral("Invalid Information"), msgicon::exclamation);
}

void errbaddelay() {
    box(QStringLiteral("Sorry you have entered an invalid delay time"), QStringLiteral("Oops!"),
        msgicon::exclamation);
}

void errnodisk() {
    box(QStringLiteral("Hoister could not access that disk."),
        QStringLiteral("Could not find disk"), msgicon::critical);
}

// This and the next two report how an update check ended: the first two are plain news with the
// information icon, while a check that failed is critical.
void newversion() {
    box(QStringLiteral("There is a new version available."), QStringLiteral("Update"),
        msgicon::information);
}

void nonewversion() {
    box(QStringLiteral("There is no new version available."), QStringLiteral("Update"),
        msgicon::information);
}

void updatefailed() {
    box(QStringLiteral("Hoister could not check the server for an update.") + cr +
            QStringLiteral("Please check that you are on-line."),
        QStringLiteral("Could not connect"), msgicon::critical);
}

// Only msganswer::yes gives true; whatever else showmessage() returns counts as a no, here and in
// the questions below.
bool cancelsearch() {
    return showmessage(message{QStringLiteral("cancel then current search?"),
                               QStringLiteral("Hoister"), msgicon::question, msgbuttons::yesno}) ==
           msganswer::yes;
}

bool quitwithoutsaving() {
    return showmessage(message{QStringLiteral("Hoister could not save its settings. If you quit "
                                              "now, the changes since they were last saved are "
                                              "lost.") +
                                   cr + QStringLiteral("Quit anyway?"),
                               QStringLiteral("Hoister"), msgicon::question, msgbuttons::yesno}) ==
           msganswer::yes;
}

// count goes into the opening sentence and names supplies the list below it; neither is checked
// against the other.
bool confirmdeletions(long long count, const QStringList& names) {
    constexpr qsizetype shown = 10;
    // mid() stops at the end of a shorter list, so ten names or fewer are shown in full. With 12
    // names, ten are listed and the line "… and 2 more" follows.
    QString list = names.mid(0, shown).join(cr);
    if (names.size() > shown) {
        list += cr + QStringLiteral("… and %1 more").arg(names.size() - shown);
    }
    // count is put in before the names are joined on, so a file name that itself holds "%1" is
    // shown unchanged.
    return showmessage(message{QStringLiteral("%1 files were removed locally and are about to be "
                                              "deleted on the server:")
                                       .arg(count) +
                                   cr + list + cr + QStringLiteral("Delete them?"),
                               QStringLiteral("Delete files"), msgicon::question,
                               msgbuttons::yesno}) == msganswer::yes;
}

// Only asks; deleting the log on true is the caller's work.
bool confirmclearlog(const QString& path) {
    return showmessage(message{QStringLiteral("Delete the transfer log %1?").arg(path) + cr +
                                   QStringLiteral("The record of past transfers is lost."),
                               QStringLiteral("Clear Log"), msgicon::question,
                               msgbuttons::yesno}) == msganswer::yes;
}

bool confirmdeleteprofile(const QString& name) {
    return showmessage(message{QStringLiteral("Delete the profile \"%1\"?").arg(name) + cr +
                                   QStringLiteral("Its server, user name and password are "
                                                  "removed from Hoister."),
                               QStringLiteral("Delete profile"), msgicon::question,
                               msgbuttons::yesno}) == msganswer::yes;
}

// Takes the title first, the reverse of box(). Both are plain strings, so a swapped pair would
// compile without complaint.
void errfile(const QString& title, const QString& text) {
    box(text, title, msgicon::critical);
}

} // namespace hoister::moderror
