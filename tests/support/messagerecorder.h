#pragma once

#include "platform/messagebox.h"

#include <deque>
#include <functional>
#include <vector>

namespace hoister::testing {

// Installs itself as the message presenter for its lifetime: records every box and answers it
// from a queue (OK, or "no" for a question, when the queue is empty). onshow runs while the box
// is "up", to check what the windows look like meanwhile.
class messagerecorder final : public messagepresenter {
public:
    messagerecorder();
    ~messagerecorder() override;
    messagerecorder(const messagerecorder&) = delete;
    messagerecorder& operator=(const messagerecorder&) = delete;

    msganswer present(const message& box) override;

    std::vector<message> boxes;
    std::deque<msganswer> answers;
    std::function<void(const message&)> onshow;
};

} // namespace hoister::testing
