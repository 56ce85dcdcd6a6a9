#include "record/publishrecord.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace hoister {
namespace {

using namespace std::chrono_literals;
using openresult = publishrecord::openresult;

class publishrecordfile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string path() const { return dir.filePath(QStringLiteral("record.db")).toStdString(); }

    QTemporaryDir dir;
    publishdestination site{"ftp.example.org", 21, "webmaster", "/www/"};
    std::string message;
};

TEST_F(publishrecordfile, keepsrowsperdestinationacrossopens) {
    {
        publishrecord record;
        ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
        EXPECT_TRUE(record.put({"a.htm", "/www/a.htm", 10, 111, 7}));
        EXPECT_TRUE(record.put({"img/b.gif", "/www/img/b.gif", 20, 222}));
        // Replaced whole: every column, the hash too.
        EXPECT_TRUE(record.put({"a.htm", "/www/new/a.htm", 11, 333}));
    }
    publishrecord record;
    publishdestination other = site;
    other.root = "/beta/";
    ASSERT_EQ(record.open(path(), other, message), openresult::ready);
    EXPECT_TRUE(record.files().empty());
    ASSERT_EQ(record.open(path(), site, message), openresult::ready);
    const auto rows = record.files();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].localpath, "a.htm");
    EXPECT_EQ(rows[0].size, 11);
    EXPECT_EQ(rows[0].mtimens, 333);
    EXPECT_EQ(rows[0].remotepath, "/www/new/a.htm");
    EXPECT_FALSE(rows[0].hash);
    EXPECT_EQ(rows[1].remotepath, "/www/img/b.gif");
    EXPECT_TRUE(record.forget("a.htm"));
    EXPECT_FALSE(record.find("a.htm"));
    EXPECT_TRUE(record.find("img/b.gif"));
}

// A record of the layout before content hashes: opened, it is upgraded in place, keeps its rows
// (without a hash), and its destination is not settled until a run says so. A read-only open of
// the old file reads it as it is.
TEST_F(publishrecordfile, upgradesanolderrecordandkeepsitsrows) {
    {
        sqlite3* old = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &old), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(old,
                               "CREATE TABLE destinations (id INTEGER PRIMARY KEY, server TEXT NOT "
                               "NULL, port INTEGER NOT NULL, user TEXT NOT NULL, root TEXT NOT "
                               "NULL, UNIQUE (server, port, user, root));"
                               "CREATE TABLE files (destination INTEGER NOT NULL REFERENCES "
                               "destinations (id), localpath TEXT NOT NULL, remotepath TEXT NOT "
                               "NULL, size INTEGER NOT NULL, mtimens INTEGER NOT NULL, PRIMARY KEY "
                               "(destination, localpath));"
                               "INSERT INTO destinations VALUES (1, 'ftp.example.org', 21, "
                               "'webmaster', '/www/');"
                               "INSERT INTO files VALUES (1, 'a.htm', '/www/a.htm', 10, 111);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(old);
    }
    {
        publishrecord reader;
        ASSERT_EQ(reader.open(path(), site, message, 1s, true), openresult::ready) << message;
        const auto row = reader.find("a.htm");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->size, 10);
        EXPECT_FALSE(row->hash);
        EXPECT_FALSE(reader.settled());
    }
    {
        publishrecord record;
        ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
        EXPECT_FALSE(record.settled());
        const auto row = record.find("a.htm");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->mtimens, 111);
        EXPECT_FALSE(row->hash);
        EXPECT_TRUE(record.put({"b.htm", "/www/b.htm", 5, 222, 0xfedcba9876543210u}));
        EXPECT_TRUE(record.settle());
    }
    publishrecord record;
    ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
    EXPECT_TRUE(record.settled());
    const auto row = record.find("b.htm");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->hash, std::optional<std::uint64_t>(0xfedcba9876543210u));
    publishdestination other = site;
    other.server = "ftp.example.net";
    ASSERT_EQ(record.open(path(), other, message), openresult::ready);
    EXPECT_FALSE(record.settled()) << "a new host is a new destination";
}

