// Hoister without windows, through the real executable against the real loopback FTP server:
// runs, dry runs, exit statuses, stopping on a signal, bad input, and runs killed outright.
#include "components/cipher.h"
#include "hoisterversion.h"
#include "platform/changedmark.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"
#include "support/ftptestserver.h"
#include "support/sitetree.h"
#include "support/unsendablenames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

using hoister::testing::ftpfaults;
using hoister::testing::ftpserveroptions;
using hoister::testing::ftptestserver;
using hoister::testing::treedigest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

const QString profilename = u"Test site"_s;
const QString couldnotconnect =
    u"Hoister could not connect to this server. Please check that you are on-line and that the "
    "server details are correct"_s;

struct finished {
    int status = -1;
    bool crashed = false;
    QString out;
    QString err;

    QStringList outlines() const { return lines(out); }
    QStringList errlines() const { return lines(err); }
    static QStringList lines(const QString& text) {
        QStringList list = text.split(u'\n');
        if (!list.isEmpty() && list.last().isEmpty()) {
            list.removeLast();
        }
        return list;
    }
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

QStringList stored(const QStringList& commands) {
    return commands.filter(QRegularExpression(u"^STOR "_s));
}

// Waits for condition while the process runs; false when it ended or the time ran out first.
template <typename Condition>
bool waitwhilerunning(QProcess& process, Condition condition, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (condition()) {
            return true;
        }
        if (process.state() == QProcess::NotRunning) {
            return condition();
        }
        process.waitForReadyRead(5);
    }
    return false;
}

class console : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        for (const QString& dir : QStringList{data, config, site, serverroot + u"/www"_s}) {
            ASSERT_TRUE(QDir().mkpath(dir));
        }
        // The test and the program read one settings file: the program finds it through
        // XDG_CONFIG_HOME, the test here. The cipher key, if any, comes from it.
        hoister::setsettingsdirectory(config);
        binary = qEnvironmentVariable("HOISTER_BINARY");
        ASSERT_FALSE(binary.isEmpty()) << "HOISTER_BINARY names the program under test";
    }

    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    // port: 0 for a free one; the port of the server before keeps the record's destination.
    // Stores a fifth of a second each: after a run's first file the work left outlasts the
    // logins of its extra connections, which it then opens whatever the machine's speed.
    static ftpfaults slowstores() {
        ftpfaults faults;
        faults.slow = {{u"STOR"_s, 0.2}};
        return faults;
    }
    void startserver(ftpfaults faults = {}, const QString& password = u"s3cret-pass"_s,
                     int port = 0) {
        server.reset();
        ftpserveroptions options;
        options.root = serverroot;
        options.port = port;
        options.password = password;
        options.faults = std::move(faults);
        server = std::make_unique<ftptestserver>(options);
        ASSERT_TRUE(server->started());
    }

    // Profiles as the editor saves them, in this order; each points at the test server.
    void saveprofiles(const QList<hoister::profiledata>& profiles) {
        hoister::profilestore store;
        ASSERT_TRUE(store.open(data)) << store.errortext().toStdString();
        ASSERT_TRUE(store.truncate(0));
        qint32 n = 0;
        for (const auto& profile : profiles) {
            const auto rec = hoister::profilestore::seal(profile, hoister::cipher::cipherkey());
            ASSERT_TRUE(rec.has_value());
            ASSERT_TRUE(store.write(++n, *rec));
        }
    }

    hoister::profiledata profile(const QString& name = profilename) const {
        hoister::profiledata p;
        p.profilename = name;
        p.server = u"127.0.0.1"_s;
        p.username = server ? server->user() : u"hoister"_s;
        p.password = server ? server->password() : u"s3cret-pass"_s;
        p.defaultdir = u"/www/"_s;
        p.port = static_cast<quint16>(server ? server->port() : 21);
        return p;
    }

    void saveprofile() { saveprofiles({profile()}); }

    void writefile(const QString& relative, const QByteArray& bytes) {
        const QString path = site + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A small site: files in the root and two levels down, one with bytes a text transfer
    // would spoil.
    void writesite() {
        writefile(u"index.htm"_s, "<html>home</html>\n");
        writefile(u"about.htm"_s, "<html>about</html>\r\n");
        writefile(u"img/logo.gif"_s, QByteArray("GIF89a\0\r\n\x1a\xff", 11));
        writefile(u"img/icons/a.gif"_s, "GIF89a icon");
        writefile(u"sub/deeper/page.htm"_s, "<html>deep</html>");
    }

    QString local(const QString& relative) const { return site + u'/' + relative; }
    QString remote(const QString& relative) const {
        return server->localpath(u"/www/"_s + relative);
    }

    // The program sees no display and no platform plugin: the console must not need them.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(u"XDG_CONFIG_HOME"_s, config);
        env.insert(u"XDG_DATA_HOME"_s, temp.filePath(u"share"_s));
        return env;
    }

    // A run of the test profile over the test site with no pause; action is --go or --dry-run.
    QStringList runargs(const QStringList& extra = {}, const QString& action = u"--go"_s) const {
        return QStringList{action, u"--data-dir"_s, data,  u"--profile"_s, profilename, u"--dir"_s,
                           site,   u"--pause"_s,    u"0"_s}
               << extra;
    }

    std::unique_ptr<QProcess> start(const QStringList& args) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(binary, args);
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        return process;
    }

    static finished finish(QProcess& process, int ms = 120000) {
        finished f;
        if (!process.waitForFinished(ms)) {
            process.kill();
            process.waitForFinished(5000);
            ADD_FAILURE() << "the program did not end within " << ms << " ms";
        }
        f.crashed = process.exitStatus() != QProcess::NormalExit;
        f.status = process.exitCode();
        f.out = QString::fromUtf8(process.readAllStandardOutput());
        f.err = QString::fromUtf8(process.readAllStandardError());
        return f;
    }

    finished run(const QStringList& args) const {
        auto process = start(args);
        return finish(*process);
    }

    // A run given input on standard input and, when set, HOISTER_PASSWORD.
    finished runwith(const QStringList& args, const QByteArray& input,
                     const std::optional<QString>& envpassword = std::nullopt) const {
        QProcess process;
        QProcessEnvironment env = environment();
        env.remove(u"HOISTER_PASSWORD"_s);
        if (envpassword) {
            env.insert(u"HOISTER_PASSWORD"_s, *envpassword);
        }
        process.setProcessEnvironment(env);
        process.start(binary, args);
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
        process.write(input);
        process.closeWriteChannel();
        return finish(process);
    }

    // "hoister --data-dir DATA profile ...".
    finished profilecmd(const QStringList& args, const QByteArray& input = {},
                        const std::optional<QString>& envpassword = std::nullopt) const {
        return runwith(QStringList{u"--data-dir"_s, data, u"profile"_s} << args, input,
                       envpassword);
    }

    std::optional<hoister::profiledata> storedprofile(const QString& name) const {
        hoister::profilestore store;
        QList<hoister::profilerec> records;
        if (!store.readall(data, records)) {
            return std::nullopt;
        }
        const qsizetype index = hoister::profilestore::findname(records, name);
        if (index < 0) {
            return std::nullopt;
        }
        return hoister::profilestore::unseal(records.at(index), hoister::cipher::cipherkey());
    }

    QTemporaryDir temp;
    QString data = temp.filePath(u"data"_s);
    QString config = temp.filePath(u"config"_s);
    QString site = temp.filePath(u"site"_s);
    QString serverroot = temp.filePath(u"server"_s);
    QString binary;
    std::unique_ptr<ftptestserver> server;
};

// --- Runs -------------------------------------------------------------------------------------

