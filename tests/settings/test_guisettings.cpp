/*
 * Checks that the options dialog, the search and pattern boxes and the profile list are filled
 * from the settings store, written back to it, and left in a defined state when a stored value is
 * bad. Each test gets a fresh fixture whose store lies in its own temporary directory. The
 * table-driven test writes raw strings, loads them and compares the widgets with the expected
 * holders. The other tests go the opposite way, saving from the widgets and then reading the INI
 * text or loading into a second set of widgets. Message boxes land in a recorder, so a test can
 * require that one was shown or that none was.
 */
#include "settings/frmoptions.h"
#include "settings/modsettings.h"

#include "components/updatechecker.h"
#include "hoisterversion.h"
#include "platform/settingsfile.h"
#include "support/messagerecorder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace hoister;

namespace {

// The holders as start-up leaves them before loadsettings: the options dialog as designed, the
// main window's pattern box with its designed "*.*" and a list of three profiles whose filling
// selected the first.
class settingstest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsdir.isValid());
        // Must come before a test opens the settings. The fixture's members, the options dialog
        // among them, are already constructed at this point.
        setsettingsdirectory(settingsdir.path());
        pattern.setText(QStringLiteral("*.*"));
        for (const char* name : {"alpha", "beta", "gamma"}) {
            list.addItem(QString::fromLatin1(name));
        }
        list.setCurrentRow(0);
    }
    // The temporary directory is deleted with the fixture right after this, so the settings path
    // must not go on naming it.
    void TearDown() override { setsettingsdirectory(QString()); }

    // Has to match the path opensettings uses. The save test reads this file, and the failing-save
    // test blocks it by creating a directory of the same name.
    QString inipath() const {
        return settingsdir.path() + QStringLiteral("/TALLOWMERE Software.ini");
    }
    // Keys are given without their section: "pause" is stored as "Hoister/pause". Values go in as
    // raw text, so malformed numbers can be stored too.
    void store(const std::map<QString, QString>& values) {
        const auto settings = opensettings();
        for (const auto& [key, value] : values) {
            settings->setValue(QStringLiteral("Hoister/") + key, value);
        }
    }
    void load() { modsettings::loadsettings(options, searchdir, pattern, list); }
    // Finds the box by its Qt object name. findChild returns null for an unknown name, so renaming
    // the widget in the dialog would make this crash rather than fail an expectation.
    bool pausebox() const {
        return options.findChild<QLineEdit*>(QStringLiteral("txtpause"))->isEnabled();
    }

    QTemporaryDir settingsdir;
    hoister::testing::messagerecorder recorder;
    QWidget owner;
    // Takes the address of owner, which therefore has to be declared earlier: it is then built
    // before the dialog and destroyed after it.
    frmoptions options{&owner};
    QLineEdit searchdir;
    QLineEdit pattern;
    QListWidget list;
};

// Every holder after a load.
struct holders {
    // Check states are 0 for off, 1 for on and 2 for greyed. This differs from Qt::CheckState,
    // where 1 is partially checked and 2 is checked.
    int pause;
    // Kept as text because the box may hold something that is no number, such as "abc" while the
    // pause is off.
    QString pauselength;
    int logging;
    int lowercase;
    int allfiles;
    int browser;
    QString directory;
    QString pattern;
    // A row of the list, or -1 when nothing is selected.
    int profile;
    // True only for a pause state of 1; both off and greyed disable the box and its two labels.
    bool pauseboxenabled;
};

const holders firststart{1,         QStringLiteral("1"),   0, 0,   0, 0,
                         QString(), QStringLiteral("*.*"), 0, true};

struct loadcase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::map<QString, QString> stored;
    holders expected;
};

// Apart from pause and all, the values differ from firststart, so a load that fell back to the
// defaults cannot pass for one that succeeded.
const std::map<QString, QString> allvalid{
    {QStringLiteral("pause"), QStringLiteral("1")},
    {QStringLiteral("pauselength"), QStringLiteral("2.5")},
    {QStringLiteral("logging"), QStringLiteral("1")},
    {QStringLiteral("case"), QStringLiteral("1")},
    {QStringLiteral("all"), QStringLiteral("0")},
    {QStringLiteral("browser"), QStringLiteral("1")},
    {QStringLiteral("directory"), QStringLiteral("/home/ann/site")},
    {QStringLiteral("pattern"), QStringLiteral("*.htm")},
    {QStringLiteral("profile"), QStringLiteral("2")},
};

