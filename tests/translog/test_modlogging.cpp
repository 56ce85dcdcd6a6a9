/*
 * Drives the transfer log through its start, sent, failed, completed and cancelled calls, then
 * compares the bytes on disk with the expected text. The fixture points the program directory at a
 * temporary folder, which decides where the log lies, so the calls must come after SetUp. Entries
 * append in call order, and the tests find them by line index after splitting at CR LF.
 */
#include "platform/programdir.h"
#include "translog/modlogging.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

class modlogging : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setprogramdirectory(dir.path());
    }
    // Runs before dir is destroyed, so the program directory stops pointing there while the folder
    // still exists.
    void TearDown() override { setprogramdirectory(QString()); }

    // Reads without text mode, so CR LF pairs stay visible. A log that cannot be opened gives the
    // same empty array as an empty one.
    QByteArray contents() const {
        QFile file(hoister::modlogging::logpath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(modlogging, everyentryisonelinewhateverthenameholds) {
    namespace log = hoister::modlogging;
    ASSERT_TRUE(log::startlog(u"Site\r\nFAILED forged"_s));
    ASSERT_TRUE(log::logsent(u"/web/a\nFAILED /web/b.htm"_s));
    ASSERT_TRUE(log::logfailed(u"/web/\x1b[2Jx.htm"_s));
    // The start block takes two lines, the heading and a single space, so the sent entry is
    // lines[2] and the failed one lines[3].
    const QStringList lines = QString::fromUtf8(contents()).split(u"\r\n"_s);
    ASSERT_GE(lines.size(), 4);
    // CR and LF come out as the visible text \x0D\x0A, which keeps the forged FAILED inside the
    // heading line.
    EXPECT_TRUE(lines[0].endsWith(u" to Site\\x0D\\x0AFAILED forged"_s)) << lines[0].toStdString();
    EXPECT_EQ(lines[2], u"/web/a\\x0AFAILED /web/b.htm"_s);
    EXPECT_EQ(lines[3], u"FAILED /web/\\x1B[2Jx.htm"_s);
}

TEST_F(modlogging, workedexamplebyteforbyte) {
    namespace log = hoister::modlogging;
    EXPECT_EQ(log::logpath(), dir.filePath(u"hoister.log"_s));
    ASSERT_TRUE(log::startlog(u"MySite    "_s));
    ASSERT_TRUE(log::logsent(u"/web/index.htm"_s));
    ASSERT_TRUE(log::logfailed(u"/web/img/logo.gif"_s));
    ASSERT_TRUE(log::logcompleted());

    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        uR"(Files transferred on the \d\d/\d\d/\d{4} at \d\d:\d\d:\d\d to MySite    \r\n)"
        uR"( \r\n)"
        uR"(/web/index.htm\r\n)"
        uR"(FAILED /web/img/logo.gif\r\n)"
        uR"(\r\n)"
        uR"(Transfer completed at \d\d:\d\d:\d\d\r\n)"
        uR"(\r\n)"
        uR"(\r\n)"_s));
    const QString text = QString::fromUtf8(contents());
    EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();

    // A second run follows directly; the cancelled closing block has the same shape.
    ASSERT_TRUE(log::startlog(QString()));
    ASSERT_TRUE(log::logcancelled());
    const QStringList lines = QString::fromUtf8(contents()).split(u"\r\n"_s);
    // The first run wrote eight lines (0 to 7) and the second six (8 to 13); the split after the
    // last CR LF adds an empty fifteenth piece.
    ASSERT_EQ(lines.size(), 15);
    EXPECT_TRUE(lines[8].endsWith(u" to "_s)) << "no profile selected";
    EXPECT_EQ(lines[9], u" ");
    EXPECT_EQ(lines[10], u"");
    EXPECT_TRUE(lines[11].startsWith(u"Transfer cancelled at "_s));
    EXPECT_EQ(lines[12], u"");
    EXPECT_EQ(lines[13], u"");
    EXPECT_EQ(lines[14], u"") << "the file ends with CR LF";
}

TEST_F(modlogging, textisutf8) {
    ASSERT_TRUE(hoister::modlogging::logsent(u"/web/Ünïcødé/日本.htm"_s));
    EXPECT_EQ(contents(), QString(u"/web/Ünïcødé/日本.htm\r\n"_s).toUtf8());
}

TEST_F(modlogging, eachwritereopenssoadeletedlogstartsagain) {
    ASSERT_TRUE(hoister::modlogging::logsent(u"/a"_s));
    ASSERT_TRUE(QFile::remove(hoister::modlogging::logpath()));
    ASSERT_TRUE(hoister::modlogging::logfailed(u"/b"_s));
    EXPECT_EQ(contents(), QByteArray("FAILED /b\r\n"));
}

TEST_F(modlogging, failedwritesreturnfalse) {
    namespace log = hoister::modlogging;
    // Names a folder that is never created, so each writer has to fail on opening its file.
    setprogramdirectory(dir.filePath(u"missing"_s));
    const std::function<bool()> writers[] = {
        [] { return log::startlog(u"p"_s); }, [] { return log::logsent(u"/a"_s); },
        [] { return log::logfailed(u"/a"_s); }, [] { return log::logcompleted(); },
        [] { return log::logcancelled(); }};
    for (const auto& write : writers) {
        EXPECT_FALSE(write());
    }
    // A failed write must not create the folder either.
    EXPECT_FALSE(QFile::exists(dir.filePath(u"missing"_s)));
}

TEST_F(modlogging, logexists) {
    namespace log = hoister::modlogging;
    EXPECT_FALSE(log::logexists(log::logpath()));
    ASSERT_TRUE(log::logcompleted());
    EXPECT_TRUE(log::logexists(log::logpath()));
    EXPECT_FALSE(log::logexists(QString()));
    EXPECT_FALSE(log::logexists(dir.filePath(u"no/such"_s)));
    EXPECT_FALSE(log::logexists(dir.path())) << "a directory is no log";
}

} // namespace
} // namespace hoister
