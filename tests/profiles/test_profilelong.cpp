// hoister.long: texts longer than their record's field, kept beside hoister.dat.
#include "components/cipher.h"
#include "platform/settingsfile.h"
#include "profiles/profilelong.h"
#include "profiles/profilestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace hoister {
namespace {

// GoogleTest makes a new fixture for each test, so each gets its own temporary directory, which
// serves as the settings directory until TearDown. The tests pass profiles through stored, as a
// save would write them, and opened, as a later read would see them.
class longtexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        setsettingsdirectory(dir.path());
    }
    void TearDown() override { setsettingsdirectory(QString()); }

    // The server has 8 + 245 + 13 = 266 characters for a field of 30, the user name 80 and the
    // password 64 for fields of 40, and the directory 302 for a field of 50. The account fits its
    // field, so one profile covers both kinds of text.
    static profiledata longprofile(const QString& name) {
        profiledata data;
        data.profilename = name;
        data.server =
            QStringLiteral("ftpes://") + QString(245, u'h') + QStringLiteral(".example:2121");
        data.username = QString(80, u'u');
        data.password = QStringLiteral("p\u00e9 ") + QString(61, u'w'); // 64 characters
        data.account = QStringLiteral("acct");
        data.defaultdir = u'/' + QString(300, u'd') + u'/';
        data.port = 21;
        return data;
    }
    // The record a save writes, as it reads back from hoister.dat.
    static profilerec stored(const profiledata& data) {
        // Going through bytes gives the fields their cuts and padding. The result of seal is used
        // unchecked, so the profile may hold only characters the record can store.
        return profilerec::frombytes(profilestore::seal(data, cipher::cipherkey())->tobytes());
    }
    // The unsealed record supplies the texts that fit, and whole replaces the cut ones from the
    // entry that belongs to the record.
    static profiledata opened(const profilelong& longs, const profilerec& rec) {
        return longs.whole(rec, *profilestore::unseal(rec, cipher::cipherkey()));
    }
    QString path() const { return dir.filePath(profilelong::longname()); }

    QTemporaryDir dir;
};

TEST_F(longtexts, longtextsroundtripbesidetherecord) {
    const profiledata data = longprofile(QStringLiteral("Site"));
    const profilerec rec = stored(data);
    EXPECT_EQ(rec.server,
              profilerec::fitted(data.server, profilerec::serverfield)); // what fits, marked as cut
    profilelong longs;
    longs.put(data, cipher::cipherkey());
    // The list of records decides which entries survive the save, so the record of every profile
    // to be kept must be in it.
    ASSERT_TRUE(longs.save(dir.path(), {rec})) << longs.errortext().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask leaves only the permission bits, since st_mode also carries the file type.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList({profilelong::longname()})); // no temporary file left
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw")) << "the password is kept enciphered";

    // A second object reads the file from disk, so nothing left in the memory of the first can
    // make the comparisons pass.
    profilelong again;
    ASSERT_TRUE(again.load(dir.path()));
    const profiledata back = opened(again, rec);
    EXPECT_EQ(back.server, data.server);
    EXPECT_EQ(back.username, data.username);
    EXPECT_EQ(back.password, data.password);
    EXPECT_EQ(back.account, data.account);
    EXPECT_EQ(back.defaultdir, data.defaultdir);
}

