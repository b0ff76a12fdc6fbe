#include "platform/ui/Transition.h"

#include <string>

#include "platform/core/Value.h"
#include "platform/ui/AnimationContext.h"

namespace platform {
namespace {

std::string transitionKey(std::string_view key) { return "transition." + std::string(key); }

}  // namespace

bool Transition::runOnView(const void* view, std::string_view key) const {
  if (!view) return false;
  // Only the time passes: the progress has nothing to move, but it keeps the
  // group's completion waiting for the transition's end.
  return AnimationContext::animateValue(view, transitionKey(key), Value(0.0), Value(1.0),
                                        [](const Value&) {});
}

bool Transition::isRunningOnView(const void* view, std::string_view key) {
  return AnimationContext::isAnimatingValue(view, transitionKey(key));
}

}  // namespace platform
