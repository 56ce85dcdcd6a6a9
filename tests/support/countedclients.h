#pragma once

#include "components/ftpclient.h"

#include <functional>
#include <memory>

namespace hoister::testing {

// The extra connections of a run, counted: a factory of the real clients (makeftpclient) whose
// every client reports its login and the files it stored here. A run that falls back to its main
// connection (no factory used, or every extra login refused) shows as no logins, so a test can
// prove that the connections it asked for really carried the files:
//
//     countedclients extra;
//     modhoister run(host, *ftp, extra.factory(), clock);
//     run.go();
//     EXPECT_EQ(extra.logins(), 4);
//     EXPECT_GE(extra.storing(), 2);
//
// The counts are read and written under a lock: the clients live in the run's worker threads.
class countedclients {
public:
    countedclients();

    // Makes one client per call; the clients may outlive this object.
    std::function<std::unique_ptr<ftpclient>()> factory() const;

    // Clients made so far.
    int made() const;
    // Clients whose connect() succeeded.
    int logins() const;
    // Clients that stored at least one file.
    int storing() const;
    // Starts the counts again (for the next run).
    void clear();

    // What the clients report, shared with them (countedclients.cpp).
    struct counts;

private:
    std::shared_ptr<counts> counts_;
};

} // namespace hoister::testing