// Replaces or adds keys but cannot remove one. With profile changed to "3", the other eight keys
// keep their valid values.
std::map<QString, QString> allvalidwith(std::map<QString, QString> changes) {
    std::map<QString, QString> values = allvalid;
    for (auto& [key, value] : changes) {
        values[key] = value;
    }
    return values;
}

class loadsettingstest : public settingstest, public ::testing::WithParamInterface<loadcase> {};

TEST_P(loadsettingstest, fillseveryholder) {
    const loadcase& row = GetParam();
    store(row.stored);
    load();
    const holders& want = row.expected;
    EXPECT_EQ(options.chkpause(), want.pause);
    EXPECT_EQ(options.txtpause(), want.pauselength);
    EXPECT_EQ(options.chklogging(), want.logging);
    EXPECT_EQ(options.chkcase(), want.lowercase);
    EXPECT_EQ(options.chkallfiles(), want.allfiles);
    EXPECT_EQ(options.chkbrowser(), want.browser);
    EXPECT_EQ(searchdir.text(), want.directory);
    EXPECT_EQ(pattern.text(), want.pattern);
    EXPECT_EQ(list.currentRow(), want.profile);
    // The current row and the selection are separate in a QListWidget, so both are checked: row -1
    // must also leave no item selected.
    EXPECT_EQ(list.selectedItems().size(), want.profile < 0 ? 0 : 1);
    EXPECT_EQ(pausebox(), want.pauseboxenabled);
    for (const char* name : {"lbltime", "lblseconds"}) {
        EXPECT_EQ(options.findChild<QLabel*>(QString::fromLatin1(name))->isEnabled(),
                  want.pauseboxenabled)
            << name;
    }
    // Holds for the failing rows as well: a load that rejects a value falls back without telling
    // the user.
    EXPECT_TRUE(recorder.boxes.empty());
}

