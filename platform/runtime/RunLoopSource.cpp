/*
 * Turns signals from any thread into calls of one callback on the attached run loop. signal() sets
 * a flag and wakes the loop, which finds it through isSignalled() and clears it with takeSignal()
 * before performing. On a background loop a pending signal also counts as background work, with
 * counted_ recording who must end that count.
 */
#include "platform/runtime/RunLoopSource.h"

#include <utility>

#include "platform/runtime/BackgroundActivity.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

RunLoopSource::RunLoopSource(Private, std::function<void()> perform)
    : perform_(std::move(perform)) {}

RunLoopSource::~RunLoopSource() {
  if (counted_) BackgroundActivity::end();
}

std::shared_ptr<RunLoopSource> RunLoopSource::create(std::function<void()> perform) {
  return std::make_shared<RunLoopSource>(Private{}, std::move(perform));
}

void RunLoopSource::signal() {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    loop = loop_.lock();
    // Signals merge until taken: three in a row lead to one perform and one count.
    if (!signalled_) {
      signalled_ = true;
      // Pending work on a background loop counts until it is performed.
      if (loop && !loop->isMain()) {
        counted_ = true;
        BackgroundActivity::begin();
      }
    }
  }
  // Called with the source's mutex free, because the loop takes the two locks in the opposite
  // order.
  if (loop) loop->wakeUp();
}

bool RunLoopSource::isSignalled() const {
  std::lock_guard lock(mutex_);
  return valid_ && signalled_;
}

void RunLoopSource::invalidate() {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    if (!valid_) return;
    valid_ = false;
    loop = loop_.lock();
  }
  detach();
  if (loop) loop->detachSource(this);
}

bool RunLoopSource::isValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

bool RunLoopSource::attach(const std::shared_ptr<RunLoop>& loop) {
  std::lock_guard lock(mutex_);
  if (!valid_) return false;
  auto current = loop_.lock();
  if (current && current != loop) return false;
  loop_ = loop;
  // Covers a source signalled before it had a loop, or one that kept its signal through detach().
  if (signalled_ && !counted_ && !loop->isMain()) {
    counted_ = true;
    BackgroundActivity::begin();
  }
  return true;
}

void RunLoopSource::detach() {
  std::lock_guard lock(mutex_);
  loop_.reset();
  if (counted_) {
    counted_ = false;
    BackgroundActivity::end();
  }
}

bool RunLoopSource::takeSignal(bool* counted) {
  std::lock_guard lock(mutex_);
  if (!valid_ || !signalled_) return false;
  signalled_ = false;
  *counted = counted_;
  // The count now belongs to the caller, so a later detach() does not end it.
  counted_ = false;
  return true;
}

}  // namespace platform
