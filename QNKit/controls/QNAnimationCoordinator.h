// Collects view animation steps and completion handlers from several places
// and runs them together in one animation group: the customisation first,
// then the steps in the order added; when the group has completed, the
// handlers in the order added, then the run's own completion. The lists
// only grow, so a coordinator can be run again. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/ui/AnimationContext.h"

class QN_KIT_EXPORT QNAnimationCoordinator : public platform::Object {
 public:
  using AnimationStep =
      std::function<void(QNAnimationCoordinator& coordinator, platform::AnimationContext& context)>;
  using CompletionHandler = std::function<void(QNAnimationCoordinator& coordinator)>;

  static std::shared_ptr<QNAnimationCoordinator> animationCoordinator();

  // Absent callbacks are ignored.
  void addAnimation(AnimationStep step);
  void addCompletionHandler(CompletionHandler handler);
  void addAnimation(AnimationStep step, CompletionHandler handler);

  // Without a completion and with both lists empty nothing runs (a
  // customisation alone is not run). The coordinator stays alive until the
  // group's completion has run.
  void runAnimationsWithCustomization(AnimationStep customization, CompletionHandler completion);
  void runAnimationsWithCompletionHandler(CompletionHandler completion);

 private:
  std::vector<AnimationStep> steps_;
  std::vector<CompletionHandler> completionHandlers_;
};
