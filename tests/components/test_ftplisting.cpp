/*
 * Feeds sample directory listings to the parser and checks what it makes of them, with no server
 * or file involved. parselistline() and parsemlsdline() each take one line, fill a remoteentry and
 * return a verdict: an entry, a line to skip, or a bad one. parselisting() takes a whole text and
 * a flag for the MLSD format, gathers the entries in a vector and returns false if the text cannot
 * be relied on. The tests share no state, so they can run in any order.
 */
#include "components/ftplisting.h"

#include <gtest/gtest.h>

namespace hoister {
namespace {

using namespace Qt::Literals::StringLiterals;
using kind = remoteentry::kind;

// Lines as the servers of the tests write them (LIST and MLSD), and what each must read as.
TEST(ftplisting, readsthelinesrealserverswrite) {
    // In a LIST line the name starts after exactly one space behind the time or year, so "10:00
    // lead.htm" gives " lead.htm" with its leading space. In an MLSD line the first space ends the
    // facts and the rest is the name, double spaces included. A link's name stops before " -> ".
    const struct {
        const char* source;
        bool mlsd;
        const char* line;
        // For a skip or bad verdict the name, type and size that follow are fillers and are not
        // compared.
        listingline verdict;
        const char* name;
        kind type;
        // -1 stands for no usable size: an MLSD directory without a size fact has it, and so does
        // a link, although its LIST line shows 7. A directory in a LIST line keeps the number
        // shown, 4096.
        long long size;
    } rows[] = {
        {"vsftpd", false, "-rw-r--r--    1 1000     1000            5 Dec 17 10:00 a.htm",
         listingline::entry, "a.htm", kind::file, 5},
        {"vsftpd", false, "drwxr-xr-x    2 1000     1000         4096 Dec 17 10:00 sub",
         listingline::entry, "sub", kind::directory, 4096},
        {"vsftpd, a year", false,
         "-rw-r--r--    1 ftp      ftp        123456 Mar 05  2021 old file.zip", listingline::entry,
         "old file.zip", kind::file, 123456},
        {"ProFTPD", false, "-rw-r--r--   1 hoister  hoister   3145735 Dec  7 09:05 big.bin",
         listingline::entry, "big.bin", kind::file, 3145735},
        {"ProFTPD, a link", false,
         "lrwxrwxrwx   1 root     root            7 Jan  1  2020 link -> target",
         listingline::entry, "link", kind::other, -1},
        {"Pure-FTPd", false,
         "-rw-r--r--    1 1000       1000                5 Dec 17 10:00 Ünïcødé.htm",
         listingline::entry, "Ünïcødé.htm", kind::file, 5},
        {"Pure-FTPd, dot dir", false,
         "drwxr-xr-x    3 1000       1000             4096 Dec 17 10:00 .", listingline::skip, "",
         kind::file, 0},
        {"pyftpdlib", false, "-rw-r--r--   1 hoister  hoister        17 Dec 17 10:00  lead.htm",
         listingline::entry, " lead.htm", kind::file, 17},
        {"no group", false, "-rw-r--r-- 1 owner 1234 Jan 1 12:00 name", listingline::entry, "name",
         kind::file, 1234},
        {"total line", false, "total 12", listingline::skip, "", kind::file, 0},
        {"not unix", false, "12-17-24  10:00AM       <DIR>          sub", listingline::bad, "",
         kind::file, 0},
        {"ProFTPD MLSD", true,
         "modify=20241217100000;perm=adfrw;size=5;type=file;unique=FE03U1A2;UNIX.group=1000;"
         "UNIX.mode=0644;UNIX.owner=1000; a.htm",
         listingline::entry, "a.htm", kind::file, 5},
        {"ProFTPD MLSD cdir", true, "modify=20241217100000;perm=flcdmpe;type=cdir; /www",
         listingline::skip, "", kind::file, 0},
        {"Pure-FTPd MLSD", true,
         "type=file;size=5;modify=20241217100000;UNIX.mode=0644;UNIX.uid=1000;UNIX.gid=1000;"
         "unique=803g2a3; two  spaces.htm",
         listingline::entry, "two  spaces.htm", kind::file, 5},
        {"pyftpdlib MLSD dir", true, "type=dir;perm=elcmfl;modify=20241217100000; img",
         listingline::entry, "img", kind::directory, -1},
        {"MLSD upper case", true, "Type=File;Size=9; x.htm", listingline::entry, "x.htm",
         kind::file, 9},
        {"MLSD bad size", true, "type=file;size=x; a", listingline::bad, "", kind::file, 0},
        {"MLSD no facts", true, "a.htm", listingline::bad, "", kind::file, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.source);
        remoteentry entry;
        const QString line = QString::fromUtf8(row.line);
        const listingline verdict =
            row.mlsd ? parsemlsdline(line, entry) : parselistline(line, entry);
        // A wrong verdict ends the test here, because the fields of the entry mean nothing without
        // the right one.
        ASSERT_EQ(verdict, row.verdict) << row.line;
        if (verdict == listingline::entry) {
            EXPECT_EQ(entry.name, QString::fromUtf8(row.name));
            EXPECT_EQ(entry.type, row.type);
            EXPECT_EQ(entry.size, row.size);
        }
    }
}

// A listing with one line nobody can read is no listing to rely on.
TEST(ftplisting, awholelistingfailsatanunreadableline) {
    std::vector<remoteentry> entries;
    EXPECT_TRUE(parselisting("total 8\r\n-rw-r--r-- 1 a b 5 Dec 17 10:00 a.htm\r\n"
                             "drwxr-xr-x 2 a b 4096 Dec 17 10:00 img\r\n",
                             false, entries));
    // Three lines give two entries, as the "total" line is skipped without failing the listing.
    // The check must stop the test, since entries[1] is read next.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].name, u"img"_s);
    entries.clear();
    // The first line is good and the second has no facts, yet the result is false for the whole.
    EXPECT_FALSE(parselisting("type=file;size=5; a.htm\nbroken\n", true, entries));
    // Cut off within the last name: "in" may be the start of "index.htm".
    entries.clear();
    // The last line would parse as a file named "in"; what gives it away is the missing line end.
    EXPECT_FALSE(parselisting("type=file;size=5; a.htm\r\ntype=file;size=9; in", true, entries));
    // An empty text is a valid listing of an empty directory, not a failure.
    EXPECT_TRUE(parselisting("", true, entries));
}

// A name holding a bare CR is nobody's file of ours; the lines around it still read.
TEST(ftplisting, anamewithabarecrisleftout) {
    std::vector<remoteentry> entries;
    // Only the CR before a LF belongs to a line end. If the bare one split the line, "b.htm" would
    // stand alone without facts and fail the whole listing.
    EXPECT_TRUE(
        parselisting("type=file;size=5; a\rb.htm\r\ntype=file;size=3; c.htm\r\n", true, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"c.htm"_s);
}

} // namespace
} // namespace hoister
