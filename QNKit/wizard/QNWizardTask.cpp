/*
 * Supplies the default behaviour of a wizard task: content look-ups, moves through an ordered list
 * of steps, and button rules. The wizard calls the session hooks; the content hooks all go through
 * contentForStep, while the step hooks find their place in the list by equality. The task keeps no
 * current position, so each call depends on the step or session passed in. Objects loaded by
 * loadNib stay held until sessionDidEnd.
 */
#include "QNKit/wizard/QNWizardTask.h"

#include <algorithm>

#include "QNKit/NSCategories/NSBundleTools.h"
#include "QNKit/wizard/QNWizardTaskSession.h"

using platform::Value;

const char kQNWizardTaskStepContentViewKey[] = "contentView";
const char kQNWizardTaskStepSideViewKey[] = "sideView";
const char kQNWizardTaskStepTitleKey[] = "title";
const char kQNWizardTaskStepWindowTitleKey[] = "windowTitle";
const char kQNWizardTaskStepBackgroundImageKey[] = "backgroundImage";

namespace {

// The position of `step` in the list; none when it is not there.
std::optional<std::size_t> indexOfStep(const std::vector<Value>& steps, const Value& step) {
  // Finds the first match, so identifiers should be unique: in A, B, A, C, the step after the
  // second A is B again and Next does not reach C.
  auto it = std::find(steps.begin(), steps.end(), step);
  if (it == steps.end()) return std::nullopt;
  return static_cast<std::size_t>(it - steps.begin());
}

std::optional<std::string> textContent(const Value& value) { return value.stringIfString(); }

}  // namespace

QNWizardTask::~QNWizardTask() = default;

// The task must already be owned by a shared_ptr, because the session is given one made from
// shared_from_this.
QNWizardTask::Session QNWizardTask::newSessionForWizard(const std::shared_ptr<QNWizard>& wizard) {
  auto session = QNWizardTaskSession::make();
  session->setWizard(wizard);
  session->setTask(std::static_pointer_cast<QNWizardTask>(shared_from_this()));
  return session;
}

bool QNWizardTask::loadNib(std::string_view nibName, std::shared_ptr<platform::Bundle> bundle,
                           const std::optional<std::string>& tableName) {
  if (!bundle) bundle = platform::Bundle::mainBundle();
  // The tracking object keeps what the nib created; an override of sessionDidEnd has to call the
  // base method for it to be released there.
  return NSBundleTools::loadNibFile(bundle, nibName, shared_from_this(), tableName,
                                    &nibTrackingObject_, false);
}

Value QNWizardTask::contentForStep(const Value& step, std::string_view key) const {
  const Value stepContent = stepsContent_[step];
  // Presence of the key decides, not its value: a step whose title is stored as a number shows no
  // title instead of falling back to the default one.
  if (stepContent.contains(Value(key))) return stepContent[Value(key)];
  return defaultContent_[Value(key)];
}

void QNWizardTask::sessionDidStart(const Session&) {}

void QNWizardTask::sessionDidEnd(const Session&) {
  NSBundleTools::releaseNibFile(&nibTrackingObject_);
}

bool QNWizardTask::sessionHandleNextClick(const Session&) { return false; }
bool QNWizardTask::sessionHandlePreviousClick(const Session&) { return false; }
bool QNWizardTask::sessionHandleCancelClick(const Session&) { return false; }

std::shared_ptr<platform::View> QNWizardTask::sessionContentViewForStepIdentifier(
    const Session&, const Value& step) {
  return contentForStep(step, kQNWizardTaskStepContentViewKey).asObject<platform::View>();
}

std::shared_ptr<platform::View> QNWizardTask::sessionSideViewForStepIdentifier(const Session&,
                                                                               const Value& step) {
  return contentForStep(step, kQNWizardTaskStepSideViewKey).asObject<platform::View>();
}

std::optional<std::string> QNWizardTask::sessionTitleForStepIdentifier(const Session&,
                                                                       const Value& step) {
  return textContent(contentForStep(step, kQNWizardTaskStepTitleKey));
}

std::optional<std::string> QNWizardTask::sessionWindowTitleForStepIdentifier(const Session&,
                                                                             const Value& step) {
  return textContent(contentForStep(step, kQNWizardTaskStepWindowTitleKey));
}

std::shared_ptr<platform::Image> QNWizardTask::sessionBackgroundImageForStepIdentifier(
    const Session&, const Value& step) {
  return contentForStep(step, kQNWizardTaskStepBackgroundImageKey).asObject<platform::Image>();
}

Value QNWizardTask::sessionNextStepIdentifierFromStepIdentifier(const Session&, const Value& step) {
  if (!step) return stepIdentifiers_.empty() ? Value() : stepIdentifiers_.front();
  auto index = indexOfStep(stepIdentifiers_, step);
  // With steps A, B, C, B is at index 1 and leads to C; C is at index 2, and 2 + 1 reaches the
  // size, so the result is nil.
  if (!index || *index + 1 >= stepIdentifiers_.size()) return Value();
  return stepIdentifiers_[*index + 1];
}

Value QNWizardTask::sessionPreviousStepIdentifierFromStepIdentifier(const Session&,
                                                                    const Value& step) {
  if (!step) return Value();
  auto index = indexOfStep(stepIdentifiers_, step);
  // The zero test must come before the subtraction, as the index is unsigned and would wrap.
  if (!index || *index == 0) return Value();
  return stepIdentifiers_[*index - 1];
}

Value QNWizardTask::sessionBeginWithStepAfterPushFromSession(const Session& session,
                                                             const Session&) {
  // A nil result here makes the wizard start at the task's first step.
  return session ? session->currentStepIdentifier() : Value();
}

Value QNWizardTask::sessionBeginWithStepAfterPopFromSession(const Session& session,
                                                            const Session&) {
  return session ? session->currentStepIdentifier() : Value();
}

// Sets both values on every change, so an override that wants others must set them after calling
// the base method. Custom labels and the other button states are not touched and carry over from
// step to step.
void QNWizardTask::sessionWillChangeFromStepToStep(const Session& session, const Value&,
                                                   const Value& to) {
  if (!session) return;
  const auto& previous = session->previousSession();
  // On the first step Previous is hidden only if no session lies before this one. A nil target
  // counts as neither first nor last, giving an enabled Previous and the label Next.
  const bool first = to && !stepIdentifiers_.empty() && to == stepIdentifiers_.front();
  session->setPreviousButtonState(first && !previous ? kQNWizardButtonStateHidden
                                                     : kQNWizardButtonStateEnabled);
  const bool last = to && !stepIdentifiers_.empty() && to == stepIdentifiers_.back();
  const bool returnsToPrevious =
      previous && previous->returnBehaviour() == kQNWizardReturnBehaviourReturn;
  // For A, B, C in a root session, C gets Finish; if the previous session has the Return
  // behaviour, C keeps Next because the walk goes on there. A lone step in a root session is both
  // first and last: Previous hidden, label Finish.
  session->setNextButtonLabel(last && !returnsToPrevious ? kQNWizardButtonLabelFinish
                                                         : kQNWizardButtonLabelNext);
}

void QNWizardTask::sessionDidChangeFromStepToStep(const Session&, const Value&, const Value&) {}
