#include "components/tlsrefusal.h"
#include "engine/modhoister.h"
#include "platform/changedmark.h"
#include "platform/programdir.h"
#include "support/fakeclock.h"
#include "support/faultinjection.h"
#include "support/messagerecorder.h"
#include "support/recordingftp.h"
#include "support/recordinghost.h"
#include "support/sitetree.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::fakeclock;
using testing::messagerecorder;
using testing::recordingftp;
using testing::recordinghost;
using testing::sitetree;
using ::testing::UnorderedElementsAre;

// Compared as a whole, including the bare CR between the two sentences.
const QString makedirtext = QStringLiteral("Hoister could not create the directory icons\r"
                                           "Check that you have permission to upload to the "
                                           "server.");

// Each test gets a fresh tree, log directory and set of recorders. The host searches the tree's
// root, and the server starts with /www as its one added directory, so the first change of
// directory after connecting succeeds.
class uploadrun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(logdir.isValid());
        // The log is written to the program directory, so that is pointed at a temporary one
        // before any run starts.
        setprogramdirectory(logdir.path());
        host.txtsearchdir = tree.root();
        // Recorded uploads then show local files as site/..., whatever temporary path the tree
        // has.
        ftp.shownroot = tree.root();
        ftp.adddir(QStringLiteral("/www"));
        // Message boxes take their place among the window events.
        boxes.onshow = [this](const message& box) { host.events.append(u"box " + box.title); };
    }
    // The program directory is set outside the fixture and would otherwise go on naming a folder
    // that is deleted together with logdir.
    void TearDown() override { setprogramdirectory(QString()); }

    // Builds a new modhoister for each call. What one run passes to the next therefore lies in the
    // host, the server, the clock and the files on disk, not in the run object.
    runresult go() {
        modhoister run(host, ftp, clock);
        return run.go();
    }

    // Gives an empty array when the log cannot be opened, which includes the case that none was
    // written.
    QByteArray log() const {
        QFile file(logdir.filePath(QStringLiteral("hoister.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Log lines end in CR LF, so splitting leaves one empty piece after the last, which is
    // dropped. A blank line inside the log stays in the list and counts in the indexes the tests
    // use. An empty log gives an empty list, and value() on it an empty string.
    QStringList loglines() const {
        QStringList lines = QString::fromUtf8(log()).split(QStringLiteral("\r\n"));
        lines.removeLast(); // after the last CR LF
        return lines;
    }
    // A recorded upload reads: local file, remote directory, name given to the upload, parted by
    // bars. An empty directory means the current one, and an empty name means the name on disk.
    QStringList uploads() const { return ftp.calls.filter(u"upload "_s); }
    QStringList boxtexts() const {
        QStringList texts;
        for (const message& box : boxes.boxes) {
            texts.append(box.text);
        }
        return texts;
    }
    // Reads the mark from the disk, not from the run. A file still to be sent has attrarchive; one
    // sent and marked has attrnormal.
    quint32 attributes(const QString& relative) const {
        return fileattributes(tree.path(relative));
    }

    QTemporaryDir logdir;
    sitetree tree;
    recordinghost host;
    recordingftp ftp;
    fakeclock clock;
    messagerecorder boxes;
};

// The per-file worked example: index.htm, img/logo.gif, img/back.gif, img/icons/a.gif, zz.htm
// sent in that order below /www/, against servers that differ in what they already hold and in
// whether they enter several levels at once.
struct placementcase {
    // Also becomes the last part of the test's name, so it may hold letters and digits but no
    // spaces.
    const char* name;
    // Prepares the server before the connection, for example by adding directories.
    std::function<void(recordingftp&)> server;
    // The complete expected record, from the connection to the disconnection.
    QStringList calls;
};

class workedexample : public uploadrun, public ::testing::WithParamInterface<placementcase> {};

// Calls the stages one by one instead of go(), so the files go out in exactly the order listed and
// not in the order a search would find them. That order matters: it has two files in one
// directory, a step deeper, and a return to the top.
TEST_P(workedexample, sendstheexactcallsequence) {
    const QStringList names{u"index.htm"_s, u"img/logo.gif"_s, u"img/back.gif"_s,
                            u"img/icons/a.gif"_s, u"zz.htm"_s};
    std::vector<QString> files;
    for (const QString& name : names) {
        tree.write(name);
        files.push_back(tree.path(name));
    }
    GetParam().server(ftp);

    modhoister run(host, ftp, clock);
    run.connectserver();
    run.sendfiles(files);
    run.disconnectserver();

    EXPECT_THAT(ftp.calls, ElementsAreArray(GetParam().calls));
    // The count is the same on all the servers: creating or probing directories adds nothing to
    // it.
    EXPECT_EQ(run.sentcount(), 5);
    EXPECT_EQ(host.lines[2], u"5 files transferred, 0 failed.");
    EXPECT_EQ(host.lines[0], u"Finished");
    EXPECT_TRUE(boxes.boxes.empty());
}

// Head and tail shared by the expected lists below, which spell out what lies between them.
const QStringList connecting{u"connect ftp.example.org webmaster secret 21"_s,
                             u"changedir /www/"_s};
const QStringList closing{u"disconnect"_s};

// A file whose directory differs from the previous file's causes a probe of that directory, and
// its upload names the full path. The next file in the same directory skips the probe and uses the
// relative path: logo.gif goes to /www/img/, back.gif to img/. If the probe fails, the path is
// walked level by level and a level is created when it cannot be entered. The empty probe before
// zz.htm is the return to the top. After each upload the run goes back to /www/, from where
// relative paths count.
INSTANTIATE_TEST_SUITE_P(
    servers, workedexample,
    ::testing::Values(placementcase{"EmptyServerGetsEachLevelCreated", [](recordingftp&) {},
                                    connecting +
                                        QStringList{
                                            u"upload site/index.htm |  | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/"_s,
                                            u"changedir img"_s,
                                            u"makedir img"_s,
                                            u"changedir img"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/logo.gif | /www/img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/back.gif | img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/icons/"_s,
                                            u"changedir img"_s,
                                            u"changedir icons"_s,
                                            u"makedir icons"_s,
                                            u"changedir icons"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/icons/a.gif | /www/img/icons/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/zz.htm | /www/ | "_s,
                                            u"changedir /www/"_s,
                                        } +
                                        closing},
                      placementcase{"ServerEnteringSeveralLevelsNeedsNoWalk",
                                    [](recordingftp& ftp) { ftp.adddir(u"/www/img/icons"_s); },
                                    connecting +
                                        QStringList{
                                            u"upload site/index.htm |  | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/logo.gif | /www/img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/back.gif | img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/icons/"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/icons/a.gif | /www/img/icons/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/zz.htm | /www/ | "_s,
                                            u"changedir /www/"_s,
                                        } +
                                        closing},
                      placementcase{"OneLevelServerEntersExistingLevelsAndCreatesOnlyTheMissing",
                                    [](recordingftp& ftp) {
                                        // With this off, the probe of img/icons/ fails although
                                        // img exists. The walk then enters img without creating it
                                        // and makes icons alone, so a failed probe does not mean
                                        // that the first level is missing.
                                        ftp.multilevel = false;
                                        ftp.adddir(u"/www/img"_s);
                                    },
                                    connecting +
                                        QStringList{
                                            u"upload site/index.htm |  | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/logo.gif | /www/img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/back.gif | img/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir img/icons/"_s,
                                            u"changedir img"_s,
                                            u"changedir icons"_s,
                                            u"makedir icons"_s,
                                            u"changedir icons"_s,
                                            u"changedir /www/"_s,
                                            u"upload site/img/icons/a.gif | /www/img/icons/ | "_s,
                                            u"changedir /www/"_s,
                                            u"changedir "_s,
                                            u"changedir /www/"_s,
                                            u"upload site/zz.htm | /www/ | "_s,
                                            u"changedir /www/"_s,
                                        } +
                                        closing}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal comes at the third of four files. The fourth needs the same directory and is not
// tried: the run ends there instead of counting failures.
TEST_F(uploadrun, refusedlevelstopstherunwithoutsummary) {
    tree.write(u"about.htm"_s);
    tree.write(u"img/aa.gif"_s);
    tree.write(u"img/icons/a.gif"_s);
    tree.write(u"img/icons/b.gif"_s);
    // Names one level, so img can still be created and its file sent before the run reaches icons.
    ftp.refusemakedir = QStringList{u"icons"_s};
    host.logging = 1;

    const runresult result = go();

    EXPECT_EQ(result.end, runend::makedirrefused);
    EXPECT_EQ(result.sentcount, 2); // the files before the refusal stay sent and counted
    EXPECT_THAT(uploads(), ElementsAre(u"upload site/about.htm |  | "_s,
                                       u"upload site/img/aa.gif | /www/img/ | "_s));
    // The walk stops where the level was refused; only the disconnection follows.
    EXPECT_THAT(ftp.calls.mid(ftp.calls.size() - 5),
                ElementsAre(u"changedir img/icons/"_s, u"changedir img"_s, u"changedir icons"_s,
                            u"makedir icons"_s, u"disconnect"_s));
    // One box for the whole run. The main window is hidden before it and shown again only after
    // the status dialog has gone.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, makedirtext);
    EXPECT_EQ(boxes.boxes[0].title, u"Error");
    EXPECT_EQ(boxes.boxes[0].icon, msgicon::critical);
    EXPECT_THAT(host.events.mid(host.events.indexOf(u"hidemain"_s)),
                ElementsAre(u"hidemain"_s, u"box Error"_s, u"hidestatus"_s, u"showmain"_s,
                            u"normal"_s, u"runfinished"_s));
    // No summary: the count line stays hidden and the file line keeps its last caption.
    EXPECT_FALSE(host.linevisible[2]);
    EXPECT_TRUE(host.lines[2].isEmpty());
    EXPECT_EQ(host.lines[0], QString(u"Transferring " + tree.path(u"img/aa.gif"_s)));
    EXPECT_EQ(host.lines[1], u"Disconnected");
    const QStringList lines = loglines();
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(2, 3),
              (QStringList{tree.path(u"about.htm"_s), tree.path(u"img/aa.gif"_s), QString()}));
    EXPECT_TRUE(lines[5].startsWith(u"Transfer completed at "));
    // The file behind the refusal keeps its mark, so the next run picks it up again.
    EXPECT_EQ(attributes(u"img/icons/a.gif"_s), attrarchive);
}

// The result is compared with 1 and not taken as true or false: -1 and 2 are failures just as 0
// is. A failed file keeps its mark, so it is tried again by a later run.
TEST_F(uploadrun, onlyuploadresultonecountsassent) {
    const struct {
        int result;
        bool sent;
    } cases[] = {{1, true}, {-1, false}, {0, false}, {2, false}};
    host.logging = 1;
    tree.write(u"page.htm"_s, "12345");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        QFile::remove(logdir.filePath(u"hoister.log"_s));
        host.handled.clear();
        ftp.uploadresults[u"page.htm"_s] = c.result;
        ASSERT_TRUE(QFile::remove(tree.path(u"page.htm"_s))); // unmarked again
        tree.write(u"page.htm"_s, "12345");

        const runresult result = go();

        EXPECT_EQ(result.end, runend::finished);
        EXPECT_EQ(result.sentcount, c.sent ? 1 : 0);
        EXPECT_EQ(result.failcount, c.sent ? 0 : 1);
        EXPECT_EQ(host.lines[2], c.sent ? u"1 files transferred, 0 failed."_s
                                        : u"0 files transferred, 1 failed."_s);
        // Progress counts files handled, so a failed upload moves it as far as a good one.
        EXPECT_EQ(host.progress, 1);
        EXPECT_EQ(attributes(u"page.htm"_s), c.sent ? attrnormal : attrarchive);
        const QString path = tree.path(u"page.htm"_s);
        EXPECT_EQ(loglines().value(2), c.sent ? path : QString(u"FAILED " + path));
        // The 5 is the size of the file's content, 12345, in bytes. A failed file is reported
        // without a size.
        EXPECT_THAT(host.handled, ElementsAre(c.sent ? QString(u"sent " + path + u" 5")
                                                     : QString(u"failed " + path)));
    }
}

TEST_F(uploadrun, pausetextiswholesecondsaftereachfile) {
    // The text is cut to whole seconds, not rounded: 2.9 gives 2. Negative numbers and words give
    // 0.
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"2.9", 2}, {"0", 0}, {"-3", 0}, {"soon", 0}};
    tree.write(u"a.htm"_s);
    tree.write(u"b.htm"_s);
    host.pause = 1;
    // The first round marks both files as sent. Without this option the later rounds would find
    // nothing to upload and no pause to measure.
    host.allfiles = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host.pausetext = QString::fromLatin1(c.text);
        clock.processcalls = 0;
        // The clock runs on from round to round, so the time is measured as a difference. For 2.9
        // that is 1 + 2 * 2 = 5 seconds, which shows that the pause also follows the last file.
        const double start = clock.now;

        go();

        // One second after the status dialog comes up, then the pause after each of two files.
        EXPECT_DOUBLE_EQ(clock.now - start, 1 + 2 * c.seconds);
        // Events are handled once in the opening second and once in each pause that lasts, hence 3
        // or 1.
        EXPECT_EQ(clock.processcalls, c.seconds > 0 ? 3 : 1) << "no events for a zero pause";
    }
}

