/*
 * Runs a wizard window, free or as a sheet, over a stack of task sessions. Pushing or popping a
 * task makes another session current through switchToTaskSession, and stageStep then asks the task
 * for the views and titles of a step and swaps them in. The current session is observed, so a
 * change to its button properties restyles the matching button. Button presses go to the task
 * first and fall back to moving a step, popping a session or ending the wizard. A task has to be
 * pushed before runAsSheet, and every ending goes through runEndSequence, which notifies the
 * tasks, cuts the sessions loose and calls the completion.
 */
#include "QNKit/wizard/QNWizard.h"

#include <array>
#include <string_view>
#include <utility>

#include "QNKit/NSCategories/NSBundleTools.h"
#include "QNKit/NSCategories/QNLayerTools.h"
#include "QNKit/wizard/QNWizardWindowNib.h"
#include "platform/core/ClassBuilder.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Timer.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"
#include "platform/ui/ViewAnimator.h"
#include "platform/ui/WindowAnimator.h"

using platform::Rect;
using platform::Value;

namespace {

// The context of the wizard's observations of its session.
const int kSessionObservationContext = 0;

// The observed session properties, grouped by the button they restyle. Only the Next button has a
// label property; the labels of the other two are fixed in their style methods.
constexpr std::array<std::string_view, 3> kNextKeys = {"nextButtonCustomLabel", "nextButtonLabel",
                                                       "nextButtonState"};
constexpr std::array<std::string_view, 2> kPreviousKeys = {"previousButtonCustomLabel",
                                                           "previousButtonState"};
constexpr std::array<std::string_view, 2> kCancelKeys = {"cancelButtonCustomLabel",
                                                         "cancelButtonState"};

template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto k : keys)
    if (k == key) return true;
  return false;
}

// Adding and removing observers both go through this one list, so the registrations stay balanced
// when a key is added to a group.
template <typename F>
void forEachSessionKey(F&& f) {
  for (auto k : kNextKeys) f(k);
  for (auto k : kPreviousKeys) f(k);
  for (auto k : kCancelKeys) f(k);
}

// How long the make-key step waits after a free window is shown, and the
// close button's end after the click.
constexpr platform::TimeInterval kShowDelay = 0.01;
constexpr platform::TimeInterval kCloseDelay = 0.01;
constexpr platform::TimeInterval kFadeOutDuration = 0.2;

std::shared_ptr<platform::Bundle> frameworkBundle() {
  auto bundle = platform::Bundle::frameworkBundle("QNKit");
  return bundle ? bundle : platform::Bundle::mainBundle();
}

}  // namespace

// Registers the button actions under their selector names once, on the first call. A call without
// arguments reaches the press methods with a null sender, which they take as a press from code.
const std::shared_ptr<platform::Class>& QNWizard::runtimeClass() {
  using W = QNWizard;
  auto action = [](void (W::*press)(const std::shared_ptr<platform::Object>&)) {
    return [press](W& self, const std::vector<Value>& arguments) {
      (self.*press)(arguments.empty() ? nullptr : arguments[0].asObject());
      return Value();
    };
  };
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<W>("QNWizard", platform::Class::root())
          .method("nextPressed", "v@:@", action(&W::nextPressed))
          .method("previousPressed", "v@:@", action(&W::previousPressed))
          .method("cancelPressed", "v@:@", action(&W::cancelPressed))
          .commit();
  return cls;
}

// One transition object serves the content container and both title fields, so swapViewsAt has to
// set its direction only once for all of them to move together.
QNWizard::QNWizard()
    : windowNibBundle_(frameworkBundle()),
      windowLocalizationTableBundle_(frameworkBundle()),
      slideTransition_(platform::Transition::animation()) {
  slideTransition_->setType(platform::kTransitionPush);
  slideTransition_->setTimingFunction(
      platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseInEaseOut));
}

// Wizards are created here and not by the bare constructor: the class and the default nib have to
// be registered before runAsSheet loads the window, and self() needs a shared owner.
std::shared_ptr<QNWizard> QNWizard::init() {
  runtimeClass();
  auto wizard = std::make_shared<QNWizard>();
  QNWizardWindowNib::registerDefaultNib(*wizard->windowNibBundle_);
  return wizard;
}

