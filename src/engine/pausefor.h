#pragma once

#include "platform/waitclock.h"

#include <functional>

namespace hoister {

// Returns when seconds have passed on clock, processing window events meanwhile (a click on
// Cancel, a repaint), or as soon as stop, when given, answers true. 0 or less returns at once
// without processing any event.
void pausefor(waitclock& clock, double seconds, const std::function<bool()>& stop = {});

} // namespace hoister
