// Passwords in the system keyring, through the real executable: a keyring of the test's own
// (gnome-keyring on a private session bus), the loopback FTP server, and a session bus that is not
// there for the machines without a desktop.
#include "components/cipher.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"
#include "support/ftptestserver.h"
#include "support/keyringsession.h"
#include "support/sitetree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

using hoister::testing::ftptestserver;
using hoister::testing::keyringsession;
using hoister::testing::treedigest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const QString profilename = u"Keyring site"_s;

struct finished {
    int status = -1;
    QString out;
    QString err;
};

std::string show(const finished& f) {
    const QString text = u"status "_s + QString::number(f.status) + u"\n--- stdout\n"_s + f.out +
                         u"--- stderr\n"_s + f.err;
    return text.toStdString();
}

QByteArray filebytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class consolekeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        for (const QString& dir : QStringList{data, config, site, serverroot + u"/www"_s}) {
            ASSERT_TRUE(QDir().mkpath(dir));
        }
        hoister::setsettingsdirectory(config);
        binary = qEnvironmentVariable("HOISTER_BINARY");
        ASSERT_FALSE(binary.isEmpty()) << "HOISTER_BINARY names the program under test";
        if (!keyring.skipreason().isEmpty()) {
            GTEST_SKIP() << keyring.skipreason().toStdString();
        }
        ASSERT_TRUE(keyring.started());
        hoister::testing::ftpserveroptions options;
        options.root = serverroot;
        options.password = password;
        server = std::make_unique<ftptestserver>(options);
        ASSERT_TRUE(server->started());
        QFile page(site + u"/index.htm"_s);
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html>keyring</html>\n");
    }

    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    // The program on the test's keyring, or with bus on a session bus of that address; no
    // display, no HOISTER_PASSWORD unless given.
    finished hoister(const QStringList& args, const QByteArray& input = {},
                     const std::optional<QString>& bus = std::nullopt,
                     const std::optional<QString>& envpassword = std::nullopt) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "HOISTER_PASSWORD", "XDG_CURRENT_DESKTOP"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(u"XDG_CONFIG_HOME"_s, config);
        env.insert(u"XDG_DATA_HOME"_s, temp.filePath(u"share"_s));
        keyring.addto(env);
        if (bus) {
            env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, *bus);
        }
        if (envpassword) {
            env.insert(u"HOISTER_PASSWORD"_s, *envpassword);
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(binary, args);
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
        process.write(input);
        process.closeWriteChannel();
        finished f;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "the program did not end in time";
        }
        f.status = process.exitCode();
        f.out = QString::fromUtf8(process.readAllStandardOutput());
        f.err = QString::fromUtf8(process.readAllStandardError());
        return f;
    }

    finished profilecmd(const QStringList& args, const QByteArray& input = {},
                        const std::optional<QString>& bus = std::nullopt) const {
        return hoister(QStringList{u"--data-dir"_s, data, u"profile"_s} << args, input, bus);
    }

    finished add(const QStringList& extra, const std::optional<QString>& bus = std::nullopt) {
        return profilecmd(QStringList{u"add"_s, profilename, u"--server"_s, u"127.0.0.1"_s,
                                      u"--user"_s, server->user(), u"--port"_s,
                                      QString::number(server->port()), u"--dir"_s, u"www"_s}
                              << extra,
                          password.toUtf8() + "\n", bus);
    }

    finished go(const std::optional<QString>& bus = std::nullopt,
                const std::optional<QString>& envpassword = std::nullopt) const {
        return hoister({u"--go"_s, u"--data-dir"_s, data, u"--profile"_s, profilename, u"--dir"_s,
                        site, u"--pause"_s, u"0"_s, u"--all"_s},
                       {}, bus, envpassword);
    }

    // The profile's record as hoister.dat holds it.
    std::optional<hoister::profilerec> record() const {
        hoister::profilestore store;
        QList<hoister::profilerec> records;
        if (!store.readall(data, records) || records.size() != 1) {
            return std::nullopt;
        }
        return records.front();
    }

    // The keyring key hoister.long notes for the profile; empty when it notes none.
    QString noted() const {
        const QJsonObject entries =
            QJsonDocument::fromJson(filebytes(data + u"/hoister.long"_s)).object();
        return entries.value(profilename).toObject().value(u"keyring"_s).toString();
    }

    // Everything the profile files hold, to look for the password in.
    QByteArray profilefiles() const {
        return filebytes(data + u"/hoister.dat"_s) + filebytes(data + u"/hoister.long"_s);
    }

    QString nobus() const { return u"unix:path="_s + temp.filePath(u"no-bus-here"_s); }

    static inline const QString password = u"keyring-only-pass"_s;
    keyringsession keyring;
    QTemporaryDir temp;
    QString data = temp.filePath(u"data"_s);
    QString config = temp.filePath(u"config"_s);
    QString site = temp.filePath(u"site"_s);
    QString serverroot = temp.filePath(u"server"_s);
    QString binary;
    std::unique_ptr<ftptestserver> server;
};

