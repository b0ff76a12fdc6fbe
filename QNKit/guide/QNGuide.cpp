/*
 * Leads the user through the steps of a list of tasks and reports what happens as events. An event
 * passes the current task, then the guide's handler, then the default handling, which turns back
 * and proceed into a pop or a push and the end events into endWithReason. A step change updates
 * the history and the current task, sends will-change events and starts the navigation; its
 * completion sends the did-change events. The history in stepStack_ decides where back leads,
 * while the order of tasks decides where proceed leads. Button states derive from both and are
 * refreshed after a change.
 */
#include "QNKit/guide/QNGuide.h"

#include <algorithm>
#include <utility>

#include "QNKit/controls/QNKitStrings.h"
#include "QNKit/guide/QNGuideTaskStepViewControllerFactory.h"
#include "QNKit/navigation/QNNavigationViewController.h"
#include "platform/core/ClassBuilder.h"
#include "platform/runtime/DispatchQueue.h"

namespace {

constexpr const char* kGuideStringTable = "QNGuide";
// The navigation view controller's slide in from the right / from the left.
constexpr std::uint64_t kGuideStepPushTransition = 5;
constexpr std::uint64_t kGuideStepPopTransition = 4;

std::shared_ptr<QNGuideTask> guideTaskOfStep(const std::shared_ptr<QNGuideTaskStep>& step) {
  return step ? step->task() : nullptr;
}

}  // namespace

// --- Life cycle ---------------------------------------------------------------------

const std::shared_ptr<platform::Class>& QNGuide::runtimeClass() {
  // Adapts a member function to the runtime's calling form; a call without arguments passes a null
  // sender.
  auto action = [](void (QNGuide::*press)(const std::shared_ptr<platform::Object>&)) {
    return [press](QNGuide& self, const std::vector<platform::Value>& arguments) {
      (self.*press)(arguments.empty() ? nullptr : arguments[0].asObject());
      return platform::Value();
    };
  };
  // Built on the first call and shared afterwards; init calls this before making a guide, so the
  // action methods are registered by then.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<QNGuide>("QNGuide", platform::Class::root())
          .method("cancel", "v@:@", action(&QNGuide::cancel))
          .method("back", "v@:@", action(&QNGuide::back))
          .method("proceed", "v@:@", action(&QNGuide::proceed))
          .commit();
  return cls;
}

std::shared_ptr<QNGuide> QNGuide::guideWithTasks(const std::vector<Task>& tasks) {
  auto guide = init();
  for (const auto& task : tasks) guide->appendTask(task);
  return guide;
}

std::shared_ptr<QNGuide> QNGuide::init() {
  runtimeClass();
  return std::make_shared<QNGuide>();
}

QNGuide::QNGuide()
    : viewControllerFactory_(std::make_shared<QNGuideTaskStepViewControllerFactory>()) {}

QNGuide::~QNGuide() {
  // Taken out of the property and held locally while the final event is sent. That event bypasses
  // handleEvent, which needs a shared reference to the guide, and none can be had during
  // destruction.
  QNGuideEventHandler handler = eventHandler_.exchange(nullptr);
  QNGuideSendDeallocEvent(*this, handler);
  for (const auto& task : tasks_) {
    // Tasks may outlive the guide, so their link back to it is cleared, and that of their child
    // tasks too.
    task->setGuide(nullptr);
    if (auto child = task->childTask()) child->setGuide(nullptr);
  }
}

platform::Value& QNGuide::userInfo() {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  // A stored value that is not a dictionary is replaced by an empty one at the next read, so
  // callers can add keys through the reference.
  if (!userInfo_.isDictionary()) userInfo_ = platform::Value(platform::Dictionary{});
  return userInfo_;
}

void QNGuide::setUserInfo(platform::Value info) {
  std::lock_guard<std::recursive_mutex> lock(monitor());
  userInfo_ = std::move(info);
}

void QNGuide::appendTask(const Task& task) {
  if (!task) return;
  task->setGuide(self());
  tasks_.push_back(task);
  // The first task appended becomes current, but no step is shown until one is pushed.
  if (!currentTask()) setCurrentTask(task);
}

void QNGuide::removeTask(const Task& task) {
  auto found = std::find(tasks_.begin(), tasks_.end(), task);
  if (found == tasks_.end()) return;
  // Comes before the erase because `task` may refer to the very element being erased. A task
  // without a guide also has its steps dropped from the history by pruneStepStack after the next
  // push.
  task->setGuide(nullptr);
  tasks_.erase(found);
}

// --- Events -------------------------------------------------------------------------