TEST_F(uploadrun, cancelduringthefirstsecondsendsnothing) {
    tree.write(u"a.htm"_s);
    host.logging = 1;
    // The hook runs when the run lets events through during a wait. Setting the tag there is what
    // a press on Cancel amounts to, and the first such moment comes before any upload.
    clock.onprocess = [this] { host.statustagtext = u"cancel"_s; };

    const runresult result = go();

    EXPECT_EQ(result.end, runend::cancelled);
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_EQ(host.lines[0], u"Upload Cancelled");
    EXPECT_EQ(host.lines[2], u"0 files transferred, 0 failed.");
    // With no file lines the closing line is at 3: two heading lines and a blank one come before
    // it. It says cancelled where other runs say completed.
    EXPECT_TRUE(loglines().value(3).startsWith(u"Transfer cancelled at "));
    EXPECT_EQ(attributes(u"a.htm"_s), attrarchive);
}

TEST_F(uploadrun, cancelduringthepauseafterthelastfilestillreportscancelled) {
    tree.write(u"a.htm"_s);
    tree.write(u"b.htm"_s);
    host.pause = 1;
    host.pausetext = u"1"_s;
    host.logging = 1;
    clock.onprocess = [this] {
        // Progress reaches 2 after the second file has been handled, so the press falls into the
        // very last pause. A check for cancelling made only before each file would miss it.
        if (host.progress == 2) {
            host.statustagtext = u"cancel"_s;
        }
    };

    const runresult result = go();

    // The end says cancelled although both files were sent; the counts, not the end, tell what
    // reached the server.
    EXPECT_EQ(result.end, runend::cancelled);
    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(host.lines[0], u"Upload Cancelled");
    EXPECT_EQ(host.lines[2], u"2 files transferred, 0 failed.");
    EXPECT_TRUE(loglines().value(5).startsWith(u"Transfer cancelled at "));
}