// A record changed without the companion file keeps its own texts; an entry whose profile is gone
// is dropped at the next save, and the file goes when no entry is left.
TEST_F(longtexts, entriesfollowtherecords) {
    const profiledata one = longprofile(QStringLiteral("One"));
    const profiledata two = longprofile(QStringLiteral("Two"));
    profilelong longs;
    longs.put(one, cipher::cipherkey());
    longs.put(two, cipher::cipherkey());
    ASSERT_TRUE(longs.save(dir.path(), {stored(one), stored(two)}));

    // The entry of One in longs still has the old long texts. Each text is judged by itself: the
    // new server and password no longer match what the entry would leave in the record, so the
    // record wins, while the user name still comes back in full.
    profiledata edited = one;
    edited.server = QStringLiteral("short.example");
    edited.password = QStringLiteral("short");
    const profiledata back = opened(longs, stored(edited));
    EXPECT_EQ(back.server, QStringLiteral("short.example"));
    EXPECT_EQ(back.password, QStringLiteral("short"));
    EXPECT_EQ(back.username, one.username) << "unchanged texts still match";

    // Entries are found by profile name. Under a new name there is none, so the server stays at
    // the 30 characters its field holds.
    profiledata renamed = two;
    renamed.profilename = QStringLiteral("Renamed");
    EXPECT_EQ(opened(longs, stored(renamed)).server,
              profilerec::fitted(two.server, profilerec::serverfield));

    // One is left out of the list, which is what drops its entry.
    ASSERT_TRUE(longs.save(dir.path(), {stored(two)}));
    profilelong reread;
    ASSERT_TRUE(reread.load(dir.path()));
    EXPECT_EQ(opened(reread, stored(one)).server,
              profilerec::fitted(one.server, profilerec::serverfield))
        << "entry of One dropped";
    EXPECT_EQ(opened(reread, stored(two)).server, two.server);

    // The record of Two is still listed, but forget took its entry, the last one, so the save has
    // nothing to write and removes the file.
    reread.forget(QStringLiteral("Two"));
    ASSERT_TRUE(reread.save(dir.path(), {stored(two)}));
    EXPECT_FALSE(QFileInfo::exists(path()));
}

// A profile whose password the keyring keeps: neither file holds the password, however long, the
// entry holds the key, and the key counts only while the record holds no password (a record saved
// with a password without this file keeps its own).
TEST_F(longtexts, keyringprofilekeepsonlyitskey) {
    // The profile has both a 64-character password and a key, so the test shows that the key alone
    // keeps the password out of both files.
    profiledata data = longprofile(QStringLiteral("Site"));
    data.keyringid = QStringLiteral("key-1");
    const profilerec rec = stored(data);
    EXPECT_TRUE(rec.password.trimmed().isEmpty());
    profilelong longs;
    longs.put(data, cipher::cipherkey());
    ASSERT_TRUE(longs.save(dir.path(), {rec}));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("password")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("key-1"));

    profilelong again;
    ASSERT_TRUE(again.load(dir.path()));
    const profiledata back = opened(again, rec);
    EXPECT_EQ(back.keyringid, QStringLiteral("key-1"));
    EXPECT_TRUE(back.password.isEmpty());
    EXPECT_EQ(back.server, data.server);

    // The entry with key-1 is still loaded under the same name. The record now holds a password,
    // so the key is ignored and the typed password stands.
    profiledata inrecord = data;
    inrecord.keyringid.clear();
    inrecord.password = QStringLiteral("typed");
    const profiledata own = opened(again, stored(inrecord));
    EXPECT_TRUE(own.keyringid.isEmpty());
    EXPECT_EQ(own.password, QStringLiteral("typed"));
}

// A failed load must leave the object usable: it reports the path and adds nothing, so the profile
// opens with the texts cut to their fields.
TEST_F(longtexts, damagedorunreadablefileopenstherecords) {
    const profiledata data = longprofile(QStringLiteral("Site"));
    // The cases are JSON that breaks off, an array at the top, an entry that is a number instead
    // of an object, and bytes that are not UTF-8. The last one is two bytes long, since this
    // constructor stops at the zero.
    for (const QByteArray& bytes : {QByteArray("{\"Site\": {\"server\": \"x"), QByteArray("[1, 2]"),
                                    QByteArray("{\"Site\": 3}"), QByteArray("\xff\xfe\x00")}) {
        SCOPED_TRACE(bytes.toStdString());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        profilelong longs;
        EXPECT_FALSE(longs.load(dir.path()));
        EXPECT_TRUE(longs.errortext().contains(path()));
        EXPECT_EQ(opened(longs, stored(data)).server,
                  profilerec::fitted(data.server, profilerec::serverfield));
    }
    // The file must go first, because mkdir fails on a name in use. A directory of that name
    // exists but cannot be read as a file.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir(dir.path()).mkdir(profilelong::longname()));
    profilelong longs;
    EXPECT_FALSE(longs.load(dir.path()));
}

} // namespace
} // namespace hoister
