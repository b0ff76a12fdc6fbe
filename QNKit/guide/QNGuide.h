// A guide leads the user through tasks one step at a time. It keeps its
// top-level tasks, the current task, the history of the steps shown (the last
// is on screen), the factory that builds step views, and a weak interface
// delegate (QNGuideInterfaceDelegate.h) that supplies the navigation view
// controller and the buttons.
//
// Every button press and every change of step or task is an event
// (QNGuideEvent.h). It goes to the current task, which asks its current step
// first; then the guide's own handler. The last handler that is set decides;
// when the answer is false the guide's default handling runs: Back pops to
// the previous returnable step, Proceed pushes the next step or asks to end
// as finished, Cancel asks to end as cancelled; the end requests are queued
// events, so each can still be refused by a handler. Ending tells the
// delegate and leaves the model as it was: the guide can be shown again.
//
// A push or pop changes the model at once (history, current task and step,
// will-change events, buttons); the did-change events, the history's pruning
// and the caller's completion follow when the navigation transition ends, so
// without a navigation view controller they never come. Main thread only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/guide/QNGuideEvent.h"
#include "QNKit/guide/QNGuideInterfaceDelegate.h"
#include "QNKit/guide/QNGuideTask.h"
#include "QNKit/guide/QNGuideTaskStep.h"
#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class QNGuideTaskStepViewControllerFactory;
class QNNavigationViewController;

class QN_KIT_EXPORT QNGuide : public platform::Object {
 public:
  using Task = std::shared_ptr<QNGuideTask>;
  using Step = std::shared_ptr<QNGuideTaskStep>;
  using Completion = std::function<void()>;

  // Answers the buttons' actions "cancel", "back" and "proceed".
  static const std::shared_ptr<platform::Class>& runtimeClass();
  static std::shared_ptr<QNGuide> guideWithTasks(const std::vector<Task>& tasks);
  // With its factory, no tasks and an empty history.
  static std::shared_ptr<QNGuide> init();
  QNGuide();
  ~QNGuide() override;

  const std::vector<Task>& tasks() const { return tasks_; }
  Task currentTask() const { return currentTask_.get(); }
  void setCurrentTask(Task task) { currentTask_.set(std::move(task)); }
  std::shared_ptr<QNGuideTaskStepViewControllerFactory> viewControllerFactory() const {
    return viewControllerFactory_.get();
  }
  void setViewControllerFactory(std::shared_ptr<QNGuideTaskStepViewControllerFactory> factory) {
    viewControllerFactory_.set(std::move(factory));
  }
  // A dictionary for callers, made on first read under the guide's monitor.
  platform::Value& userInfo();
  void setUserInfo(platform::Value info);
  QNGuideEventHandler eventHandler() const { return eventHandler_.get(); }
  void setEventHandler(QNGuideEventHandler handler) { eventHandler_.set(std::move(handler)); }
  std::shared_ptr<QNGuideInterfaceDelegate> interfaceDelegate() const {
    return interfaceDelegate_.lock();
  }
  void setInterfaceDelegate(const std::shared_ptr<QNGuideInterfaceDelegate>& delegate) {
    interfaceDelegate_ = delegate;
  }

  // The first task appended becomes the current one.
  void appendTask(const Task& task);
  // The current task stays current even when it is the one removed.
  void removeTask(const Task& task);

  // Dispatches at once and answers whether the event was handled.
  bool handleEvent(QNGuideEvent& event);
  // Dispatches on a later turn of the main queue.
  void queueEvent(const std::shared_ptr<QNGuideEvent>& event);

  // The buttons' actions (the sender is not used).
  void cancel(const std::shared_ptr<platform::Object>& sender);
  void back(const std::shared_ptr<platform::Object>& sender);
  void proceed(const std::shared_ptr<platform::Object>& sender);

  // Show a step (nothing for null); see the overview for what waits for the
  // transition.
  void pushStep(const Step& step, bool animated, Completion completion);
  void popToStep(const Step& step, bool animated, Completion completion);

  // The step Proceed goes to: the next within the step's task (or its
  // parent's), else the first step of the task after the current one.
  Step stepAfterStep(const Step& step);
  // The history entry before `step`, unless Back may not return to it.
  Step stepBeforeStep(const Step& step) const;

  void endWithReason(QNGuideEndReason reason);

  // The delegate's navigation view controller, or null.
  std::shared_ptr<QNNavigationViewController> guideNavigationViewController();

  // Sets Back, Proceed and Cancel, in this order, for the shown step.
  void updateAllButtonsForStep(const Step& step);
  // Sets one button from the step's fields (Proceed reads Done without a
  // next step; Back is hidden without a returnable one).
  void stepUpdatedButton(const Step& step, QNGuideButton kind);

  // "Proceed", "Done", "Back", "Cancel" from the "QNGuide" table; empty for
  // other codes.
  static std::string buttonTitleForButtonLabel(QNGuideButtonLabel label);

  std::string className() const override { return "QNGuide"; }

  // Test-only.

  const std::vector<Step>& stepStackForTesting() const { return stepStack_; }

 private:
  std::shared_ptr<QNGuide> self() { return std::static_pointer_cast<QNGuide>(shared_from_this()); }
  std::shared_ptr<QNGuideEvent> changeEvent(QNGuideEventType type, const Step& from,
                                            const Step& to) const;
  // The default handling of an event nobody handled; answers the new answer.
  bool defaultHandling(QNGuideEvent& event);
  // Drops history entries whose task is gone or left the guide.
  bool pruneStepStack();
  // A task change through the guide, then straight to `direct` when set.
  void dispatchTaskChange(QNGuideEventType type, const Step& from, const Step& to,
                          const Task& direct);
  // Whether showing `to` after `from` changes the task.
  bool tasksDiffer(bool push, const Step& from, const Step& to) const;
  // The common road of pushStep and popToStep: the will-change events, the
  // history, the current task, the transition and the buttons.
  void changeToStep(bool push, const Step& step, bool animated, Completion completion);
  // Pushes or pops the step's view; the finish runs when the transition ends.
  void show(bool push, const Step& from, const Step& to, bool animated, Completion completion);
  // The did-change events, the pruning after a push, and the completion.
  void finishStepChange(bool push, const Step& from, const Step& to, const Completion& completion);

  std::vector<Task> tasks_;
  QNAtomicProperty<Task> currentTask_;
  QNAtomicProperty<std::shared_ptr<QNGuideTaskStepViewControllerFactory>> viewControllerFactory_;
  std::vector<Step> stepStack_;
  platform::Value userInfo_;
  QNAtomicProperty<QNGuideEventHandler> eventHandler_;
  std::weak_ptr<QNGuideInterfaceDelegate> interfaceDelegate_;
};
