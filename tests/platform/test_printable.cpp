#include "platform/messagebox.h"
#include "platform/printable.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

TEST(printable, escapesonlywhatcouldsteeraterminalorsplitaline) {
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {u"index.htm"_s, u"index.htm"_s},
        {u"caf\u00e9 \u65e5\u672c.htm"_s, u"caf\u00e9 \u65e5\u672c.htm"_s},
        {u"a\\b"_s, u"a\\b"_s},
        {u"550 \x1b]0;owned\x07\x1b[2J"_s, u"550 \\x1B]0;owned\\x07\\x1B[2J"_s},
        {u"two\nlines\r"_s, u"two\\x0Alines\\x0D"_s},
        {u"tab\there"_s, u"tab\\x09here"_s},
        {QString(QChar(0)) + u"nul"_s, u"\\x00nul"_s},
        {u"del\x7f c1\u009b"_s, u"del\\x7F c1\\u009B"_s},
        {u"evil\u202egnp.exe"_s, u"evil\\u202Egnp.exe"_s},
        {u"line\u2028sep"_s, u"line\\u2028sep"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.shown.toStdString();
    }
    EXPECT_EQ(printablelines(u"first\rsecond\x1b\rthird"_s, u'\r'), u"first\rsecond\\x1B\rthird"_s);
    EXPECT_EQ(printablelines(u"first\rsecond"_s, u'\r'), u"first\rsecond"_s);
    EXPECT_EQ(printablelines(u"first\nsecond"_s, u'\r'), u"first\\x0Asecond"_s);
}

// A name that is not UTF-8: each byte that is no part of a character is shown as its escape, the
// characters around it as they are, a control among them escaped as printable() does.
TEST(printable, namesthatarenotutf8showtheirbytes) {
    const struct {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"caf\xE9.htm", u"caf\\xE9.htm"_s},
        {"\xFF", u"\\xFF"_s},
        {"ok \xC3\xA9 \xC3", u"ok \u00e9 \\xC3"_s},      // a character cut short at the end
        {"\xC0\xAF", u"\\xC0\\xAF"_s},                   // an overlong "/"
        {"\xED\xA0\x80", u"\\xED\\xA0\\x80"_s},          // a surrogate
        {"\xF4\x90\x80\x80", u"\\xF4\\x90\\x80\\x80"_s}, // past U+10FFFF
        {"\xF0\x9F\x98\x80\xFE", u"\U0001F600\\xFE"_s},
        {"a\x1B[31m\xFF", u"a\\x1B[31m\\xFF"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printablename(c.bytes), c.shown) << c.shown.toStdString();
    }
}

class recordingpresenter final : public messagepresenter {
public:
    msganswer present(const message& box) override {
        shown = box;
        return msganswer::ok;
    }
    message shown;
};

TEST(printable, boxesshowquotedtextescapedandkeeptheirlines) {
    recordingpresenter recorder;
    setmessagepresenter(&recorder);
    showmessage({u"Could not create\r/www/a\nb\x1b[31m"_s, u"Title\x07"_s});
    setmessagepresenter(nullptr);
    EXPECT_EQ(recorder.shown.text, u"Could not create\r/www/a\\x0Ab\\x1B[31m"_s);
    EXPECT_EQ(recorder.shown.title, u"Title\\x07"_s);
}

} // namespace
} // namespace hoister