// Garbage where the database should be, and a database that was truncated mid-page: both are
// set aside and a new record is begun, which then works.
TEST_F(publishrecordfile, setsasideadamagedfile) {
    {
        publishrecord record;
        ASSERT_EQ(record.open(path(), site, message), openresult::ready);
        for (int i = 0; i < 200; ++i) {
            record.put({"f" + std::to_string(i), "/www/f", i, i});
        }
    }
    // The rows folded from the log into the database file, as any other program that closes it
    // last does: the damage below then hits them.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "PRAGMA wal_checkpoint", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_FALSE(std::filesystem::exists(path() + "-wal"));
    for (const bool truncate : {true, false}) {
        SCOPED_TRACE(truncate ? "truncated" : "garbage");
        if (truncate) {
            std::filesystem::resize_file(path(), 4096 + 100);
        } else {
            std::ofstream(path(), std::ios::trunc) << "this is no database, just some text\n";
        }
        std::filesystem::remove(path() + "-wal");
        publishrecord record;
        EXPECT_EQ(record.open(path(), site, message), openresult::rebuilt);
        EXPECT_NE(message.find(".damaged"), std::string::npos) << message;
        EXPECT_TRUE(std::filesystem::exists(publishrecord::asidepath(path())));
        EXPECT_TRUE(record.files().empty());
        EXPECT_TRUE(record.put({"new.htm", "/www/new.htm", 1, 1}));
        record.close();
        ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
        EXPECT_TRUE(record.find("new.htm"));
    }
}

// A sound record that cannot be written now (another program holds SQLite's write lock) is
// never set aside: open says so and leaves it, and once the lock is gone it opens with its rows.
TEST_F(publishrecordfile, keepsarecordthatcannotbewrittennow) {
    {
        publishrecord record;
        ASSERT_EQ(record.open(path(), site, message), openresult::ready);
        for (int i = 0; i < 50; ++i) {
            record.put({"f" + std::to_string(i), "/www/f" + std::to_string(i), i, i});
        }
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        publishrecord record;
        EXPECT_EQ(record.open(path(), site, message), openresult::unwritable);
        EXPECT_NE(message.find("cannot be written now"), std::string::npos) << message;
        EXPECT_FALSE(record.isopen());
    }
    EXPECT_FALSE(std::filesystem::exists(publishrecord::asidepath(path())));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    publishrecord record;
    ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
    EXPECT_EQ(record.files().size(), 50u);
}

// Runs that each add a little: the log beside the database (which every opening reads whole)
// is folded in as it grows instead of growing with every run.
TEST_F(publishrecordfile, logstayssmallovermanyruns) {
    for (int run = 0; run < 200; ++run) {
        publishrecord record;
        ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
        for (int i = 0; i < 20; ++i) {
            const std::string name = "run" + std::to_string(run) + "/file" + std::to_string(i);
            ASSERT_TRUE(record.put({name, "/www/" + name, i, run}));
        }
    }
    EXPECT_LT(std::filesystem::file_size(path() + "-wal"), 200u * 4120u);
    publishrecord record;
    ASSERT_EQ(record.open(path(), site, message), openresult::ready) << message;
    EXPECT_EQ(record.files().size(), 200u * 20u);
}

// What a run commits survives a process that never closes the record; the second holder of the
// lock waits, then gives up without touching the file.
TEST_F(publishrecordfile, secondholderisrefusedandcommitssurviveakill) {
    publishrecord first;
    ASSERT_EQ(first.open(path(), site, message), openresult::ready);
    first.put({"a.htm", "/www/a.htm", 1, 1});
    first.commit();
    first.put({"b.htm", "/www/b.htm", 2, 2}); // uncommitted: a kill loses it

    publishrecord second;
    EXPECT_EQ(second.open(path(), site, message, 200ms), openresult::locked);
    EXPECT_NE(message.find("Another Hoister"), std::string::npos);

    publishrecord reader;
    ASSERT_EQ(reader.open(path(), site, message, 0ms, true), openresult::ready) << message;
    const auto rows = reader.files();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].localpath, "a.htm");
}

} // namespace
} // namespace hoister
