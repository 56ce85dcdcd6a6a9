#pragma once

#include "engine/excluderules.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace hoister {

// Something the rules left out of a run, for the dry run's explanation.
struct excludedentry {
    QString shownpath; // the local path; a directory's ends in "/"
    QString rule;      // where the rule is and how it reads: ".hoisterignore:3: *.psd"
    // A rule of the user's (.hoisterignore or --exclude), not a built-in one (dot directories,
    // editor temporaries): what a run's summary counts.
    bool byuser = false;
};

// The exclude rules of one run over one source directory: the dot-directory rule first, then
// the directory's .hoisterignore, then the run's own rules, then the rules no rule overrides.
// Records what it leaves out as the walk asks.
class exclusion {
public:
    // Only the built-in rules, over topdir.
    explicit exclusion(const QString& topdir = QString());

    // Reads topdir's .hoisterignore (none is no rule) and adds extra after it. False with why set
    // (file, line, rule and what is wrong, printable) when a rule is malformed or the file
    // cannot be read; the rules are then the built-in ones only.
    bool load(const QString& topdir, const QStringList& extra, QString& why);

    // Whether the walk leaves out path (a full local path below the top; a directory's may end
    // in "/"), its parent directories already kept. Records the entry when it is left out.
    bool leavesout(const QString& path, bool isdir);
    // Whether the rules leave out relpath (relative to the top, a file), parents included.
    bool excludesrelative(const QString& relpath) const;
    // The same for a directory (path relative to the top, no trailing "/").
    bool excludesdirectory(const QString& relpath) const;

    const std::vector<excludedentry>& excluded() const { return excluded_; }
    void clearexcluded() { excluded_.clear(); }

private:
    QString top_;
    excluderules rules_;
    std::string relative_; // the path asked about, kept between calls: no allocation per file
    std::vector<excludedentry> excluded_;
};

} // namespace hoister
