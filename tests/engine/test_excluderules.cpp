#include "engine/excluderules.h"
#include "engine/exclusion.h"
#include "engine/filecollection.h"
#include "support/sitetree.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::StringLiterals;
using testing::sitetree;

QStringList relative(const std::vector<QString>& files, const sitetree& tree) {
    QStringList out;
    for (const QString& file : files) {
        out.append(file.mid(tree.root().size()));
    }
    out.sort();
    return out;
}

// Each rule list over the same tree, through the real walk: what would be published.
TEST(excluderules, choosewhatthewalkpublishes) {
    sitetree tree;
    for (const char* name : {"index.htm",
                             "logo.psd",
                             "a/logo.psd",
                             "drafts/d.htm",
                             "a/drafts/d.htm",
                             "node_modules/m.js",
                             "a/b/node_modules/n.js",
                             "docs/x.htm",
                             "docs/deep/y.htm",
                             ".git/HEAD",
                             ".well-known/security.txt",
                             "a/.cache/c",
                             ".htaccess",
                             "build",
                             "page.htm~",
                             ".page.htm.swp",
                             "4913",
                             ".#page.htm",
                             "#page.htm#",
                             "sub/.hoisterignore"}) {
        tree.write(QString::fromLatin1(name));
    }
    const struct {
        const char* rules;
        QStringList published;
    } cases[] = {
        // Dot directories, editor temporaries and the rule file stay home by default; a dot
        // file is published.
        {"",
         {u".htaccess"_s, u"a/b/node_modules/n.js"_s, u"a/drafts/d.htm"_s, u"a/logo.psd"_s,
          u"build"_s, u"docs/deep/y.htm"_s, u"docs/x.htm"_s, u"drafts/d.htm"_s, u"index.htm"_s,
          u"logo.psd"_s, u"node_modules/m.js"_s, u"sub/.hoisterignore"_s}},
        // Unanchored names at any depth; anchored ones at the top only; "/" for directories.
        {"*.psd\n/drafts/\nnode_modules/\nbuild/\n",
         {u".htaccess"_s, u"a/drafts/d.htm"_s, u"build"_s, u"docs/deep/y.htm"_s, u"docs/x.htm"_s,
          u"index.htm"_s, u"sub/.hoisterignore"_s}},
        // "**": in every directory, everything inside, any run of directories between.
        {"**/drafts\ndocs/**\na/**/n.js\n# comment\n\n",
         {u".htaccess"_s, u"a/logo.psd"_s, u"build"_s, u"index.htm"_s, u"logo.psd"_s,
          u"node_modules/m.js"_s, u"sub/.hoisterignore"_s}},
        // "!" brings back what an earlier rule left out: the dot-directory rule included.
        {"*.psd\n!/a/logo.psd\n!/.well-known/\n",
         {u".htaccess"_s, u".well-known/security.txt"_s, u"a/b/node_modules/n.js"_s,
          u"a/drafts/d.htm"_s, u"a/logo.psd"_s, u"build"_s, u"docs/deep/y.htm"_s, u"docs/x.htm"_s,
          u"drafts/d.htm"_s, u"index.htm"_s, u"node_modules/m.js"_s, u"sub/.hoisterignore"_s}},
        // Everything out, then back in by name: directories are brought back for their files.
        {"*\n!*.htm\n!*/\n",
         {u"a/drafts/d.htm"_s, u"docs/deep/y.htm"_s, u"docs/x.htm"_s, u"drafts/d.htm"_s,
          u"index.htm"_s}},
        // Classes, "?", escapes; editor temporaries cannot be brought back.
        {"[a-c]/\n?ndex.*\n\\#*\n!*~\n!4913\n",
         {u".htaccess"_s, u"build"_s, u"docs/deep/y.htm"_s, u"docs/x.htm"_s, u"drafts/d.htm"_s,
          u"logo.psd"_s, u"node_modules/m.js"_s, u"sub/.hoisterignore"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        tree.write(u".hoisterignore"_s, c.rules);
        for (const char* pattern : {"*.*", "*"}) {
            exclusion rules;
            QString why;
            ASSERT_TRUE(rules.load(tree.root(), {}, why)) << why.toStdString();
            EXPECT_EQ(relative(collectsourcefiles(tree.root(), QString::fromLatin1(pattern), true,
                                                  nullptr, {}, &rules),
                               tree),
                      c.published);
        }
    }
}

// An excluded directory is not entered: reported once as excluded, nothing below it is seen.
TEST(excluderules, anexcludeddirectoryisnotwalked) {
    sitetree tree;
    tree.write(u"node_modules/a/b.js"_s);
    tree.write(u"node_modules/c.js"_s);
    tree.write(u"index.htm"_s);
    exclusion rules;
    QString why;
    ASSERT_TRUE(rules.load(tree.root(), {u"node_modules/"_s}, why));
    EXPECT_EQ(relative(allfileswalk(tree.root(), nullptr, {}, &rules), tree),
              QStringList{u"index.htm"_s});
    ASSERT_EQ(rules.excluded().size(), 1u);
    EXPECT_EQ(rules.excluded()[0].shownpath, tree.root() + u"node_modules/"_s);
    EXPECT_EQ(rules.excluded()[0].rule, u"--exclude: node_modules/"_s);
    EXPECT_TRUE(rules.excludesrelative(u"node_modules/a/b.js"_s));
    EXPECT_FALSE(rules.excludesrelative(u"index.htm"_s));
}

// A rule that cannot be used names its file, line and text, escaped; nothing is loaded.
TEST(excluderules, malformedrulesarerefusedwithwhereandwhy) {
    sitetree tree;
    const struct {
        const char* file;
        QStringList extra;
        QString expected;
    } cases[] = {
        {"ok\n[abc\n", {}, u".hoisterignore:2: \"[abc\": a \"[\" is not closed"_s},
        {"# fine\n\n!\n", {}, u".hoisterignore:3: \"!\": a lone \"!\""_s},
        {"a\\", {}, u".hoisterignore:1: \"a\\\": it ends with a lone"_s},
        {"", {u"ok"_s, u"x\x1b[1"_s}, u"--exclude: \"x\\x1B[1\": a \"[\" is not closed"_s},
        {"/\n", {}, u".hoisterignore:1: \"/\": the rule names no file"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        tree.write(u".hoisterignore"_s, c.file);
        exclusion rules;
        QString why;
        EXPECT_FALSE(rules.load(tree.root(), c.extra, why));
        EXPECT_TRUE(why.contains(c.expected)) << why.toStdString();
    }
    tree.mkdir(u"d/.hoisterignore"_s);
    exclusion rules;
    QString why;
    EXPECT_FALSE(rules.load(tree.root() + u"d/"_s, {}, why));
    EXPECT_TRUE(why.contains(u"cannot be read"_s)) << why.toStdString();
}

// The canonical form parses back to the same rule, and matching never crosses "/" with "*".
TEST(excluderules, canonicalformsparsebackthesame) {
    for (const char* text : {"*.psd", "!/.well-known/", "a/**/b", "**/x/", "/a/**", "[!a-c]?",
                             "\\#x", "\\!y", "a\\ ", "[]a]", "x\\*y", "a\\/"}) {
        SCOPED_TRACE(text);
        std::string why;
        const auto rule = excluderules::parse(text, "t", 1, why);
        ASSERT_TRUE(rule) << why;
        const auto again = excluderules::parse(rule->canonical(), "t", 1, why);
        ASSERT_TRUE(again) << rule->canonical() << ": " << why;
        EXPECT_EQ(again->glob, rule->glob) << rule->canonical();
        EXPECT_EQ(again->negated, rule->negated);
        EXPECT_EQ(again->dironly, rule->dironly);
        EXPECT_EQ(again->anchored, rule->anchored);
    }
    std::string why;
    const auto star = excluderules::parse("a*c", "t", 1, why);
    EXPECT_TRUE(excluderules::matches(star->glob, "abbc"));
    EXPECT_FALSE(excluderules::matches(star->glob, "ab/c"));
    const auto any = excluderules::parse("?.htm", "t", 1, why);
    EXPECT_TRUE(excluderules::matches(any->glob, "\xc3\xa9.htm")); // one character, two bytes
}

} // namespace
} // namespace hoister
