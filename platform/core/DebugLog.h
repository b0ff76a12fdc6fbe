// Debug-level lines of the platform log: written like platform::log() while
// debug logging is on, else dropped. Off unless the environment sets
// TARNWELL_DEBUG_LOG (to anything but "0") or someone turns it on.
#pragma once

#include <string_view>

namespace platform {

void logDebug(std::string_view line);
bool isDebugLogOn();
void setDebugLogOn(bool on);

}  // namespace platform