TEST_F(uploadrun, cancelleftfromthelastrundoesnotendthenext) {
    tree.write(u"a.htm"_s);
    // Set before the run starts, as if left over. The run has to clear the tag before it first
    // looks at it, or it would stop without sending a.htm.
    host.statustagtext = u"cancel"_s;

    const runresult result = go();

    EXPECT_EQ(result.end, runend::finished);
    EXPECT_EQ(result.sentcount, 1);
}

TEST_F(uploadrun, summaryandstatusdialogendstates) {
    tree.write(u"a.htm"_s);
    tree.write(u"sub/b.htm"_s);
    tree.write(u"sub/c.htm"_s);
    // One failure among three files, so that the counts of sent and failed differ from each other
    // and from the total.
    ftp.uploadresults[u"c.htm"_s] = 0;

    const runresult result = go();

    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(result.failcount, 1);
    // The maximum is the number of files found, and the failed one counts as handled, so the bar
    // ends full.
    EXPECT_EQ(host.progressmaximum, 3);
    EXPECT_EQ(host.progress, 3);
    EXPECT_EQ(host.lines[0], u"Finished");
    EXPECT_EQ(host.lines[1], u"Disconnected");
    EXPECT_EQ(host.lines[2], u"2 files transferred, 1 failed.");
    // At the end the captions change places: the file line is hidden and the count line shown. The
    // dialog stays up with OK enabled and Cancel disabled, so the user can read the result and
    // close it.
    EXPECT_FALSE(host.linevisible[0]);
    EXPECT_TRUE(host.linevisible[2]);
    EXPECT_FALSE(host.progressshown);
    EXPECT_TRUE(host.okenabled);
    EXPECT_FALSE(host.cancelenabled);
    EXPECT_TRUE(host.statusshown);
    EXPECT_EQ(host.repaints, 3);
    EXPECT_THAT(host.events, ElementsAre(u"runstarted"_s, u"busy"_s, u"showstatus"_s, u"normal"_s,
                                         u"normal"_s, u"runfinished"_s));
}