TEST_F(console, firstrunsendsthetreesecondsendsnothing) {
    startserver();
    saveprofile();
    writesite();

    const finished first = run(runargs({u"--log"_s}));
    ASSERT_EQ(first.status, 0) << show(first);
    EXPECT_FALSE(first.crashed);
    const QStringList sent{local(u"about.htm"_s), local(u"img/icons/a.gif"_s),
                           local(u"img/logo.gif"_s), local(u"index.htm"_s),
                           local(u"sub/deeper/page.htm"_s)};
    QStringList lines = first.outlines();
    ASSERT_FALSE(lines.isEmpty()) << show(first);
    EXPECT_EQ(lines.takeLast(), u"5 files transferred, 0 failed."_s);
    EXPECT_THAT(lines, UnorderedElementsAreArray(sent));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    EXPECT_THAT(server->commands(), Contains(u"QUIT"_s));

    const QString log = QString::fromUtf8(filebytes(data + u"/hoister.log"_s));
    EXPECT_TRUE(log.startsWith(u"Files transferred on the "_s)) << log.toStdString();
    EXPECT_THAT(log.toStdString(),
                HasSubstr("\r\n" + local(u"img/logo.gif"_s).toStdString() + "\r\n"));
    EXPECT_THAT(log.toStdString(), HasSubstr("\r\nTransfer completed at "));

    server->clearcommands();
    const finished second = run(runargs());
    EXPECT_EQ(second.status, 0) << show(second);
    EXPECT_THAT(second.errlines(), Contains(u"No files were found to upload."_s));
    EXPECT_TRUE(second.out.isEmpty()) << show(second);
    // Nothing to send: collected first, connected to nothing.
    EXPECT_THAT(server->commands(), ::testing::IsEmpty());

    // A changed file is the only one the next run sends.
    writefile(u"img/logo.gif"_s, "GIF89a changed");
    const finished third = run(runargs());
    EXPECT_EQ(third.status, 0) << show(third);
    EXPECT_EQ(third.outlines(),
              QStringList({local(u"img/logo.gif"_s), u"1 files transferred, 0 failed."_s}));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

TEST_F(console, refusedstorexitsoneandthefilestaysmarked) {
    ftpfaults faults;
    // Safe replace sends the file under its temporary name first.
    faults.failstor = {u"logo.gif"_s, u".logo.gif.hoister-part"_s};
    startserver(faults);
    saveprofile();
    writesite();

    const finished failed = run(runargs());
    EXPECT_EQ(failed.status, 1) << show(failed);
    // The reason follows the path: the server's refusal, as the client words it.
    const QStringList failedlines =
        failed.outlines().filter(u"FAILED "_s + local(u"img/logo.gif"_s) + u": "_s);
    ASSERT_EQ(failedlines.size(), 1) << show(failed);
    EXPECT_TRUE(failedlines[0].endsWith(u"(550 Refused by the test server.)"_s)) << show(failed);
    EXPECT_THAT(failed.outlines(), Contains(u"4 files transferred, 1 failed."_s));

    // Only the refused file is still to send, and a run without the fault sends it.
    const finished listed = run(runargs({}, u"--dry-run"_s));
    EXPECT_EQ(listed.outlines(), QStringList({local(u"img/logo.gif"_s) + u" -> /www/img/logo.gif"_s,
                                              u"1 files would be transferred."_s}))
        << show(listed);
    startserver();
    saveprofile();
    const finished again = run(runargs());
    EXPECT_EQ(again.status, 0) << show(again);
    EXPECT_EQ(again.outlines(),
              QStringList({local(u"img/logo.gif"_s), u"1 files transferred, 0 failed."_s}));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

// A server that closes each control connection every few commands of it (as a per-session limit
// does): each refused CWD is seen as refused whatever libcurl sent after it on the new
// connection, so every new directory is created and every file arrives. Counted per connection,
// so the one new login that takes over a dropped request is never dropped itself: a count shared
// by five connections hit that login now and then, and the file then failed by chance.
TEST_F(console, aserverthatkeepsdroppingtheconnectiongetseveryfile) {
    ftpfaults faults;
    faults.dropevery = 50;
    startserver(faults);
    saveprofile();
    for (int dir = 0; dir < 5; ++dir) {
        for (int file = 0; file < 60; ++file) {
            writefile(u"d%1/f%2.htm"_s.arg(dir).arg(file), QByteArray::number(dir * 100 + file));
        }
    }

    const finished first = run(runargs());
    EXPECT_EQ(first.status, 0) << show(first);
    EXPECT_THAT(first.outlines(), Contains(u"300 files transferred, 0 failed."_s));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

// A file the client refuses to name on the wire, then a file in a new directory: the refusal
// leaves nothing behind that would make the next directory look present.
TEST_F(console, afiletheclientrefusesdoesnothidethenextdirectory) {
    startserver();
    saveprofile();
    writefile(u"a\nb.htm"_s, "refused");
    writefile(u"new/er/page.htm"_s, "page");

    // libcurl refuses control characters in a path: that file fails too, and says why.
    writefile(u"e\x1b[31m.htm"_s, "escape");

    const finished first = run(runargs());
    EXPECT_EQ(first.status, 1) << show(first);
    EXPECT_THAT(first.outlines(), Contains(u"1 files transferred, 2 failed."_s));
    EXPECT_EQ(filebytes(remote(u"new/er/page.htm"_s)), QByteArray("page"));
    // On the terminal each name stays on its line, its controls escaped, the reason after it.
    EXPECT_THAT(first.outlines(),
                Contains(u"FAILED "_s + local(u"a\\x0Ab.htm"_s) +
                         u": The file or directory name holds a line break; it was not sent."_s))
        << show(first);
    const QStringList escaped =
        first.outlines().filter(u"FAILED "_s + local(u"e\\x1B[31m.htm: "_s));
    ASSERT_EQ(escaped.size(), 1) << show(first);
    EXPECT_FALSE(escaped[0].contains(QChar(0x1b)));
    EXPECT_FALSE(first.out.contains(QChar(0x1b)));
}

// What no path can name is never skipped unseen: the dry run lists it, the run counts it as
// failed with the reason and logs it, and it fails again in every run until it is renamed.
TEST_F(console, namesthatcannotbesentarereportedasfailed) {
    startserver();
    saveprofile();
    writefile(u"index.htm"_s, "home");
    const auto cleanup = qScopeGuard([this] { hoister::testing::removedeep(local(u"deep"_s)); });
    const QString notutf8 = u"the name is not valid UTF-8"_s;
    std::vector<hoister::testing::unsendablepath> rows{
        {local(u"caf\\xE9.htm"_s), notutf8},
        {local(u"d\\xFF/"_s), notutf8 + u"; nothing in it was sent"_s},
    };
    hoister::testing::writerawfile(site, "caf\xE9.htm");
    hoister::testing::writerawfile(site, "d\xFF/inside.htm");
    for (auto& deep : hoister::testing::writedeeptree(site, u"deep"_s)) {
        rows.push_back(std::move(deep));
    }
    ASSERT_EQ(rows.size(), 4u);
    const QString failed = u"4 failed."_s;

    const finished listed = run(runargs({}, u"--dry-run"_s));
    EXPECT_EQ(listed.status, 0) << show(listed);
    for (const auto& row : rows) {
        EXPECT_THAT(listed.outlines(),
                    Contains(u"FAILED "_s + row.shown + u" ("_s + row.reason + u')'))
            << show(listed);
    }
    EXPECT_THAT(listed.outlines(), Contains(local(u"index.htm"_s) + u" -> /www/index.htm"_s));
    EXPECT_EQ(listed.outlines().value(listed.outlines().size() - 1),
              u"1 files would be transferred."_s);

    const finished first = run(runargs({u"--log"_s}));
    EXPECT_EQ(first.status, 1) << show(first);
    EXPECT_EQ(first.outlines().value(first.outlines().size() - 1),
              u"1 files transferred, "_s + failed)
        << show(first);
    const QString log = QString::fromUtf8(filebytes(data + u"/hoister.log"_s));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shown.left(80).toStdString());
        EXPECT_THAT(first.outlines(), Contains(u"FAILED "_s + row.shown + u": "_s + row.reason));
        EXPECT_EQ(log.count(u"\r\nFAILED "_s + row.shown + u"\r\n"_s), 1);
    }
    EXPECT_EQ(hoister::testing::filesbelow(serverroot + u"/www"_s), QStringList{u"index.htm"_s});

    // Nothing of them was marked as sent: the next run reports them again.
    const finished second = run(runargs());
    EXPECT_EQ(second.status, 1) << show(second);
    EXPECT_EQ(second.outlines().value(second.outlines().size() - 1),
              u"0 files transferred, "_s + failed)
        << show(second);
    EXPECT_EQ(stored(server->commands()).size(), 1) << "index.htm, in the first run only";
}

TEST_F(console, optionsoverridethesavedsettingsforonerunonly) {
    startserver();
    saveprofiles({profile(u"Other"_s), profile()});
    writesite();
    // Saved: another directory, a pattern that matches nothing, lower case on, the second
    // profile selected.
    const QString elsewhere = temp.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    {
        const auto settings = hoister::opensettings();
        const QList<std::pair<QString, QString>> values{
            {u"pause"_s, u"0"_s},        {u"pauselength"_s, u"1"_s}, {u"logging"_s, u"0"_s},
            {u"case"_s, u"1"_s},         {u"all"_s, u"0"_s},         {u"browser"_s, u"0"_s},
            {u"directory"_s, elsewhere}, {u"pattern"_s, u"*.xyz"_s}, {u"profile"_s, u"1"_s},
            {u"connections"_s, u"1"_s}};
        for (const auto& [key, value] : values) {
            settings->setValue(u"Hoister/"_s + key, value);
        }
    }
    const QByteArray savedsettings = filebytes(config + u"/TALLOWMERE Software.ini"_s);
    writefile(u"UPPER.HTM"_s, "upper");

    // Saved directory and pattern: nothing matches.
    finished f = run({u"--go"_s, u"--data-dir"_s, data});
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_THAT(f.errlines(), Contains(u"No files were found to upload."_s));

    // This run's directory and pattern, the saved lower-case option and profile.
    f = run({u"--go"_s, u"--data-dir"_s, data, u"--dir"_s, site, u"--pattern"_s, u"*.HTM"_s});
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_TRUE(QFileInfo::exists(remote(u"upper.htm"_s)));
    EXPECT_FALSE(QFileInfo::exists(remote(u"img/logo.gif"_s)));

    // --all sends every file again, whether changed or not.
    server->clearcommands();
    f = run(
        {u"--go"_s, u"--data-dir"_s, data, u"--dir"_s, site, u"--pattern"_s, u"*.*"_s, u"--all"_s});
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(stored(server->commands()).size(), 6);
    const auto logins = [&] { return server->commands().filter(u"USER "_s).size(); };
    EXPECT_EQ(logins(), 1) << "the saved single connection";

    // --connections: files over three connections, besides the main one. The server's stores
    // are slow, so that after the first file the work left outlasts the extra logins.
    startserver(slowstores(), u"s3cret-pass"_s, server->port());
    f = run({u"--go"_s, u"--data-dir"_s, data, u"--dir"_s, site, u"--pattern"_s, u"*.*"_s,
             u"--all"_s, u"--connections"_s, u"3"_s});
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(stored(server->commands()).size(), 6);
    EXPECT_EQ(logins(), 4);
    EXPECT_EQ(server->commands().filter(u"QUIT"_s).size(), 4);

    EXPECT_EQ(filebytes(config + u"/TALLOWMERE Software.ini"_s), savedsettings)
        << "options for one run must not be saved";
}

// Past a file-size limit (ulimit -f) neither the log nor the record can be written: no signal
// kills the program at the first line; the log says so once, and the run stops before sending
// (the record, which later deletions depend on, could not note the files), exit 2.
TEST_F(console, afilesizelimitislikeafulldisk) {
    startserver();
    saveprofile();
    writesite();
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(u"/bin/bash"_s, QStringList{u"-c"_s, u"ulimit -f 0; exec \"$0\" \"$@\""_s, binary}
                                      << runargs({u"--log"_s}));
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    const finished f = finish(process);
    EXPECT_FALSE(f.crashed) << show(f);
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_EQ(f.err.count(u"could not write to the transfer log"_s), 1) << show(f);
    EXPECT_EQ(f.err.count(u"cannot be written now"_s), 1) << show(f);
    EXPECT_TRUE(treedigest(serverroot + u"/www"_s).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + u"/hoister-record.db.damaged"_s));
}

