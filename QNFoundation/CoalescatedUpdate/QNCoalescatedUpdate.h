// Folds many requests for an update into one run of an update callback on a
// dispatch queue, optionally no more often than a minimum interval, and hands
// the callback the objects that asked for the update.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QNFoundation/QNFoundationExport.h"
#include "platform/core/Object.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/DispatchQueue.h"

class QN_FOUNDATION_EXPORT QNCoalescatedUpdate : public platform::Object {
 public:
  using ObjectRef = std::shared_ptr<platform::Object>;
  using ObjectList = std::vector<ObjectRef>;
  // Called with the update, its owner (null when gone or never set) and the
  // objects that asked for this update; no list when no request named one.
  using UpdateBlock = std::function<void(QNCoalescatedUpdate& update, const ObjectRef& owner,
                                         const std::optional<ObjectList>& objects)>;

  // Updates run on the main queue, with no callback and no spacing.
  QNCoalescatedUpdate();
  QNCoalescatedUpdate(UpdateBlock updateBlock, const ObjectRef& owner);
  ~QNCoalescatedUpdate() override;

  // Scheduling holds the update strongly until its queued run, so it must be
  // owned by a std::shared_ptr (std::make_shared).
  void setNeedsUpdate();
  // Records |object| (once, by identity; null records nothing) and schedules an
  // update unless one is scheduled already.
  void setNeedsUpdateWithObject(const ObjectRef& object);
  // Runs a pending update at once on the calling thread. Without |object| it
  // serves whatever is scheduled; with one it acts only when that object is
  // pending, and |onlyThatObject| hands over just that object and leaves the
  // others scheduled.
  void updateNowIfScheduledForObject(const ObjectRef& object, bool onlyThatObject);

  ObjectRef owner() const;
  void setOwner(const ObjectRef& owner);  // not retained
  UpdateBlock updateBlock() const;
  void setUpdateBlock(UpdateBlock updateBlock);
  std::shared_ptr<platform::DispatchQueue> dispatchQueue() const;
  void setDispatchQueue(std::shared_ptr<platform::DispatchQueue> queue);  // null: main queue
  platform::TimeInterval minimumUpdateInterval() const;
  void setMinimumUpdateInterval(platform::TimeInterval interval);

 private:
  // The queued run of a scheduled update; |spaced| stamps the end time.
  void runScheduledUpdate(bool spaced);
  // Takes what an update now hands over (see updateNowIfScheduledForObject)
  // and ends the schedule when nothing is left; false when nothing is due.
  bool takePendingObjectsLocked(const ObjectRef& object, bool onlyThatObject,
                                std::optional<ObjectList>* objects);

  bool scheduledUpdate_ = false;
  UpdateBlock updateBlock_;
  std::optional<ObjectList> updateObjects_;
  std::shared_ptr<platform::DispatchQueue> dispatchQueue_;
  std::weak_ptr<platform::Object> owner_;
  platform::TimeInterval minimumUpdateInterval_ = 0;
  platform::AbsoluteTime lastUpdateTime_ = 0;
};
