#include "settings/runsettings.h"

#include "platform/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

class runsettingsstore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setsettingsdirectory(dir.path());
    }
    void TearDown() override { setsettingsdirectory(QString()); }

    void store(const std::map<QString, QString>& values) {
        const auto settings = opensettings();
        for (const auto& [key, value] : values) {
            settings->setValue(u"Hoister/"_s + key, value);
        }
    }

    QTemporaryDir dir;
};

// The values a load starts from: a pattern and a selection other than the first start's, so
// that what a failed load keeps shows.
runsettings before() {
    runsettings values;
    values.pause = 0;
    values.pauselength = u"9"_s;
    values.logging = 1;
    values.directory = u"/before"_s;
    values.pattern = u"*.before"_s;
    values.profile = 1;
    return values;
}

TEST_F(runsettingsstore, loadreportswhethereveryvalueloaded) {
    const std::map<QString, QString> valid{
        {u"pause"_s, u" 0 "_s},       {u"pauselength"_s, u"2.5"_s}, {u"logging"_s, u"1"_s},
        {u"case"_s, u"2"_s},          {u"all"_s, u"1"_s},           {u"browser"_s, u"0"_s},
        {u"directory"_s, u"/site"_s}, {u"pattern"_s, u""_s},        {u"profile"_s, u" 2"_s}};
    const struct {
        const char* name;
        std::map<QString, QString> changes;
        bool loaded;
        QString pattern;
        int profile;
    } cases[] = {
        {"blanks around numbers; an empty pattern is every file", {}, true, u"*.*"_s, 2},
        {"a check state fails: pattern and selection as they were",
         {{u"all"_s, u"3"_s}},
         false,
         u"*.before"_s,
         1},
        {"the selection fails: the pattern as loaded, even empty",
         {{u"profile"_s, u"3"_s}},
         false,
         u""_s,
         1},
        {"a pause the dialog would refuse fails the load",
         {{u"pause"_s, u"1"_s}, {u"pauselength"_s, u"1e308"_s}},
         false,
         u"*.before"_s,
         1},
        {"so does one of more than 32767 seconds",
         {{u"pause"_s, u"1"_s}, {u"pauselength"_s, u"100000"_s}},
         false,
         u"*.before"_s,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, QString> values = valid;
        for (const auto& [key, value] : c.changes) {
            values[key] = value;
        }
        store(values);
        runsettings loaded = before();

        EXPECT_EQ(loaded.load(3), c.loaded);

        EXPECT_EQ(loaded.pattern, c.pattern);
        EXPECT_EQ(loaded.profile, c.profile);
        const runsettings firststart;
        EXPECT_EQ(loaded.pause, c.loaded ? 0 : firststart.pause);
        EXPECT_EQ(loaded.pauselength, c.loaded ? u"2.5"_s : firststart.pauselength);
        EXPECT_EQ(loaded.logging, c.loaded ? 1 : firststart.logging);
        EXPECT_EQ(loaded.lowercase, c.loaded ? 2 : firststart.lowercase);
        EXPECT_EQ(loaded.allfiles, c.loaded ? 1 : firststart.allfiles);
        EXPECT_EQ(loaded.browser, 0);
        EXPECT_EQ(loaded.directory, c.loaded ? u"/site"_s : QString());
    }
}

// A settings file damaged by hand (here a line outside any section that is no key and value)
// still takes a save: what could be read is kept, the damaged file is set aside. Qt would
// otherwise refuse every later save of the options.
TEST_F(runsettingsstore, adamagedfilestilltakesasave) {
    const QString file = runsettings::storepath();
    {
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("pauselength\3174.5\n[Config]\ncipherkey=kept\n");
    }
    runsettings values;
    values.load(1);
    values.directory = u"/site"_s;
    ASSERT_TRUE(values.save());
    EXPECT_TRUE(QFile::exists(file + u".damaged"_s));
    runsettings again;
    EXPECT_TRUE(again.load(1));
    EXPECT_EQ(again.directory, u"/site"_s);
    EXPECT_EQ(hoister::configvalue(u"cipherkey"_s, QString()), u"kept"_s);
}

// Safe replace is on unless the store says 0; it loads on its own and is saved with the rest.
TEST_F(runsettingsstore, safereplaceisonunlessturnedoff) {
    struct row {
        const char* stored; // nullptr: absent
        int loaded;
    };
    for (const row& r : {row{nullptr, 1}, row{"0", 0}, row{" 1 ", 1}, row{"2", 1}, row{"x", 1}}) {
        SCOPED_TRACE(r.stored ? r.stored : "absent");
        opensettings()->remove(u"Hoister/safereplace"_s);
        if (r.stored) {
            store({{u"safereplace"_s, QString::fromLatin1(r.stored)}});
        }
        runsettings loaded = before();
        loaded.safereplace = -1;
        loaded.load(2);
        EXPECT_EQ(loaded.safereplace, r.loaded);
    }
    runsettings off;
    off.safereplace = 0;
    ASSERT_TRUE(off.save());
    EXPECT_EQ(opensettings()->value(u"Hoister/safereplace"_s).toString(), u"0"_s);
}

// Deleting on the server is off unless the store says 1 exactly; it loads on its own.
TEST_F(runsettingsstore, deleteremovedisoffunlessturnedon) {
    struct row {
        const char* stored; // nullptr: absent
        int loaded;
    };
    for (const row& r : {row{nullptr, 0}, row{"1", 1}, row{" 1 ", 1}, row{"2", 0}, row{"x", 0}}) {
        SCOPED_TRACE(r.stored ? r.stored : "absent");
        opensettings()->remove(u"Hoister/deleteremoved"_s);
        if (r.stored) {
            store({{u"deleteremoved"_s, QString::fromLatin1(r.stored)}});
        }
        runsettings loaded = before();
        loaded.deleteremoved = -1;
        loaded.load(2);
        EXPECT_EQ(loaded.deleteremoved, r.loaded);
    }
    runsettings on;
    on.deleteremoved = 1;
    ASSERT_TRUE(on.save());
    EXPECT_EQ(opensettings()->value(u"Hoister/deleteremoved"_s).toString(), u"1"_s);
}

// The number of connections loads on its own, held to 1 to 8; 4 when absent or no number.
TEST_F(runsettingsstore, connectionsareheldtotheirrange) {
    struct row {
        const char* stored; // nullptr: absent
        int loaded;
    };
    for (const row& r : {row{nullptr, 4}, row{"1", 1}, row{" 6 ", 6}, row{"8", 8}, row{"0", 1},
                         row{"-3", 1}, row{"9", 8}, row{"40000", 8}, row{"x", 4}}) {
        SCOPED_TRACE(r.stored ? r.stored : "absent");
        opensettings()->remove(u"Hoister/connections"_s);
        if (r.stored) {
            store({{u"connections"_s, QString::fromLatin1(r.stored)}});
        }
        runsettings loaded = before();
        loaded.connections = -1;
        loaded.load(2);
        EXPECT_EQ(loaded.connections, r.loaded);
    }
    runsettings two;
    two.connections = 2;
    ASSERT_TRUE(two.save());
    EXPECT_EQ(opensettings()->value(u"Hoister/connections"_s).toString(), u"2"_s);
}

TEST_F(runsettingsstore, savethatcannotwritesaysso) {
    const QString path = runsettings::storepath();
    EXPECT_TRUE(path.startsWith(dir.path())) << path.toStdString();
    // A directory where the settings file should be: nothing can be written there, by anyone.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(before().save());
}

} // namespace
} // namespace hoister