std::shared_ptr<QNWizard> QNWizard::initWithTask(const std::shared_ptr<QNWizardTask>& task,
                                                 bool releaseWhenClosed) {
  auto wizard = init();
  wizard->releaseWhenClosed_ = releaseWhenClosed;
  // Nothing is shown yet: while wizardRunning_ is false the push only sets up the session, and
  // runAsSheet stages the first step. If the push fails there is no session, and runAsSheet
  // answers false.
  wizard->pushTask(task, kQNWizardTransitionNone);
  return wizard;
}

QNWizard::~QNWizard() {
  // Detach the session: it must not point at a wizard that is gone.
  if (taskSession_) {
    // The observers are removed with the raw pointer, since no shared pointer to this object can
    // be obtained any more during destruction.
    forEachSessionKey([this](std::string_view key) {
      platform::KeyValueObserving::removeObserver(*taskSession_, this, key,
                                                  &kSessionObservationContext);
    });
    taskSession_->setWizard(nullptr);
  }
  if (outlets_.wizardWindow) outlets_.wizardWindow->setDelegate(nullptr);
}

// --- Running ------------------------------------------------------------------

bool QNWizard::runAsSheet(const std::shared_ptr<platform::Window>& parent, Completion completion) {
  // Needs a pushed task and works once per wizard: windowLoaded_ is set below and none of these
  // methods clears it, so a second call answers false.
  if (windowLoaded_ || wizardRunning_ || !task_ || !taskSession_) return false;
  // Without a table name of its own the wizard looks its strings up in a table named like the nib.
  const std::string table = windowLocalizationTableName_.value_or(windowNibName_);
  if (!NSBundleTools::loadNibFile(windowNibBundle_, windowNibName_, shared_from_this(), table,
                                  windowLocalizationTableBundle_, &nibTrackingObject_, false)) {
    return false;
  }
  auto window = outlets_.wizardWindow;
  if (!window) {
    // A nib without a window cannot run: nothing is kept.
    NSBundleTools::releaseNibFile(&nibTrackingObject_);
    return false;
  }
  windowLoaded_ = true;
  if (windowLocalizationTableBundle_) {
    NSBundleTools::localizeNibObject(*windowLocalizationTableBundle_, window, nullptr, table);
  }
  window->setDelegate(self());

  // Kept as the fallback for steps whose task supplies no background image; stageStep reads it, so
  // it has to be loaded before the first staging.
  backgroundImage_ = loadBackgroundImage();
  if (outlets_.backgroundView) outlets_.backgroundView->resetStyle();

  // Must be set before the switch below, because switchToTaskSession stages a step only while the
  // wizard is running.
  wizardRunning_ = true;
  switchToTaskSession(taskSession_, taskSession_->currentStepIdentifier(), kQNWizardTransitionNone);

  if (outlets_.titleView1) outlets_.titleView1->setHidden(false);
  if (outlets_.titleView2) outlets_.titleView2->setHidden(true);
  // The slide is attached only after the first step has been staged, so the opening content
  // appears in place.
  if (outlets_.contentContainerView) {
    outlets_.contentContainerView->setAnimationForKey(slideTransition_, "subviews");
  }
  for (const auto& title : {outlets_.titleView1, outlets_.titleView2}) {
    if (title) title->setAnimationForKey(slideTransition_, "hidden");
  }

  // The window is held through shared pointers, so closing it must not release it as well.
  window->setReleasedWhenClosed(false);
  completionBlock_ = std::move(completion);
  // The wizard keeps itself alive until runEndSequence lets go of this reference. Without
  // releaseWhenClosed_ the caller has to hold the wizard while it runs, as the callbacks hold it
  // only weakly.
  if (releaseWhenClosed_) selfWhileRunning_ = self();

  if (parent) {
    sheetParentWindow_ = parent;
    std::weak_ptr<QNWizard> weak = self();
    std::weak_ptr<platform::Window> sheet = window;
    platform::Application::sharedApplication()->beginSheet(
        window, parent, [weak, sheet](std::int64_t returnCode) {
          auto wizard = weak.lock();
          auto window = sheet.lock();
          if (wizard && window) wizard->wizardSheetDidEnd(window, returnCode);
        });
    return true;
  }
  showFreeWindow();
  return true;
}

