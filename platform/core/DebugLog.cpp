/*
 * Keeps one process-wide atomic switch that decides whether debug lines are passed on to the log.
 */
#include "platform/core/DebugLog.h"

#include <atomic>
#include <cstdlib>

#include "platform/core/Log.h"

namespace platform {
namespace {

std::atomic<bool>& debugLogOn() {
  // The environment is read once, at the first use. Unset, empty and "0" mean off; "false" or "00"
  // mean on.
  static std::atomic<bool> on = [] {
    const char* setting = std::getenv("TARNWELL_DEBUG_LOG");
    return setting != nullptr && *setting != '\0' && std::string_view(setting) != "0";
  }();
  return on;
}

}  // namespace

void logDebug(std::string_view line) {
  if (isDebugLogOn()) log(line);
}

bool isDebugLogOn() { return debugLogOn().load(std::memory_order_relaxed); }

void setDebugLogOn(bool on) { debugLogOn().store(on, std::memory_order_relaxed); }

}  // namespace platform
