#pragma once

#include "platform/messagebox.h"

namespace hoister {

// Message boxes without windows: the box's text on standard error, a line per line of the box.
// Nobody is there to answer a question, so it is answered "no".
class consolepresenter final : public messagepresenter {
public:
    consolepresenter();
    ~consolepresenter() override;
    consolepresenter(const consolepresenter&) = delete;
    consolepresenter& operator=(const consolepresenter&) = delete;

    msganswer present(const message& box) override;
    // While watching, a batch with nothing to send says so as every batch says what it did: on
    // standard output after the time.
    void setstamped(bool stamped) { stamped_ = stamped; }

private:
    bool stamped_ = false;
};

} // namespace hoister