// The rows show three outcomes. If all values are valid, everything is taken and an empty pattern
// becomes "*.*". If a check state is bad, as with logging "yes", all holders show the first start,
// even though pause "0" and length "7" were valid. If only the profile is bad, the rest falls back
// but the pattern stays as stored, even empty. With three profiles, -1 to 2 are accepted, while 3,
// 9 and -2 are not. 40000 is rejected because it exceeds 32767.
INSTANTIATE_TEST_SUITE_P(
    stored, loadsettingstest,
    ::testing::Values(
        loadcase{"emptystore", {}, firststart},
        loadcase{"allninevalid",
                 allvalid,
                 {1, QStringLiteral("2.5"), 1, 1, 0, 1, QStringLiteral("/home/ann/site"),
                  QStringLiteral("*.htm"), 2, true}},
        loadcase{"pauseoffwithpauselengthnotanumber",
                 allvalidwith({{QStringLiteral("pause"), QStringLiteral("0")},
                               {QStringLiteral("pauselength"), QStringLiteral("abc")},
                               {QStringLiteral("profile"), QStringLiteral("1")}}),
                 {0, QStringLiteral("abc"), 1, 1, 0, 1, QStringLiteral("/home/ann/site"),
                  QStringLiteral("*.htm"), 1, false}},
        loadcase{"emptypatternbecomesallfiles",
                 allvalidwith({{QStringLiteral("pattern"), QString()}}),
                 {1, QStringLiteral("2.5"), 1, 1, 0, 1, QStringLiteral("/home/ann/site"),
                  QStringLiteral("*.*"), 2, true}},
        loadcase{"loggingnotanumber",
                 allvalidwith({{QStringLiteral("pause"), QStringLiteral("0")},
                               {QStringLiteral("pauselength"), QStringLiteral("7")},
                               {QStringLiteral("logging"), QStringLiteral("yes")}}),
                 firststart},
        loadcase{"profileatthecount",
                 allvalidwith({{QStringLiteral("profile"), QStringLiteral("3")}}),
                 {1, QStringLiteral("1"), 0, 0, 0, 0, QString(), QStringLiteral("*.htm"), 0, true}},
        loadcase{"profilepastthecountkeepsanemptypattern",
                 allvalidwith({{QStringLiteral("profile"), QStringLiteral("9")},
                               {QStringLiteral("pattern"), QString()}}),
                 {1, QStringLiteral("1"), 0, 0, 0, 0, QString(), QString(), 0, true}},
        loadcase{"profilebelownone",
                 allvalidwith({{QStringLiteral("profile"), QStringLiteral("-2")}}),
                 {1, QStringLiteral("1"), 0, 0, 0, 0, QString(), QStringLiteral("*.htm"), 0, true}},
        loadcase{"profilenone",
                 allvalidwith({{QStringLiteral("profile"), QStringLiteral("-1")}}),
                 {1, QStringLiteral("2.5"), 1, 1, 0, 1, QStringLiteral("/home/ann/site"),
                  QStringLiteral("*.htm"), -1, true}},
        loadcase{"storedtwoshowsgreyed",
                 allvalidwith({{QStringLiteral("pause"), QStringLiteral("2")},
                               {QStringLiteral("case"), QStringLiteral("2")},
                               {QStringLiteral("browser"), QStringLiteral("2")}}),
                 {2, QStringLiteral("2.5"), 1, 2, 0, 2, QStringLiteral("/home/ann/site"),
                  QStringLiteral("*.htm"), 2, false}},
        loadcase{"checkstatethree", allvalidwith({{QStringLiteral("all"), QStringLiteral("3")}}),
                 firststart},
        loadcase{"negativecheckstate",
                 allvalidwith({{QStringLiteral("pause"), QStringLiteral("-1")}}), firststart},
        loadcase{"pausebeyondsixteenbits",
                 allvalidwith({{QStringLiteral("pause"), QStringLiteral("40000")}}), firststart},
        loadcase{"profilebeyondsixteenbits",
                 allvalidwith({{QStringLiteral("profile"), QStringLiteral("40000")}}),
                 {1, QStringLiteral("1"), 0, 0, 0, 0, QString(), QStringLiteral("*.htm"), 0, true}},
        loadcase{"fractionisnotaninteger",
                 allvalidwith({{QStringLiteral("browser"), QStringLiteral("1.0")}}), firststart}),
    [](const auto& info) { return std::string(info.param.name); });

