/*
 * Runs an update checker against an HTTP server on the loopback interface and checks what it
 * reports, which page it opens and which address it asks. The fixture moves the settings to a
 * temporary directory, then gives the checker an address, a version of its own and a page opener
 * that only records. A test sets the server's answer, connects a checkrun to the checker's
 * signals, calls start() and lets wait() turn the event loop until an outcome arrives. The
 * checkrun must be connected before start(), or an early signal would be lost. Version syntax and
 * ordering are tested directly, without a server.
 */
#include "components/updatechecker.h"
#include "platform/settingsfile.h"
#include "support/loopbackhttp.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using hoister::updatechecker;
using hoister::testing::loopbackhttp;

namespace {

// Which of the three outcomes a check reported, and with what.
struct outcome {
    QString kind; // "new", "failed", "none" or "" while none came
    QStringList texts;
};

// Collects the checker's signals as a list, so that a second outcome shows up as a second entry
// instead of overwriting the first. The connections hang on context_, so they end when the
// checkrun does. A test can therefore use one checker with several checkruns in turn, and no
// lambda is called with a dead this.
class checkrun {
public:
    explicit checkrun(updatechecker& checker) {
        QObject::connect(
            &checker, &updatechecker::newversion, &context_,
            [this](const QString& a, const QString& b, const QString& c, const QString& d) {
                record(QStringLiteral("new"), {a, b, c, d});
            });
        QObject::connect(&checker, &updatechecker::failed, &context_,
                         [this](const QString& why) { record(QStringLiteral("failed"), {why}); });
        QObject::connect(&checker, &updatechecker::nonewversion, &context_,
                         [this] { record(QStringLiteral("none"), {}); });
    }

    // Waits for the one outcome, then a little longer to see that no second one follows.
    outcome wait() {
        // qWaitFor processes events while it polls, which lets the network reply come in.
        // ASSERT_TRUE can't be used here because it returns void, and this method returns a value.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !outcomes_.empty(); }, 10000));
        QTest::qWait(50);
        EXPECT_EQ(outcomes_.size(), 1U);
        // After a timeout the list is empty and front() would be undefined. The default outcome
        // has an empty kind, which equals none of the expected ones, so the caller's comparison
        // fails too.
        return outcomes_.empty() ? outcome{} : outcomes_.front();
    }

private:
    void record(const QString& kind, const QStringList& texts) {
        outcomes_.push_back({kind, texts});
    }
    QObject context_;
    std::vector<outcome> outcomes_;
};

class updatecheckertest : public ::testing::Test {
protected:
    // The checker is a member and so is already built when this runs; seturl replaces whatever
    // address it had by then. The opener records the page and returns true, so no real browser
    // starts.
    void SetUp() override {
        ASSERT_TRUE(settingsdir.isValid());
        hoister::setsettingsdirectory(settingsdir.path());
        ASSERT_TRUE(server.listening());
        checker.seturl(server.url());
        checker.setversion(QStringLiteral("1.4"));
        checker.setpageopener([this](const QUrl& page) {
            opened.append(page.toString());
            return true;
        });
    }
    // The settings directory is shared by the whole process, while settingsdir is deleted with the
    // fixture. TearDown runs before that, so later tests aren't left with a path that is gone.
    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    QTemporaryDir settingsdir;
    loopbackhttp server;
    updatechecker checker;
    QStringList opened;
};

// One server answer and the kind of outcome it must lead to. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct answercase {
    const char* name;
    int status;
    QByteArray body;
    const char* current;
    const char* expected;
};

class updatecheckeranswers : public updatecheckertest,
                             public ::testing::WithParamInterface<answercase> {};

TEST_P(updatecheckeranswers, reportsoneoutcome) {
    const answercase& row = GetParam();
    server.respond(row.status, row.body);
    checker.setversion(QString::fromLatin1(row.current));
    checkrun run(checker);
    checker.start();
    // start() must return with the check still running; the outcome is delivered later, while
    // wait() turns the event loop.
    EXPECT_TRUE(checker.busy());
    const outcome result = run.wait();
    EXPECT_EQ(result.kind, QString::fromLatin1(row.expected));
    EXPECT_FALSE(checker.busy());
    EXPECT_TRUE(opened.isEmpty()) << "the browser flag is off";
    // An assertion, because front() on the next line needs an entry.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.front(), QStringLiteral("GET /software/hoistver.txt HTTP/1.1"));
}

