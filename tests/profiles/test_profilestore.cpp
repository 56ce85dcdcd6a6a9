/*
 * Drives the store of hoister.dat against real files in a temporary directory: opening, reading
 * and writing records by number, deleting one through the temporary file hoister.tmp, and finding
 * profiles by name. The fixture's helpers write and read the files without the store, so its work
 * is checked byte by byte. Failures are brought about by directories standing where files belong
 * and by a limit on file size, and the profiles must survive them. A store has to be open before
 * it can read, write or remove by number, while readall takes the directory itself and leaves the
 * file untouched.
 */
#include "components/cipher.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"
#include "support/faultinjection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace hoister {
namespace {

// Starting from the blank record gives spaces in the other fields and port 21, so equal names give
// equal bytes.
QByteArray namedrecord(const QString& name) {
    profilerec rec = profilerec::blank();
    rec.profilename = name;
    return rec.tobytes();
}

// The members are public because the lambdas in failedremoveleavesthefileasitwas reach them
// through a storefiles reference, which protected access would not allow.
class storefiles : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setsettingsdirectory(dir.path());
    }
    void TearDown() override { setsettingsdirectory(QString()); }

    QString dat() const { return dir.filePath(QStringLiteral("hoister.dat")); }
    QString tmp() const { return dir.filePath(QStringLiteral("hoister.tmp")); }

    // The ASSERT macros return without a value, so this has to be a void function. A failure ends
    // only the helper and not the test that called it.
    static void writefile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A file that cannot be opened reads as empty, so tests that must tell a missing file from an
    // empty one ask QFileInfo.
    static QByteArray readfile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Records named "1" … "n".
    static QByteArray records(int n) {
        QByteArray bytes;
        for (int i = 1; i <= n; ++i) {
            bytes += namedrecord(QString::number(i));
        }
        return bytes;
    }
    // A failed stat gives -1, which no permission value can equal.
    static int mode(const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777)
                                                                       : -1;
    }

    QTemporaryDir dir;
};

using testing::filesizelimit;

TEST_F(storefiles, firstopencreatesanemptyfileforitsowneronly) {
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    EXPECT_TRUE(QFileInfo::exists(dat()));
    EXPECT_EQ(store.length(), 0);
    EXPECT_EQ(mode(dat()), 0600);
    EXPECT_EQ(profilestore::recordcount(store.length()), 0);

    profilerec rec;
    // Reading past the end succeeds. The missing bytes count as zeros, which end every text at
    // once and make the port 0, not the 21 of a blank record.
    ASSERT_TRUE(store.read(1, rec)) << "a record beyond the end reads as zeros";
    EXPECT_EQ(rec.profilename, QString());
    EXPECT_EQ(rec.port, 0);
}

TEST_F(storefiles, openingkeepsanexistingfileasitis) {
    writefile(dat(), records(2));
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    EXPECT_EQ(store.length(), 2 * profilerec::length);
    profilerec rec;
    ASSERT_TRUE(store.read(2, rec));
    EXPECT_EQ(rec.profilename.trimmed(), QStringLiteral("2"));
}

