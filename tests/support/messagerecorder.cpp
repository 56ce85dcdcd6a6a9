/*
 * Registers the recorder on construction; destruction sets the presenter to null rather than
 * restoring an earlier one.
 */
#include "support/messagerecorder.h"

namespace hoister::testing {

messagerecorder::messagerecorder() {
    setmessagepresenter(this);
}

messagerecorder::~messagerecorder() {
    setmessagepresenter(nullptr);
}

msganswer messagerecorder::present(const message& box) {
    boxes.push_back(box);
    // Runs before the queue is read, so it can still supply this box's answer.
    if (onshow) {
        onshow(box);
    }
    if (!answers.empty()) {
        const msganswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return box.buttons == msgbuttons::yesno ? msganswer::no : msganswer::ok;
}

} // namespace hoister::testing
