// A guide task: an ordered list of steps, the step that is or was last shown,
// the definition it was made from, and an optional child task pushed from it
// with a return handler that decides where to continue when the child runs
// out of steps. Its event handler runs after its current step's and before
// the guide's (QNGuide.h). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/guide/QNGuideEvent.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNGuide;
class QNGuideTaskDefinition;

class QN_KIT_EXPORT QNGuideTask : public platform::Object {
 public:
  using Step = std::shared_ptr<QNGuideTaskStep>;
  // (parent, child, proposed next step, child left) → the step to continue
  // with; when the child has been left (last argument true) the answer is
  // ignored.
  using ReturnHandler = std::function<Step(QNGuideTask& parent, QNGuideTask& child,
                                           const Step& proposed, bool childLeft)>;

  static std::shared_ptr<QNGuideTask> guideTaskWithDefinition(
      const std::shared_ptr<QNGuideTaskDefinition>& definition, const std::vector<Step>& steps);
  static std::shared_ptr<QNGuideTask> initWithDefinition(
      const std::shared_ptr<QNGuideTaskDefinition>& definition);
  static std::shared_ptr<QNGuideTask> init() { return std::make_shared<QNGuideTask>(); }
  QNGuideTask();
  ~QNGuideTask() override;

  // Not retained.
  std::shared_ptr<QNGuide> guide() const { return guide_.lock(); }
  void setGuide(const std::shared_ptr<QNGuide>& guide) { guide_ = guide; }
  std::shared_ptr<QNGuideTask> parentTask() const { return parentTask_.lock(); }
  void setParentTask(const std::shared_ptr<QNGuideTask>& parent) { parentTask_ = parent; }
  std::shared_ptr<QNGuideTask> childTask() const { return childTask_.get(); }
  void setChildTask(std::shared_ptr<QNGuideTask> child) { childTask_.set(std::move(child)); }
  ReturnHandler childTaskReturnHandler() const { return returnHandler_.get(); }
  void setChildTaskReturnHandler(ReturnHandler handler) { returnHandler_.set(std::move(handler)); }
  std::string identifier() const { return identifier_.get(); }
  void setIdentifier(std::string identifier) { identifier_.set(std::move(identifier)); }
  // Set by taskCompleted; the guide does not read it.
  bool completed() const { return completed_; }
  void setCompleted(bool completed) { completed_ = completed; }
  const std::vector<Step>& steps() const { return steps_; }
  Step currentStep() const { return currentStep_.get(); }
  void setCurrentStep(Step step) { currentStep_.set(std::move(step)); }
  std::shared_ptr<QNGuideTaskDefinition> definition() const { return definition_.get(); }
  void setDefinition(std::shared_ptr<QNGuideTaskDefinition> definition) {
    definition_.set(std::move(definition));
  }
  std::shared_ptr<platform::Object> representedObject() const { return representedObject_.get(); }
  void setRepresentedObject(std::shared_ptr<platform::Object> object) {
    representedObject_.set(std::move(object));
  }
  // A dictionary for callers.
  platform::Value& userInfo() { return userInfo_; }
  void setUserInfo(platform::Value info) { userInfo_ = std::move(info); }
  QNGuideEventHandler eventHandler() const { return eventHandler_.get(); }
  void setEventHandler(QNGuideEventHandler handler) { eventHandler_.set(std::move(handler)); }

  // Makes the step this task's and appends it / forgets it.
  void addStep(const Step& step);
  void removeStep(const Step& step);

  // The step after `step`: the first for null; the next of this task's own;
  // within a child task of this one, the child's next, else this task's
  // next after its current step (or the return handler's choice); null
  // after the last and for steps of other tasks.
  Step stepAfterStep(const Step& step);
  // The entry before `step` in `steps`; null for the first and unknown ones.
  Step stepBeforeStep(const Step& step) const;

  // Runs `child` from this task's current step: the guide shows the child's
  // first step. Proceeding past the child's last step continues here.
  void pushChildTask(const std::shared_ptr<QNGuideTask>& child, ReturnHandler returnHandler);
  // Goes back to this task's current step and detaches the child.
  void popChildTask(const std::shared_ptr<platform::Object>& sender);
  void taskCompleted() { completed_ = true; }

  // The current step's answer, replaced by the handler's when there is one;
  // then the task's own hooks and child-task bookkeeping for a change.
  bool handleEvent(QNGuideEvent& event);

  // Hooks for subclasses; empty here.
  virtual void taskWillBecomeActive() {}
  virtual void taskDidBecomeActive() {}
  virtual void taskWillResignActive() {}
  virtual void taskDidResignActive() {}
  virtual void taskStepWillChangeFrom(const Step& /*from*/, const Step& /*to*/) {}

  std::string className() const override { return "QNGuideTask"; }

 private:
  std::shared_ptr<QNGuideTask> self() {
    return std::static_pointer_cast<QNGuideTask>(shared_from_this());
  }
  // The child has been left: its return handler hears it and it is detached.
  void childTaskWasLeft(QNGuideTask& child);
  void detachChildTask();

  std::weak_ptr<QNGuide> guide_;
  std::weak_ptr<QNGuideTask> parentTask_;
  QNAtomicProperty<std::shared_ptr<QNGuideTask>> childTask_;
  QNAtomicProperty<ReturnHandler> returnHandler_;
  QNAtomicProperty<std::string> identifier_;
  bool completed_ = false;
  std::vector<Step> steps_;
  QNAtomicProperty<Step> currentStep_;
  QNAtomicProperty<std::shared_ptr<QNGuideTaskDefinition>> definition_;
  QNAtomicProperty<std::shared_ptr<platform::Object>> representedObject_;
  platform::Value userInfo_;
  QNAtomicProperty<QNGuideEventHandler> eventHandler_;
};
