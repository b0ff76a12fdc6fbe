// The system's look-up of where a translocated application came from. This
// host never translocates applications: the look-up exists and answers every
// location unchanged. Tests may remove it or replace it.
#pragma once

#include <functional>
#include <optional>

#include "platform/core/URL.h"

namespace platform {

class AppTranslocation {
 public:
  // The location before translocation; std::nullopt when it cannot be told.
  using OriginalURLFunction = std::function<std::optional<URL>(const URL& url)>;

  // The look-up function as found in the system's security library, or an
  // empty function when the library or the function is missing.
  static OriginalURLFunction lookUpOriginalURLFunction();

  // Test-only.

  // Replaces the function (an empty one plays a missing function);
  // resetForTesting() restores the host's own.
  static void setOriginalURLFunctionForTesting(OriginalURLFunction function);
  static void resetForTesting();
};

}  // namespace platform
