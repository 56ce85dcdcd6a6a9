/*
 * Publishes small local trees to a loopback FTP server and checks the result from four sides: the
 * run's own counts, the files on the server, the commands it received and the changed marks left
 * on the local files. The fixture's tree, host, server and message boxes outlive a single run, so
 * a second go() in the same test starts from the marks the first one left. Tests that look at the
 * commands of one run clear the server's log just before it.
 */
#include "components/ftpclient.h"
#include "engine/modhoister.h"
#include "platform/changedmark.h"
#include "support/loopbackrun.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::ftpserveroptions;

// Runs against the loopback FTP server with the real libcurl client.
class endtoend : public testing::loopbackrun {
protected:
    // The options go straight to the base constructor, so a test body is too late to choose them;
    // a fixture that needs faults passes them from its own constructor.
    explicit endtoend(ftpserveroptions options = {}) : loopbackrun(std::move(options)) {}

    // Each call logs in with a new client and a new run, while settings made on host carry over.
    // The client is declared first because the run holds a reference to it and must be destroyed
    // before it.
    runresult go() {
        const std::unique_ptr<ftpclient> ftp = makeftpclient();
        modhoister run(host, *ftp, clock);
        return run.go();
    }
};

TEST_F(endtoend, publishesthetreethenonlywhatchanged) {
    QByteArray binary;
    for (int i = 0; i < 70000; ++i) {
        // 7919 is odd, so every 256 consecutive bytes hold each value once, NUL, CR and LF among
        // them: i = 0 gives 0x00, i = 1 gives 0xEF. A transfer that translated line ends or
        // stopped at a NUL would fail the comparison below.
        binary.append(static_cast<char>((i * 7919) & 0xFF));
    }
    tree.write(u"index.htm"_s, "<html>\r\n</html>\n");
    tree.write(u".htaccess"_s, "Options -Indexes\n");
    tree.write(u"empty.txt"_s, "");
    tree.write(u"img/logo.gif"_s, binary);
    tree.write(u"img/icons/a b.gif"_s, binary.left(100));
    tree.write(u"docs/Ünïcødé.htm"_s, "u");
    tree.write(u"docs/deep/er/page.htm"_s, "deep");
    tree.write(u".git/config"_s, "not published");
    const QStringList published{u".htaccess"_s, u"docs/deep/er/page.htm"_s, u"docs/Ünïcødé.htm"_s,
                                u"empty.txt"_s, u"img/icons/a b.gif"_s,     u"img/logo.gif"_s,
                                u"index.htm"_s};
    const QString remote = server.localpath(u"/www"_s);

    const runresult first = go();

    EXPECT_EQ(first.end, runend::finished);
    EXPECT_EQ(first.sentcount, published.size());
    EXPECT_EQ(first.failcount, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    QStringList remotefiles = testing::filesbelow(remote);
    remotefiles.sort(Qt::CaseInsensitive);
    QStringList expected = published;
    expected.sort(Qt::CaseInsensitive);
    // Both lists are sorted the same way, so only the set of names counts. .git/config must be
    // missing from it, though the dot file .htaccess is there.
    ASSERT_EQ(remotefiles, expected);
    for (const QString& file : published) {
        SCOPED_TRACE(file.toStdString());
        QFile copy(remote + u'/' + file);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), tree.read(file));
        // A sent file loses its changed mark, which is why the next run finds nothing to do.
        EXPECT_EQ(fileattributes(tree.path(file)), attrnormal);
    }

    server.clearcommands();
    EXPECT_EQ(go().end, runend::nofiles);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"No files were found to upload.");
    EXPECT_TRUE(stores().isEmpty());

    tree.write(u"docs/deep/er/page.htm"_s, "changed");
    server.clearcommands();
    const runresult third = go();
    EXPECT_EQ(third.sentcount, 1);
    // Writing the file again marked it as changed; the other six stay unmarked and cause no STOR.
    EXPECT_EQ(stores(), QStringList{u"STOR /www/docs/deep/er/page.htm"_s});
    QFile changed(remote + u"/docs/deep/er/page.htm"_s);
    ASSERT_TRUE(changed.open(QIODevice::ReadOnly));
    EXPECT_EQ(changed.readAll(), QByteArray("changed"));
}