void QNWizard::showFreeWindow() {
  auto window = outlets_.wizardWindow;
  window->center();
  // Starts almost transparent; the delayed block below fades the window in once it has been made
  // key.
  if (animatedDisplayAndDismissal_) window->setAlphaValue(0.01);
  window->orderFront();
  std::weak_ptr<QNWizard> weak = self();
  platform::DispatchQueue::main()->after(kShowDelay, [weak] {
    auto wizard = weak.lock();
    // The wizard may be gone by the time the delay has passed.
    if (!wizard || !wizard->outlets_.wizardWindow) return;
    auto window = wizard->outlets_.wizardWindow;
    window->makeKeyAndOrderFront();
    platform::Application::sharedApplication()->activateIgnoringOtherApps(true);
    if (wizard->animatedDisplayAndDismissal_) {
      platform::AnimationContext::runAnimationGroup([&window](platform::AnimationContext&) {
        platform::WindowAnimator(window).setAlphaValue(1.0);
      });
    }
  });
}

// --- The stack of sessions ----------------------------------------------------

bool QNWizard::pushTask(const std::shared_ptr<QNWizardTask>& task, QNWizardTransition transition) {
  if (!task) return false;
  auto session = task->newSessionForWizard(self());
  if (!session) return false;
  // Links the new session to the one it covers. nextPressed later reads that session's return
  // behaviour to decide what follows the last step.
  session->setPreviousSession(taskStack_.empty() ? nullptr : taskStack_.back());
  taskStack_.push_back(session);
  // Remembered so that popTaskWithTransition can play the reverse movement.
  session->setTaskPushTransition(transition);

  if (auto covered = taskSession_) {
    // A covered session remembers no step.
    auto coveredTask = covered->task();
    const Value step = covered->currentStepIdentifier();
    if (coveredTask) coveredTask->sessionWillChangeFromStepToStep(covered, step, Value());
    covered->setCurrentStepIdentifier(Value());
    if (coveredTask) {
      coveredTask->sessionDidChangeFromStepToStep(covered, covered->currentStepIdentifier(),
                                                  Value());
    }
  }
  // Made current before the task hears of the start, so button properties that the task sets in
  // sessionDidStart are already observed.
  setTaskSession(session);
  task->sessionDidStart(session);
  const Value first = task->sessionBeginWithStepAfterPushFromSession(session, taskSession_);
  switchToTaskSession(session, first, transition);
  return true;
}

bool QNWizard::popTaskWithTransition(QNWizardTransition transition) {
  // The bottom session is never popped; it ends only in runEndSequence.
  if (taskStack_.size() < 2) return false;
  auto removed = taskStack_.back();
  // The removed task gets its notices while its session is still on the stack and linked to it.
  if (auto removedTask = removed->task()) {
    const Value step = removed->currentStepIdentifier();
    removedTask->sessionWillChangeFromStepToStep(removed, step, Value());
    removedTask->sessionDidChangeFromStepToStep(removed, step, Value());
    removedTask->sessionDidEnd(removed);
  }
  taskStack_.pop_back();
  auto returnedTo = taskStack_.back();

  QNWizardTransition used = transition;
  if (transition != kQNWizardTransitionNone) {
    // The reverse of the session's own push transition wins over the argument, which is used only
    // where no reverse exists. A request for no transition is kept as it is.
    if (auto reverse = QNWizardReverseTransition(removed->taskPushTransition())) used = *reverse;
  }
  Value step;
  if (auto task = returnedTo->task()) {
    step = task->sessionBeginWithStepAfterPopFromSession(returnedTo, removed);
  }
  // The switch comes before endSession: setTaskSession takes the observers off the removed session
  // and clears it as its task's active session, for which the session must still know its task.
  switchToTaskSession(returnedTo, step, used);
  endSession(removed);
  return true;
}

void QNWizard::switchToTaskSession(const Session& session, const Value& step,
                                   QNWizardTransition transition) {
  if (!session) return;
  task_ = session->task();
  setTaskSession(session);
  Value shown = step;
  // An empty step asks the task for the step that follows nothing, its starting step. If this is
  // the only session, there is nothing to go back to, so Previous is hidden.
  if (!shown) {
    if (task_) shown = task_->sessionNextStepIdentifierFromStepIdentifier(session, Value());
    if (taskStack_.size() == 1) session->setPreviousButtonState(kQNWizardButtonStateHidden);
  }
  if (wizardRunning_) stageStep(shown, transition);
}