// Versions compare by number, not as text: 1.10 is newer than 1.9 since 10 > 9, although "1.10"
// sorts before "1.9". A missing part counts as zero, so 1.4.0 equals 1.4 and gives "none". A first
// line that isn't wholly a version, such as "version 1.5", fails even with status 200.
INSTANTIATE_TEST_SUITE_P(
    answers, updatecheckeranswers,
    ::testing::Values(
        answercase{"newer", 200, "1.5\r\nhttps://example.test/hoister\r\n", "1.4", "new"},
        answercase{"tenisabovenine", 200, "1.10\r\n", "1.9", "new"},
        answercase{"newermajorwithoutpage", 200, "2\n", "1.4", "new"},
        answercase{"same", 200, "1.4\r\nhttps://example.test/hoister\r\n", "1.4", "none"},
        answercase{"samewithtrailingzero", 200, "1.4.0\n", "1.4", "none"},
        answercase{"older", 200, "1.3\r\n", "1.4", "none"},
        answercase{"nineisbelowten", 200, "1.9\r\n", "1.10", "none"},
        answercase{"missing", 404, "Not Found", "1.4", "failed"},
        answercase{"servererror", 500, "", "1.4", "failed"},
        answercase{"htmlinsteadofversion", 200, "<html><body>Moved</body></html>", "1.4", "failed"},
        answercase{"emptybody", 200, "", "1.4", "failed"},
        answercase{"versionwithwords", 200, "version 1.5\r\n", "1.4", "failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The order of the texts is part of the signal's contract: the offered version, its page, the
// checker's own version and the address that was asked.
TEST_F(updatecheckertest, newerversioncarriesitsfourtexts) {
    server.respond(200, "1.5\r\nhttps://example.test/hoister\r\n");
    checkrun run(checker);
    checker.start();
    const outcome result = run.wait();
    EXPECT_EQ(result.texts,
              (QStringList{QStringLiteral("1.5"), QStringLiteral("https://example.test/hoister"),
                           QStringLiteral("1.4"), server.url()}));
}

TEST_F(updatecheckertest, unreachableserverfails) {
    struct row {
        const char* name;
        bool silent;
    };
    for (const row& r : {row{"refused", false}, row{"timed out", true}}) {
        SCOPED_TRACE(r.name);
        if (r.silent) {
            server.silent();
            // The refused row ran first and left its own address in the shared checker, so the
            // server's has to be set again. The 300 ms timeout stays far below the 10 seconds that
            // wait() allows.
            checker.seturl(server.url());
            checker.settimeoutms(300);
        } else {
            checker.seturl(loopbackhttp::refusedurl());
        }
        checkrun run(checker);
        checker.start();
        EXPECT_EQ(run.wait().kind, QStringLiteral("failed"));
    }
}

// If the failure is emitted inside start() itself, the checkrun still records it, as it is
// connected by then.
TEST_F(updatecheckertest, addressthatisnotonefailswithoutcrashing) {
    checker.seturl(QStringLiteral("not an address"));
    checkrun run(checker);
    checker.start();
    EXPECT_EQ(run.wait().kind, QStringLiteral("failed"));
}

// The page address comes from the server's answer, so it reaches the opener only if the flag is
// set, the version is newer and the scheme is http or https.
TEST_F(updatecheckertest, opensonlywebpagesandonlywiththeflag) {
    struct row {
        const char* name;
        bool flag;
        QByteArray body;
        QString expected; // the page opened, "" for none
    };
    const std::vector<row> rows{
        {"flag off", false, "1.5\r\nhttps://example.test/new\r\n", QString()},
        {"https page", true, "1.5\r\nhttps://example.test/new\r\n",
         QStringLiteral("https://example.test/new")},
        {"http page", true, "1.5\nhttp://example.test/new\n",
         QStringLiteral("http://example.test/new")},
        {"local file", true, "1.5\r\nfile:///etc/passwd\r\n", QString()},
        {"program", true, "1.5\r\n/usr/bin/xterm\r\n", QString()},
        {"no page", true, "1.5\r\n", QString()},
        {"same version", true, "1.4\r\nhttps://example.test/new\r\n", QString()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        opened.clear();
        // A new checker for each row keeps the flag of one row from reaching the next.
        updatechecker fresh;
        fresh.seturl(server.url());
        fresh.setversion(QStringLiteral("1.4"));
        fresh.setopeninbrowser(r.flag);
        fresh.setpageopener([this](const QUrl& page) {
            opened.append(page.toString());
            return true;
        });
        server.respond(200, r.body);
        checkrun run(fresh);
        fresh.start();
        run.wait();
        // The whole list is compared, so opening the right page twice fails as well.
        EXPECT_EQ(opened, r.expected.isEmpty() ? QStringList() : QStringList{r.expected});
    }
}

// Two starts must give one request and one outcome; wait() checks the latter.
TEST_F(updatecheckertest, secondstartduringacheckisignored) {
    server.respond(200, "1.4\r\n");
    checkrun run(checker);
    checker.start();
    checker.start();
    EXPECT_EQ(run.wait().kind, QStringLiteral("none"));
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(updatecheckertest, addresscomesfromtheupdatehostsetting) {
    struct row {
        const char* name;
        QString host; // "" leaves the setting out
        QString expected;
    };
    const std::vector<row> rows{
        {"host name", QStringLiteral("updates.example.test"),
         QStringLiteral("https://updates.example.test/software/hoistver.txt")},
        {"scheme and port", server.base(), server.url()},
        {"trailing slash", server.base() + QLatin1Char('/'), server.url()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        hoister::opensettings()->setValue(QStringLiteral("Config/updatehost"), r.host);
        updatechecker fresh;
        EXPECT_EQ(fresh.url(), r.expected);
    }
    // Without the setting a built-in host is used. Only the scheme and the path are checked, so
    // that host can change without touching the test.
    hoister::opensettings()->remove(QStringLiteral("Config/updatehost"));
    const QString fallback = updatechecker().url();
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("https://"))) << fallback.toStdString();
    EXPECT_TRUE(fallback.endsWith(QStringLiteral("/software/hoistver.txt")));

    // The configured loopback server is the one asked.
    hoister::opensettings()->setValue(QStringLiteral("Config/updatehost"), server.base());
    updatechecker configured;
    configured.setversion(QStringLiteral("1.4"));
    server.respond(200, "1.4\r\n");
    checkrun run(configured);
    configured.start();
    EXPECT_EQ(run.wait().kind, QStringLiteral("none"));
    // The checkers above were only asked for their address and never started, so this is the
    // server's first request.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST(updatecheckerversions, compareasnumberspartbypart) {
    struct row {
        const char* a;
        const char* b;
        int order;
    };
    // In the last row the second parts are too long for a 64-bit integer, so comparing them by
    // conversion to one would go wrong. 1.04 equals 1.4 because leading zeros don't count.
    for (const row& r :
         {row{"1.10", "1.9", 1}, row{"1.4", "1.4", 0}, row{"1.4", "1.4.0", 0},
          row{"1.04", "1.4", 0}, row{"1.4", "1.4.1", -1}, row{"2", "1.99", 1}, row{"0.9", "1", -1},
          row{"1.100000000000000000000", "1.99999999999999999999", 1}}) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        EXPECT_EQ(
            updatechecker::compareversions(QString::fromLatin1(r.a), QString::fromLatin1(r.b)),
            r.order);
        // Swapping the arguments must flip the sign, and equal versions must stay at 0.
        EXPECT_EQ(
            updatechecker::compareversions(QString::fromLatin1(r.b), QString::fromLatin1(r.a)),
            -r.order);
    }
    // The last two texts end in a line break, which a regular expression ending in $ would let
    // through. The caller has to strip line ends before asking.
    for (const char* text :
         {"", "1.", ".1", "1..2", "v1.5", "1.5b", "-1", " ", "1.10\n", "1\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(updatechecker::isversion(QString::fromLatin1(text)));
    }
}

} // namespace
