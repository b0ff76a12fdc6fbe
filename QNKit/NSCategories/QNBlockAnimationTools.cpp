/*
 * Lets callbacks stand in for an animation's delegate. The setters find or install a helper as the
 * delegate, store the callback in it and remove the helper once it is empty; the getters only
 * look. When the animation starts or stops, the helper copies the matching callback under its
 * mutex and runs the copy.
 */
#include "QNKit/NSCategories/QNBlockAnimationTools.h"

QNBlockAnimationHelper::StartBlock QNBlockAnimationHelper::startBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startBlock_;
}

void QNBlockAnimationHelper::setStartBlock(StartBlock block) {
  // Declared before the lock so that it is destroyed after the unlock. Destroying the old callback
  // may run destructors of what it captured, and one that called back into this helper would
  // deadlock on the mutex.
  StartBlock old;
  std::lock_guard<std::mutex> lock(mutex_);
  old = std::exchange(startBlock_, std::move(block));
}

QNBlockAnimationHelper::StopBlock QNBlockAnimationHelper::stopBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopBlock_;
}

void QNBlockAnimationHelper::setStopBlock(StopBlock block) {
  StopBlock old;
  std::lock_guard<std::mutex> lock(mutex_);
  old = std::exchange(stopBlock_, std::move(block));
}

void QNBlockAnimationHelper::animationDidStart(platform::Animation& animation) {
  // The getter returns a copy and has released the mutex by the time the callback runs, so the
  // callback may replace or clear itself.
  if (auto block = startBlock()) block(animation);
}

void QNBlockAnimationHelper::animationDidStop(platform::Animation& animation, bool finished) {
  if (auto block = stopBlock()) block(animation, finished);
}

namespace QNBlockAnimationTools {

namespace {

// The animation's helper; with `create`, a new one replacing any other delegate.
std::shared_ptr<QNBlockAnimationHelper> blockAnimationHelper(platform::Animation& animation,
                                                             bool create) {
  auto helper = std::dynamic_pointer_cast<QNBlockAnimationHelper>(animation.delegate());
  if (helper || !create) return helper;
  helper = std::make_shared<QNBlockAnimationHelper>();
  animation.setDelegate(helper);
  return helper;
}

void dropEmptyBlockAnimationHelper(platform::Animation& animation,
                                   const QNBlockAnimationHelper& helper) {
  // With both callbacks set, clearing one keeps the helper and clearing the second removes it. The
  // caller's shared pointer keeps the helper alive while the animation lets go of it.
  if (!helper.startBlock() && !helper.stopBlock()) animation.setDelegate(nullptr);
}

}  // namespace

void setAnimationDidStartHandler(platform::Animation& animation,
                                 QNBlockAnimationHelper::StartBlock handler) {
  auto helper = blockAnimationHelper(animation, true);
  helper->setStartBlock(std::move(handler));
  dropEmptyBlockAnimationHelper(animation, *helper);
}

void setAnimationDidStopHandler(platform::Animation& animation,
                                QNBlockAnimationHelper::StopBlock handler) {
  auto helper = blockAnimationHelper(animation, true);
  helper->setStopBlock(std::move(handler));
  dropEmptyBlockAnimationHelper(animation, *helper);
}

QNBlockAnimationHelper::StartBlock animationDidStartHandler(const platform::Animation& animation) {
  // Looks the helper up without creating one, so asking for a callback leaves the delegate
  // unchanged.
  auto helper = std::dynamic_pointer_cast<QNBlockAnimationHelper>(animation.delegate());
  return helper ? helper->startBlock() : nullptr;
}

QNBlockAnimationHelper::StopBlock animationDidStopHandler(const platform::Animation& animation) {
  auto helper = std::dynamic_pointer_cast<QNBlockAnimationHelper>(animation.delegate());
  return helper ? helper->stopBlock() : nullptr;
}

}  // namespace QNBlockAnimationTools
