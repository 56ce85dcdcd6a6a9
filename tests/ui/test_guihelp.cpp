/*
 * Tests the help window and the lookup of the help file it shows. The fixture tests point
 * modhtmlhelp at a temporary program directory, write small help files there and look at the path,
 * window and contents tree that result. The tests outside the fixture open the real help from the
 * source tree, or look for the one next to the built program, and skip when their environment
 * variable is empty. The program directory and the help window outlive a single test, so whoever
 * sets them must clear them again.
 */
#include "messages/moderror.h"
#include "support/messagerecorder.h"
#include "ui/guihelpwindow.h"
#include "ui/modhtmlhelp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

#include <QTest>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

namespace hoister {
namespace {

using testing::messagerecorder;

// The help file as written in the source tree.
QString sourcehelpfile() {
    // The support directory lies two levels below the source root: /src/tests/support gives
    // /src/resources/help/hoister.html.
    return QDir::cleanPath(qEnvironmentVariable("HOISTER_TEST_SUPPORT_DIR") +
                           QStringLiteral("/../../resources/help/hoister.html"));
}

void writefile(const QString& path, const QByteArray& content) {
    // Creates prefix/bin or prefix/share/hoister on first use, since QFile does not create missing
    // directories.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QStringList headings(const QTreeWidget* tree) {
    QStringList texts;
    // The iterator takes only a non-const tree; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        // Every nested heading gets the same two spaces, whatever its depth, so an h2 and an h3
        // look alike in this list.
        texts << QString((*it)->parent() ? QStringLiteral("  ") : QString()) + (*it)->text(0);
    }
    return texts;
}

class helptest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(exe.isValid());
        modhtmlhelp::setexecutabledirectory(exe.filePath(QStringLiteral("prefix/bin")));
    }
    void TearDown() override {
        // The missing-file test expects helpwindow() to be null, so a window left open here would
        // make it fail.
        if (guihelpwindow* window = modhtmlhelp::helpwindow()) {
            delete window;
        }
        modhtmlhelp::setexecutabledirectory(QString());
    }

    QString beside() const { return exe.filePath(QStringLiteral("prefix/bin/hoister.html")); }
    QString installed() const {
        return exe.filePath(QStringLiteral("prefix/share/hoister/hoister.html"));
    }

    QTemporaryDir exe;
};

TEST_F(helptest, onlynumberonenamesafilebesidetheprogramorinitssharedirectory) {
    EXPECT_EQ(modhtmlhelp::helpfilepath(1), beside()); // neither there: the one beside
    // The share directory is filled first, so that the second write shows the file beside the
    // program winning when both exist.
    writefile(installed(), "<h1>x</h1>");
    EXPECT_EQ(modhtmlhelp::helpfilepath(1), installed());
    writefile(beside(), "<h1>x</h1>");
    EXPECT_EQ(modhtmlhelp::helpfilepath(1), beside());
    // Both files exist by now, so an empty path can only come from the number.
    for (const int other : {0, 2, -1, 32767}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(modhtmlhelp::helpfilepath(other), QString());
    }
}

TEST_F(helptest, showsthefilewithcontentsbuiltfromitsheadings) {
    writefile(beside(), "<html><body><h1>Guide</h1><p>Intro text.</p>"
                        "<h2>First</h2><p>one</p><h3>Deeper</h3><p>two</p>"
                        "<h2>Second</h2><p>three</p><h1>Index</h1></body></html>");
    // Must exist before showhelp is called, to catch a message box raised by it.
    messagerecorder recorder;
    modhtmlhelp::showhelp(1, QStringLiteral("main"));
    guihelpwindow* window = modhtmlhelp::helpwindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->browser()->toPlainText().contains(QStringLiteral("Intro text.")));
    EXPECT_EQ(
        headings(window->contents()),
        (QStringList{QStringLiteral("Guide"), QStringLiteral("  First"), QStringLiteral("  Deeper"),
                     QStringLiteral("  Second"), QStringLiteral("Index")}));
    // The flat list cannot tell the levels apart, so this walks Guide, First, Deeper to prove that
    // the h3 hangs under its h2.
    EXPECT_EQ(window->contents()->topLevelItem(0)->child(0)->child(0)->text(0),
              QStringLiteral("Deeper"));
    EXPECT_TRUE(recorder.boxes.empty());

    // Asking again keeps the one window.
    modhtmlhelp::showhelp(1, QStringLiteral("main"));
    EXPECT_EQ(modhtmlhelp::helpwindow(), window);
}

