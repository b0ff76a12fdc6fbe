/*
 * Holds the replaceable look-up function behind a mutex and hands out copies of it; the default
 * answers the URL it was given.
 */
#include "platform/host/AppTranslocation.h"

#include <mutex>

namespace platform {
namespace {

std::optional<URL> notTranslocated(const URL& url) { return url; }

std::mutex gTranslocationMutex;
AppTranslocation::OriginalURLFunction gFunction = notTranslocated;

}  // namespace

AppTranslocation::OriginalURLFunction AppTranslocation::lookUpOriginalURLFunction() {
  std::lock_guard<std::mutex> guard(gTranslocationMutex);
  // The copy lets the caller run the function after the lock is released.
  return gFunction;
}

void AppTranslocation::setOriginalURLFunctionForTesting(OriginalURLFunction function) {
  std::lock_guard<std::mutex> guard(gTranslocationMutex);
  gFunction = std::move(function);
}

void AppTranslocation::resetForTesting() { setOriginalURLFunctionForTesting(notTranslocated); }

}  // namespace platform
