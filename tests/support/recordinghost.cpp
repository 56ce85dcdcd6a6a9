/*
 * Stands in for the run's windows: calls from the run set plain fields that a test reads
 * afterwards, and some also leave a line in an ordered list. State is stored before a callback
 * runs, so a test's hook sees the change it is told about.
 */
#include "support/recordinghost.h"

namespace hoister::testing {

// The line is in events before onevent runs, so lines that a callback adds to events fall after
// it.
void recordinghost::event(const QString& text) {
    events.append(text);
    if (onevent) {
        onevent(text);
    }
}

void recordinghost::setbusypointer(bool value) {
    busy = value;
    event(value ? QStringLiteral("busy") : QStringLiteral("normal"));
}

void recordinghost::hidemain() {
    mainshown = false;
    event(QStringLiteral("hidemain"));
}

void recordinghost::showmain() {
    mainshown = true;
    event(QStringLiteral("showmain"));
}

void recordinghost::setstatusline(int index, const QString& text) {
    // Indexes run from 0 to 2; at() throws for others, and a negative one becomes a huge size_t
    // and throws too. Text changes are not recorded in events.
    lines.at(static_cast<size_t>(index)) = text;
}

void recordinghost::setstatuslinevisible(int index, bool visible) {
    linevisible.at(static_cast<size_t>(index)) = visible;
}

void recordinghost::showstatus() {
    statusshown = true;
    event(QStringLiteral("showstatus"));
}

void recordinghost::hidestatus() {
    statusshown = false;
    event(QStringLiteral("hidestatus"));
}

void recordinghost::runstarted() {
    event(QStringLiteral("runstarted"));
}

void recordinghost::runfinished() {
    event(QStringLiteral("runfinished"));
}

void recordinghost::filehandled(const QString& pathtext, bool sent, long long bytes,
                                const QString& reason) {
    // Appended for sent files too, so that reasons and handled stay in step: the same index means
    // the same file.
    reasons.append(reason);
    handled.append(sent ? QStringLiteral("sent %1 %2").arg(pathtext).arg(bytes)
                        : QStringLiteral("failed ") + pathtext);
    if (onhandled) {
        onhandled(handled.last());
    }
}

std::optional<processortimes> recordinghost::processortimesnow() const {
    if (!idleshare) {
        return runhost::processortimesnow();
    }
    // Two processors, a hundred ticks a second each.
    constexpr unsigned long long tenth = 20;
    // The times are running totals, so the share shows in the difference between two readings:
    // with idleshare 0.25, each call adds 20 to total and 5 to idle. The cast drops fractions, so
    // 0.33 adds 6. The counter is mutable because this method is const.
    fakeprocessors.total += tenth;
    fakeprocessors.idle += static_cast<unsigned long long>(*idleshare * tenth);
    return fakeprocessors;
}

bool recordinghost::confirmdeletions(long long count, const QStringList&) {
    // Records the count even when the answer is no, which is the default.
    confirmcounts.append(count);
    return confirmanswer;
}

void recordinghost::filedeleted(const QString& remotepath, bool deleted, const QString&) {
    deletions.append((deleted ? QStringLiteral("deleted ") : QStringLiteral("delete failed ")) +
                     remotepath);
}

} // namespace hoister::testing
