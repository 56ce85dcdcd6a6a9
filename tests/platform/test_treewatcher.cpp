#include "platform/treewatcher.h"
#include "support/sitetree.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::sitetree;

// Waits (up to a generous bound, never asserted as a speed) until signal fires.
template <typename Signal> bool waitfor(treewatcher& watcher, Signal signal) {
    QEventLoop loop;
    bool fired = false;
    const auto connection = QObject::connect(&watcher, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return fired;
}

// A file saved, a new directory and a file in it, a deletion: each wakes the watcher; a
// directory the caller skips is not watched; the top removed ends the watch with a message.
TEST(treewatcher, followsthetreeandsaysitsend) {
    sitetree tree;
    tree.write(u"index.htm"_s);
    tree.write(u"node_modules/m.js"_s);
    treewatcher watcher([](const QString& dir) { return dir.endsWith(u"/node_modules/"_s); });
    ASSERT_TRUE(watcher.start(tree.root())) << watcher.error().toStdString();

    tree.write(u"index.htm"_s, "saved");
    EXPECT_TRUE(waitfor(watcher, &treewatcher::changed));

    tree.mkdir(u"new"_s);
    EXPECT_TRUE(waitfor(watcher, &treewatcher::changed));
    tree.write(u"new/page.htm"_s);
    EXPECT_TRUE(waitfor(watcher, &treewatcher::changed)); // the new directory is watched

    tree.write(u"node_modules/m.js"_s, "rebuilt");
    QEventLoop settle;
    bool woke = false;
    QObject::connect(&watcher, &treewatcher::changed, &settle, [&] { woke = true; });
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(woke) << "a skipped directory is not watched";

    ASSERT_TRUE(QDir(tree.root()).removeRecursively());
    EXPECT_TRUE(waitfor(watcher, &treewatcher::failed));
    EXPECT_TRUE(watcher.error().contains(u"removed"_s)) << watcher.error().toStdString();
}

TEST(treewatcher, amissingtopcannotbewatched) {
    treewatcher watcher([](const QString&) { return false; });
    EXPECT_FALSE(watcher.start(u"/nonexistent/hoister-watch/"_s));
    EXPECT_TRUE(watcher.error().contains(u"cannot be watched"_s));
}

} // namespace
} // namespace hoister