bool QNWizard::jumpToStepIdentifier(const Value& step, QNWizardTransition transition) {
  stageStep(step, transition);
  return true;
}

// Cuts the links between session, task, wizard and covered session. The task's active session is
// cleared only if it is still this one, so a newer session of the same task is left alone.
void QNWizard::endSession(const Session& session) {
  if (!session) return;
  if (auto task = session->task(); task && task->activeSession() == session) {
    task->setActiveSession(nullptr);
  }
  session->setTask(nullptr);
  session->setWizard(nullptr);
  session->setPreviousSession(nullptr);
}

void QNWizard::setTaskSession(const Session& session) {
  // pushTask sets the session itself and then again through switchToTaskSession; the second call
  // ends here, so no observer is registered twice.
  if (session == taskSession_) return;
  if (auto old = taskSession_) {
    forEachSessionKey([this, &old](std::string_view key) {
      platform::KeyValueObserving::removeObserver(*old, this, key, &kSessionObservationContext);
    });
    if (auto oldTask = old->task(); oldTask && oldTask->activeSession() == old) {
      oldTask->setActiveSession(nullptr);
    }
  }
  // Assigned before the observers are added, since the initial notices arrive during registration
  // and observeValueForKeyPath drops those whose object is not taskSession_.
  taskSession_ = session;
  if (!session) return;
  if (auto task = session->task()) task->setActiveSession(session);
  // The initial notice styles each button at once.
  const auto options = platform::kKeyValueObservingOptionNew |
                       platform::kKeyValueObservingOptionOld |
                       platform::kKeyValueObservingOptionInitial;
  forEachSessionKey([this, &session](std::string_view key) {
    platform::KeyValueObserving::addObserver(session, self(), std::string(key), options,
                                             &kSessionObservationContext);
  });
}

void QNWizard::observeValueForKeyPath(const std::string& keyPath,
                                      const std::shared_ptr<Object>& object,
                                      const platform::KeyValueChange&, const void* context) {
  // The address of the context marks the wizard's own observations. The change itself is ignored,
  // as the style methods read the session's present values again.
  if (context != &kSessionObservationContext || !taskSession_ || object != taskSession_) return;
  if (isOneOf(kNextKeys, keyPath)) {
    styleNextButton();
  } else if (isOneOf(kPreviousKeys, keyPath)) {
    stylePreviousButton();
  } else if (isOneOf(kCancelKeys, keyPath)) {
    styleCancelButton();
  }
}

// --- Buttons --------------------------------------------------------------------

void QNWizard::styleNextButton() {
  styleButton(outlets_.nextButton, taskSession_->nextButtonLabel(),
              taskSession_->nextButtonCustomLabel(), taskSession_->nextButtonState());
}

void QNWizard::stylePreviousButton() {
  styleButton(outlets_.previousButton, kQNWizardButtonLabelPrevious,
              taskSession_->previousButtonCustomLabel(), taskSession_->previousButtonState());
}

void QNWizard::styleCancelButton() {
  styleButton(outlets_.cancelButton, kQNWizardButtonLabelCancel,
              taskSession_->cancelButtonCustomLabel(), taskSession_->cancelButtonState());
}

// Applies state and title to one button. A button that is disabled or hidden gives up its key
// equivalent, which is parked on the button and put back when it is enabled again. An unknown
// state leaves the button's state alone, but the title is still updated.
void QNWizard::styleButton(const std::shared_ptr<platform::Button>& button,
                           QNWizardButtonLabel label, const std::optional<std::string>& customLabel,
                           QNWizardButtonState state) {
  if (!button) return;
  // The parked key equivalent is this wizard's: another wizard styling the
  // same button keeps its own.
  const void* parkingKey = this;
  auto park = [&button, parkingKey] {
    const std::string key = button->keyEquivalent();
    // Keeps an earlier parked key. If a button with the Return key is disabled and then hidden,
    // the second call finds an empty key and stops here, so Return is still there to be restored.
    if (key.empty()) return;
    button->setAssociatedObject(parkingKey, Value(key), platform::AssociationPolicy::Retain);
    button->setKeyEquivalent("");
  };
  switch (state) {
    case kQNWizardButtonStateEnabled: {
      button->setEnabled(true);
      button->animator().setHidden(false);
      const Value parked = button->associatedObject(parkingKey);
      if (parked.isString()) {
        button->setKeyEquivalent(parked.asString());
        // Emptied after use, so that a later enabling cannot bring back an old key over one set in
        // the meantime.
        button->setAssociatedObject(parkingKey, Value(), platform::AssociationPolicy::Retain);
      }
      break;
    }
    case kQNWizardButtonStateDisabled:
      button->setEnabled(false);
      button->animator().setHidden(false);
      park();
      break;
    case kQNWizardButtonStateHidden:
      button->animator().setHidden(true);
      park();
      break;
    default:
      break;
  }
  // The custom label comes first; a label outside the known range leaves the title as it is.
  if (customLabel) {
    button->setTitle(*customLabel);
  } else if (label >= kQNWizardButtonLabelNext && label <= kQNWizardButtonLabelCancel) {
    button->setTitle(localizedButtonLabel(label));
  }
}

