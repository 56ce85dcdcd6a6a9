#pragma once

#include "engine/deletionguard.h"
#include "engine/exclusion.h"
#include "engine/filecollection.h"
#include "engine/uploadplan.h"
#include "record/publishrecord.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace hoister {

// Everything a run is to do, decided before its first transfer: the uploads in order (each
// file's local path, remote directory, remote name, why it goes, and the collisions that keep a
// file back), the names no path can give, and the files to delete on the server. The run
// executes it; the dry run prints it.
struct runplan {
    uploadplan uploads;
    std::vector<unsendable> unsendables; // reported as failed before the first transfer
    // "Delete files removed locally" was on when the plan was made.
    bool deleteremoved = false;
    // With it, the record's rows whose local file is gone (none without a record).
    std::vector<publishedfile> deletions;
    // The record's rows under the pattern when the plan was made, of uploads the server
    // confirmed: what the destination held before this run, which the deletions are weighed
    // against.
    long long heldbefore = 0;
    // Rows whose remote path does not lie below the remote root: never deleted, only reported.
    std::vector<publishedfile> outsideroot;
    // What the exclude rules left out of the walk (an excluded directory once, not its files).
    std::vector<excludedentry> excluded;
    // "Check the server": what it found ("3 missing, 1 different, 412 the same").
    QString checked;
    // What a dry run could not decide without the server: a destination new to the record, whose
    // run lists the server first.
    QString note;

    // So many deletions that they go only with the user's consent. Weighed like heldbefore:
    // a row without a size (an upload cut off) is neither held nor a deletion of what was.
    bool deletionsneedconsent() const {
        const auto confirmed =
            std::count_if(deletions.cbegin(), deletions.cend(),
                          [](const publishedfile& row) { return row.size >= 0; });
        return confirmed > 0 &&
               hoister::deletionsneedconsent(static_cast<long long>(confirmed), heldbefore);
    }

    // Nothing to send, report or delete: "No files were found to upload." A check always
    // reports what it found.
    bool nothingtodo() const {
        return uploads.items().empty() && unsendables.empty() && deletions.empty() &&
               outsideroot.empty() && checked.isEmpty();
    }
};

} // namespace hoister