TEST_F(uploadrun, emptytreesaysnofilesandhidesthestatusdialog) {
    // A directory alone is not a file to upload, so the search comes back empty.
    tree.mkdir(u"empty"_s);
    host.logging = 1;

    const runresult result = go();

    EXPECT_EQ(result.end, runend::nofiles);
    EXPECT_EQ(boxtexts(), QStringList{u"No files were found to upload."_s});
    EXPECT_EQ(boxes.boxes[0].title, u"No files found");
    EXPECT_EQ(boxes.boxes[0].icon, msgicon::information);
    // The status dialog is hidden without having been shown: no showstatus event comes before. The
    // search runs after connecting, so the disconnection still has to follow.
    EXPECT_THAT(host.events, ElementsAre(u"runstarted"_s, u"busy"_s, u"box No files found"_s,
                                         u"hidestatus"_s, u"normal"_s, u"runfinished"_s));
    EXPECT_EQ(ftp.calls.last(), u"disconnect");
    EXPECT_TRUE(loglines().value(3).startsWith(u"Transfer completed at "));
}

// Every stage before the collection that can fail: the message (if any), the windows around
// it, and what the run still does afterwards.
struct startcase {
    const char* name;
    // Changes one thing in a setup that would otherwise succeed, so the end can be put down to
    // that change.
    std::function<void(recordinghost&, recordingftp&, const sitetree&)> setup;
    runend end;
    const char* box; // "" for none
    bool mainhidden; // the main window is hidden while the box is up
    // True when a connection is attempted, even if the server refuses it.
    bool connects;
};

class startfailure : public uploadrun, public ::testing::WithParamInterface<startcase> {};

// One body for all the early ends. Whatever the stage, the run tags the main window with an error,
// disconnects, restores the pointer, writes a complete log frame and reports that it has finished.
TEST_P(startfailure, stopsbeforethecollectionandstilldisconnects) {
    const startcase& c = GetParam();
    // Gives the run something to send, so that an empty list of uploads proves it stopped early.
    // One of the cases also uses this file as its search directory, so it has to exist before the
    // setup is called.
    tree.write(u"a.htm"_s);
    host.logging = 1;
    c.setup(host, ftp, tree);

    const runresult result = go();

    EXPECT_EQ(result.end, c.end);
    EXPECT_TRUE(result.couldnotstart());
    EXPECT_EQ(host.maintag, u"error");
    EXPECT_EQ(boxtexts(), *c.box ? QStringList{QString::fromLatin1(c.box)} : QStringList{});
    const bool hidden = host.events.contains(u"hidemain"_s);
    EXPECT_EQ(hidden, c.mainhidden);
    if (c.mainhidden) {
        // The three events follow one another directly: the main window returns as soon as the box
        // is closed.
        EXPECT_EQ(host.events.mid(host.events.indexOf(u"hidemain"_s), 3),
                  (QStringList{u"hidemain"_s, u"box Error"_s, u"showmain"_s}));
    }
    EXPECT_EQ(ftp.calls.filter(u"connect "_s).size(), c.connects ? 1 : 0);
    // The disconnection is recorded even when no connection was attempted.
    EXPECT_EQ(ftp.calls.last(), u"disconnect");
    EXPECT_TRUE(uploads().isEmpty());
    EXPECT_FALSE(host.statusshown);
    EXPECT_FALSE(host.busy) << "the pointer returns to normal whichever stage ended the run";
    EXPECT_EQ(host.events.last(), u"runfinished");
    const QStringList lines = loglines();
    // The frame alone: two heading lines, a blank one, the closing line at 3 and two more.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(u"Files transferred on the "));
    EXPECT_EQ(lines[1], u" ");
    EXPECT_TRUE(lines[3].startsWith(u"Transfer completed at "));
}