std::string QNWizard::localizedButtonLabel(QNWizardButtonLabel label) const {
  // Indexed by the distance from kQNWizardButtonLabelNext, so the order must follow the
  // enumeration: Next is 0 and Cancel is 3. The range check in styleButton keeps the index valid.
  static constexpr std::array<std::string_view, 4> kWords = {"Next", "Finish", "Previous",
                                                             "Cancel"};
  const std::string_view word = kWords[label - kQNWizardButtonLabelNext];
  if (!windowLocalizationTableBundle_) return std::string(word);
  // The English word is both the key and the fallback, so a missing translation still gives a
  // usable title.
  return windowLocalizationTableBundle_->localizedStringForKey(
      word, word, windowLocalizationTableName_.value_or(windowNibName_));
}

std::shared_ptr<platform::Image> QNWizard::loadBackgroundImage() {
  return platform::Image::imageNamed("WizardBackground");
}

void QNWizard::nextPressed(const std::shared_ptr<platform::Object>& sender) {
  auto session = taskSession_;
  if (!session || !task_) return;
  // A press that comes from a button counts only while Next is enabled; a call from code with a
  // null sender skips this test.
  if (sender && session->nextButtonState() != kQNWizardButtonStateEnabled) return;
  // Holds the wizard through the calls below, since a task's handler may end it and drop the last
  // other reference.
  auto keep = self();
  // A task that answers true has dealt with the click itself, and no default movement follows.
  if (task_->sessionHandleNextClick(session)) return;
  const Value current = session->currentStepIdentifier();
  const Value next = task_->sessionNextStepIdentifierFromStepIdentifier(session, current);
  if (next) {
    stageStep(next, kQNWizardTransitionPushFromRight);
    return;
  }
  const auto& steps = task_->stepIdentifiers();
  // Having no next step finishes the task only on its last listed step. With steps A, B and C, an
  // empty answer at C goes on below, while at B the wizard stays where it is.
  if (!current || steps.empty() || current != steps.back()) return;
  // The covered session decides what happens when the one above it finishes: go back to it, end
  // the wizard or, for other values, do nothing. Without a covered session the wizard ends.
  const auto& previous = session->previousSession();
  if (!previous) {
    endWizard();
  } else if (previous->returnBehaviour() == kQNWizardReturnBehaviourReturn) {
    popTaskWithTransition(kQNWizardTransitionPushFromRight);
  } else if (previous->returnBehaviour() == kQNWizardReturnBehaviourEndWizard) {
    endWizard();
  }
}

void QNWizard::previousPressed(const std::shared_ptr<platform::Object>& sender) {
  auto session = taskSession_;
  if (!session || !task_) return;
  if (sender && session->previousButtonState() != kQNWizardButtonStateEnabled) return;
  auto keep = self();
  if (task_->sessionHandlePreviousClick(session)) return;
  const Value previous = task_->sessionPreviousStepIdentifierFromStepIdentifier(
      session, session->currentStepIdentifier());
  if (previous) {
    stageStep(previous, kQNWizardTransitionPushFromLeft);
  } else {
    // Before the first step of a pushed task this goes back to the covered session; on the bottom
    // session the pop is refused and nothing changes.
    popTaskWithTransition(kQNWizardTransitionPushFromLeft);
  }
}