TEST_F(helptest, amissingfileornumbershowsnothingandsaysnothing) {
    writefile(beside(), "<h1>x</h1>");
    struct row {
        const char* name;
        int number;
        bool removefile;
    };
    for (const row& r : {row{"file missing", 1, true}, row{"no such help number", 2, false}}) {
        SCOPED_TRACE(r.name);
        if (r.removefile) {
            ASSERT_TRUE(QFile::remove(beside()));
        }
        messagerecorder recorder;
        modhtmlhelp::showhelp(r.number, QStringLiteral("main"));
        EXPECT_EQ(modhtmlhelp::helpwindow(), nullptr);
        EXPECT_TRUE(recorder.boxes.empty());
        // Also catches a visible window that helpwindow() does not report.
        for (const QWidget* top : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
        }
    }
}

TEST(helpfile, explainseverymessageoftheprogram) {
    if (qEnvironmentVariableIsEmpty("HOISTER_TEST_SUPPORT_DIR")) {
        GTEST_SKIP() << "run through ctest to know where the sources are";
    }
    guihelpwindow window;
    ASSERT_TRUE(window.openfile(sourcehelpfile())) << sourcehelpfile().toStdString();
    // Runs of white space become one space, here and in each message line below, so line breaks in
    // the help cannot spoil a match.
    const QString text = window.browser()->toPlainText().simplified();
    EXPECT_GE(window.contents()->topLevelItemCount(), 1);

    messagerecorder recorder;
    moderror::errbadpattern();
    moderror::errbaddir();
    moderror::errnoconnect();
    moderror::errnodefaultdir();
    moderror::errnofiles();
    moderror::errmakedir(QString());
    moderror::errprofileinfo();
    moderror::errbaddelay();
    moderror::errnodisk();
    moderror::newversion();
    moderror::nonewversion();
    moderror::updatefailed();
    moderror::cancelsearch();
    // The questions, their names and paths as the help writes them.
    moderror::confirmdeleteprofile(QStringLiteral("..."));
    moderror::confirmclearlog(QStringLiteral("..."));
    moderror::quitwithoutsaving();
    for (const message& box : recorder.boxes) {
        // Messages break their lines with a carriage return. Each line is looked up alone and
        // blank ones are dropped: "a\r\rb" asks for "a" and "b", which may stand apart in the
        // help.
        for (const QString& line : box.text.split(QLatin1Char('\r'), Qt::SkipEmptyParts)) {
            SCOPED_TRACE(line.toStdString());
            EXPECT_TRUE(text.contains(line.simplified()));
        }
    }
}

// The contents pane is wide enough for the help's longest heading, indented as it is.
TEST(helpfile, contentsshowseveryheadingwhole) {
    if (qEnvironmentVariableIsEmpty("HOISTER_TEST_SUPPORT_DIR")) {
        GTEST_SKIP() << "run through ctest to know where the sources are";
    }
    guihelpwindow window;
    ASSERT_TRUE(window.openfile(sourcehelpfile()));
    window.show();
    // Widths and item positions are measured only once the window is on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTreeWidget* contents = window.contents();
    const int room = contents->viewport()->width();
    for (QTreeWidgetItemIterator it(contents); *it != nullptr; ++it) {
        SCOPED_TRACE((*it)->text(0).toStdString());
        // The left edge already includes the indentation, so deeper headings have less room: a
        // left edge of 40 and a text of 150 need a viewport at least 190 wide.
        const QRect row = contents->visualItemRect(*it);
        const int textwidth = contents->fontMetrics().horizontalAdvance((*it)->text(0));
        EXPECT_LE(row.left() + textwidth, room);
    }
}

TEST(helpfile, liesbesidethebuiltprogram) {
    const QString program = qEnvironmentVariable("HOISTER_BINARY");
    if (program.isEmpty()) {
        GTEST_SKIP() << "run through ctest to know where the program is";
    }
    modhtmlhelp::setexecutabledirectory(QFileInfo(program).path());
    const QString path = modhtmlhelp::helpfilepath(1);
    // Reset before the check, so the directory does not leak into other tests whatever the
    // outcome.
    modhtmlhelp::setexecutabledirectory(QString());
    // helpfilepath(1) names a path even when no file exists, so only this check proves that the
    // help is there.
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
}

} // namespace
} // namespace hoister
