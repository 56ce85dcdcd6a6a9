#pragma once

#include "platform/waitclock.h"

namespace hoister {

// Returns when seconds have passed on clock, processing window events meanwhile (a click on
// Cancel, a repaint). 0 or less returns at once without processing any event.
void pausefor(waitclock& clock, double seconds);

} // namespace hoister