bool QNGuide::handleEvent(QNGuideEvent& event) {
  // Kept alive for the whole dispatch, whatever the handlers let go of.
  auto keep = self();
  bool handled = false;
  if (auto task = currentTask()) handled = task->handleEvent(event);
  // The handler hears the event even if the task handled it, and its answer replaces the task's:
  // true from the task and false from the handler still lead to the default handling.
  if (auto handler = eventHandler()) handled = handler(*this, event);
  if (!handled) handled = defaultHandling(event);
  return handled;
}

bool QNGuide::defaultHandling(QNGuideEvent& event) {
  switch (event.type()) {
    case kQNGuideEventTypeBack: {
      auto task = currentTask();
      auto previous = stepBeforeStep(task ? task->currentStep() : nullptr);
      // Back counts as unhandled when there is no earlier step, when it can't be returned to, or
      // when its task is gone.
      if (!previous || !previous->task()) return false;
      popToStep(previous, true, nullptr);
      return true;
    }
    case kQNGuideEventTypeProceed: {
      auto task = currentTask();
      if (auto next = stepAfterStep(task ? task->currentStep() : nullptr)) {
        pushStep(next, true, nullptr);
        return true;
      }
      // No step is left, so the guide ends. The end is an event of its own, queued so that the
      // current dispatch finishes first and handlers can answer it before the default handling
      // does.
      queueEvent(QNGuideEvent::eventWithType(kQNGuideEventTypeEndFinished));
      return false;
    }
    case kQNGuideEventTypeCancel:
      queueEvent(QNGuideEvent::eventWithType(kQNGuideEventTypeEndCancelled));
      return true;
    case kQNGuideEventTypeEndCancelled:
      endWithReason(kQNGuideEndReasonCancelled);
      return true;
    case kQNGuideEventTypeEndFinished:
      endWithReason(kQNGuideEndReasonFinished);
      return true;
    default:
      return false;
  }
}

void QNGuide::queueEvent(const std::shared_ptr<QNGuideEvent>& event) {
  if (!event) return;
  // The block holds the guide, which therefore lives at least until the event has been handled.
  platform::DispatchQueue::main()->async([guide = self(), event] { guide->handleEvent(*event); });
}

void QNGuide::cancel(const std::shared_ptr<platform::Object>&) {
  handleEvent(*QNGuideEvent::eventWithType(kQNGuideEventTypeCancel));
}

void QNGuide::back(const std::shared_ptr<platform::Object>&) {
  handleEvent(*QNGuideEvent::eventWithType(kQNGuideEventTypeBack));
}

void QNGuide::proceed(const std::shared_ptr<platform::Object>&) {
  handleEvent(*QNGuideEvent::eventWithType(kQNGuideEventTypeProceed));
}

std::shared_ptr<QNGuideEvent> QNGuide::changeEvent(QNGuideEventType type, const Step& from,
                                                   const Step& to) const {
  auto event = QNGuideEvent::eventWithType(type);
  // Task events carry the tasks of the two steps, other events the steps themselves; a null step
  // gives a null task.
  if (type == kQNGuideEventTypeTaskWillChange || type == kQNGuideEventTypeTaskDidChange) {
    event->setFromTask(guideTaskOfStep(from));
    event->setToTask(guideTaskOfStep(to));
  } else {
    event->setFromStep(from);
    event->setToStep(to);
  }
  return event;
}

// --- Showing steps ------------------------------------------------------------------

void QNGuide::pushStep(const Step& step, bool animated, Completion completion) {
  changeToStep(true, step, animated, std::move(completion));
}

void QNGuide::popToStep(const Step& step, bool animated, Completion completion) {
  changeToStep(false, step, animated, std::move(completion));
}

bool QNGuide::tasksDiffer(bool push, const Step& from, const Step& to) const {
  // A push from nothing enters a task even when neither step has one.
  return guideTaskOfStep(from) != guideTaskOfStep(to) || (push && !from);
}

