/*
 * Keeps steps and handlers in two lists and passes copies of them to one platform animation group,
 * whose completion owns everything it needs to run later.
 */
#include "QNKit/controls/QNAnimationCoordinator.h"

std::shared_ptr<QNAnimationCoordinator> QNAnimationCoordinator::animationCoordinator() {
  return std::make_shared<QNAnimationCoordinator>();
}

void QNAnimationCoordinator::addAnimation(AnimationStep step) {
  if (step) steps_.push_back(std::move(step));
}

void QNAnimationCoordinator::addCompletionHandler(CompletionHandler handler) {
  if (handler) completionHandlers_.push_back(std::move(handler));
}

void QNAnimationCoordinator::addAnimation(AnimationStep step, CompletionHandler handler) {
  addAnimation(std::move(step));
  addCompletionHandler(std::move(handler));
}

void QNAnimationCoordinator::runAnimationsWithCustomization(AnimationStep customization,
                                                            CompletionHandler completion) {
  if (!completion && steps_.empty() && completionHandlers_.empty()) return;
  // Needs a coordinator owned by a shared_ptr, as animationCoordinator() makes it. The
  // completion's copy of self keeps it alive.
  auto self = std::static_pointer_cast<QNAnimationCoordinator>(shared_from_this());
  // The run works on the lists as they are now.
  auto steps = steps_;
  // A handler added by a step or during the animation therefore waits for the next run, and adding
  // to the member list cannot disturb the loop over this copy.
  auto handlers = completionHandlers_;
  platform::AnimationContext::runAnimationGroup(
      [&](platform::AnimationContext& context) {
        if (customization) customization(*self, context);
        for (const auto& step : steps) step(*self, context);
      },
      [self, handlers = std::move(handlers), completion = std::move(completion)] {
        for (const auto& handler : handlers) handler(*self);
        if (completion) completion(*self);
      });
}

void QNAnimationCoordinator::runAnimationsWithCompletionHandler(CompletionHandler completion) {
  runAnimationsWithCustomization(nullptr, std::move(completion));
}