// The [Hoister] section of the INI file, line by line.
QStringList hoistersection(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty list, which then fails the caller's comparison.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList lines;
    bool inside = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            // Any other section header switches collecting off again, so keys under [Config] are
            // left out.
            inside = line == QStringLiteral("[Hoister]");
        } else if (inside && !line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

TEST_F(settingstest, savewritesallkeysastheyare) {
    // A key in another section, stored first to show below that saving leaves it alone.
    opensettings()->setValue(QStringLiteral("Config/updatehost"), QStringLiteral("example.test"));
    options.setchkpause(1);
    // Saving does not validate: this text is written although the pause is on.
    options.settxtpause(QStringLiteral("abc"));
    options.setchklogging(0);
    options.setchkcase(2);
    options.setchkallfiles(1);
    options.setchkbrowser(0);
    options.setchksafereplace(0);
    searchdir.setText(QStringLiteral("/home/ann/site"));
    // Stored as an empty value. The change to "*.*" happens on loading, not on saving.
    pattern.clear();
    list.setCurrentRow(-1);

    EXPECT_TRUE(modsettings::savesettings(options, searchdir, pattern, list));

    // The INI file lists keys alphabetically, whatever order they were written in.
    EXPECT_EQ(
        hoistersection(inipath()),
        (QStringList{QStringLiteral("all=1"), QStringLiteral("browser=0"), QStringLiteral("case=2"),
                     QStringLiteral("connections=4"), QStringLiteral("deleteremoved=0"),
                     QStringLiteral("directory=/home/ann/site"), QStringLiteral("logging=0"),
                     QStringLiteral("pattern="), QStringLiteral("pause=1"),
                     QStringLiteral("pauselength=abc"), QStringLiteral("profile=-1"),
                     QStringLiteral("safereplace=0")}));
    EXPECT_EQ(configvalue(QStringLiteral("updatehost"), QString()), QStringLiteral("example.test"));
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(settingstest, savethenloadrestoreseverything) {
    struct values {
        const char* name;
        int pause, logging, lowercase, allfiles, browser;
        QString pauselength, directory, pattern;
        int profile;
    };
    // The texts hold characters with a meaning in INI files: a comma would split a value into a
    // list, a semicolon starts a comment and a backslash an escape. "x y" loads although it is no
    // number because the pause is 2, not 1. Neither pattern is empty, since that would come back
    // as "*.*".
    for (const values& v :
         {values{"ordinary", 1, 1, 0, 1, 0, QStringLiteral("30"),
                 QStringLiteral("/srv/www, the site"), QStringLiteral("*.html"), 1},
          values{"greyed and none", 2, 2, 2, 2, 2, QStringLiteral("x y"),
                 QStringLiteral("C:\\web\\"), QStringLiteral("a;b"), -1}}) {
        SCOPED_TRACE(v.name);
        options.setchkpause(v.pause);
        options.setchklogging(v.logging);
        options.setchkcase(v.lowercase);
        options.setchkallfiles(v.allfiles);
        options.setchkbrowser(v.browser);
        options.settxtpause(v.pauselength);
        searchdir.setText(v.directory);
        pattern.setText(v.pattern);
        list.setCurrentRow(v.profile);
        // Stops the test on failure, since the load below would otherwise read stale values.
        ASSERT_TRUE(modsettings::savesettings(options, searchdir, pattern, list));

        QWidget owner2;
        frmoptions loaded(&owner2);
        QLineEdit dir2;
        QLineEdit pattern2(QStringLiteral("*.*"));
        QListWidget list2;
        list2.addItems({QStringLiteral("one"), QStringLiteral("two")});
        // Starts on a row that neither case expects, so the load has to move the selection to 1 or
        // clear it for -1.
        list2.setCurrentRow(0);
        modsettings::loadsettings(loaded, dir2, pattern2, list2);
        EXPECT_EQ(loaded.chkpause(), v.pause);
        EXPECT_EQ(loaded.chklogging(), v.logging);
        EXPECT_EQ(loaded.chkcase(), v.lowercase);
        EXPECT_EQ(loaded.chkallfiles(), v.allfiles);
        EXPECT_EQ(loaded.chkbrowser(), v.browser);
        EXPECT_EQ(loaded.txtpause(), v.pauselength);
        EXPECT_EQ(dir2.text(), v.directory);
        EXPECT_EQ(pattern2.text(), v.pattern);
        EXPECT_EQ(list2.currentRow(), v.profile);
    }
}

TEST_F(settingstest, savethatcannotwriteisshownandreported) {
    // A directory where the settings file should be: nothing can be written there, by anyone.
    ASSERT_TRUE(QDir().mkpath(inipath()));
    options.setchkpause(1);
    EXPECT_FALSE(modsettings::savesettings(options, searchdir, pattern, list));
    // An assertion, because the lines below index the first box.
    ASSERT_EQ(recorder.boxes.size(), 1U);
    EXPECT_EQ(recorder.boxes[0].title, QStringLiteral("Could not save settings"));
    EXPECT_EQ(recorder.boxes[0].icon, msgicon::critical);
    EXPECT_TRUE(recorder.boxes[0].text.contains(inipath())) << recorder.boxes[0].text.toStdString();
}

TEST_F(settingstest, setversionstampscheckerandaboutlabel) {
    QLabel aboutversion(QStringLiteral("version 1.2"));
    options.checker().setversion(QStringLiteral("1.2"));
    modsettings::setversion(options, aboutversion);
    EXPECT_EQ(options.checker().version(), QString::fromLatin1(programversion));
    // The expected text has two spaces after "version" where the starting text has one, so an
    // untouched label fails whatever the program's version is.
    EXPECT_EQ(aboutversion.text(),
              QStringLiteral("version  ") + QString::fromLatin1(programversion));
}

} // namespace