void QNWizard::cancelPressed(const std::shared_ptr<platform::Object>& sender) {
  auto session = taskSession_;
  if (!session || !task_) return;
  if (sender && session->cancelButtonState() != kQNWizardButtonStateEnabled) return;
  auto keep = self();
  // Unless the task handles the click, the wizard ends and the completion is told that it was
  // canceled.
  if (!task_->sessionHandleCancelClick(session)) cancelWizard();
}

// --- Ending -------------------------------------------------------------------------

bool QNWizard::respondsToWindowOperation(platform::WindowDelegateOperation operation) const {
  return operation == platform::WindowDelegateOperation::ShouldClose;
}

bool QNWizard::windowShouldClose(platform::Window&) {
  // Refuses the window's own close and ends the wizard shortly after, so closing takes the same
  // path as any other ending, with fade and completion. It does not mark the wizard as canceled.
  std::weak_ptr<QNWizard> weak = self();
  auto timer = platform::Timer::create(kCloseDelay, false, [weak](const auto&) {
    if (auto wizard = weak.lock()) wizard->endWizard();
  });
  platform::RunLoop::main().addTimer(timer, platform::kRunLoopCommonModes);
  // The timer is added to the modal panel mode as well, so that it also fires while a modal panel
  // is running; it does not repeat.
  platform::RunLoop::main().addTimer(timer, platform::kModalPanelRunLoopMode);
  return false;
}

// Only takes the sheet off the screen; the tasks and the completion are handled by endWizard.
void QNWizard::wizardSheetDidEnd(const std::shared_ptr<platform::Window>& sheet, std::int64_t) {
  if (sheet) sheet->orderOut();
}

void QNWizard::cancelWizard() {
  // Set before ending, because runEndSequence passes the flag to the completion.
  wizardCanceled_ = true;
  endWizard();
}

// Ends in one of three ways: a sheet is ended and the end sequence runs at once, an animated free
// window fades out and is closed when the fade completes, and any other wizard closes directly.
void QNWizard::endWizard() {
  auto keep = self();
  auto window = outlets_.wizardWindow;
  if (auto parent = sheetParentWindow_.lock(); parent && window) {
    platform::Application::sharedApplication()->endSheet(window, 0);
    sheetParentWindow_.reset();
    runEndSequence();
    return;
  }
  if (window && animatedDisplayAndDismissal_) {
    std::weak_ptr<QNWizard> weak = keep;
    platform::AnimationContext::runAnimationGroup(
        [&window](platform::AnimationContext& context) {
          context.setDuration(kFadeOutDuration);
          platform::WindowAnimator(window).setAlphaValue(0);
        },
        [weak] {
          // The wizard is held only weakly during the fade; if it is destroyed before the fade
          // ends, the end sequence does not run.
          if (auto wizard = weak.lock()) wizard->closeFreeWindow();
        });
    return;
  }
  closeFreeWindow();
}

void QNWizard::closeFreeWindow() {
  auto keep = self();
  if (auto window = outlets_.wizardWindow) {
    window->close();
    window->orderOut();
  }
  runEndSequence();
}

void QNWizard::runEndSequence() {
  // Pops from the top down, so each covered session becomes current again and gets its own notices
  // before it ends. The bottom session cannot be popped and is ended separately below.
  auto keep = self();
  while (taskStack_.size() > 1) popTaskWithTransition(kQNWizardTransitionNone);
  if (auto session = taskSession_) {
    if (auto task = session->task()) {
      const Value step = session->currentStepIdentifier();
      task->sessionWillChangeFromStepToStep(session, step, Value());
      task->sessionDidChangeFromStepToStep(session, step, Value());
      task->sessionDidEnd(session);
    }
    // The session is cut loose first; setTaskSession then has only the observers left to remove,
    // as the task's active session is already cleared.
    endSession(session);
    setTaskSession(nullptr);
  }
  task_.reset();
  taskStack_.clear();
  // The block is moved out before it is called, so it runs at most once even if it ends the wizard
  // again. It gets the wizard after the tasks and the stack have been cleared.
  if (auto completion = std::exchange(completionBlock_, nullptr)) completion(keep, wizardCanceled_);
  if (selfWhileRunning_) {
    // Released once the current event is finished.
    platform::DispatchQueue::main()->async([held = std::move(selfWhileRunning_)] {});
  }
}

// --- Staging a step -------------------------------------------------------------

