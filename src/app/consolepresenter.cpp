/*
 * Shows message boxes as console text: the object registers itself as the presenter for its
 * lifetime, and present() prints each box and answers at once.
 */
#include "app/consolepresenter.h"

#include "app/consoleterminal.h"
#include "messages/moderror.h"

namespace hoister {

using namespace Qt::Literals::StringLiterals;

consolepresenter::consolepresenter() {
    setmessagepresenter(this);
}

consolepresenter::~consolepresenter() {
    setmessagepresenter(nullptr);
}

msganswer consolepresenter::present(const message& box) {
    if (stamped_ && box.text == moderror::nofilestext()) {
        consoleterminal::out(consoleterminal::stamped(box.text));
        return msganswer::ok;
    }
    QString text = box.text;
    // Pairs go first; the other way round "\r\n" would become two line breaks.
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!box.detail.isEmpty()) {
        text += u": "_s + box.detail;
    }
    consoleterminal::err(text);
    return box.buttons == msgbuttons::yesno ? msganswer::no : msganswer::ok;
}

} // namespace hoister
