#pragma once

#include "platform/messagebox.h"

namespace hoister {

// Raises each message as a real modal QMessageBox: the exact text (a CR starts a new line), the
// title, the icon and one OK button, or Yes and No for a question.
class guimessagepresenter final : public messagepresenter {
public:
    msganswer present(const message& box) override;
};

} // namespace hoister
