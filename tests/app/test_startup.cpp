// Starting the windows through the real executable where there is nothing to show them on.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

using ::testing::HasSubstr;

namespace {

// Each case starts the program with no arguments, which asks for the windows, and expects it to
// give up by itself: a normal exit with code 2, nothing on standard output and one line on
// standard error.
TEST(startup, withoutadisplaysayssoandpointsatthewindowlessrun) {
    const QString binary = qEnvironmentVariable("HOISTER_BINARY");
    ASSERT_FALSE(binary.isEmpty()) << "HOISTER_BINARY names the program under test";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    const struct {
        const char* name;
        QStringList empty; // variables present but empty; the other display variables are unset
    } cases[] = {
        {"nothing set", {}},
        {"empty display variables", {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All three go first, so a display of the machine running the tests cannot leak into a
        // case; only then are the case's empty ones put back.
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s}) {
            environment.remove(name);
        }
        for (const QString& name : c.empty) {
            // A null string still creates the variable, so the program sees DISPLAY set to
            // nothing, which must count the same as no DISPLAY at all.
            environment.insert(name, QString());
        }
        // Whatever it would do with settings and profiles happens in a scratch home.
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/config"_s);
        environment.insert(u"XDG_DATA_HOME"_s, home.path() + u"/data"_s);

        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(binary, {});
        // A program that found a display would keep running, and this wait would time out.
        ASSERT_TRUE(process.waitForFinished(30000));
        const QString err = QString::fromUtf8(process.readAllStandardError());

        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(process.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        // Skipping empty parts drops the piece after the final line break, so "text\n" counts as
        // one line, not two.
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        // Fatal on purpose, since lines[0] is read next.
        ASSERT_EQ(lines.size(), 1) << err.toStdString();
        EXPECT_THAT(lines[0].toStdString(), HasSubstr("no display"));
        EXPECT_THAT(lines[0].toStdString(), HasSubstr("hoister --go"));
    }
}

} // namespace