void QNWizard::stageStep(const Value& step, QNWizardTransition transition) {
  // Moves the current session to a step: asks the task for views and titles, lays them out, sends
  // the will-change notice, swaps the views and records the step. Without a session or task
  // nothing happens. The local copies keep both alive while the task's methods run.
  auto session = taskSession_;
  auto task = task_;
  if (!session || !task) return;
  auto keep = self();
  const Value fromStep = session->currentStepIdentifier();

  if (outlets_.contentView) {
    if (const auto& layer = outlets_.contentView->layer()) {
      // Clips the views to the panel while they slide, and sets null actions for these layer keys
      // so that they start no animation of their own.
      layer->setMasksToBounds(true);
      for (const char* key : {"sublayers", "onOrderIn", "onOrderOut"}) {
        QNLayerTools::setAction(*layer, Value::null(), key);
      }
    }
  }
  // Everything up to endGrouping belongs to one group, so that its completion handler covers the
  // whole change; a return added in between would leave the group open.
  platform::AnimationContext::beginGrouping();

  auto oldTitle = titleView_;
  // The two title fields take turns: one leaves with the old text while the other enters with the
  // new. The first staging uses titleView1.
  auto newTitle = titleView_ == outlets_.titleView1 ? outlets_.titleView2 : outlets_.titleView1;
  titleView_ = newTitle;
  Rect titleFrame = newTitle ? newTitle->frame() : Rect{};
  const Rect cancelFrame = outlets_.cancelButton ? outlets_.cancelButton->frame() : Rect{};

  auto content = task->sessionContentViewForStepIdentifier(session, step);
  auto side = task->sessionSideViewForStepIdentifier(session, step);
  const std::string title = task->sessionTitleForStepIdentifier(session, step).value_or("");
  const auto windowTitle = task->sessionWindowTitleForStepIdentifier(session, step);
  // As a sheet, the window keeps its title.
  if (windowTitle && outlets_.wizardWindow && !sheetParentWindow_.lock()) {
    outlets_.wizardWindow->setTitle(*windowTitle);
  }

  // Geometry: the title spans the side panel too when there is a side view,
  // and the Cancel button keeps its distance to the title's left edge.
  const Rect sideFrame = outlets_.sideView ? outlets_.sideView->frame() : Rect{};
  const Rect contentFrame = outlets_.contentView ? outlets_.contentView->frame() : Rect{};
  // Measured once, at the first staging: a distance of 0 is a measure too,
  // or the moved button would be measured again against the panel.
  if (!cancelButtonHorizontalDiffMeasured_) {
    // With the side panel at x = 20 and the button at x = 12 the distance is 8. A step without a
    // side view, whose title starts at the content's x = 180, then puts the button at 172; with a
    // side view it returns to 12.
    cancelButtonHorizontalDiff_ = sideFrame.origin.x - cancelFrame.origin.x;
    cancelButtonHorizontalDiffMeasured_ = true;
  }
  if (side) {
    titleFrame.origin.x = sideFrame.origin.x;
    // Reaches from the panel's left edge to the content's right edge: a panel at 20 and content
    // from 180 to 480 give a width of 460, against 300 without a side view.
    titleFrame.size.width = platform::maxX(contentFrame) - sideFrame.origin.x;
  } else {
    titleFrame.origin.x = contentFrame.origin.x;
    titleFrame.size.width = contentFrame.size.width;
  }
  Rect newCancelFrame = cancelFrame;
  newCancelFrame.origin.x = titleFrame.origin.x - cancelButtonHorizontalDiff_;
  if (outlets_.sideView) outlets_.sideView->animator().setHidden(side == nullptr);
  if (content && outlets_.contentContainerView) {
    content->setFrame(outlets_.contentContainerView->bounds());
  }
  if (side) {
    // Leaves a margin of one unit on each side of the panel: in a panel of 200 x 300 the view gets
    // 198 x 298.
    side->setFrame({{1, 1}, {sideFrame.size.width - 2, sideFrame.size.height - 2}});
  }

  // The old step is saved while its views are still in place and before the will-change notice;
  // the new step is restored before its views are shown.
  if (session->autoRestoresState()) {
    session->saveStateForStepIdentifier(fromStep);
    session->restoreStateForStepIdentifier(step);
  }
  task->sessionWillChangeFromStepToStep(session, fromStep, step);
  if (newTitle) newTitle->setStringValue(title);
  if (outlets_.backgroundView) {
    auto image = task->sessionBackgroundImageForStepIdentifier(session, step);
    outlets_.backgroundView->setBackgroundImage(image ? image : backgroundImage_);
  }
  if (newTitle) newTitle->setFrame(titleFrame);

  // currentContentView_ and currentSideView_ must still name the old views here, as swapViewsAt
  // removes them; they are updated only afterwards.
  swapViewsAt(transition, oldTitle, content, side);
  if (outlets_.cancelButton && outlets_.cancelButton->frame() != newCancelFrame) {
    moveCancelButton(newCancelFrame);
  }

  currentContentView_ = content;
  currentSideView_ = side;
  // The session changes its step between the two notices: in the will-change call it still reports
  // the old one, in the did-change call the new one.
  session->setCurrentStepIdentifier(step);

  // Without an animation the change is complete at this point, so the notice goes out at once;
  // otherwise it waits for the group to finish and is skipped if the wizard has ended by then.
  if (!QNWizardTransitionStyleForCode(transition)) {
    task->sessionDidChangeFromStepToStep(session, fromStep, step);
  } else {
    std::weak_ptr<QNWizard> weak = keep;
    platform::AnimationContext::currentContext().setCompletionHandler([weak, fromStep, step] {
      auto wizard = weak.lock();
      if (!wizard || !wizard->task_ || !wizard->taskSession_) return;
      wizard->task_->sessionDidChangeFromStepToStep(wizard->taskSession_, fromStep, step);
    });
  }
  platform::AnimationContext::endGrouping();
}

