// hoister --watch, the real executable against real loopback servers (pyftpdlib and OpenSSH's
// SFTP): a save, a new nested directory, a deletion, editor temporaries, a burst, the server
// going away between batches, and the signals that end a watch between and during batches.
#include "components/cipher.h"
#include "platform/settingsfile.h"
#include "profiles/profilestore.h"
#include "support/ftptestserver.h"
#include "support/sshtestserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

enum class serverkind { pyftpdlib, openssh };

// One server behind the calls the tests need: the profile's fields, where the published files
// land, and a way to make the server unreachable between batches and back.
class watchtarget {
public:
    virtual ~watchtarget() = default;
    virtual bool started() const = 0;
    virtual void fill(hoister::profiledata& profile) const = 0;
    // The local directory that holds what the profile's remote directory holds.
    virtual QString www() const = 0;
    // Takes the server away: true when it is down (back() brings it back), false when only
    // every open connection was cut.
    virtual bool away() = 0;
    virtual bool back() = 0;
    // Whether the server refuses to store a file called refused.htm.
    virtual bool refuses() const { return false; }
};

class pyftpdlibtarget final : public watchtarget {
public:
    explicit pyftpdlibtarget(const QString& root) : root_(root) {
        QDir().mkpath(root_);
        start(0);
    }
    bool started() const override { return server_ && server_->started(); }
    void fill(hoister::profiledata& profile) const override {
        profile.server = u"127.0.0.1"_s;
        profile.username = server_->user();
        profile.password = server_->password();
        profile.port = static_cast<quint16>(port_);
        profile.defaultdir = u"/www/"_s;
    }
    QString www() const override { return root_ + u"/www"_s; }
    // Down for a while: a batch in between cannot connect at all.
    bool away() override {
        server_.reset();
        return true;
    }
    bool back() override {
        start(port_);
        return started();
    }
    bool refuses() const override { return true; }

private:
    void start(int port) {
        hoister::testing::ftpserveroptions options;
        options.root = root_;
        options.port = port;
        // Under its own name or the temporary one of a safe replace.
        options.faults.failstor = {u"refused.htm"_s, u".refused.htm.hoister-part"_s};
        server_ = std::make_unique<hoister::testing::ftptestserver>(options);
        port_ = server_->port();
    }
    QString root_;
    int port_ = 0;
    std::unique_ptr<hoister::testing::ftptestserver> server_;
};

class opensshtarget final : public watchtarget {
public:
    opensshtarget() {
        const auto settings = hoister::opensettings();
        settings->setValue(u"Config/knownhosts"_s, server_.knownhosts());
        settings->setValue(u"Config/sshkey"_s, server_.clientkey());
        QDir().mkpath(www());
    }
    bool started() const override { return server_.started(); }
    void fill(hoister::profiledata& profile) const override {
        profile.server = server_.address();
        profile.username = server_.user();
        profile.password.clear();
        profile.port = static_cast<quint16>(server_.port());
        profile.defaultdir = www() + u'/';
    }
    QString www() const override { return server_.root() + u"/www"_s; }
    // Every open connection cut, as an idle time-out or a restart would.
    bool away() override {
        server_.dropconnections();
        return false;
    }
    bool back() override { return true; }

private:
    hoister::testing::sshtestserver server_;
};

// Reads what a running watch prints, line by line, as it comes.
class watchprocess {
public:
    explicit watchprocess(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}
    ~watchprocess() {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }

    // Waits until standard output holds count stamped lines; false if the watch ended or the
    // time ran out first.
    bool waitforbatches(qsizetype count, int ms = 60000) {
        return waituntil([&] { return batches().size() >= count; }, ms);
    }
    bool waitforerr(const QString& text, int ms = 60000) {
        return waituntil([&] { return err_.contains(text); }, ms);
    }
    bool waituntil(const std::function<bool()>& condition, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            read();
            if (condition()) {
                return true;
            }
            if (process_->state() == QProcess::NotRunning) {
                return false;
            }
            process_->waitForReadyRead(20);
        }
        return false;
    }
    // The count lines without their time ("3 files transferred, 0 failed.").
    QStringList batches() const {
        QStringList lines;
        static const QRegularExpression stamped(u"^\\d\\d:\\d\\d:\\d\\d (.+)$"_s);
        for (const QString& line : out_.split(u'\n', Qt::SkipEmptyParts)) {
            const auto match = stamped.match(line);
            if (match.hasMatch()) {
                lines << match.captured(1);
            }
        }
        return lines;
    }
    QStringList outlines() const { return out_.split(u'\n', Qt::SkipEmptyParts); }
    void signal(int signo) { ::kill(static_cast<pid_t>(process_->processId()), signo); }
    // The exit status, -1 when it did not end in time or crashed.
    int finish(int ms = 30000) {
        if (!process_->waitForFinished(ms) || process_->exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        read();
        return process_->exitCode();
    }
    std::string show() const {
        return QString(u"--- stdout\n"_s + out_ + u"--- stderr\n"_s + err_).toStdString();
    }
    const QString& err() const { return err_; }

private:
    void read() {
        out_ += QString::fromUtf8(process_->readAllStandardOutput());
        err_ += QString::fromUtf8(process_->readAllStandardError());
    }
    std::unique_ptr<QProcess> process_;
    QString out_;
    QString err_;
};

