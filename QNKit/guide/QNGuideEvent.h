// What flows through a guide (QNGuide.h): a button press, a change of the
// shown step or task, a request to end, an action sent from a step's view,
// or the end of the object that holds a handler. Event handlers take the
// guide, task or step that holds them and the event, and answer true when
// they handled it; the two chaining operations build one handler out of two.
// Fields an event type does not use stay empty. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"

class QNGuideTask;
class QNGuideTaskStep;

using QNGuideEventType = std::uint64_t;
inline constexpr QNGuideEventType kQNGuideEventTypeCancel = 1;
inline constexpr QNGuideEventType kQNGuideEventTypeBack = 2;
inline constexpr QNGuideEventType kQNGuideEventTypeProceed = 3;
inline constexpr QNGuideEventType kQNGuideEventTypeTaskWillChange = 4;
inline constexpr QNGuideEventType kQNGuideEventTypeTaskDidChange = 5;
inline constexpr QNGuideEventType kQNGuideEventTypeStepWillChange = 6;
inline constexpr QNGuideEventType kQNGuideEventTypeStepDidChange = 7;
inline constexpr QNGuideEventType kQNGuideEventTypeEndCancelled = 8;
inline constexpr QNGuideEventType kQNGuideEventTypeEndFinished = 9;
inline constexpr QNGuideEventType kQNGuideEventTypeAction = 10;
inline constexpr QNGuideEventType kQNGuideEventTypeDealloc = 11;

class QNGuideEvent;

// (owner, event) → handled. The owner is the guide, task or step holding
// the handler; during its destruction only its Object part may be used.
using QNGuideEventHandler = std::function<bool(platform::Object& owner, QNGuideEvent& event)>;

class QN_KIT_EXPORT QNGuideEvent : public platform::Object {
 public:
  static std::shared_ptr<QNGuideEvent> eventWithType(QNGuideEventType type);
  // A type-10 event carrying the three values.
  static std::shared_ptr<QNGuideEvent> eventForActionSelector(
      std::string selector, const std::shared_ptr<platform::Object>& target,
      std::shared_ptr<platform::Object> sender);
  // A runs first; B runs, with the same owner and event, only when A
  // answers false. The answer is the last one run's. A missing handler
  // leaves the other.
  static QNGuideEventHandler eventHandlerPrependedToEventHandler(QNGuideEventHandler a,
                                                                 QNGuideEventHandler b);
  // B runs first, then A when B answers false.
  static QNGuideEventHandler eventHandlerAppendedToEventHandler(QNGuideEventHandler a,
                                                                QNGuideEventHandler b);

  explicit QNGuideEvent(QNGuideEventType type = 0) : type_(type) {}

  QNGuideEventType type() const { return type_; }
  void setType(QNGuideEventType type) { type_ = type; }
  const std::shared_ptr<QNGuideTask>& fromTask() const { return fromTask_; }
  void setFromTask(std::shared_ptr<QNGuideTask> task) { fromTask_ = std::move(task); }
  const std::shared_ptr<QNGuideTask>& toTask() const { return toTask_; }
  void setToTask(std::shared_ptr<QNGuideTask> task) { toTask_ = std::move(task); }
  const std::shared_ptr<QNGuideTaskStep>& fromStep() const { return fromStep_; }
  void setFromStep(std::shared_ptr<QNGuideTaskStep> step) { fromStep_ = std::move(step); }
  const std::shared_ptr<QNGuideTaskStep>& toStep() const { return toStep_; }
  void setToStep(std::shared_ptr<QNGuideTaskStep> step) { toStep_ = std::move(step); }
  // The target is not retained.
  std::shared_ptr<platform::Object> actionTarget() const { return actionTarget_.lock(); }
  void setActionTarget(const std::shared_ptr<platform::Object>& target) { actionTarget_ = target; }
  const std::shared_ptr<platform::Object>& actionSender() const { return actionSender_; }
  void setActionSender(std::shared_ptr<platform::Object> sender) {
    actionSender_ = std::move(sender);
  }
  // The action's name ("triggerAction" for a step's own action).
  const std::string& actionSelector() const { return actionSelector_; }
  void setActionSelector(std::string selector) { actionSelector_ = std::move(selector); }

  std::string className() const override { return "QNGuideEvent"; }

 private:
  QNGuideEventType type_;
  std::shared_ptr<QNGuideTask> fromTask_;
  std::shared_ptr<QNGuideTask> toTask_;
  std::shared_ptr<QNGuideTaskStep> fromStep_;
  std::shared_ptr<QNGuideTaskStep> toStep_;
  std::weak_ptr<platform::Object> actionTarget_;
  std::shared_ptr<platform::Object> actionSender_;
  std::string actionSelector_;
};

// Gives the handler, when there is one, the final event of its owner and
// forgets it; guides, tasks and steps call it first in their destructors.
void QNGuideSendDeallocEvent(platform::Object& owner, QNGuideEventHandler& handler);