void QNWizard::swapViewsAt(QNWizardTransition transition,
                           const std::shared_ptr<platform::TextField>& oldTitle,
                           const std::shared_ptr<platform::View>& content,
                           const std::shared_ptr<platform::View>& side) {
  const auto& container = outlets_.contentContainerView;
  const auto& sidePanel = outlets_.sideView;
  const auto& newTitle = titleView_;
  auto style = QNWizardTransitionStyleForCode(transition);
  // No style for the transition means a plain swap. The old view is removed before the new one is
  // added, so a task that returns the same view for both steps still has it in place at the end.
  if (!style) {
    if (oldTitle && oldTitle != newTitle) oldTitle->setHidden(true);
    if (newTitle) newTitle->setHidden(false);
    if (currentContentView_) currentContentView_->removeFromSuperview();
    if (content && container) container->addSubview(content);
    if (currentSideView_) currentSideView_->removeFromSuperview();
    if (side && sidePanel) sidePanel->addSubview(side);
    return;
  }
  // The direction is set before any animator call, because the container and the titles all read
  // this shared transition.
  slideTransition_->setType(style->type);
  slideTransition_->setSubtype(style->subtype);
  if (oldTitle && oldTitle != newTitle) oldTitle->animator().setHidden(true);
  if (newTitle) newTitle->animator().setHidden(false);
  if (container) {
    // A replacement needs the old view to be still inside the container. If it has been moved
    // elsewhere, or one of the two is missing, removal and insertion are done separately.
    if (currentContentView_ && content && currentContentView_->superview() == container.get()) {
      container->animator().replaceSubview(currentContentView_, content);
    } else {
      if (currentContentView_) currentContentView_->animator().removeFromSuperview();
      if (content) container->animator().addSubview(content);
    }
  }
  if (sidePanel) {
    if (side) {
      if (currentSideView_ && currentSideView_->superview() == sidePanel.get()) {
        sidePanel->animator().replaceSubview(currentSideView_, side);
      } else {
        // Added without an animator, as there is no old view to replace; stageStep already shows
        // the panel itself through its animator.
        sidePanel->addSubview(side);
      }
    } else if (currentSideView_) {
      currentSideView_->animator().removeFromSuperview();
    }
  }
}

// Takes the button out of the row and puts it back at the new frame instead of sliding it across.
// The caller has checked that the button exists and that its frame really changes.
void QNWizard::moveCancelButton(const Rect& frame) {
  const auto& button = outlets_.cancelButton;
  button->animator().removeFromSuperview();
  button->setFrame(frame);
  if (outlets_.bottomRow) outlets_.bottomRow->animator().addSubview(button);
}
