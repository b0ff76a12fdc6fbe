/*
 * Builds the dictionary that describes a failed compile or run; message, brief message and number
 * are set each time, the range and the application name only when the caller gives them.
 */
#include "platform/script/ScriptErrors.h"

namespace platform {

Value scriptErrorInfo(std::int32_t number, const std::string& message,
                      std::optional<ScriptSourceRange> range, const std::string& applicationName) {
  Value info;
  info.set(Value(kScriptErrorMessageKey), Value(message));
  info.set(Value(kScriptErrorBriefMessageKey), Value(message));
  info.set(Value(kScriptErrorNumberKey), Value(number));
  if (range) {
    info.set(Value(kScriptErrorRangeKey), Value(Range{range->location, range->length}));
  }
  if (!applicationName.empty()) {
    info.set(Value(kScriptErrorAppNameKey), Value(applicationName));
  }
  return info;
}

}  // namespace platform