TEST_F(storefiles, recordcountroundshalvestoeven) {
    const struct {
        qint64 length;
        qint32 count;
    } cases[] = {{0, 0}, {121, 0}, {122, 1}, {242, 1}, {363, 2}, {605, 2}, {847, 4}, {1089, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(profilestore::recordcount(c.length), c.count);
    }
}

TEST_F(storefiles, writingpasttheendappends) {
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    // Record numbers start at 1. Each of these writes lands exactly at the end of the file and
    // makes it one record longer.
    ASSERT_TRUE(store.write(1, profilerec::frombytes(namedrecord(QStringLiteral("1")))));
    ASSERT_TRUE(store.write(2, profilerec::frombytes(namedrecord(QStringLiteral("2")))));
    EXPECT_EQ(readfile(dat()), records(2));
    // There is no record 0, so the write is refused before it can touch the file.
    EXPECT_FALSE(store.write(0, profilerec::blank()));
    EXPECT_EQ(readfile(dat()), records(2));
}

TEST_F(storefiles, removingrecordkofnkeepstheothersinorder) {
    const struct {
        int n;
        int k;
        QStringList left;
    } cases[] = {
        {3, 1, {QStringLiteral("2"), QStringLiteral("3")}},
        {3, 2, {QStringLiteral("1"), QStringLiteral("3")}},
        {3, 3, {QStringLiteral("1"), QStringLiteral("2")}},
        {1, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "record " << c.k << " of " << c.n);
        writefile(dat(), records(c.n));
        // The helper's file gets its mode from the umask. Setting 0600 here gives the check after
        // the removal a known starting point, since remove puts a new file in place of the old
        // one.
        QFile::setPermissions(dat(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        profilestore store;
        ASSERT_TRUE(store.open(dir.path()));
        // The second argument is the number of records in the file. With 3 records and k = 2,
        // records 1 and 3 are left, 484 bytes.
        ASSERT_TRUE(store.remove(c.k, c.n)) << store.errortext().toStdString();
        EXPECT_TRUE(store.isopen());
        EXPECT_EQ(store.length(), c.left.size() * profilerec::length);
        EXPECT_EQ(store.profilenames(), c.left);
        EXPECT_FALSE(QFileInfo::exists(tmp()));
        EXPECT_EQ(mode(dat()), 0600);
        // The store writes to the new file from now on.
        ASSERT_TRUE(store.write(1, profilerec::frombytes(namedrecord(QStringLiteral("x")))));
        EXPECT_EQ(readfile(dat()).left(profilerec::length), namedrecord(QStringLiteral("x")));
    }
}

TEST_F(storefiles, leftovertemporaryfileisremovedfirst) {
    writefile(dat(), records(3));
    // The leftover file is two records long, just as the result will be, so comparing lengths
    // would not reveal stale data. Only the full comparison below does.
    writefile(tmp(), namedrecord(QStringLiteral("stale")) + namedrecord(QStringLiteral("old")));
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    ASSERT_TRUE(store.remove(2, 3));
    EXPECT_EQ(readfile(dat()), namedrecord(QStringLiteral("1")) + namedrecord(QStringLiteral("3")));
}

TEST_F(storefiles, failedremoveleavesthefileasitwas) {
    const QByteArray before = records(3);
    const struct {
        const char* name;
        // Runs after the store has opened hoister.dat, so the obstacle meets remove and not open.
        std::function<void(storefiles&)> arrange;
        const char* mentions;
    } cases[] = {
        {"the leftover temporary file cannot be removed",
         [](storefiles& t) {
             // A directory with something in it cannot be deleted as a file, so the leftover stays
             // in the way.
             ASSERT_TRUE(QDir(t.dir.path()).mkpath(QStringLiteral("hoister.tmp/inside")));
         },
         "hoister.tmp"},
        {"hoister.dat cannot be replaced",
         [](storefiles& t) {
             // A file cannot be renamed over a directory, so the last step of the removal fails.
             // On POSIX systems the deleted file stays readable through a handle that is still
             // open, so the records are not lost to the store.
             ASSERT_TRUE(QFile::remove(t.dat()));
             ASSERT_TRUE(QDir(t.dir.path()).mkpath(QStringLiteral("hoister.dat/inside")));
         },
         "hoister.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the directories an earlier case left. On a path that is no directory this does
        // nothing, and writefile then overwrites the plain file.
        QDir(tmp()).removeRecursively();
        QDir(dat()).removeRecursively();
        writefile(dat(), before);
        profilestore store;
        ASSERT_TRUE(store.open(dir.path()));
        c.arrange(*this);
        EXPECT_FALSE(store.remove(1, 3));
        EXPECT_TRUE(store.errortext().contains(QLatin1String(c.mentions)))
            << store.errortext().toStdString();
        EXPECT_TRUE(store.errortext().contains(QStringLiteral("No profile was deleted.")));
        EXPECT_TRUE(store.isopen());
        EXPECT_EQ(store.profilenames(),
                  QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        // Asks for a plain file and not for mere existence, because the first case leaves a
        // directory of this name.
        EXPECT_FALSE(QFileInfo(tmp()).isFile());
    }
}

TEST_F(storefiles, failedwritesleavethefileasitwas) {
    writefile(dat(), records(3));
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    {
        // Room for hoister.dat as it is, not for a copy of two records nor a fourth record.
        const filesizelimit limit(3 * profilerec::length + 100);
        // The limit is 826 bytes and four records need 968, so 100 bytes of the new record could
        // still be written. Those must be taken back, or the length would no longer be a whole
        // number of records.
        EXPECT_FALSE(store.write(4, profilerec::blank()));
        EXPECT_EQ(store.length(), 3 * profilerec::length) << "no part of a record is left";
        EXPECT_FALSE(store.errortext().isEmpty());
    }
    EXPECT_EQ(readfile(dat()), records(3));
}

TEST_F(storefiles, failedtemporarycopyleavesthefileasitwas) {
    writefile(dat(), records(3));
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    {
        // 252 bytes hold one record, but the copy of records 2 and 3 needs 484, so it breaks off
        // in the second. The block ends the limit before the files are checked.
        const filesizelimit limit(profilerec::length + 10);
        EXPECT_FALSE(store.remove(1, 3));
    }
    EXPECT_TRUE(store.errortext().contains(QStringLiteral("hoister.tmp")));
    EXPECT_EQ(readfile(dat()), records(3));
    EXPECT_FALSE(QFileInfo::exists(tmp()));
}

TEST_F(storefiles, openfailureisreported) {
    // A directory in the file's place makes open fail even for root, whom file permissions would
    // not stop.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hoister.dat")));
    profilestore store;
    EXPECT_FALSE(store.open(dir.path()));
    EXPECT_FALSE(store.isopen());
    EXPECT_TRUE(store.errortext().contains(dat())) << store.errortext().toStdString();
    // After a failed open each operation must return false and not act on a file that is not
    // there.
    profilerec rec;
    EXPECT_FALSE(store.read(1, rec));
    EXPECT_FALSE(store.write(1, rec));
    EXPECT_FALSE(store.remove(1, 1));
}

TEST_F(storefiles, findsaprofilebynamewithitspasswordinclear) {
    profiledata home;
    home.profilename = QStringLiteral("Home site ");
    home.server = QStringLiteral("ftp.example.com");
    home.username = QStringLiteral("me");
    // The leading space is lost, because it cannot be told from padding, but the tab at the end is
    // kept. The euro sign and the umlaut take one byte each in the record.
    home.password = QStringLiteral(u" p\u00E4ss w\u20AC\t");
    home.defaultdir = QStringLiteral("/www/");
    home.port = 40000;
    profiledata other = home;
    other.profilename = QStringLiteral("Other");
    other.password = QStringLiteral("x");

    const QString key = cipher::cipherkey();
    // findprofile is given no key, so the records must be sealed with cipher::cipherkey() for the
    // password to come back in clear. Home is placed second so that the search has to pass another
    // record.
    writefile(dat(),
              profilestore::seal(other, key)->tobytes() + profilestore::seal(home, key)->tobytes());
    profilestore store;
    ASSERT_TRUE(store.open(dir.path()));
    EXPECT_EQ(store.profilenames(),
              QStringList({QStringLiteral("Other"), QStringLiteral("Home site")}));

    const std::optional<profiledata> found = store.findprofile(QStringLiteral("  Home site"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->server, QStringLiteral("ftp.example.com"));
    EXPECT_EQ(found->password, QStringLiteral(u"p\u00E4ss w\u20AC\t"))
        << "padding spaces go, a tab stays";
    EXPECT_EQ(found->port, 40000);
    // Letter case counts, unlike the spaces around the name.
    EXPECT_FALSE(store.findprofile(QStringLiteral("home site")));
}

TEST_F(storefiles, readallneithercreatesthefilenorwritesit) {
    profilestore store;
    // The list starts with a record in it, so finding it empty afterwards shows that readall
    // replaces the contents and does not add to them.
    QList<profilerec> read{profilerec::blank()};
    EXPECT_TRUE(store.readall(dir.path(), read)) << store.errortext().toStdString();
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dat())) << "a missing file stays missing";

    // Ten stray bytes make 736, or 3.04 records, which counts as 3. The file must keep those
    // bytes, since reading does not tidy it.
    writefile(dat(), records(3) + QByteArray(10, ' '));
    ASSERT_TRUE(store.readall(dir.path(), read));
    EXPECT_EQ(profilestore::names(read),
              QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(readfile(dat()), records(3) + QByteArray(10, ' '));

    ASSERT_TRUE(QFile::remove(dat()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("hoister.dat")));
    EXPECT_FALSE(store.readall(dir.path(), read));
    EXPECT_TRUE(store.errortext().contains(dat())) << store.errortext().toStdString();
}

// The result is an index from 0, unlike the record numbers of read and write, and -1 when nothing
// matches. Of two records named Home the first is found. An empty name matches none.
TEST_F(storefiles, findnameasidesthepaddingspacesonly) {
    QList<profilerec> records;
    for (const char* name : {"Home", "  Work site", "Tab\t", "Home"}) {
        // As stored: padded with spaces to the field's width.
        records.append(profilerec::frombytes(namedrecord(QString::fromLatin1(name))));
    }
    const struct {
        const char* name;
        qsizetype index;
    } cases[] = {{"Home", 0}, {" Home ", 0}, {"Work site", 1}, {"work site", -1},
                 {"Tab", -1}, {"Tab\t", 2},  {"", -1},         {"Nowhere", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(profilestore::findname(records, QString::fromLatin1(c.name)), c.index);
    }
}

TEST_F(storefiles, sealrefusesatextthefilecannothold) {
    profiledata data;
    data.profilename = QStringLiteral("ok");
    EXPECT_TRUE(profilestore::seal(data, cipher::defaultkey()));
    data.password = QStringLiteral(u"\u0141");
    EXPECT_FALSE(profilestore::seal(data, cipher::defaultkey()));
    // The password is emptied so that the directory alone can cause the next refusal.
    data.password.clear();
    data.defaultdir = QStringLiteral(u"/\u65E5/");
    EXPECT_FALSE(profilestore::seal(data, cipher::defaultkey()));
}

} // namespace
} // namespace hoister
