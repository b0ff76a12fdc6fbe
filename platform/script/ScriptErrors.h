// Error numbers and the error-information dictionary of scripts. Compiling and
// running answer a dictionary (message, brief message, number, the range of
// the offending source in UTF-16 units, the application when one reported it);
// loading and reading answer error records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

inline constexpr std::string_view kScriptErrorMessageKey = "NSAppleScriptErrorMessage";
inline constexpr std::string_view kScriptErrorBriefMessageKey = "NSAppleScriptErrorBriefMessage";
inline constexpr std::string_view kScriptErrorNumberKey = "NSAppleScriptErrorNumber";
inline constexpr std::string_view kScriptErrorRangeKey = "NSAppleScriptErrorRange";
inline constexpr std::string_view kScriptErrorAppNameKey = "NSAppleScriptErrorAppName";

// Error numbers, as the platform numbers them.
inline constexpr std::int32_t kScriptCoercionError = -1700;     // can't make X into type Y
inline constexpr std::int32_t kScriptCorruptDataError = -1702;  // compiled data does not load
inline constexpr std::int32_t kScriptHandlerNotFoundError =
    -1708;  // doesn't understand the message
inline constexpr std::int32_t kScriptTimeoutError =
    -1712;  // the application did not answer in time
inline constexpr std::int32_t kScriptWrongArgumentCountError =
    -1721;  // arguments don't match the parameters
inline constexpr std::int32_t kScriptBadStorageTypeError =
    -1752;                                               // not compiled data of this language
inline constexpr std::int32_t kScriptUserError = -2700;  // `error` without a number
inline constexpr std::int32_t kScriptStackOverflowError = -2706;
inline constexpr std::int32_t kScriptTooMuchWorkError = -2707;  // a run past its limits
inline constexpr std::int32_t kScriptSyntaxError = -2741;
inline constexpr std::int32_t kScriptDuplicateParameterError = -2750;
inline constexpr std::int32_t kScriptDuplicateHandlerError = -2752;
inline constexpr std::int32_t kScriptUndefinedVariableError = -2753;

// A source range in UTF-16 units.
struct ScriptSourceRange {
  std::uint32_t location = 0;
  std::uint32_t length = 0;
  friend bool operator==(const ScriptSourceRange&, const ScriptSourceRange&) = default;
};

// The error-information dictionary.
Value scriptErrorInfo(std::int32_t number, const std::string& message,
                      std::optional<ScriptSourceRange> range,
                      const std::string& applicationName = {});

}  // namespace platform