class consolewatch : public ::testing::TestWithParam<serverkind> {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        for (const QString& dir : {data, config, site}) {
            ASSERT_TRUE(QDir().mkpath(dir));
        }
        hoister::setsettingsdirectory(config);
        binary = qEnvironmentVariable("HOISTER_BINARY");
        ASSERT_FALSE(binary.isEmpty()) << "HOISTER_BINARY names the program under test";
        if (GetParam() == serverkind::pyftpdlib) {
            target = std::make_unique<pyftpdlibtarget>(temp.filePath(u"server"_s));
        } else {
            target = std::make_unique<opensshtarget>();
        }
        ASSERT_TRUE(target->started());
        ASSERT_TRUE(QDir().mkpath(target->www()));
        hoister::profiledata profile;
        profile.profilename = u"Test site"_s;
        target->fill(profile);
        hoister::profilestore store;
        ASSERT_TRUE(store.open(data)) << store.errortext().toStdString();
        ASSERT_TRUE(store.truncate(0));
        const auto sealed = hoister::profilestore::seal(profile, hoister::cipher::cipherkey());
        ASSERT_TRUE(sealed.has_value());
        ASSERT_TRUE(store.write(1, *sealed));
    }
    void TearDown() override { hoister::setsettingsdirectory(QString()); }

    void writefile(const QString& relative, const QByteArray& bytes) const {
        const QString path = site + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray remote(const QString& relative) const {
        QFile file(target->www() + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    std::unique_ptr<watchprocess> startwatch(const QStringList& extra = {}) const {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(u"XDG_CONFIG_HOME"_s, config);
        env.insert(u"XDG_DATA_HOME"_s, temp.filePath(u"share"_s));
        process->setProcessEnvironment(env);
        process->start(binary, QStringList{u"--watch"_s, u"--data-dir"_s, data, u"--profile"_s,
                                           u"Test site"_s, u"--dir"_s, site}
                                   << extra);
        EXPECT_TRUE(process->waitForStarted(10000)) << process->errorString().toStdString();
        return std::make_unique<watchprocess>(std::move(process));
    }

    QTemporaryDir temp;
    QString data = temp.filePath(u"data"_s);
    QString config = temp.filePath(u"config"_s);
    QString site = temp.filePath(u"site"_s);
    QString binary;
    std::unique_ptr<watchtarget> target;
};

// A save, a new directory with its file, editor temporaries, a deletion and a burst: each a
// batch of one count line, none naming the files that went; SIGTERM between batches ends the
// watch with 0.
TEST_P(consolewatch, publisheseachbatchofchanges) {
    writefile(u"index.htm"_s, "<html>home</html>");
    writefile(u"img/logo.gif"_s, QByteArray("GIF89a\0\r\n\x1a\xff", 11));
    auto watch = startwatch({u"--delete"_s, u"--pause"_s, u"0"_s});
    ASSERT_TRUE(watch->waitforbatches(1)) << watch->show();
    ASSERT_TRUE(watch->waitforerr(u"Watching "_s)) << watch->show();
    EXPECT_EQ(watch->batches().value(0), u"2 files transferred, 0 failed, 0 deleted."_s);

    struct step {
        const char* what;
        std::function<void()> change;
        QString line;                    // the batch's count line
        std::function<bool()> published; // the server shows it
    };
    const std::vector<step> steps{
        {"a save", [&] { writefile(u"index.htm"_s, "<html>saved</html>"); },
         u"1 files transferred, 0 failed, 0 deleted."_s,
         [&] { return remote(u"index.htm"_s) == "<html>saved</html>"; }},
        {"a new directory and its file",
         [&] { writefile(u"new/deeper/page.htm"_s, "<html>new</html>"); },
         u"1 files transferred, 0 failed, 0 deleted."_s,
         [&] { return remote(u"new/deeper/page.htm"_s) == "<html>new</html>"; }},
        // The editor's files first: they start no batch of their own, and the deletion's
        // batch leaves them home.
        {"a deletion after editor temporaries",
         [&] {
             writefile(u".index.htm.swp"_s, "swap");
             writefile(u"4913"_s, "");
             writefile(u"index.htm~"_s, "backup");
             QThread::msleep(2500);
             ASSERT_TRUE(QFile::remove(site + u"/img/logo.gif"_s));
         },
         u"0 files transferred, 0 failed, 1 deleted."_s,
         [&] { return !QFileInfo::exists(target->www() + u"/img/logo.gif"_s); }},
        // A batch with nothing to send says so as the others say what they did.
        {"a file made and removed again",
         [&] {
             writefile(u"gone.htm"_s, "brief");
             ASSERT_TRUE(QFile::remove(site + u"/gone.htm"_s));
         },
         u"No files were found to upload."_s, [&] { return remote(u"gone.htm"_s) == "(missing)"; }},
    };
    qsizetype seen = 1;
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        ASSERT_TRUE(watch->waitforbatches(seen + 1)) << watch->show();
        EXPECT_EQ(watch->batches().value(seen), s.line) << watch->show();
        EXPECT_TRUE(s.published());
        seen = watch->batches().size();
    }
    EXPECT_EQ(remote(u".index.htm.swp"_s), "(missing)");
    EXPECT_EQ(remote(u"4913"_s), "(missing)");

    if (target->refuses()) {
        // A file the server refuses is named, with the reason, before its batch's line.
        writefile(u"refused.htm"_s, "refused");
        ASSERT_TRUE(watch->waitforbatches(seen + 1)) << watch->show();
        EXPECT_EQ(watch->batches().value(seen), u"0 files transferred, 1 failed, 0 deleted."_s)
            << watch->show();
        EXPECT_EQ(watch->outlines().filter(u"FAILED "_s + site + u"/refused.htm: "_s).size(), 1)
            << watch->show();
        seen = watch->batches().size();
    }

    // A burst (a branch switch, a generator's rebuild): one batch, or a few, never one a file.
    constexpr int burst = 300;
    for (int i = 0; i < burst; ++i) {
        writefile(u"burst/d%1/f%2.htm"_s.arg(i % 7).arg(i), QByteArray::number(i));
    }
    qsizetype sent = 0;
    ASSERT_TRUE(watch->waituntil(
        [&] {
            sent = 0;
            for (const QString& line : watch->batches().mid(seen)) {
                sent += line.section(u' ', 0, 0).toLongLong();
            }
            return sent >= burst;
        },
        120000))
        << watch->show();
    EXPECT_LE(watch->batches().size() - seen, 2) << watch->show();
    EXPECT_EQ(remote(u"burst/d5/f299.htm"_s), "299");

    // Only count lines and failures: the files that went are not listed.
    for (const QString& line : watch->outlines()) {
        EXPECT_TRUE(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d (\\d+ files transferred|No files)"_s)
                        .match(line)
                        .hasMatch() ||
                    line.startsWith(u"FAILED "_s))
            << line.toStdString();
    }
    watch->signal(SIGTERM);
    EXPECT_EQ(watch->finish(), 0) << watch->show();
    // The one batch made to have nothing to send is the only one.
    EXPECT_EQ(watch->outlines().filter(u"No files were found"_s).size(), 1) << watch->show();
    EXPECT_FALSE(watch->err().contains(u"No files were found"_s)) << watch->show();
}

// The server gone between batches: the next batch connects anew (a batch that cannot says why,
// and what it did not send goes with the next one); a signal during a batch stops it after the
// file in flight, 130.
TEST_P(consolewatch, theserverawaybetweenbatchesandasignalduringone) {
    writefile(u"index.htm"_s, "<html>home</html>");
    auto watch = startwatch({u"--pause"_s, u"0"_s});
    ASSERT_TRUE(watch->waitforbatches(1)) << watch->show();
    ASSERT_TRUE(watch->waitforerr(u"Watching "_s)) << watch->show();

    const bool down = target->away();
    writefile(u"index.htm"_s, "<html>while away</html>");
    if (down) {
        // The batch says it could not connect and marks nothing sent; the next change's batch
        // sends both files.
        ASSERT_TRUE(watch->waitforerr(u"could not connect"_s)) << watch->show();
        ASSERT_TRUE(target->back());
        writefile(u"other.htm"_s, "<html>other</html>");
    }
    ASSERT_TRUE(watch->waitforbatches(2)) << watch->show();
    EXPECT_EQ(watch->batches().value(1),
              down ? u"2 files transferred, 0 failed."_s : u"1 files transferred, 0 failed."_s)
        << watch->show();
    EXPECT_EQ(remote(u"index.htm"_s), "<html>while away</html>");
    watch->signal(SIGINT);
    EXPECT_EQ(watch->finish(), 0) << watch->show();

    // During a batch: the pause after the first file is where the signal lands.
    auto paused = startwatch({u"--pause"_s, u"60"_s});
    ASSERT_TRUE(paused->waitforerr(u"Watching "_s)) << paused->show();
    writefile(u"a.htm"_s, "a");
    writefile(u"b.htm"_s, "b");
    ASSERT_TRUE(paused->waituntil(
        [&] { return remote(u"a.htm"_s) == "a" || remote(u"b.htm"_s) == "b"; }, 60000))
        << paused->show();
    paused->signal(SIGINT);
    EXPECT_EQ(paused->finish(), 130) << paused->show();
    EXPECT_NE(remote(u"a.htm"_s) == "a", remote(u"b.htm"_s) == "b") << "one file of the two";
}

INSTANTIATE_TEST_SUITE_P(servers, consolewatch,
                         ::testing::Values(serverkind::pyftpdlib, serverkind::openssh),
                         [](const ::testing::TestParamInfo<serverkind>& info) -> std::string {
                             return info.param == serverkind::pyftpdlib ? "pyftpdlib" : "openssh";
                         });

} // namespace