// Runs that cannot start, or stop, end with 2 and the message the box would show; where the box
// leaves out what went wrong, the line adds it after the box's text.
TEST_F(console, runsthatcannotstartorstopexittwo) {
    struct row {
        const char* name;
        ftpfaults faults;
        QString password;   // empty: the server's
        QString defaultdir; // empty: /www/
        QStringList extra;
        QString message;
        QString detail = {}; // what follows ": " after the message, "" for a line of its own
    };
    ftpfaults nomkd;
    nomkd.refusemkdnames = {u"icons"_s};
    const QList<row> rows{
        {"wrong password", {}, u"not-the-password"_s, {}, {}, couldnotconnect},
        {"missing default directory",
         {},
         {},
         u"/nowhere/"_s,
         {},
         u"Hoister could not find the default directory. Please check that you are on-line and "
         "that the default directory details are correct"_s,
         u"\"/nowhere/\": Entering /nowhere"_s},
        {"bad directory",
         {},
         {},
         {},
         {u"--dir"_s, u"/no/such/site"_s},
         u"You have not entered a valid search directory"_s,
         u"\"/no/such/site/\" does not exist"_s},
        {"source directory is a file",
         {},
         {},
         {},
         {u"--dir"_s, local(u"index.htm"_s)},
         u"You have not entered a valid search directory"_s,
         u'"' + local(u"index.htm/"_s) + u"\" is not a directory"_s},
        {"bad pattern",
         {},
         {},
         {},
         {u"--pattern"_s, u"*"_s},
         u"You have not entered a valid search pattern"_s,
         u"the pattern \"*\" is shorter than 3 characters"_s},
        {"directory level refused",
         nomkd,
         {},
         {},
         {},
         u"Hoister could not create the directory icons"_s},
    };
    writesite();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        QDir(serverroot + u"/www"_s).removeRecursively();
        QDir().mkpath(serverroot + u"/www"_s);
        startserver(r.faults);
        hoister::profiledata p = profile();
        if (!r.password.isEmpty()) {
            p.password = r.password;
        }
        if (!r.defaultdir.isEmpty()) {
            p.defaultdir = r.defaultdir;
        }
        saveprofiles({p});
        const finished f = run(runargs(QStringList(r.extra) << u"--all"_s));
        EXPECT_EQ(f.status, 2) << show(f);
        EXPECT_FALSE(f.crashed);
        if (r.detail.isEmpty()) {
            EXPECT_THAT(f.errlines(), Contains(r.message)) << show(f);
        } else {
            const QString start = r.message + u": "_s + r.detail;
            EXPECT_THAT(f.errlines(), Contains(::testing::Truly([&](const QString& line) {
                            return line.startsWith(start);
                        })))
                << show(f);
        }
        EXPECT_THAT(f.err.toStdString(), Not(HasSubstr(server->password().toStdString())));
    }
}

// --- Dry run ----------------------------------------------------------------------------------

TEST_F(console, dryrunlistswhatarunthensendsandclearsnothing) {
    startserver();
    saveprofile();
    writesite();

    const finished first = run(runargs({u"--log"_s}, u"--dry-run"_s));
    ASSERT_EQ(first.status, 0) << show(first);
    EXPECT_THAT(server->commands(), ::testing::IsEmpty()) << "a dry run connects to nothing";
    EXPECT_FALSE(QFileInfo::exists(data + u"/hoister.log"_s));
    QStringList listed = first.outlines();
    ASSERT_FALSE(listed.isEmpty());
    EXPECT_EQ(listed.takeLast(), u"5 files would be transferred."_s);
    EXPECT_THAT(listed, Contains(local(u"img/icons/a.gif"_s) + u" -> /www/img/icons/a.gif"_s));
    EXPECT_THAT(listed, Contains(local(u"index.htm"_s) + u" -> /www/index.htm"_s));

    const finished second = run(runargs({}, u"--dry-run"_s));
    EXPECT_EQ(second.out, first.out) << "a dry run clears no mark";

    // One connection: the files are then also printed in the order they were listed.
    const finished sent = run(runargs({u"--connections"_s, u"1"_s}));
    ASSERT_EQ(sent.status, 0) << show(sent);
    QStringList sentlines = sent.outlines();
    sentlines.removeLast();
    QStringList listedpaths;
    for (const QString& line : listed) {
        listedpaths.append(line.section(u" -> "_s, 0, 0));
    }
    EXPECT_EQ(sentlines, listedpaths) << "the same files, in the same order";

    const finished after = run(runargs({}, u"--dry-run"_s));
    EXPECT_EQ(after.status, 0) << show(after);
    EXPECT_THAT(after.errlines(), Contains(u"No files were found to upload."_s));
}

