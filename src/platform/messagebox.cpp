#include "platform/messagebox.h"

#include "platform/printable.h"

#include <cstdio>

namespace hoister {

namespace {

// Without windows (the console front end before it installs its own, or a test that forgot to)
// a box becomes a line on standard error, and a question is answered "no".
class stderrpresenter final : public messagepresenter {
public:
    msganswer present(const message& box) override {
        QString text = box.text;
        text.replace(QLatin1Char('\r'), QLatin1Char(' '));
        if (!box.detail.isEmpty()) {
            text += QStringLiteral(": ") + box.detail;
        }
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(box.title), qUtf8Printable(text));
        return box.buttons == msgbuttons::yesno ? msganswer::no : msganswer::ok;
    }
};

stderrpresenter fallback;
messagepresenter* installed = nullptr;

} // namespace

void setmessagepresenter(messagepresenter* presenter) {
    installed = presenter;
}

messagepresenter& currentmessagepresenter() {
    return installed ? *installed : fallback;
}

msganswer showmessage(const message& box) {
    // A box may quote a file name or a server's reply: their control characters are shown
    // escaped, while the "\r" that separates the box's own lines stays.
    message shown = box;
    shown.title = printable(box.title);
    shown.text = printablelines(box.text, u'\r');
    shown.detail = printable(box.detail);
    return currentmessagepresenter().present(shown);
}

} // namespace hoister
