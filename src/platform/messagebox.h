#pragma once

#include <QString>

namespace hoister {

enum class msgicon { critical, exclamation, information, question };
enum class msgbuttons { ok, yesno };
enum class msganswer { ok, yes, no };

// One modal message box: its text, title, icon and buttons.
struct message {
    QString text;
    QString title;
    msgicon icon = msgicon::information;
    msgbuttons buttons = msgbuttons::ok;
    // What the fixed text leaves out (the path that was not found, why a pattern was refused).
    // A window shows it on a line of its own below the fixed text; a terminal, where the box
    // becomes a line, adds it after the text.
    QString detail = QString();
};

// Shows message boxes. The windows install one that raises real modal boxes, the console front
// end one that writes to standard error, and tests one that records and answers.
class messagepresenter {
public:
    virtual ~messagepresenter() = default;
    virtual msganswer present(const message& box) = 0;
};

// Installs the presenter used from now on (nullptr: the standard error presenter).
void setmessagepresenter(messagepresenter* presenter);
messagepresenter& currentmessagepresenter();

// Shows one box through the current presenter and returns the answer.
msganswer showmessage(const message& box);

} // namespace hoister
