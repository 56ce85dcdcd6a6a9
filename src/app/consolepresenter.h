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
};

} // namespace hoister