// A push and a pop differ in the history (a push records the step, a pop
// forgets what lies above it) and in who hears the will-change events
// besides the guide: on a push the new task while the guide is still on
// another one, on a pop the new task whenever the tasks differ.
void QNGuide::changeToStep(bool push, const Step& step, bool animated, Completion completion) {
  if (!step) return;
  auto keep = self();
  auto current = currentTask();
  // Read before the new step is stored below: within one task, `from` would otherwise equal
  // `step`.
  const Step from = current ? current->currentStep() : nullptr;
  const Task toTask = guideTaskOfStep(step);
  const bool differ = tasksDiffer(push, from, step);
  // Evaluated anew at each use, since a handler may change the current task between the two
  // events.
  auto newTaskToTell = [&]() -> Task {
    if (push) return toTask != currentTask() ? toTask : nullptr;
    return differ ? toTask : nullptr;
  };

  // Recorded before any event goes out, so stepBeforeStep already knows the new step when handlers
  // run.
  if (push) stepStack_.push_back(step);
  if (toTask) toTask->setCurrentStep(step);
  auto willChange = changeEvent(kQNGuideEventTypeStepWillChange, from, step);
  handleEvent(*willChange);
  // The guide is still on the old task here, so handleEvent has reached that one. For a push from
  // task A to task B the order is A, the guide's handler, then B.
  if (auto task = newTaskToTell()) task->handleEvent(*willChange);
  if (differ) dispatchTaskChange(kQNGuideEventTypeTaskWillChange, from, step, newTaskToTell());
  if (!push) {
    // Trimmed only after the will-change events. With a history of a, b, c a pop to b leaves a, b;
    // a step that is not in the history leaves it as it is.
    auto found = std::find(stepStack_.begin(), stepStack_.end(), step);
    if (found != stepStack_.end()) stepStack_.erase(found + 1, stepStack_.end());
  }
  // From here on handleEvent reaches the new task. stepUpdatedButton also needs this, as it
  // ignores steps that are not the current task's current one.
  setCurrentTask(toTask);
  show(push, from, step, animated, std::move(completion));
  updateAllButtonsForStep(step);
}

void QNGuide::show(bool push, const Step& from, const Step& to, bool animated,
                   Completion completion) {
  auto navigation = guideNavigationViewController();
  // With no navigation controller nothing is shown, and neither the did-change events nor the
  // completion follow.
  if (!navigation) return;
  // Weak, so a transition under way does not keep the guide alive; if the guide is gone by its
  // end, the completion is not run.
  std::weak_ptr<QNGuide> weak = self();
  auto finish = [weak, push, from, to,
                 completion = std::move(completion)](QNNavigationViewController&) {
    if (auto guide = weak.lock()) guide->finishStepChange(push, from, to, completion);
  };
  if (push) {
    navigation->pushViewController(to->viewController(), animated ? kGuideStepPushTransition : 0,
                                   nullptr, std::move(finish));
  } else {
    navigation->popToViewController(to->viewController(), animated ? kGuideStepPopTransition : 0,
                                    nullptr, std::move(finish));
  }
}

void QNGuide::dispatchTaskChange(QNGuideEventType type, const Step& from, const Step& to,
                                 const Task& direct) {
  auto event = changeEvent(type, from, to);
  handleEvent(*event);
  // `direct` is the task handleEvent does not reach by itself: the new one before the change, the
  // old one after it.
  if (direct) direct->handleEvent(*event);
}

// The step left hears the did-change itself after a push within its task;
// the task left hears it whenever the task changes.
void QNGuide::finishStepChange(bool push, const Step& from, const Step& to,
                               const Completion& completion) {
  const Task fromTask = guideTaskOfStep(from);
  const bool differ = tasksDiffer(push, from, to);
  auto didChange = changeEvent(kQNGuideEventTypeStepDidChange, from, to);
  handleEvent(*didChange);
  if (push && !differ) {
    // `from` can't be null here, because tasksDiffer is true for a push from nothing.
    from->handleEvent(*didChange);
  } else if (differ && fromTask) {
    fromTask->handleEvent(*didChange);
  }
  if (differ) dispatchTaskChange(kQNGuideEventTypeTaskDidChange, from, to, fromTask);
  // Dropping steps can take away the one Back would lead to, hence the second update of the
  // buttons.
  if (push && pruneStepStack()) updateAllButtonsForStep(to);
  if (completion) completion();
}

bool QNGuide::pruneStepStack() {
  const auto size = stepStack_.size();
  // Forgets steps whose task is gone or no longer belongs to a guide. The steps are never null, as
  // changeToStep turns null away.
  std::erase_if(stepStack_, [](const Step& step) {
    auto task = step->task();
    return !task || !task->guide();
  });
  return stepStack_.size() != size;
}

// --- Step order ---------------------------------------------------------------------

QNGuide::Step QNGuide::stepAfterStep(const Step& step) {
  // Looks in the step's own task first, then in that task's parent, so that a finished child task
  // continues in its parent, and last in the task after the current one.
  auto current = currentTask();
  if (current && current->currentStep()) {
    if (auto owner = guideTaskOfStep(step)) {
      if (auto next = owner->stepAfterStep(step)) return next;
      if (auto parent = owner->parentTask()) {
        if (auto next = parent->stepAfterStep(step)) return next;
      }
    }
  }
  auto found = std::find(tasks_.begin(), tasks_.end(), current);
  // A current task that is null or not in tasks_ has no successor. Otherwise just the directly
  // following task is asked.
  if (found == tasks_.end() || found + 1 == tasks_.end()) return nullptr;
  return (*(found + 1))->stepAfterStep(nullptr);
}