// A copied tree: its marks are gone, but the record shows the server has every file but one. The
// dry run lists what the run then does, that one file and the deletion, and marks nothing.
TEST_F(console, dryrunleavesoutwhattherecordshowspublished) {
    startserver();
    saveprofile();
    writesite();
    ASSERT_EQ(run(runargs()).status, 0);
    for (const QString& file : hoister::testing::filesbelow(site)) {
        ASSERT_TRUE(hoister::clearsentmark(local(file)));
    }
    writefile(u"index.htm"_s, "<html>home, edited</html>\n");
    ASSERT_TRUE(QFile::remove(local(u"about.htm"_s)));
    server->clearcommands();

    const QStringList deleting{u"--delete"_s};
    const finished listed = run(runargs(deleting, u"--dry-run"_s));
    ASSERT_EQ(listed.status, 0) << show(listed);
    EXPECT_EQ(listed.outlines(), (QStringList{local(u"index.htm"_s) + u" -> /www/index.htm"_s,
                                              u"DELETE /www/about.htm"_s,
                                              u"1 files would be transferred, 1 deleted."_s}));
    EXPECT_THAT(server->commands(), ::testing::IsEmpty());
    EXPECT_EQ(hoister::fileattributes(local(u"img/logo.gif"_s)), hoister::attrarchive)
        << "a dry run marks nothing";

    const finished sent = run(runargs(deleting));
    ASSERT_EQ(sent.status, 0) << show(sent);
    EXPECT_EQ(sent.outlines(), (QStringList{local(u"index.htm"_s), u"DELETED /www/about.htm"_s,
                                            u"1 files transferred, 0 failed, 1 deleted."_s}));
    EXPECT_EQ(stored(server->commands()).size(), 1) << server->commands().join(u'\n').toStdString();
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));

    const finished after = run(runargs(deleting, u"--dry-run"_s));
    EXPECT_EQ(after.status, 0) << show(after);
    EXPECT_TRUE(after.out.isEmpty()) << show(after);
    EXPECT_THAT(after.errlines(), Contains(u"No files were found to upload."_s));
}

// A listing the server cuts off within its last name, said to be aborted (426) or, wrongly,
// whole (226): --verify cannot know what the server holds, so it stops with the reason and
// sends, makes and deletes nothing. A whole listing then finds what there is to repair.
TEST_F(console, verifystopsatacutofflisting) {
    startserver();
    saveprofile();
    writesite();
    ASSERT_EQ(run(runargs()).status, 0);
    ASSERT_TRUE(QFile::remove(remote(u"index.htm"_s)));
    ASSERT_TRUE(QDir(remote(u"sub"_s)).removeRecursively());
    const auto servertree = treedigest(serverroot);
    const QRegularExpression changes(u"^(STOR|APPE|MKD|RMD|DELE|RNFR|RNTO|SITE) "_s);

    for (const QString& reply : {u"426"_s, u"226"_s}) {
        SCOPED_TRACE(reply.toStdString());
        ftpfaults cut;
        cut.cutlisting = reply;
        startserver(cut);
        saveprofile();
        const finished verified = run(runargs({}, u"--verify"_s));
        EXPECT_EQ(verified.status, 2) << show(verified);
        EXPECT_THAT(verified.err.toStdString(),
                    HasSubstr("could not be listed, so the check stopped and sent nothing"));
        EXPECT_THAT(server->commands().filter(changes), ::testing::IsEmpty())
            << server->commands().join(u'\n').toStdString();
        EXPECT_TRUE(treedigest(serverroot) == servertree) << "the server's files changed";
    }

    startserver();
    saveprofile();
    const finished verified = run(runargs({}, u"--verify"_s));
    EXPECT_EQ(verified.status, 0) << show(verified);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

// The record headless: --dry-run --delete lists what --delete then deletes; many deletions need
// --yes; --verify finds a file removed on the server and sends it again.
TEST_F(console, deleteandverifywithoutawindow) {
    startserver();
    saveprofile();
    writesite();
    ASSERT_EQ(run(runargs()).status, 0);

    ASSERT_TRUE(QFile::remove(local(u"about.htm"_s)));
    const finished listed = run(runargs({u"--delete"_s}, u"--dry-run"_s));
    ASSERT_EQ(listed.status, 0) << show(listed);
    EXPECT_EQ(listed.outlines(), (QStringList{u"DELETE /www/about.htm"_s,
                                              u"0 files would be transferred, 1 deleted."_s}));
    const finished deleted = run(runargs({u"--delete"_s}));
    ASSERT_EQ(deleted.status, 0) << show(deleted);
    EXPECT_EQ(deleted.outlines(), (QStringList{u"DELETED /www/about.htm"_s,
                                               u"0 files transferred, 0 failed, 1 deleted."_s}));
    EXPECT_FALSE(QFileInfo::exists(remote(u"about.htm"_s)));

    // Three of the four left: more than half, so not without --yes.
    for (const char* name : {"index.htm", "img/logo.gif", "img/icons/a.gif"}) {
        ASSERT_TRUE(QFile::remove(local(QString::fromUtf8(name))));
    }
    const finished refused = run(runargs({u"--delete"_s}));
    EXPECT_EQ(refused.status, 1) << show(refused); // deletions left undone
    EXPECT_THAT(run(runargs({u"--delete"_s}, u"--dry-run"_s)).out.toStdString(),
                HasSubstr("deletes them only with --yes"));
    EXPECT_TRUE(QFileInfo::exists(remote(u"index.htm"_s)));
    EXPECT_THAT(refused.err.toStdString(),
                HasSubstr("Nothing was deleted: the 3 files removed locally stay on the server"));
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("add --yes")) << "and how to go ahead";
    const finished agreed = run(runargs({u"--delete"_s, u"--yes"_s}));
    EXPECT_EQ(agreed.status, 0) << show(agreed);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));

    ASSERT_TRUE(QFile::remove(remote(u"sub/deeper/page.htm"_s)));
    const finished verified = run(runargs({}, u"--verify"_s));
    ASSERT_EQ(verified.status, 0) << show(verified);
    EXPECT_EQ(
        verified.outlines(),
        (QStringList{local(u"sub/deeper/page.htm"_s),
                     u"1 missing, 0 different, 0 the same. 1 files transferred, 0 failed."_s}));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

// --delete with four connections: the changed files go over the extra connections, and only
// once every one of them is confirmed and those connections have said QUIT does the main
// connection delete. Each file confirmed in parallel was recorded: a tree without its marks then
// has nothing to send or delete, and such a run connects to nothing; deletions alone need no
// extra connection.
TEST_F(console, deletewaitsfortheparalleluploads) {
    startserver(slowstores());
    saveprofile();
    writesite();
    QStringList pages;
    for (int i = 0; i < 12; ++i) {
        pages.append(u"pages/p%1.htm"_s.arg(i, 2, 10, QChar(u'0')));
        writefile(pages.last(), "page " + QByteArray::number(i));
    }
    const QStringList four{u"--connections"_s, u"4"_s, u"--delete"_s};
    const finished first = run(runargs(four));
    ASSERT_EQ(first.status, 0) << show(first);
    ASSERT_EQ(first.outlines().last(), u"17 files transferred, 0 failed, 0 deleted."_s);

    for (const QString& page : pages.mid(0, 8)) {
        writefile(page, "changed " + page.toUtf8());
    }
    ASSERT_TRUE(QFile::remove(local(u"about.htm"_s)));
    ASSERT_TRUE(QDir(local(u"sub"_s)).removeRecursively());
    server->clearcommands();
    const finished second = run(runargs(four));
    ASSERT_EQ(second.status, 0) << show(second);
    QStringList lines = second.outlines();
    EXPECT_EQ(lines.takeLast(), u"8 files transferred, 0 failed, 2 deleted."_s);
    EXPECT_THAT(lines, Contains(u"DELETED /www/about.htm"_s));
    EXPECT_THAT(lines, Contains(u"DELETED /www/sub/deeper/page.htm"_s));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    EXPECT_FALSE(QFileInfo::exists(remote(u"sub"_s)));

    const QStringList commands = server->commands();
    qsizetype laststor = -1;
    qsizetype firstdele = -1;
    int logins = 0;
    int quitsbefore = 0;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QString& command = commands.at(i);
        if (command.startsWith(u"STOR "_s)) {
            laststor = i;
        } else if (command.startsWith(u"DELE "_s) && firstdele < 0) {
            firstdele = i;
        } else if (command.startsWith(u"PASS "_s)) {
            ++logins;
        } else if (command == u"QUIT"_s && firstdele < 0) {
            ++quitsbefore;
        }
    }
    ASSERT_GE(laststor, 0) << commands.join(u'\n').toStdString();
    EXPECT_GT(firstdele, laststor) << commands.join(u'\n').toStdString();
    EXPECT_GT(logins, 2) << "the files went over extra connections";
    EXPECT_EQ(quitsbefore, logins - 1) << "every extra connection closed before the deletions";

    for (const QString& page : pages) {
        ASSERT_TRUE(hoister::clearsentmark(local(page)));
    }
    server->clearcommands();
    const finished copy = run(runargs(four));
    EXPECT_EQ(copy.status, 0) << show(copy);
    EXPECT_THAT(copy.errlines(), Contains(u"No files were found to upload."_s));
    EXPECT_THAT(server->commands(), ::testing::IsEmpty()) << "nothing to send or delete";

    // Deletions alone connect, over the main connection only.
    ASSERT_TRUE(QFile::remove(local(pages.last())));
    const finished deleting = run(runargs(four));
    EXPECT_EQ(deleting.status, 0) << show(deleting);
    EXPECT_EQ(deleting.outlines().last(), u"0 files transferred, 0 failed, 1 deleted."_s);
    EXPECT_EQ(server->commands().filter(QRegularExpression(u"^PASS "_s)).size(), 1);
}

