/*
 * Keeps a task's steps in order, finds the step to show next, and links a child task into the same
 * guide. A child is linked before its first step is pushed; when its steps run out, the search
 * continues from the parent's current step. Events reach the current step, then the task's
 * handler, and lastly the hooks and the release of a child that was left.
 */
#include "QNKit/guide/QNGuideTask.h"

#include <algorithm>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"

std::shared_ptr<QNGuideTask> QNGuideTask::guideTaskWithDefinition(
    const std::shared_ptr<QNGuideTaskDefinition>& definition, const std::vector<Step>& steps) {
  auto task = initWithDefinition(definition);
  for (const auto& step : steps) task->addStep(step);
  return task;
}

std::shared_ptr<QNGuideTask> QNGuideTask::initWithDefinition(
    const std::shared_ptr<QNGuideTaskDefinition>& definition) {
  auto task = init();
  task->setDefinition(definition);
  // The identifier is copied once; a definition set later leaves it unchanged.
  if (definition) task->setIdentifier(definition->taskIdentifier());
  return task;
}

QNGuideTask::QNGuideTask() : userInfo_(platform::Dictionary{}) {}

QNGuideTask::~QNGuideTask() {
  QNGuideEventHandler handler = eventHandler_.exchange(nullptr);
  QNGuideSendDeallocEvent(*this, handler);
  // Steps may be held elsewhere and outlive the task, so each gives up its link to it.
  for (const auto& step : steps_) step->setTask(nullptr);
}

void QNGuideTask::addStep(const Step& step) {
  if (!step) return;
  // self() needs a task already owned by a shared_ptr, so steps cannot be added from a
  // constructor.
  step->setTask(self());
  steps_.push_back(step);
}

void QNGuideTask::removeStep(const Step& step) {
  auto found = std::find(steps_.begin(), steps_.end(), step);
  if (found == steps_.end()) return;
  // This comes before the erase because `step` may refer to the very entry in steps_ that is
  // erased.
  step->setTask(nullptr);
  steps_.erase(found);
}

// --- Step order -------------------------------------------------------------------

QNGuideTask::Step QNGuideTask::stepAfterStep(const Step& step) {
  if (!step) return steps_.empty() ? nullptr : steps_.front();
  auto owner = step->task();
  if (owner.get() == this) {
    auto found = std::find(steps_.begin(), steps_.end(), step);
    if (found == steps_.end() || found + 1 == steps_.end()) return nullptr;
    return *(found + 1);
  }
  // Example: a child with steps X and Y runs while this task's current step is its second of
  // three. After X comes Y; after Y the child answers null, and the third step is proposed. Only
  // direct children are matched, so a grandchild's step gives null.
  if (owner && owner->parentTask().get() == this) {
    if (auto next = owner->stepAfterStep(step)) return next;
    Step proposed = stepAfterStep(currentStep());
    // The proposal is null when this task has no further step; the handler may still name one.
    if (auto handler = childTaskReturnHandler()) return handler(*this, *owner, proposed, false);
    return proposed;
  }
  return nullptr;
}

QNGuideTask::Step QNGuideTask::stepBeforeStep(const Step& step) const {
  auto found = std::find(steps_.begin(), steps_.end(), step);
  if (found == steps_.end() || found == steps_.begin()) return nullptr;
  return *(found - 1);
}

// --- Child tasks ------------------------------------------------------------------

void QNGuideTask::pushChildTask(const std::shared_ptr<QNGuideTask>& child,
                                ReturnHandler returnHandler) {
  if (!child) return;
  setChildTask(child);
  setChildTaskReturnHandler(std::move(returnHandler));
  child->setParentTask(self());
  auto guide = this->guide();
  child->setGuide(guide);
  // The links are set first because the push sends events and updates buttons at once. Without a
  // guide only the links are made.
  if (guide) guide->pushStep(child->stepAfterStep(nullptr), true, nullptr);
}

void QNGuideTask::popChildTask(const std::shared_ptr<platform::Object>& /*sender*/) {
  auto guide = this->guide();
  if (!guide) return;
  // The guide may hold the completion until the transition ends, so a weak reference avoids
  // extending this task's life.
  std::weak_ptr<QNGuideTask> weak = self();
  guide->popToStep(currentStep(), true, [weak] {
    auto task = weak.lock();
    if (!task) return;
    // The link may already be empty if childTaskWasLeft ran during the change.
    if (auto child = task->childTask()) child->setGuide(nullptr);
    task->setChildTask(nullptr);
    task->setChildTaskReturnHandler(nullptr);
    if (auto guide = task->guide()) {
      auto current = guide->currentTask();
      guide->updateAllButtonsForStep(current ? current->currentStep() : nullptr);
    }
  });
}

void QNGuideTask::childTaskWasLeft(QNGuideTask& child) {
  // The handler runs before detaching, so it still sees parent and child linked.
  if (auto handler = childTaskReturnHandler()) handler(*this, child, nullptr, true);
  detachChildTask();
}

void QNGuideTask::detachChildTask() {
  if (auto child = childTask()) {
    child->setParentTask(nullptr);
    child->setGuide(nullptr);
  }
  setChildTask(nullptr);
  setChildTaskReturnHandler(nullptr);
}

// --- Events -----------------------------------------------------------------------

bool QNGuideTask::handleEvent(QNGuideEvent& event) {
  bool handled = false;
  if (auto step = currentStep()) handled = step->handleEvent(event);
  // The handler runs even after the step answered true, and its answer wins: step true and handler
  // false gives false. The hooks below run either way.
  if (auto handler = eventHandler()) handled = handler(*this, event);

  const bool leaving = event.fromTask().get() == this;
  const bool arriving = event.toTask().get() == this;
  switch (event.type()) {
    case kQNGuideEventTypeTaskWillChange: {
      if (leaving) taskWillResignActive();
      if (arriving) taskWillBecomeActive();
      // Leaving a child of this task for good. Decision: the child is
      // detached whether or not a return handler was given, so Back never
      // leads into a task that was left.
      const auto& from = event.fromTask();
      if (from && from->parentTask().get() == this) childTaskWasLeft(*from);
      break;
    }
    case kQNGuideEventTypeTaskDidChange:
      if (leaving) taskDidResignActive();
      if (arriving) taskDidBecomeActive();
      break;
    case kQNGuideEventTypeStepWillChange:
      taskStepWillChangeFrom(event.fromStep(), event.toStep());
      break;
    default:
      break;
  }
  return handled;
}