// The cases follow the run from stage to stage: profile, pattern, directory, connection, default
// directory. The first three kinds end before any connection and the last two after the attempt. A
// missing profile is the one case that ends without a box.
INSTANTIATE_TEST_SUITE_P(
    stages, startfailure,
    ::testing::Values(
        startcase{"NoProfile",
                  [](recordinghost& h, recordingftp&, const sitetree&) { h.profileloads = false; },
                  runend::noprofile, "", false, false},
        startcase{
            "TwoCharacterPattern",
            [](recordinghost& h, recordingftp&, const sitetree&) { h.txtsearchpattern = u"ab"_s; },
            runend::badpattern, "You have not entered a valid search pattern", true, false},
        startcase{"MissingDirectory",
                  [](recordinghost& h, recordingftp&, const sitetree& t) {
                      // This path is below the tree but nothing is written there.
                      h.txtsearchdir = t.path(u"missing"_s);
                  },
                  runend::baddir, "You have not entered a valid search directory", true, false},
        startcase{"DirectoryNamingAFile",
                  [](recordinghost& h, recordingftp&, const sitetree& t) {
                      // The path exists, so a check for existence alone would let it pass.
                      h.txtsearchdir = t.path(u"a.htm"_s);
                  },
                  runend::baddir, "You have not entered a valid search directory", true, false},
        startcase{"EmptyDirectoryText",
                  [](recordinghost& h, recordingftp&, const sitetree&) { h.txtsearchdir.clear(); },
                  runend::baddir, "You have not entered a valid search directory", true, false},
        startcase{"ConnectionRefused",
                  [](recordinghost&, recordingftp& f, const sitetree&) { f.connectresult = 0; },
                  runend::noconnect,
                  "Hoister could not connect to this server. Please check that you are on-line "
                  "and that the server details are correct",
                  false, true},
        startcase{
            "NoDefaultDirectory",
            [](recordinghost& h, recordingftp&, const sitetree&) { h.defaultdir = u"/missing/"_s; },
            runend::nodefaultdir,
            "Hoister could not find the default directory. Please check that you are "
            "on-line and that the default directory details are correct",
            false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(uploadrun, sourcedirectorygetsitsclosingslash) {
    tree.write(u"a.htm"_s);
    // Takes off the closing slash of the root. The run puts it back in the host's own field, and
    // the remote directory is still worked out correctly: empty for a file at the top.
    host.txtsearchdir = tree.root().chopped(1);

    go();

    EXPECT_EQ(host.txtsearchdir, tree.root());
    EXPECT_THAT(uploads(), ElementsAre(u"upload site/a.htm |  | "_s));
}

TEST_F(uploadrun, threecharacterpatternishandedtothecollectionunchanged) {
    tree.write(u"xyz"_s);
    tree.write(u"sub/xyz"_s);
    tree.write(u"abc"_s);
    // Three characters are enough, while the start failures show that two are not. Without a
    // wildcard the pattern matches the whole name, at the top and in sub, and abc is left out.
    host.txtsearchpattern = u"xyz"_s;

    go();

    EXPECT_THAT(uploads(),
                ElementsAre(u"upload site/xyz |  | "_s, u"upload site/sub/xyz | /www/sub/ | "_s));
}

TEST_F(uploadrun, lowercasesendsthelowerednameandmarksthefileondisk) {
    tree.write(u"Img/Logo.GIF"_s);
    host.lowercase = 1;
    host.logging = 1;

    const runresult result = go();

    EXPECT_EQ(result.sentcount, 1);
    // Two spellings are in use: the local file is opened and marked as Logo.GIF, while the upload
    // and the log line have logo.gif. The directory Img keeps its case.
    EXPECT_THAT(uploads(), ElementsAre(u"upload site/Img/Logo.GIF | /www/Img/ | logo.gif"_s));
    EXPECT_EQ(attributes(u"Img/Logo.GIF"_s), attrnormal);
    EXPECT_EQ(loglines().value(2), tree.path(u"Img/logo.gif"_s));
    EXPECT_EQ(host.lines[0], u"Finished");
}

// A server that refuses secure data connections: each FAILED line keeps the server's reply, and
// from the second such file on, the run says once what to try; a single refusal, or refusals
// for other reasons, add nothing.
TEST_F(uploadrun, refusedsecuredataconnectionsaresaidonce) {
    // The refusal texts are built for a secure endpoint by the program's own function, so the rows
    // carry the wording that a real refusal would give.
    ftpendpoint secure;
    secure.protocol = ftpprotocol::ftpes;
    const QString reuse = u"522 SSL connection failed: session reuse required"_s;
    const struct {
        const char* name;
        int refused;
        QString error;
        std::size_t boxcount;
    } rows[] = {
        {"vsftpd's refusal of every file", 4, tlsdatarefusaltext(secure, reuse, u"Sending a"_s), 1},
        {"ProFTPD's refusal of two files", 2,
         tlsdatarefusaltext(secure,
                            u"425 Unable to build data connection: Operation not permitted"_s,
                            u"Sending a"_s),
         1},
        {"one refusal", 1, tlsdatarefusaltext(secure, reuse, u"Sending a"_s), 0},
        {"refused for another reason", 4, u"Sending a: refused by the server. (553 No)"_s, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty text would match every recorded reason in the filter below and make that count
        // meaningless.
        ASSERT_FALSE(row.error.isEmpty());
        const QStringList names{u"a.htm"_s, u"b.htm"_s, u"c.htm"_s, u"d.htm"_s};
        ftp.uploadresults.clear();
        for (int n = 0; n < 4; ++n) {
            // Writing the files again makes those sent in an earlier round due once more; the last
            // row needs all four to be collected.
            tree.write(names[n], "changed");
            // The first files of the list fail: with two refused, a.htm and b.htm fail while c.htm
            // and d.htm go through.
            if (n < row.refused) {
                ftp.uploadresults[names[n]] = 0;
            }
        }
        ftp.uploaderror = row.error;
        host.reasons.clear();
        boxes.boxes.clear();

        const runresult result = go();
        EXPECT_EQ(result.failcount, row.refused);
        // The full reason is kept for each refused file, whether or not the box appears.
        EXPECT_EQ(host.reasons.filter(row.error).size(), row.refused);
        ASSERT_EQ(boxes.boxes.size(), row.boxcount);
        if (row.boxcount > 0) {
            EXPECT_EQ(boxes.boxes[0].title, u"Secure data connections");
            EXPECT_THAT(boxes.boxes[0].text.toStdString(), ::testing::HasSubstr("--connections 1"));
            EXPECT_FALSE(boxes.boxes[0].text.contains(u'\r')) << "one line in a terminal";
        }
    }
}

// Safe replace: each file under its hidden part name, then renamed over its real name. A server
// that refuses the rename is reported once; that file and the rest go in place.
TEST_F(uploadrun, safereplacerenamesthepartandfallsbackonce) {
    tree.write(u"a.htm"_s);
    tree.write(u"img/Logo.GIF"_s);
    tree.write(u"img/b.gif"_s);
    host.safereplace = 1;
    host.lowercase = 1;

    go();
    // Uploads and renames are filtered together, so their order shows: a rename follows its own
    // upload before the next file starts. The part name is built from the lowered name, and both
    // sides of the rename carry the directory used for the upload. b.gif comes before Logo.GIF, so
    // this order is not by character code.
    EXPECT_THAT(ftp.calls.filter(QRegularExpression(u"^(upload|rename) "_s)),
                ElementsAre(u"upload site/a.htm |  | .a.htm.hoister-part"_s,
                            u"rename .a.htm.hoister-part | a.htm"_s,
                            u"upload site/img/b.gif | /www/img/ | .b.gif.hoister-part"_s,
                            u"rename /www/img/.b.gif.hoister-part | /www/img/b.gif"_s,
                            u"upload site/img/Logo.GIF | img/ | .logo.gif.hoister-part"_s,
                            u"rename img/.logo.gif.hoister-part | img/logo.gif"_s));
    EXPECT_TRUE(boxes.boxes.empty());

    for (const QString& file : {u"a.htm"_s, u"img/Logo.GIF"_s, u"img/b.gif"_s}) {
        // The first run marked these files as sent; new content makes them due again.
        tree.write(file, "changed");
    }
    ftp.calls.clear();
    // The server now takes the part but refuses the rename.
    ftp.renameresult = 0;
    const runresult result = go();
    // The server saw four uploads, since a.htm went up twice: as a part, then in place. It still
    // counts as one file. The other two go straight to their real names without another try at
    // renaming.
    EXPECT_EQ(result.sentcount, 3);
    EXPECT_THAT(ftp.calls.filter(QRegularExpression(u"^(upload|rename) "_s)),
                ElementsAre(u"upload site/a.htm |  | .a.htm.hoister-part"_s,
                            u"rename .a.htm.hoister-part | a.htm"_s,
                            u"upload site/a.htm |  | a.htm"_s,
                            u"upload site/img/b.gif | /www/img/ | b.gif"_s,
                            u"upload site/img/Logo.GIF | img/ | logo.gif"_s));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Safe replace");
}

TEST_F(uploadrun, lowercasecollisionisnotsentandisreported) {
    tree.write(u"Img/INDEX.htm"_s, "first");
    tree.write(u"Img/Index.HTM"_s, "second");
    tree.write(u"index.htm"_s, "another directory: no collision");
    host.lowercase = 1;
    host.logging = 1;

    const runresult result = go();

    // The first spelling found takes the name index.htm in Img. Sending the second as well would
    // overwrite it on the server. The file at the top goes to another directory and is free to use
    // the name.
    EXPECT_THAT(uploads(), ElementsAre(u"upload site/Img/INDEX.htm | /www/Img/ | index.htm"_s,
                                       u"upload site/index.htm | /www/ | index.htm"_s));
    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(result.failcount, 1);
    // The collision is listed with its name on disk, because the lowered path would be the same
    // for both files. The log line has the lowered one.
    EXPECT_EQ(result.collisions, QStringList{tree.path(u"Img/Index.HTM"_s)});
    EXPECT_EQ(attributes(u"Img/INDEX.htm"_s), attrnormal);
    // The file not sent counts as failed and keeps its mark.
    EXPECT_EQ(attributes(u"Img/Index.HTM"_s), attrarchive);
    EXPECT_EQ(loglines().value(3), QString(u"FAILED " + tree.path(u"Img/index.htm"_s)));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Files not sent");
    EXPECT_TRUE(boxes.boxes[0].text.contains(tree.path(u"Img/Index.HTM"_s)));
}

// The option is read anew for each file: turned on during the first upload, it lowers the later
// names, and those meet the names already taken.
TEST_F(uploadrun, lowercaseturnedonduringaruncountsfromthenextfile) {
    tree.write(u"B.htm"_s);
    tree.write(u"C.HTM"_s);
    tree.write(u"c.htm"_s);
    // The hook runs inside the first upload, when B.htm has already been given its name, so that
    // file goes up unlowered. C.HTM then becomes c.htm, and the real c.htm finds the name taken.
    ftp.onupload = [this](const QString&) { host.lowercase = 1; };

    const runresult result = go();

    EXPECT_THAT(uploads(),
                ElementsAre(u"upload site/B.htm |  | "_s, u"upload site/C.HTM |  | c.htm"_s));
    EXPECT_EQ(result.collisions, QStringList{tree.path(u"c.htm"_s)});
    EXPECT_EQ(result.failcount, 1);
}

using testing::refusingxattr;

TEST_F(uploadrun, filesthatcannotbemarkedstaysentandarereportedonce) {
    tree.write(u"a.htm"_s);
    tree.write(u"b.htm"_s);
    refusingxattr refusing;
    // From here on marking a file fails, while the uploads are unaffected.
    setxattraccess(&refusing);

    const runresult result = go();
    // The replacement is a local object, so it has to be taken out before the test returns; a
    // later test would otherwise reach it through a dangling pointer.
    setxattraccess(nullptr);

    EXPECT_EQ(result.sentcount, 2);
    // Both files are listed, but a single box tells of them. A failed mark is not a failed
    // transfer, so the failed count stays 0.
    EXPECT_EQ(result.unmarked, (QStringList{tree.path(u"a.htm"_s), tree.path(u"b.htm"_s)}));
    EXPECT_EQ(host.lines[2], u"2 files transferred, 0 failed.");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Files not marked");
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(u"2 files were sent but could not be marked"));
    // The box comes after the disconnection, before the run ends.
    EXPECT_EQ(ftp.calls.last(), u"disconnect");
    EXPECT_EQ(host.events.mid(host.events.size() - 3),
              (QStringList{u"box Files not marked"_s, u"normal"_s, u"runfinished"_s}));
}

TEST_F(uploadrun, filechangedwhilebeingsentissentagainnexttime) {
    tree.write(u"a.htm"_s, "first");
    // Replaces the 5 bytes of the file by 14 while the upload is under way. The run may not mark
    // the file as sent afterwards, since the new content has not gone up.
    ftp.onupload = [this](const QString&) { tree.write(u"a.htm"_s, "second, longer"); };

    EXPECT_EQ(go().sentcount, 1);
    ftp.onupload = nullptr;
    // The upload counted as sent, yet the file is still due. The second run meets no change, sends
    // it and marks it.
    EXPECT_EQ(attributes(u"a.htm"_s), attrarchive);
    EXPECT_EQ(go().sentcount, 1);
    EXPECT_EQ(attributes(u"a.htm"_s), attrnormal);
}

// With the record, a change during the upload that keeps the size shows only in the time: the
// row must not hold the hash of the new bytes (the server got the old ones), so the next run
// sends the file again, and the run after that nothing.
TEST_F(uploadrun, samesizechangewhilebeingsentissentagainwiththerecord) {
    host.record = true;
    host.allfiles = 1; // a destination's first run with every file lists nothing
    tree.write(u"a.htm"_s, "first");
    tree.write(u"b.htm"_s, "other");
    ftp.onupload = [this](const QString& local) {
        if (local.endsWith(u"a.htm"_s)) {
            // Five bytes before and five after, so a comparison of sizes would see no change.
            tree.write(u"a.htm"_s, "fir5t");
        }
    };
    EXPECT_EQ(go().sentcount, 2);
    ftp.onupload = nullptr;
    // The next run has to choose files by what was recorded; with every file on, both would go
    // again and the test would prove nothing.
    host.allfiles = 0;

    ftp.calls.clear();
    // b.htm was sent in the same run and left alone, so it stays out. The single upload is the
    // file that changed.
    EXPECT_EQ(go().sentcount, 1);
    ASSERT_EQ(uploads().size(), 1);
    EXPECT_TRUE(uploads().front().contains(u"a.htm"_s)) << uploads().front().toStdString();
    ftp.calls.clear();
    EXPECT_EQ(go().end, runend::nofiles);
    EXPECT_TRUE(uploads().isEmpty());
}

TEST_F(uploadrun, unwritablelogisreportedonceandtherungoeson) {
    tree.write(u"a.htm"_s);
    tree.write(u"b.htm"_s);
    host.logging = 1;
    // This directory does not exist, so the log cannot be created there. Two files are sent, yet
    // the failure is shown once and not for each line.
    setprogramdirectory(logdir.filePath(u"no/such/dir"_s));

    const runresult result = go();

    EXPECT_EQ(result.sentcount, 2);
    EXPECT_TRUE(result.logfailed);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, u"Transfer log");
}

TEST_F(uploadrun, loggingoffwritesnothing) {
    tree.write(u"a.htm"_s);

    go();

    // Checks the disk itself, because the log helper gives the same empty result for a missing log
    // and an empty one.
    EXPECT_FALSE(QFile::exists(logdir.filePath(u"hoister.log"_s)));
}

TEST_F(uploadrun, asecondgoduringawaitdoesnothing) {
    tree.write(u"a.htm"_s);
    // Both calls have to reach the same object, so the helper that builds a new one per call is
    // not used.
    modhoister run(host, ftp, clock);
    runresult nested;
    bool pressed = false;
    clock.onprocess = [&] {
        // The flag is set before the nested call. Should that call ever wait itself, the hook
        // would not start a third run or overwrite the result.
        if (!pressed) {
            pressed = true;
            nested = run.go();
        }
    };

    const runresult outer = run.go();

    // The second call returns at once and leaves the first undisturbed: one connection, one file
    // sent, a normal end.
    EXPECT_EQ(nested.end, runend::busy);
    EXPECT_EQ(outer.end, runend::finished);
    EXPECT_EQ(outer.sentcount, 1);
    EXPECT_EQ(ftp.calls.filter(u"connect "_s).size(), 1);
}

// The dry run's plan is the run's own: the run sends exactly its uploads that are no collision,
// each for the reason the plan gives.
TEST_F(uploadrun, thedryrunsplanisexactlywhattherunsends) {
    tree.write(u"Img/INDEX.htm"_s);
    tree.write(u"Img/Index.HTM"_s);
    tree.write(u"a.htm"_s);
    // Marks a.htm as already sent, so the first plan leaves it out and the plan for all files
    // brings it back.
    ASSERT_TRUE(setnormalattributes(tree.path(u"a.htm"_s)));
    tree.write(u"b.htm"_s);
    host.lowercase = 1;
    modhoister run(host, ftp, clock);
    // Makes a fresh plan from the current options and marks each time it is called, and checks
    // that the items give the expected reason.
    const auto planned = [&](sendreason why) {
        const modhoister::dryplan dry = run.planonly();
        EXPECT_EQ(dry.end, runend::finished);
        QStringList lines;
        for (const uploaditem& item : dry.plan.uploads.items()) {
            EXPECT_EQ(item.why, why) << item.localpath.toStdString();
            lines.append(item.remotepath() + (item.collision ? u" collision"_s : QString()));
        }
        return lines;
    };

    EXPECT_THAT(planned(sendreason::changed),
                UnorderedElementsAre(u"/www/Img/index.htm"_s, u"/www/Img/index.htm collision"_s,
                                     u"/www/b.htm"_s));
    // Planning makes no contact with the server and leaves the marks alone, or the run that
    // follows would find less to send.
    EXPECT_TRUE(ftp.calls.isEmpty());
    EXPECT_EQ(attributes(u"b.htm"_s), attrarchive);

    const runresult result = run.go();
    // Three items were planned and one is a collision, which leaves 2 to send.
    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(result.collisions.size(), 1);
    EXPECT_EQ(uploads().size(), 2);

    // By now the files that were sent are marked, so the marks alone would pick little. With this
    // option all four files are planned, and the reason given changes with it.
    host.allfiles = 1;
    EXPECT_THAT(planned(sendreason::allfiles),
                UnorderedElementsAre(u"/www/Img/index.htm"_s, u"/www/Img/index.htm collision"_s,
                                     u"/www/a.htm"_s, u"/www/b.htm"_s));
}

TEST_F(uploadrun, dryrunlistswhatarunwouldsendandtouchesnothing) {
    tree.write(u"a.htm"_s);
    tree.write(u"sub/b.htm"_s);
    tree.write(u"sub/c.htm"_s);
    ASSERT_TRUE(setnormalattributes(tree.path(u"sub/c.htm"_s)));
    // The closing slash is missing here too, but unlike a real run the dry run leaves the host's
    // text as typed. The paths found are still complete.
    host.txtsearchdir = tree.root().chopped(1);
    modhoister run(host, ftp, clock);

    const collectionresult collection = run.collectonly();

    EXPECT_EQ(collection.end, runend::finished);
    // sub/c.htm is marked as sent and left out.
    EXPECT_THAT(collection.files, ElementsAre(tree.path(u"a.htm"_s), tree.path(u"sub/b.htm"_s)));
    EXPECT_TRUE(ftp.calls.isEmpty());
    EXPECT_EQ(host.txtsearchdir, tree.root().chopped(1));
    EXPECT_EQ(attributes(u"a.htm"_s), attrarchive);

    // One character is too short a pattern, even if it is a wildcard. The three failures come back
    // as results, without a box, so the caller decides how to show them.
    host.txtsearchpattern = u"*"_s;
    EXPECT_EQ(run.collectonly().end, runend::badpattern);
    host.txtsearchpattern = u"*.zip"_s;
    EXPECT_EQ(run.collectonly().end, runend::nofiles);
    host.txtsearchdir.clear();
    EXPECT_EQ(run.collectonly().end, runend::baddir);
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
} // namespace hoister