TEST_F(console, dryrunshowsthelowercasecollisionarunwouldrefuse) {
    startserver();
    saveprofile();
    writefile(u"INDEX.HTM"_s, "first");
    writefile(u"Index.htm"_s, "second");

    const finished f = run(runargs({u"--lower"_s}, u"--dry-run"_s));
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(f.outlines(), QStringList({local(u"index.htm"_s) + u" -> /www/index.htm"_s,
                                         u"FAILED "_s + local(u"index.htm"_s) +
                                             u" (another file has this name in lower case)"_s,
                                         u"1 files would be transferred."_s}))
        << show(f);
}

// Safe replace: while a new version of a file is on its way the server serves the old one, and
// the real name never holds a part.
TEST_F(console, visitorsseetheoldfilewhilethenewoneisonitsway) {
    startserver();
    saveprofile();
    writefile(u"page.htm"_s, "old page");
    ASSERT_EQ(run(runargs()).status, 0);

    ftpfaults stall;
    stall.stalldata = true;
    startserver(stall);
    saveprofile();
    writefile(u"page.htm"_s, QByteArray(4 * 1024 * 1024, 'n'));
    auto process = start(runargs());
    const bool inflight = waitwhilerunning(
        *process,
        [&] { return server->commands().contains(u"STOR /www/.page.htm.hoister-part"_s); }, 30000);
    EXPECT_EQ(filebytes(remote(u"page.htm"_s)), QByteArray("old page"));
    process->kill();
    finish(*process);
    ASSERT_TRUE(inflight) << "the new version never went out";
    EXPECT_EQ(filebytes(remote(u"page.htm"_s)), QByteArray("old page"));

    // The next run replaces the leftover part and then the file.
    startserver();
    saveprofile();
    const finished again = run(runargs());
    EXPECT_EQ(again.status, 0) << show(again);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));

    // --in-place: straight under the real name.
    writefile(u"page.htm"_s, "in place");
    server->clearcommands();
    EXPECT_EQ(run(runargs({u"--in-place"_s})).status, 0);
    EXPECT_EQ(stored(server->commands()), QStringList{u"STOR /www/page.htm"_s});
    EXPECT_EQ(filebytes(remote(u"page.htm"_s)), QByteArray("in place"));
}

// A server that renames nothing: said once, and every file goes in place.
TEST_F(console, aserverthatrefusestorenamegetsthefilesinplace) {
    ftpfaults faults;
    faults.refusecommands = {u"RNFR"_s};
    startserver(faults);
    saveprofile();
    writesite();

    const finished f = run(runargs());
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_THAT(f.outlines(), Contains(u"5 files transferred, 0 failed."_s));
    EXPECT_EQ(f.err.count(u"refused to rename"_s), 1) << show(f);
    EXPECT_EQ(server->commands().filter(QRegularExpression(u"^RNFR "_s)).size(), 1);
    const QStringList sent = stored(server->commands());
    EXPECT_EQ(sent.filter(u"hoister-part"_s).size(), 1) << sent.join(u'\n').toStdString();
    QMap<QString, QByteArray> expected = treedigest(site);
    QMap<QString, QByteArray> got = treedigest(serverroot + u"/www"_s);
    // The part of the refused rename is removed once its file is stored in place.
    EXPECT_EQ(got.size(), expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
    }
}

// With lower-case names a changed file collides with any file of its directory, changed or not,
// in every run; the FAILED line names both local files.
TEST_F(console, lowercasecollisionsarefoundagainsteveryfileineveryrun) {
    startserver();
    saveprofile();
    writefile(u"Index.HTM"_s, "upper");
    writefile(u"index.htm"_s, "lower");
    ASSERT_EQ(run(runargs()).status, 0); // both sent under their own names
    writefile(u"Index.HTM"_s, "upper changed");

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        server->clearcommands();
        const finished f = run(runargs({u"--lower"_s, u"--log"_s}));
        EXPECT_EQ(f.status, 1) << show(f);
        EXPECT_EQ(
            f.outlines(),
            QStringList({u"FAILED "_s + local(u"index.htm"_s) + u": "_s + local(u"Index.HTM"_s) +
                             u" has the same name in lower case as "_s + local(u"index.htm"_s),
                         u"0 files transferred, 1 failed."_s}))
            << show(f);
        EXPECT_THAT(stored(server->commands()), ::testing::IsEmpty());
        EXPECT_EQ(filebytes(remote(u"index.htm"_s)), QByteArray("lower"));
    }
}

// --- Stopping on a signal ---------------------------------------------------------------------

TEST_F(console, asignalstopsthefollowingfileandclosesthelogandconnection) {
    for (const int signo : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signo == SIGINT ? "SIGINT" : "SIGTERM");
        QFile::remove(data + u"/hoister.log"_s);
        startserver();
        saveprofile();
        writesite();
        // A long pause after each file: the signal arrives during the first one and must not
        // wait it out.
        auto process = start(runargs({u"--all"_s, u"--log"_s, u"--pause"_s, u"60"_s}));
        QByteArray out;
        const bool firstfile = waitwhilerunning(
            *process,
            [&] {
                out += process->readAllStandardOutput();
                return out.contains('\n');
            },
            30000);
        ASSERT_TRUE(firstfile) << out.toStdString();
        ::kill(static_cast<pid_t>(process->processId()), signo);
        finished f = finish(*process, 20000);
        f.out.prepend(QString::fromUtf8(out));

        EXPECT_EQ(f.status, 130) << show(f);
        EXPECT_FALSE(f.crashed);
        EXPECT_EQ(f.outlines().size(), 2) << show(f);
        EXPECT_EQ(f.outlines().value(1), u"1 files transferred, 0 failed."_s) << show(f);
        EXPECT_THAT(f.errlines(), Contains(u"Upload Cancelled"_s));
        EXPECT_EQ(stored(server->commands()).size(), 1);
        EXPECT_EQ(server->commands().value(server->commands().size() - 1), u"QUIT"_s);
        const QString log = QString::fromUtf8(filebytes(data + u"/hoister.log"_s));
        EXPECT_THAT(log.toStdString(),
                    ::testing::MatchesRegex("(.|\r|\n)*\r\nTransfer cancelled at [^\r\n]+\r\n\r\n"
                                            "\r\n"));
    }
}

// --- Bad input --------------------------------------------------------------------------------