// The password goes to the keyring and nowhere else; a run logs in with it; the profile can move
// out of the keyring and back; removing the profile removes its entry.
TEST_F(consolekeyring, passwordlivesinthekeyringfromaddtoremove) {
    finished f = add({u"--keyring"_s});
    ASSERT_EQ(f.status, 0) << show(f);
    const std::optional<hoister::profilerec> rec = record();
    ASSERT_TRUE(rec.has_value());
    EXPECT_TRUE(rec->password.trimmed().isEmpty());
    const QString key = noted();
    ASSERT_FALSE(key.isEmpty());
    EXPECT_EQ(keyring.entries(), (std::map<QString, QString>{{key, password}}));
    const QByteArray enciphered =
        *hoister::cipher::encrypt(hoister::cipher::cipherkey(), password.toLatin1());
    EXPECT_FALSE(profilefiles().contains(password.toLatin1()));
    EXPECT_FALSE(profilefiles().contains(enciphered));

    f = profilecmd({u"list"_s});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_THAT(f.out.toStdString(), HasSubstr(profilename.toStdString() + "  127.0.0.1"));

    f = go();
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    EXPECT_THAT(QString(f.out + f.err).toStdString(), Not(HasSubstr(password.toStdString())));

    // An edit that types no password keeps the keyring's and needs no keyring at all.
    f = profilecmd({u"edit"_s, profilename, u"--account"_s, u"acct"_s}, "\n", nobus());
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(noted(), key);

    // Out of the keyring: the record takes the keyring's password and the entry goes.
    f = profilecmd({u"edit"_s, profilename, u"--no-keyring"_s}, "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_TRUE(noted().isEmpty());
    EXPECT_TRUE(keyring.entries().empty());
    const std::optional<hoister::profiledata> plain =
        hoister::profilestore::unseal(*record(), hoister::cipher::cipherkey());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->password, password);

    // And back, under a new key.
    f = profilecmd({u"edit"_s, profilename, u"--keyring"_s}, "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    const QString again = noted();
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(keyring.entries(), (std::map<QString, QString>{{again, password}}));
    EXPECT_TRUE(record()->password.trimmed().isEmpty());
    f = go();
    ASSERT_EQ(f.status, 0) << show(f);

    f = profilecmd({u"remove"_s, profilename});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_TRUE(keyring.entries().empty());
    EXPECT_FALSE(QFileInfo::exists(data + u"/hoister.long"_s));
}

// Without a session bus (a server without a desktop): keeping a password in the keyring is refused
// with nothing written, and a run of a keyring profile does not start unless HOISTER_PASSWORD
// gives the password. Each message names the ways around it.
TEST_F(consolekeyring, withoutakeyringnothingiswrittenandrunssaywhattodo) {
    const auto snapshot = [&] { return std::make_pair(treedigest(data), QDir(data).entryList()); };
    const auto before = snapshot();
    finished f = add({u"--keyring"_s}, nobus());
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_THAT(f.err.toStdString(), HasSubstr("HOISTER_PASSWORD"));
    EXPECT_THAT(f.err.toStdString(), HasSubstr("in the profile"));
    EXPECT_EQ(snapshot(), before);

    // A plain profile cannot move to a keyring that is not there either.
    ASSERT_EQ(add({}).status, 0);
    const auto plain = snapshot();
    f = profilecmd({u"edit"_s, profilename, u"--keyring"_s}, "\n", nobus());
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_EQ(snapshot(), plain);
    EXPECT_TRUE(keyring.entries().empty());

    ASSERT_EQ(profilecmd({u"edit"_s, profilename, u"--keyring"_s}, "\n").status, 0);
    server->clearcommands();
    f = go(nobus());
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_THAT(f.err.toStdString(), HasSubstr("HOISTER_PASSWORD"));
    EXPECT_THAT(f.err.toStdString(), HasSubstr("--no-keyring"));
    EXPECT_TRUE(server->commands().isEmpty());

    f = go(nobus(), password);
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    EXPECT_THAT(QString(f.out + f.err).toStdString(), Not(HasSubstr(password.toStdString())));

    // Out of the keyring without typing the password needs the keyring.
    f = profilecmd({u"edit"_s, profilename, u"--no-keyring"_s}, "\n", nobus());
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_FALSE(noted().isEmpty());
}

// The program without the keyring module beside it (as when the module is missing from an
// installation): every keyring call is refused with the loader's reason and the ways around it,
// nothing is written, and HOISTER_PASSWORD still runs a keyring profile.
TEST_F(consolekeyring, withoutitsmoduleitsayswhyandtheenvironmentpasswordstillworks) {
    const QString withmodule = binary;
    const QString alone = temp.filePath(u"alone/hoister"_s);
    ASSERT_TRUE(QDir().mkpath(temp.filePath(u"alone"_s)));
    ASSERT_TRUE(QFile::copy(withmodule, alone));
    binary = alone;
    const auto before = treedigest(data);
    finished f = add({u"--keyring"_s});
    if (f.status == 0) {
        GTEST_SKIP() << "a keyring module is installed on this machine";
    }
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_THAT(f.err.toStdString(), HasSubstr("the keyring module could not be loaded: "));
    EXPECT_THAT(f.err.toStdString(), HasSubstr("HOISTER_PASSWORD"));
    EXPECT_EQ(treedigest(data), before);

    binary = withmodule;
    ASSERT_EQ(add({u"--keyring"_s}).status, 0);
    binary = alone;
    f = go();
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_THAT(f.err.toStdString(), HasSubstr("the keyring module could not be loaded: "));
    f = go(std::nullopt, password);
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

} // namespace
