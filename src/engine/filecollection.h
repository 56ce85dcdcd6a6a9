#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace hoister {

class exclusion;

// The collection of the source files a run sends: the directory check, the recursive walker
// and the two walks over it, and the archive filter. Paths use "/" and directory paths end in
// "/".

// A file or directory of the source tree that no path can name (see direntry::unusable): the run
// cannot send it, and reports it as failed instead of leaving it out unseen.
struct unsendable {
    QString shownpath; // the directory's path and the name as shown; a directory's ends in "/"
    QString reason;    // why, in words for the user
};

// Asked while the tree is walked (every few dozen entries): true ends the walk at once, with
// what it found so far. A run passes its Cancel (or a stop signal).
using collectionstop = std::function<bool()>;

// True when path names a directory that can be listed; "" is no directory.
bool direxists(const QString& path);

// Why a source directory fails direxists, or a pattern is refused (fewer than 3 characters), in
// words for the line a terminal shows after the fixed message.
QString whynotsourcedir(const QString& path);
QString whynotpattern(const QString& pattern);

// Lists path with pattern and appends to files and dirs (either may be null when the flags
// keep it untouched). An entry the rules leave out is skipped, a directory without being walked
// (without rules, a directory whose name begins with "." is); any other directory is appended to
// dirs when wantdirs or toplevel, and then walked itself unless descend is false. A file is
// appended to files when wantdirs is false or toplevel is true. Symlinked directories are walked
// under their own names, but a directory already entered (by device and inode: a link back into
// the tree, a second name, a link to "/") is never walked again, nor is the system's own (/proc,
// /sys, /dev); such a link goes to unsendables, once, where it was met. An entry no path can name
// goes to unsendables (when given) where it would have gone to files, or been appended to dirs or
// walked; such a directory is not walked.
void collectfiles(const QString& path, const QString& pattern, std::vector<QString>* files,
                  std::vector<QString>* dirs, bool wantdirs, bool toplevel, bool descend = true,
                  std::vector<unsendable>* unsendables = nullptr, const collectionstop& stop = {},
                  exclusion* rules = nullptr);

// Every file of the tree below searchdir, depth-first in listing order.
std::vector<QString> allfileswalk(const QString& searchdir,
                                  std::vector<unsendable>* unsendables = nullptr,
                                  const collectionstop& stop = {}, exclusion* rules = nullptr);

// The files matching pattern, grouped by directory: searchdir first, then every subdirectory in
// pre-order, each directory's files in listing order and each file once.
std::vector<QString> patternwalk(const QString& searchdir, const QString& pattern,
                                 std::vector<unsendable>* unsendables = nullptr,
                                 const collectionstop& stop = {}, exclusion* rules = nullptr);

// Keeps only the files whose attribute value is exactly 32 (changed since their last upload),
// in their order; a file that can no longer be read is left out.
void archivefilter(std::vector<QString>& files);

// The collection stage: the all-files walk when the pattern trimmed is "*.*", the pattern walk
// otherwise, then the archive filter unless allfiles. The entries no path can name go to
// unsendables, each once, whatever their mark: none of them can ever have been sent.
std::vector<QString> collectsourcefiles(const QString& searchdir, const QString& pattern,
                                        bool allfiles,
                                        std::vector<unsendable>* unsendables = nullptr,
                                        const collectionstop& stop = {},
                                        exclusion* rules = nullptr);

} // namespace hoister