TEST_F(console, badinputisrefusedinonelinewithnothingwritten) {
    startserver();
    saveprofiles({profile(u"Alpha"_s), profile()});
    writesite();
    const QString missing = temp.filePath(u"missing"_s);
    const QString readonly = temp.filePath(u"readonly"_s);
    ASSERT_TRUE(QDir().mkpath(readonly));
    QFile::setPermissions(readonly, QFile::ReadOwner | QFile::ExeOwner);

    struct row {
        const char* name;
        QStringList args;
        QString mentions; // the line names the problem
    };
    const QList<row> rows{
        {"unknown option", {u"--go"_s, u"--frobnicate"_s}, u"--frobnicate"_s},
        {"missing value at the end", {u"--go"_s, u"--profile"_s}, u"--profile"_s},
        {"option in the value's place", {u"--go"_s, u"--dir"_s, u"--all"_s}, u"--dir"_s},
        {"empty value", {u"--go"_s, u"--pattern="_s}, u"--pattern"_s},
        {"pause not a number", {u"--go"_s, u"--pause"_s, u"soon"_s}, u"soon"_s},
        {"connections beyond 8", {u"--go"_s, u"--connections"_s, u"9"_s}, u"--connections"_s},
        {"connections not a number", {u"--go"_s, u"--connections=many"_s}, u"many"_s},
        {"flag with a value", {u"--go"_s, u"--all=yes"_s}, u"--all"_s},
        {"go and dry run", {u"--go"_s, u"--dry-run"_s}, u"--dry-run"_s},
        {"options without an action", {u"--profile"_s, profilename}, u"--go"_s},
        {"no such profile", {u"--go"_s, u"--profile"_s, u"Gamma"_s}, u"\"Alpha\", \"Test site\""_s},
        {"data directory missing", {u"--go"_s, u"--data-dir"_s, missing}, missing},
        {"data directory not writable", {u"--go"_s, u"--data-dir"_s, readonly}, readonly},
    };
    const auto snapshot = [&] {
        return std::make_tuple(treedigest(data), treedigest(config), treedigest(site),
                               QDir(temp.path()).entryList());
    };
    const auto before = snapshot();
    for (const row& r : rows) {
        if (QString::fromLatin1(r.name) == u"data directory not writable"_s && ::geteuid() == 0) {
            continue; // root writes anywhere
        }
        SCOPED_TRACE(r.name);
        QStringList args = r.args;
        if (!args.contains(u"--data-dir"_s)) {
            args << u"--data-dir"_s << data;
        }
        const finished f = run(args);
        EXPECT_EQ(f.status, 2) << show(f);
        EXPECT_TRUE(f.out.isEmpty()) << show(f);
        ASSERT_EQ(f.errlines().size(), 1) << show(f);
        EXPECT_THAT(f.err.toStdString(), HasSubstr(r.mentions.toStdString()));
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(server->commands(), ::testing::IsEmpty());
    QFile::setPermissions(readonly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// On a terminal, standard error carries a progress line rewritten in place; standard output
// stays the plain list either way.
TEST_F(console, progresslineonlyonaterminal) {
    startserver();
    saveprofile();
    writesite();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    const auto closemaster = qScopeGuard([master] { ::close(master); });
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    process.start(binary, runargs());
    ASSERT_TRUE(process.waitForStarted(10000));
    ::close(terminal);
    const finished f = finish(process);
    QByteArray screen;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        screen.append(buffer, n);
    }

    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(f.outlines().size(), 6) << show(f);
    EXPECT_FALSE(f.out.contains(u'\r')) << show(f);
    EXPECT_THAT(screen.toStdString(), HasSubstr("\r\033[K5 of 5 files"));
    EXPECT_THAT(screen.toStdString(), HasSubstr("\r\033[K0 of 5 files"));
}

TEST_F(console, helpandversionneednothing) {
    const finished version = run({u"--version"_s});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, u"Hoister "_s + QString::fromLatin1(hoister::programversion) + u'\n');
    const finished help = run({u"--help"_s});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--go", "--dry-run", "--profile", "--dir", "--pattern", "--all", "--lower", "--no-log",
          "--pause", "--data-dir", "--demo", "profile add", "--server", "--user", "--port",
          "--account", "HOISTER_PASSWORD"}) {
        EXPECT_THAT(help.out.toStdString(), HasSubstr(option));
    }
}

// --- Profiles without the windows --------------------------------------------------------------

TEST_F(console, profilecommandsaddlisteditandremove) {
    finished f = profilecmd({u"add"_s, u"Alpha"_s, u"--server"_s, u"ftp.alpha.example"_s,
                             u"--user"_s, u"ann"_s, u"--dir"_s, u"www"_s},
                            "pw from stdin\n");
    ASSERT_EQ(f.status, 0) << show(f);
    f = profilecmd({u"add"_s, u"Beta site"_s, u"--server=beta.example"_s, u"--user=bob"_s,
                    u"--port"_s, u"2121"_s, u"--account"_s, u"acct"_s},
                   "ignored\n", u"pw from env"_s);
    ASSERT_EQ(f.status, 0) << show(f);

    const auto alpha = storedprofile(u"Alpha"_s);
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->password, u"pw from stdin"_s);
    EXPECT_EQ(alpha->defaultdir, u"/www/"_s); // made to begin and end with "/" as the editor does
    EXPECT_EQ(alpha->port, 21);
    const auto beta = storedprofile(u"Beta site"_s);
    ASSERT_TRUE(beta.has_value());
    EXPECT_EQ(beta->password, u"pw from env"_s);
    EXPECT_EQ(beta->account, u"acct"_s);
    EXPECT_EQ(beta->port, 2121);

    f = profilecmd({u"list"_s});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(f.outlines(),
              QStringList({u"NAME       SERVER             USER  DIRECTORY  PORT"_s,
                           u"Alpha      ftp.alpha.example  ann   /www/      21"_s,
                           u"Beta site  beta.example       bob              2121"_s}));
    EXPECT_THAT(f.out.toStdString() + f.err.toStdString(), Not(HasSubstr("pw from")));

    // Edit changes the fields given; an empty password line keeps the stored password.
    f = profilecmd({u"edit"_s, u"Alpha"_s, u"--port"_s, u"990"_s, u"--dir"_s, u"/pub"_s}, "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    auto edited = storedprofile(u"Alpha"_s);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->port, 990);
    EXPECT_EQ(edited->defaultdir, u"/pub/"_s);
    EXPECT_EQ(edited->server, u"ftp.alpha.example"_s);
    EXPECT_EQ(edited->password, u"pw from stdin"_s);
    f = profilecmd({u"edit"_s, u"Alpha"_s}, "new pw\n");
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(storedprofile(u"Alpha"_s)->password, u"new pw"_s);

    f = profilecmd({u"remove"_s, u"Alpha"_s});
    ASSERT_EQ(f.status, 0) << show(f);
    f = profilecmd({u"list"_s});
    EXPECT_EQ(f.outlines(), QStringList({u"NAME       SERVER        USER  DIRECTORY  PORT"_s,
                                         u"Beta site  beta.example  bob              2121"_s}));
    EXPECT_EQ(QFileInfo(data + u"/hoister.dat"_s).size(), hoister::profilerec::length);
}

TEST_F(console, profilecommandsrefusewithnothingwritten) {
    saveprofiles({profile(u"Alpha"_s)});
    const QString missinginfo = u"You have not entered some important information."_s;
    struct row {
        const char* name;
        QStringList args;
        QByteArray input;
        QString mentions;
    };
    const QStringList add{u"add"_s, u"New"_s, u"--server"_s, u"h.example"_s, u"--user"_s, u"u"_s};
    const QList<row> rows{
        {"no server", {u"add"_s, u"New"_s, u"--user"_s, u"u"_s}, "pw\n", missinginfo},
        {"no password", add, "", missinginfo},
        {"empty password line", add, "\n", missinginfo},
        {"port zero", QStringList(add) << u"--port"_s << u"0"_s, "pw\n", u"1 to 65535"_s},
        {"port too large", QStringList(add) << u"--port=65536"_s, "pw\n", u"1 to 65535"_s},
        {"port not a number", QStringList(add) << u"--port"_s << u"ftp"_s, "pw\n", u"1 to 65535"_s},
        {"character the file cannot hold", QStringList(add) << u"--dir"_s << u"/\u03a9/"_s, "pw\n",
         u"The Default Dir holds a character"_s},
        {"password the file cannot hold", add, "\xce\xa9\n", u"The Password holds a character"_s},
        {"name taken",
         {u"add"_s, u"Alpha"_s, u"--server"_s, u"h"_s, u"--user"_s, u"u"_s},
         "pw\n",
         u"already exists"_s},
        {"edit of a missing profile", {u"edit"_s, u"Gamma"_s}, "pw\n", u"Gamma"_s},
        {"remove of a missing profile", {u"remove"_s, u"Gamma"_s}, {}, u"Gamma"_s},
        {"edit empties the server", {u"edit"_s, u"Alpha"_s, u"--server="_s}, "\n", u"--server"_s},
        {"password on the command line",
         QStringList(add) << u"--password"_s << u"pw"_s,
         {},
         u"HOISTER_PASSWORD"_s},
        {"unknown verb", {u"rename"_s, u"Alpha"_s}, {}, u"rename"_s},
        {"no name", {u"remove"_s}, {}, u"name"_s},
        {"field option for remove",
         {u"remove"_s, u"Alpha"_s, u"--port"_s, u"21"_s},
         {},
         u"--port"_s},
    };
    const auto snapshot = [&] {
        return std::make_tuple(treedigest(data), treedigest(config), QDir(data).entryList());
    };
    const auto before = snapshot();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const finished f = profilecmd(r.args, r.input);
        EXPECT_EQ(f.status, 2) << show(f);
        EXPECT_TRUE(f.out.isEmpty()) << show(f);
        EXPECT_THAT(f.err.toStdString(), HasSubstr(r.mentions.toStdString()));
    }
    EXPECT_EQ(snapshot(), before);
}