TEST_F(endtoend, lowercasenamesontheserver) {
    tree.write(u"Img/Logo.GIF"_s, "gif");
    host.lowercase = 1;

    EXPECT_EQ(go().sentcount, 1);
    // Only the file name is lowered: Logo.GIF arrives as logo.gif, while the directory keeps its
    // capital in Img.
    EXPECT_EQ(testing::filesbelow(server.localpath(u"/www"_s)), QStringList{u"Img/logo.gif"_s});
    EXPECT_EQ(fileattributes(tree.path(u"Img/Logo.GIF"_s)), attrnormal);
}

// "\" is an ordinary character of a POSIX name: a local directory "a\b" becomes one remote
// directory of that name, its files inside, and a file's "\" stays in its name.
TEST_F(endtoend, backslashstaysinthenamesontheserver) {
    tree.write(u"a\\b/page.htm"_s, "inside");
    tree.write(u"x\\y.htm"_s, "file");

    const runresult result = go();

    EXPECT_EQ(result.sentcount, 2);
    EXPECT_EQ(result.failcount, 0);
    EXPECT_EQ(testing::filesbelow(server.localpath(u"/www"_s)),
              (QStringList{u"a\\b/page.htm"_s, u"x\\y.htm"_s}));
    const QStringList commands = server.commands();
    EXPECT_TRUE(commands.contains(u"MKD /www/a\\b"_s)) << commands.join(u'\n').toStdString();
    EXPECT_TRUE(commands.contains(u"STOR /www/a\\b/page.htm"_s));
    EXPECT_TRUE(commands.contains(u"STOR /www/x\\y.htm"_s));
}

TEST_F(endtoend, fewcommandsperfile) {
    constexpr int directories = 20;
    constexpr int perdirectory = 100;
    for (int d = 0; d < directories; ++d) {
        for (int f = 0; f < perdirectory; ++f) {
            tree.write(QStringLiteral("d%1/f%2.htm").arg(d, 2, 10, QLatin1Char('0')).arg(f),
                       QByteArray::number(f));
        }
    }
    server.clearcommands();

    const runresult result = go();

    // The average below divides by all 2000 files, so it means something only if each was sent.
    ASSERT_EQ(result.sentcount, directories * perdirectory);
    const QStringList commands = server.commands();
    const double perfile = double(commands.size()) / (directories * perdirectory);
    RecordProperty("commands_per_file", QString::number(perfile, 'f', 3).toStdString());
    // The limit allows 6000 commands in all, with the login and the making of the 20 directories
    // counted in.
    EXPECT_LE(perfile, 3.0) << commands.mid(0, 40).join(u'\n').toStdString();
}

class endtoendfaults : public endtoend {
protected:
    // Static, since it runs to build the argument of the base constructor, before the object's
    // members exist.
    static ftpserveroptions faults() {
        ftpserveroptions options;
        options.faults.failstor = QStringList{u"bad.htm"_s};
        options.faults.refusemkdnames = QStringList{u"locked"_s};
        return options;
    }
    endtoendfaults() : endtoend(faults()) {}
};

TEST_F(endtoendfaults, refusedstorefailsthefileandrefuseddirectorystopstherun) {
    tree.write(u"a.htm"_s);
    tree.write(u"bad.htm"_s);
    tree.write(u"locked/c.htm"_s);

    const runresult result = go();

    EXPECT_EQ(result.end, runend::makedirrefused);
    EXPECT_EQ(result.sentcount, 1);
    // The two refusals differ in weight: bad.htm is counted and the run goes on without a message
    // box, while the directory ends it. locked/c.htm was never tried, so it is in neither count.
    EXPECT_EQ(result.failcount, 1);
    EXPECT_EQ(fileattributes(tree.path(u"a.htm"_s)), attrnormal);
    // Failed and untried files both keep their mark, so a later run picks them up again.
    EXPECT_EQ(fileattributes(tree.path(u"bad.htm"_s)), attrarchive);
    EXPECT_EQ(fileattributes(tree.path(u"locked/c.htm"_s)), attrarchive);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(u"Hoister could not create the directory locked\r"));
}

} // namespace
} // namespace hoister
