/*
 * Asks the system where a translocated application came from, through a function looked up at run
 * time that may be absent, so the pointer is tested before the call.
 */
#include "QNKit/NSCategories/QNTranslocationTools.h"

#include "platform/host/AppTranslocation.h"
#include "platform/host/HostConfiguration.h"

namespace QNTranslocationTools {

std::optional<platform::URL> URLWithoutAppTranslocation(const platform::URL& self) {
  if (platform::HostConfiguration::appKitVersionNumber() < 1500) return self;
  const auto originalURL = platform::AppTranslocation::lookUpOriginalURLFunction();
  if (!originalURL) return std::nullopt;
  return originalURL(self);
}

}  // namespace QNTranslocationTools