// A profile made on the command line logs in; a run takes HOISTER_PASSWORD over the stored
// password and never shows it.
TEST_F(console, profileaddedfromthecommandlinelogsinandhoisterpasswordwins) {
    startserver();
    writesite();
    finished f = profilecmd({u"add"_s, profilename, u"--server"_s, u"127.0.0.1"_s, u"--user"_s,
                             server->user(), u"--port"_s, QString::number(server->port()),
                             u"--dir"_s, u"www"_s},
                            server->password().toUtf8() + "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    f = runwith(runargs(), {});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));

    f = profilecmd({u"edit"_s, profilename}, "stale-password\n");
    ASSERT_EQ(f.status, 0) << show(f);
    writefile(u"index.htm"_s, "<html>changed</html>");
    f = runwith(runargs(), {});
    EXPECT_EQ(f.status, 2) << show(f);
    EXPECT_THAT(f.err.toStdString(), HasSubstr(couldnotconnect.toStdString()));

    f = runwith(runargs(), {}, server->password());
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    EXPECT_THAT(f.out.toStdString() + f.err.toStdString(),
                Not(HasSubstr(server->password().toStdString())));
    EXPECT_EQ(storedprofile(profilename)->password, u"stale-password"_s); // nothing saved
}

// A host and a password longer than their record fields are kept whole beside hoister.dat, listed
// and used to log in.
TEST_F(console, longhostandpasswordroundtripandlogin) {
    const QString password = QString(60, u'x') + u"-end"_s; // 64 characters
    startserver({}, password);
    writesite();
    const QString host = QString(50, u'a') + u".localhost"_s; // 60 characters, loopback
    finished f =
        profilecmd({u"add"_s, profilename, u"--server"_s, host, u"--user"_s, server->user(),
                    u"--port"_s, QString::number(server->port()), u"--dir"_s, u"www"_s},
                   password.toUtf8() + "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    hoister::profilestore store;
    QList<hoister::profilerec> records;
    ASSERT_TRUE(store.readall(data, records));
    ASSERT_EQ(records.size(), 1);
    // The record keeps what fits, marked as cut.
    EXPECT_EQ(records[0].server, host.left(29) + QChar(hoister::profilerec::cutmark));
    ASSERT_TRUE(QFileInfo::exists(data + u"/hoister.long"_s));
    EXPECT_EQ(storedprofile(profilename)->password, password.left(40));

    f = profilecmd({u"list"_s});
    EXPECT_THAT(f.out.toStdString(), HasSubstr(QString(profilename + u"  "_s + host + u"  "_s +
                                                       server->user() + u"  /www/"_s)
                                                   .toStdString()));
    f = runwith(runargs(), {});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));

    // A damaged companion file: one message, and the run goes on with what the record holds.
    QFile damaged(data + u"/hoister.long"_s);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{");
    damaged.close();
    f = profilecmd({u"list"_s});
    EXPECT_EQ(f.status, 0) << show(f);
    EXPECT_EQ(f.errlines().size(), 1) << show(f);
    EXPECT_THAT(f.out.toStdString(),
                HasSubstr(QString(profilename + u"  "_s + host.left(29) + u"…  "_s).toStdString()));

    f = profilecmd({u"remove"_s, profilename});
    ASSERT_EQ(f.status, 0) << show(f);
    EXPECT_FALSE(QFileInfo::exists(data + u"/hoister.long"_s));
}

// A default directory longer than its record field, its whole text lost with hoister.long
// (deleted, or damaged): the run refuses, naming the profile and the file, and never publishes
// to the cut text (here the directory's parent).
TEST_F(console, acutdirectorywithoutitswholetextrefusestorun) {
    startserver();
    writesite();
    // Its first 50 characters name its parent, which exists too.
    const QString deep = u"/www/"_s + QString(44, u'p') + u"/child/"_s;
    ASSERT_TRUE(QDir().mkpath(serverroot + u'/' + deep));
    finished f =
        profilecmd({u"add"_s, profilename, u"--server"_s, u"127.0.0.1"_s, u"--user"_s,
                    server->user(), u"--port"_s, QString::number(server->port()), u"--dir"_s, deep},
                   server->password().toUtf8() + "\n");
    ASSERT_EQ(f.status, 0) << show(f);
    const QString longfile = data + u"/hoister.long"_s;
    ASSERT_TRUE(QFileInfo::exists(longfile));
    for (const char* damage : {"damaged", "deleted"}) {
        SCOPED_TRACE(damage);
        if (QByteArray(damage) == "damaged") {
            QFile file(longfile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"");
        } else {
            ASSERT_TRUE(QFile::remove(longfile));
        }
        for (const QStringList& args : {runargs(), runargs({}, u"--dry-run"_s)}) {
            f = runwith(args, {});
            EXPECT_EQ(f.status, 2) << show(f);
            EXPECT_THAT(f.err.toStdString(), HasSubstr(profilename.toStdString()));
            EXPECT_THAT(f.err.toStdString(), HasSubstr("hoister.long"));
        }
        EXPECT_TRUE(hoister::testing::filesbelow(serverroot).isEmpty())
            << "nothing published anywhere";
    }
}

// --- Surviving a kill -------------------------------------------------------------------------

// The program is killed outright at one moment of a run; a second run, with no step between,
// must finish the job: the remote tree equals the local one, no file that arrived whole is sent
// again, and a file cut off in flight is sent again in full.
class consolekill : public console {
protected:
    static constexpr qint64 bigsize = 200LL * 1024 * 1024;

    void writebigfile() {
        const QString path = local(u"media/big.bin"_s);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        for (qint64 written = 0; written < bigsize; written += block.size()) {
            // Every block differs, so a resent or misplaced block cannot go unnoticed.
            for (qsizetype i = 0; i < block.size(); i += 8) {
                const quint64 value = QRandomGenerator::global()->generate64();
                std::memcpy(block.data() + i, &value, 8);
            }
            ASSERT_EQ(file.write(block), block.size());
        }
    }

    // firstcommands: what the server received before the kill; the server's log is read from
    // here on for the second run.
    void expectfinishedafter(const QStringList& firstcommands, const QStringList& twice) {
        server->clearcommands();
        const finished second = run(runargs());
        EXPECT_EQ(second.status, 0) << show(second);
        EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
        QMap<QString, int> stors;
        for (const QString& line : stored(firstcommands) + stored(server->commands())) {
            ++stors[line];
        }
        for (auto it = stors.cbegin(); it != stors.cend(); ++it) {
            const bool inflight = twice.contains(it.key());
            EXPECT_EQ(it.value(), inflight ? 2 : 1) << it.key().toStdString();
        }
        for (const QString& line : twice) {
            EXPECT_EQ(stors.value(line), 2) << line.toStdString();
        }
    }
};

TEST_F(consolekill, betweenfiles) {
    startserver();
    saveprofile();
    writesite();
    auto process = start(runargs({u"--pause"_s, u"60"_s}));
    QByteArray out;
    ASSERT_TRUE(waitwhilerunning(
        *process,
        [&] {
            out += process->readAllStandardOutput();
            return out.count('\n') >= 1;
        },
        30000))
        << out.toStdString();
    // Killed in the pause after the first file.
    process->kill();
    finish(*process);
    const QStringList first = server->commands();
    EXPECT_EQ(stored(first).size(), 1);
    expectfinishedafter(first, {});
}

TEST_F(consolekill, duringthestorofalargefile) {
    startserver();
    saveprofile();
    writesite();
    writebigfile();
    const QString remotebig = remote(u"media/big.bin"_s);
    // Safe replace: the file goes under its hidden temporary name first.
    const QString remotepart = remote(u"media/.big.bin.hoister-part"_s);
    // One connection: the large file is then the only one on its way when the kill comes.
    auto process = start(runargs({u"--connections"_s, u"1"_s}));
    // Killed while the server holds part of the file.
    const bool partial = waitwhilerunning(
        *process,
        [&] {
            const qint64 size = QFileInfo(remotepart).size();
            return size > 0 && size < bigsize / 2;
        },
        60000);
    process->kill();
    finish(*process);
    ASSERT_TRUE(partial) << "the large file was never seen half sent";
    const QStringList first = server->commands();
    ASSERT_LT(QFileInfo(remotebig).size(), bigsize);
    expectfinishedafter(first, {u"STOR /www/media/.big.bin.hoister-part"_s});
}

// A file already marked as sent, sent again with --all and cut off during its STOR: the next
// plain run sends it whole.
TEST_F(consolekill, duringthestorofamarkedfilesentwithall) {
    startserver();
    saveprofile();
    writesite();
    writebigfile();
    ASSERT_EQ(run(runargs()).status, 0);
    const QString remotebig = remote(u"media/big.bin"_s);
    ASSERT_EQ(QFileInfo(remotebig).size(), bigsize);
    // Gone from the server: only a run that sends the file again brings it back.
    QFile::remove(remotebig);

    server->clearcommands();
    auto process = start(runargs({u"--all"_s}));
    const bool partial = waitwhilerunning(
        *process,
        [&] {
            const QStringList commands = server->commands();
            return commands.contains(u"STOR /www/media/.big.bin.hoister-part"_s);
        },
        60000);
    process->kill();
    finish(*process);
    ASSERT_TRUE(partial) << "the large file was never seen going out";

    server->clearcommands();
    const finished second = run(runargs());
    EXPECT_EQ(second.status, 0) << show(second);
    EXPECT_THAT(second.outlines(), Contains(local(u"media/big.bin"_s)));
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
}

// Killed while its second DELE waits for an answer: the second run, on a server that answers
// (the same port, so the same destination), deletes only what is left, touches nothing it never
// published and ends with 0.
TEST_F(consolekill, duringthedeletions) {
    ftpfaults stall;
    stall.stallon = {u"DELE"_s};
    stall.stallonafter = 1;
    startserver(stall);
    saveprofile();
    writesite();
    ASSERT_EQ(run(runargs()).status, 0);
    const QStringList theirs{u"stats.htm"_s, u"img/theirs.gif"_s};
    for (const QString& name : theirs) {
        QFile file(remote(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not published by us");
    }
    const QStringList removed{u"about.htm"_s, u"img/logo.gif"_s, u"sub/deeper/page.htm"_s};
    for (const QString& name : removed) {
        ASSERT_TRUE(QFile::remove(local(name)));
    }

    server->clearcommands();
    const QStringList deleting{u"--delete"_s, u"--yes"_s};
    auto process = start(runargs(deleting));
    QByteArray out;
    const bool waiting = waitwhilerunning(
        *process,
        [&] {
            out += process->readAllStandardOutput();
            return out.contains("DELETED ") &&
                   server->commands().filter(QRegularExpression(u"^DELE "_s)).size() == 2;
        },
        30000);
    process->kill();
    finish(*process);
    ASSERT_TRUE(waiting) << out.toStdString();
    const QString first =
        QString::fromUtf8(out).section(u"DELETED /www/"_s, 1).section(u'\n', 0, 0);
    ASSERT_TRUE(removed.contains(first)) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(remote(first)));

    startserver({}, u"s3cret-pass"_s, server->port());
    const finished second = run(runargs(deleting));
    EXPECT_EQ(second.status, 0) << show(second);
    QStringList lines = second.outlines();
    ASSERT_FALSE(lines.isEmpty()) << show(second);
    EXPECT_EQ(lines.takeLast(), u"0 files transferred, 0 failed, 2 deleted."_s);
    QStringList expected;
    for (const QString& name : removed) {
        if (name != first) {
            expected.append(u"DELETED /www/"_s + name);
        }
    }
    EXPECT_THAT(lines, UnorderedElementsAreArray(expected));
    EXPECT_THAT(server->commands().filter(QRegularExpression(u"^DELE "_s)),
                Not(Contains(u"DELE /www/"_s + first)))
        << "the file deleted before the kill is not deleted again";

    QMap<QString, QByteArray> left = treedigest(site);
    for (const QString& name : theirs) {
        left.insert(name, treedigest(serverroot + u"/www"_s).value(name));
        EXPECT_TRUE(QFileInfo::exists(remote(name))) << name.toStdString();
    }
    EXPECT_EQ(treedigest(serverroot + u"/www"_s), left);
    EXPECT_FALSE(QFileInfo::exists(remote(u"sub"_s))) << "left empty, so removed";
}

// A file new to the server, cut off in its safe-replace store: only its part file is there.
// The next run that touches the file removes it, whichever way: storing it in place, deleting
// it, or checking the server (which says so).
TEST_F(consolekill, duringthestorofanewfileleavesnopartfile) {
    startserver();
    saveprofile();
    writesite();
    ASSERT_EQ(run(runargs()).status, 0);
    const int port = server->port();
    const auto partsleft = [&] {
        return hoister::testing::filesbelow(serverroot + u"/www"_s).filter(u".hoister-part"_s);
    };
    const std::pair<const char*, QStringList> cases[] = {
        {"in place", {u"--go"_s, u"--in-place"_s}},
        {"deleted", {u"--go"_s, u"--delete"_s, u"--yes"_s}},
        {"checked", {u"--verify"_s}},
    };
    int n = 0;
    for (const auto& [what, args] : cases) {
        SCOPED_TRACE(what);
        const QString name = u"new%1.htm"_s.arg(++n);
        writefile(name, "a page new to the server");
        ftpfaults stall;
        stall.stalldata = true; // the STOR opens the part file, and no byte arrives
        startserver(stall, u"s3cret-pass"_s, port);
        auto process = start(runargs({u"--connections"_s, u"1"_s}));
        const bool storing = waitwhilerunning(
            *process, [&] { return QFileInfo::exists(remote(u"."_s + name + u".hoister-part"_s)); },
            30000);
        process->kill();
        finish(*process);
        ASSERT_TRUE(storing) << "the new file's store never began";

        startserver({}, u"s3cret-pass"_s, port);
        const bool deleting = args.contains(u"--delete"_s);
        if (deleting) {
            ASSERT_TRUE(QFile::remove(local(name)));
        }
        const finished second = run(runargs(args.mid(1), args.first()));
        EXPECT_EQ(second.status, 0) << show(second);
        EXPECT_THAT(partsleft(), ::testing::IsEmpty()) << show(second);
        EXPECT_EQ(QFileInfo::exists(remote(name)), !deleting);
        if (args.first() == u"--verify"_s) {
            EXPECT_TRUE(second.out.contains(u"1 part file of cut-off uploads removed"_s))
                << show(second);
        }
        EXPECT_EQ(treedigest(serverroot + u"/www"_s), treedigest(site));
    }
}

TEST_F(consolekill, duringadirectorycreation) {
    ftpfaults stall;
    stall.stallon = {u"MKD"_s};
    startserver(stall);
    saveprofile();
    writesite();
    auto process = start(runargs());
    ASSERT_TRUE(waitwhilerunning(
        *process,
        [&] { return !server->commands().filter(QRegularExpression(u"^MKD "_s)).isEmpty(); },
        30000));
    process->kill();
    finish(*process);
    const QStringList first = server->commands();
    // The same files, served by a server that answers.
    startserver();
    saveprofile();
    expectfinishedafter(first, {});
}

} // namespace
