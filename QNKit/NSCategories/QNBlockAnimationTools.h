// Start and stop callbacks on animations in place of delegate objects: the
// callbacks live in a small delegate object, QNBlockAnimationHelper, which
// the tools install as the animation's delegate (replacing any other) and
// take away again once it holds neither callback. The animation holds its
// delegate, so the callbacks live as long as the animation (and the copies a
// layer runs, which share it). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/ui/Animation.h"

class QN_KIT_EXPORT QNBlockAnimationHelper : public platform::Object,
                                             public platform::AnimationDelegate {
 public:
  using StartBlock = std::function<void(platform::Animation& animation)>;
  using StopBlock = std::function<void(platform::Animation& animation, bool finished)>;

  StartBlock startBlock() const;
  void setStartBlock(StartBlock block);
  StopBlock stopBlock() const;
  void setStopBlock(StopBlock block);

  void animationDidStart(platform::Animation& animation) override;
  void animationDidStop(platform::Animation& animation, bool finished) override;

 private:
  mutable std::mutex mutex_;  // both callbacks are atomic properties
  StartBlock startBlock_;
  StopBlock stopBlock_;
};

namespace QNBlockAnimationTools {

QN_KIT_EXPORT void setAnimationDidStartHandler(platform::Animation& animation,
                                               QNBlockAnimationHelper::StartBlock handler);
QN_KIT_EXPORT void setAnimationDidStopHandler(platform::Animation& animation,
                                              QNBlockAnimationHelper::StopBlock handler);
// The stored callback when the animation's delegate is a helper; none
// otherwise (a foreign delegate is left alone).
QN_KIT_EXPORT QNBlockAnimationHelper::StartBlock animationDidStartHandler(
    const platform::Animation& animation);
QN_KIT_EXPORT QNBlockAnimationHelper::StopBlock animationDidStopHandler(
    const platform::Animation& animation);

}  // namespace QNBlockAnimationTools