QNGuide::Step QNGuide::stepBeforeStep(const Step& step) const {
  auto found = std::find(stepStack_.begin(), stepStack_.end(), step);
  if (found == stepStack_.end() || found == stepStack_.begin()) return nullptr;
  const Step& previous = *(found - 1);
  // A step that can't be returned to blocks the way back rather than being skipped: with a, b, c
  // and b so marked, nothing comes before c.
  return previous->cantBeReturnedTo() ? nullptr : previous;
}

// --- Ending -------------------------------------------------------------------------

void QNGuide::endWithReason(QNGuideEndReason reason) {
  auto keep = self();
  auto task = currentTask();
  const Step step = task ? task->currentStep() : nullptr;
  auto stepWillChange = QNGuideEvent::eventWithType(kQNGuideEventTypeStepWillChange);
  // The target step stays unset, as does the target task below: the end leads nowhere.
  stepWillChange->setFromStep(step);
  handleEvent(*stepWillChange);
  auto taskWillChange = QNGuideEvent::eventWithType(kQNGuideEventTypeTaskWillChange);
  taskWillChange->setFromTask(task);
  handleEvent(*taskWillChange);
  if (auto delegate = interfaceDelegate()) delegate->guideDidEndWithReason(*this, reason);
  auto stepDidChange = QNGuideEvent::eventWithType(kQNGuideEventTypeStepDidChange);
  stepDidChange->setFromStep(step);
  auto taskDidChange = QNGuideEvent::eventWithType(kQNGuideEventTypeTaskDidChange);
  taskDidChange->setFromTask(task);
  // Queued, so these arrive in a later main-queue turn, after the delegate has been told of the
  // end.
  queueEvent(stepDidChange);
  queueEvent(taskDidChange);
}

// --- Interface ----------------------------------------------------------------------

std::shared_ptr<QNNavigationViewController> QNGuide::guideNavigationViewController() {
  auto delegate = interfaceDelegate();
  return delegate ? delegate->navigationViewControllerForGuide(*this) : nullptr;
}

void QNGuide::updateAllButtonsForStep(const Step& step) {
  stepUpdatedButton(step, kQNGuideButtonBack);
  stepUpdatedButton(step, kQNGuideButtonProceed);
  stepUpdatedButton(step, kQNGuideButtonCancel);
}

void QNGuide::stepUpdatedButton(const Step& step, QNGuideButton kind) {
  auto task = currentTask();
  auto delegate = interfaceDelegate();
  if (!step || !task || task->currentStep() != step || !delegate) return;
  QNGuideButtonAvailability availability = step->buttonAvailability(kind);
  QNGuideButtonLabel label = step->buttonLabel(kind);
  const auto& customLabel = step->buttonCustomLabel(kind);
  // The last step gets the Done label, but a custom label still takes precedence in the title.
  if (kind == kQNGuideButtonProceed && !stepAfterStep(step)) label = kQNGuideButtonLabelDone;
  if (kind == kQNGuideButtonBack) {
    auto previous = stepBeforeStep(step);
    // The same test as in defaultHandling, so Back is hidden when pressing it would lead nowhere.
    if (!previous || !previous->task()) availability = kQNGuideButtonHidden;
  }
  const std::string title = customLabel ? *customLabel : buttonTitleForButtonLabel(label);

  // A delegate that hands out its buttons has them set directly; otherwise it may receive the
  // values and apply them itself. If it offers the first way but returns no button, the second is
  // not tried.
  if (delegate->respondsToGuideOperation(QNGuideInterfaceDelegate::Operation::kButton)) {
    auto button = delegate->guideButton(*this, kind);
    if (!button) return;
    switch (availability) {
      case kQNGuideButtonAvailable:
        button->setEnabled(true);
        button->setHidden(false);
        break;
      case kQNGuideButtonDisabled:
        button->setEnabled(false);
        button->setHidden(false);
        break;
      case kQNGuideButtonHidden:
        button->setEnabled(false);
        button->setHidden(true);
        break;
      default:
        break;
    }
    button->setTitle(title);
  } else if (delegate->respondsToGuideOperation(
                 QNGuideInterfaceDelegate::Operation::kUpdateButton)) {
    delegate->guideUpdateButton(*this, kind, availability, label, title);
  }
}

std::string QNGuide::buttonTitleForButtonLabel(QNGuideButtonLabel label) {
  // Indexed by the label's number, so the order here must match that of QNGuideButtonLabel. The
  // words are keys into the string table; a number past the end gives an empty title.
  static constexpr const char* kWords[] = {"Proceed", "Done", "Back", "Cancel"};
  if (label >= std::size(kWords)) return {};
  return QNKitLocalizedString(kWords[label], kGuideStringTable);
}
