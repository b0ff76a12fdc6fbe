// The wizard running tasks in its window: staging, Next / Previous / Cancel
// (clicked on the real buttons and pressed from code), pushing and popping
// tasks with their transitions, button styling with key-equivalent parking,
// the geometry of steps with and without a side view, and the end sequence,
// all on the virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardTask.h"
#include "QNKit/wizard/QNWizardTaskSession.h"
#include "QNKit/wizard/QNWizardWindowNib.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/AnimationContext.h"
#include "platform/ui/Transition.h"

namespace {

using platform::Value;
using platform::testing::runMainFor;

// A task that records the hooks the wizard calls, with one content view per
// step and, where asked, a side view.
class RecordingTask : public QNWizardTask {
 public:
  // Builds the identifiers and the content dictionary side by side and hands them to the base at
  // the end. The title is the name followed by the step number, so "A" and 2 give "A2". Views are
  // stored in list order, so views[0] belongs to the first step whatever its number is.
  RecordingTask(std::string name, std::vector<int> steps, std::vector<int> stepsWithSide = {})
      : name_(std::move(name)) {
    std::vector<Value> identifiers;
    Value content;
    for (int step : steps) {
      identifiers.emplace_back(step);
      Value stepContent;
      auto view = std::make_shared<platform::View>();
      views.push_back(view);
      stepContent.set(Value(kQNWizardTaskStepContentViewKey), Value(view));
      stepContent.set(Value(kQNWizardTaskStepTitleKey), Value(name_ + std::to_string(step)));
      // Steps that are not listed get no side view key at all, which is how a test asks for a step
      // without a side view.
      if (std::find(stepsWithSide.begin(), stepsWithSide.end(), step) != stepsWithSide.end()) {
        stepContent.set(Value(kQNWizardTaskStepSideViewKey),
                        Value(std::make_shared<platform::View>()));
      }
      content.set(Value(step), stepContent);
    }
    setStepIdentifiers(identifiers);
    setStepsContent(content);
  }

  void sessionDidStart(const Session& s) override {
    log.push_back(name_ + " start");
    QNWizardTask::sessionDidStart(s);
  }
  void sessionDidEnd(const Session& s) override {
    log.push_back(name_ + " end");
    QNWizardTask::sessionDidEnd(s);
  }
  // Counts just the questions with a null step, which ask for the first step, and leaves the
  // answer to the base. The counter shows how often the wizard looks up where to begin.
  Value sessionNextStepIdentifierFromStepIdentifier(const Session& s, const Value& step) override {
    if (!step) ++firstStepQuestions;
    return QNWizardTask::sessionNextStepIdentifierFromStepIdentifier(s, step);
  }
  // True means that the task has dealt with the click itself, and the wizard then stays on its
  // step. With the default of false, Next moves on as usual.
  bool sessionHandleNextClick(const Session&) override { return consumeNext; }
  // The base runs first because it applies the default button rules; without that call the buttons
  // would not follow the position in the list. A null step is logged as "(null)", so finishing
  // from step 3 gives "A will 3>(null)".
  void sessionWillChangeFromStepToStep(const Session& s, const Value& from,
                                       const Value& to) override {
    QNWizardTask::sessionWillChangeFromStepToStep(s, from, to);
    log.push_back(name_ + " will " + from.description() + ">" + to.description());
  }
  void sessionDidChangeFromStepToStep(const Session& s, const Value& from,
                                      const Value& to) override {
    log.push_back(name_ + " did " + from.description() + ">" + to.description());
  }

  // Collects entries from the start of the run on, so a test clears it right before the action
  // whose hooks it wants to compare exactly.
  std::vector<std::string> log;
  std::vector<std::shared_ptr<platform::View>> views;
  int firstStepQuestions = 0;
  bool consumeNext = false;

 private:
  std::string name_;
};

// Gives each test a wizard over the three-step task "A", not yet running. Tests that need another
// task replace both members and then call run(), because a wizard takes its task when it is made.
class QNWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    task = std::make_shared<RecordingTask>("A", std::vector<int>{1, 2, 3});
    wizard = QNWizard::initWithTask(task, false);
  }

  // The end handler compares the wizard it is given with the member, so replace the member before
  // calling this and leave it alone until the run has ended. Each end adds its canceled flag to
  // the list, which therefore also shows how many times the handler ran.
  bool run(std::shared_ptr<platform::Window> parent = nullptr) {
    return wizard->runAsSheet(parent, [this](const std::shared_ptr<QNWizard>& w, bool canceled) {
      EXPECT_EQ(w, wizard);
      endings.push_back(canceled);
    });
  }
  // Lets the slides and the make-key step finish.
  static void settle() { runMainFor(1.0); }
  // Goes through the window's event path, unlike a direct call of the press methods. The point is
  // the middle in the button's own coordinates, so an 80 by 30 button is hit at (40, 15). It then
  // waits, so the step change is complete when it returns.
  void click(const std::shared_ptr<platform::Button>& button) {
    platform::testing::EventDriver driver(wizard->wizardWindow());
    const auto size = button->frame().size;
    driver.click(button.get(), {size.width / 2, size.height / 2});
    settle();
  }
  // Needs a current session. After the end sequence the wizard has none, and this would
  // dereference null.
  Value step() const { return wizard->taskSession()->currentStepIdentifier(); }

  std::shared_ptr<RecordingTask> task;
  std::shared_ptr<QNWizard> wizard;
  std::vector<bool> endings;
};

TEST_F(QNWizardTest, RunningShowsTheFirstStepInACentredFreeWindow) {
  EXPECT_EQ(task->firstStepQuestions, 1);  // at the push, before any window
  ASSERT_TRUE(run());
  // The first staging is without transition and asks for the first step again.
  EXPECT_EQ(task->firstStepQuestions, 2);
  EXPECT_EQ(step(), Value(1));
  EXPECT_EQ(wizard->currentContentView(), task->views[0]);
  EXPECT_EQ(task->views[0]->superview(), wizard->contentContainerView().get());
  EXPECT_EQ(task->views[0]->frame(), wizard->contentContainerView()->bounds());
  EXPECT_EQ(wizard->titleView()->stringValue(), "A1");
  EXPECT_FALSE(wizard->titleView1()->isHidden());
  EXPECT_TRUE(wizard->titleView2()->isHidden());
  auto window = wizard->wizardWindow();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  // The window is shown at once but becomes key in a later step of the run loop. On the virtual
  // clock 11 ms are enough for that.
  runMainFor(0.011);
  EXPECT_TRUE(window->isKeyWindow());
  // Root task on its first step: Previous hidden, Next reads "Next".
  EXPECT_TRUE(wizard->previousButton()->isHidden());
  EXPECT_EQ(wizard->nextButton()->title(), "Next");
  // A wizard runs once.
  EXPECT_FALSE(run());
}

TEST_F(QNWizardTest, NextWalksTheStepsAndFinishEndsUncanceled) {
  ASSERT_TRUE(run());
  settle();
  click(wizard->nextButton());
  EXPECT_EQ(step(), Value(2));
  EXPECT_EQ(wizard->titleView(), wizard->titleView2());  // the title fields take turns
  EXPECT_EQ(wizard->titleView()->stringValue(), "A2");
  EXPECT_FALSE(wizard->previousButton()->isHidden());
  click(wizard->nextButton());
  EXPECT_EQ(wizard->nextButton()->title(), "Finish");
  task->log.clear();
  // Step 3 has no next step and no task lies beneath, so Next ends the wizard. The step change to
  // null is reported first and the session's end after it, and the wizard then lets go of task,
  // session and stack.
  click(wizard->nextButton());
  EXPECT_EQ(endings, std::vector<bool>{false});
  EXPECT_EQ(task->log, (std::vector<std::string>{"A will 3>(null)", "A did 3>(null)", "A end"}));
  EXPECT_FALSE(wizard->wizardWindow()->isVisible());
  EXPECT_EQ(wizard->task(), nullptr);
  EXPECT_EQ(wizard->taskSession(), nullptr);
  EXPECT_EQ(wizard->taskStackDepthForTesting(), 0u);
}

TEST_F(QNWizardTest, CancelEndsCanceledAndTheCloseButtonEndsUncanceledAfterTenMilliseconds) {
  ASSERT_TRUE(run());
  settle();
  click(wizard->cancelButton());
  EXPECT_EQ(endings, std::vector<bool>{true});

  // A wizard runs once, so the close button needs a new one. The list is emptied so that the first
  // ending is not taken for the second.
  task = std::make_shared<RecordingTask>("B", std::vector<int>{1});
  wizard = QNWizard::initWithTask(task, false);
  endings.clear();
  ASSERT_TRUE(run());
  settle();
  // Closing just schedules the end. The window is still visible right after the call, nothing has
  // ended after 9 ms, and the end has come by 11 ms.
  wizard->wizardWindow()->performClose();
  EXPECT_TRUE(wizard->wizardWindow()->isVisible());
  runMainFor(0.009);
  EXPECT_TRUE(endings.empty());
  runMainFor(0.002);
  EXPECT_EQ(endings, std::vector<bool>{false});
}

TEST_F(QNWizardTest, ReturnPressesNextAndEscapeCancels) {
  ASSERT_TRUE(run());
  settle();
  // The driver needs the wizard's window, which is loaded by the run, so it cannot be made any
  // earlier.
  platform::testing::EventDriver driver(wizard->wizardWindow());
  driver.key("\r", 36);
  settle();
  EXPECT_EQ(step(), Value(2));
  driver.key("\x1b", 53);
  settle();
  EXPECT_EQ(endings, std::vector<bool>{true});
}

TEST_F(QNWizardTest, ClicksOnButtonsNotEnabledAreIgnoredButPressesFromCodeAreNot) {
  ASSERT_TRUE(run());
  settle();
  auto session = wizard->taskSession();
  session->setNextButtonState(kQNWizardButtonStateDisabled);
  click(wizard->nextButton());
  // A press that names the button as its sender is checked against the button's state, just like a
  // click. The null sender further down skips that check, so the same call moves on to step 2
  // although Next is disabled.
  wizard->nextPressed(wizard->nextButton());
  EXPECT_EQ(step(), Value(1));
  wizard->nextPressed(nullptr);
  settle();
  EXPECT_EQ(step(), Value(2));

  session->setCancelButtonState(kQNWizardButtonStateHidden);
  wizard->cancelPressed(wizard->cancelButton());
  EXPECT_TRUE(endings.empty());
  // A task that handles Next keeps the step.
  session->setNextButtonState(kQNWizardButtonStateEnabled);
  // Next is enabled again by now, so it is the task's answer that holds the step and not the
  // button's state.
  task->consumeNext = true;
  click(wizard->nextButton());
  EXPECT_EQ(step(), Value(2));
}

// The rows run in order on one button, so each builds on the one before. Disabled parks "\r" and
// Hidden follows directly; parking again must not store the now empty equivalent over "\r", or the
// Enabled row could not give it back. The repeated Enabled at the end must not lose it either.
TEST_F(QNWizardTest, StatesParkTheKeyEquivalentAndGiveBackExactlyIt) {
  auto button = std::make_shared<platform::Button>(platform::Rect{{0, 0}, {80, 30}}, "Nib");
  button->setKeyEquivalent("\r");
  struct Step {
    QNWizardButtonState state;
    bool enabled;
    bool hidden;
    std::string keyEquivalent;
  } steps[] = {
      {kQNWizardButtonStateDisabled, false, false, ""},
      {kQNWizardButtonStateHidden, false, true, ""},  // the enabled flag is left alone
      {kQNWizardButtonStateEnabled, true, false, "\r"},
      {kQNWizardButtonStateHidden, true, true, ""},
      {7, true, true, ""},  // other states change neither
      {kQNWizardButtonStateEnabled, true, false, "\r"},
      {kQNWizardButtonStateEnabled, true, false, "\r"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.state);
    wizard->styleButton(button, kQNWizardButtonLabelFromNib, std::nullopt, s.state);
    EXPECT_EQ(button->isEnabled(), s.enabled);
    EXPECT_EQ(button->isHidden(), s.hidden);
    EXPECT_EQ(button->keyEquivalent(), s.keyEquivalent);
  }
  EXPECT_EQ(button->title(), "Nib");  // label code 0 keeps the nib's title

  // A button without a key equivalent keeps "".
  auto plain = std::make_shared<platform::Button>(platform::Rect{{0, 0}, {80, 30}}, "Nib");
  wizard->styleButton(plain, kQNWizardButtonLabelNext, std::nullopt, kQNWizardButtonStateHidden);
  wizard->styleButton(plain, kQNWizardButtonLabelNext, std::nullopt, kQNWizardButtonStateEnabled);
  EXPECT_EQ(plain->keyEquivalent(), "");
}

// The title carries over from row to row. The custom "Done" wins over the Finish code, and the
// last two rows, with the nib code and the unknown code 9, leave the title untouched, so it still
// reads "Done".
TEST_F(QNWizardTest, LabelsComeFromCodesOrTheCustomLabel) {
  auto button = std::make_shared<platform::Button>(platform::Rect{{0, 0}, {80, 30}}, "Nib");
  struct Case {
    QNWizardButtonLabel label;
    std::optional<std::string> custom;
    std::string title;
  } cases[] = {
      {kQNWizardButtonLabelNext, std::nullopt, "Next"},
      {kQNWizardButtonLabelFinish, std::nullopt, "Finish"},
      {kQNWizardButtonLabelPrevious, std::nullopt, "Previous"},
      {kQNWizardButtonLabelCancel, std::nullopt, "Cancel"},
      {kQNWizardButtonLabelFinish, "Done", "Done"},
      {kQNWizardButtonLabelFromNib, std::nullopt, "Done"},
      {9, std::nullopt, "Done"},
  };
  for (const auto& c : cases) {
    wizard->styleButton(button, c.label, c.custom, kQNWizardButtonStateEnabled);
    EXPECT_EQ(button->title(), c.title);
  }
}

// There is no wait between a setter and its check, so the wizard has to restyle inside the setter
// call. Previous gets its label while still hidden and must show it once it is enabled.
TEST_F(QNWizardTest, SessionChangesRestyleTheButtonsAtOnce) {
  ASSERT_TRUE(run());
  settle();
  auto session = wizard->taskSession();
  session->setNextButtonCustomLabel("Onward");
  EXPECT_EQ(wizard->nextButton()->title(), "Onward");
  session->setCancelButtonState(kQNWizardButtonStateHidden);
  EXPECT_TRUE(wizard->cancelButton()->isHidden());
  session->setPreviousButtonCustomLabel("Back");
  session->setPreviousButtonState(kQNWizardButtonStateEnabled);
  EXPECT_EQ(wizard->previousButton()->title(), "Back");
  EXPECT_FALSE(wizard->previousButton()->isHidden());
}

TEST_F(QNWizardTest, ASteppedSlideCallsDidChangeOnlyWhenItHasFinished) {
  ASSERT_TRUE(run());
  settle();
  task->log.clear();
  // The will hook is called inside this press, while the did hook waits for the slide. That one is
  // still running after 0.2 s and has finished by 0.3 s, so code relying on the did hook must not
  // expect it right after a press.
  wizard->nextPressed(nullptr);
  EXPECT_EQ(task->log, std::vector<std::string>{"A will 1>2"});
  EXPECT_EQ(wizard->slideTransitionForTesting()->type(), platform::kTransitionPush);
  EXPECT_EQ(wizard->slideTransitionForTesting()->subtype(), platform::kTransitionFromRight);
  EXPECT_TRUE(
      platform::Transition::isRunningOnView(wizard->contentContainerView().get(), "subviews"));
  runMainFor(0.2);
  EXPECT_EQ(task->log.size(), 1u);
  runMainFor(0.1);
  EXPECT_EQ(task->log, (std::vector<std::string>{"A will 1>2", "A did 1>2"}));
  // The new view is in place from the start of the slide.
  EXPECT_EQ(task->views[1]->superview(), wizard->contentContainerView().get());
  EXPECT_EQ(task->views[0]->superview(), nullptr);

  task->log.clear();
  wizard->previousPressed(nullptr);
  EXPECT_EQ(wizard->slideTransitionForTesting()->subtype(), platform::kTransitionFromLeft);
  settle();
  EXPECT_EQ(task->log, (std::vector<std::string>{"A will 2>1", "A did 2>1"}));
  // Previous on the root's first step does nothing.
  task->log.clear();
  // Step 1 has no previous step and the root session has none beneath it, so there is nowhere to
  // go. The press must neither call a hook nor end the wizard.
  wizard->previousPressed(nullptr);
  settle();
  EXPECT_TRUE(task->log.empty());
  EXPECT_TRUE(endings.empty());
}

TEST_F(QNWizardTest, ASideViewWidensTheTitleAndTheCancelButtonFollowsIt) {
  // Steps 1 and 3 have a side view and step 2 has none, so walking through them hides the side
  // view once and brings it back once.
  task = std::make_shared<RecordingTask>("S", std::vector<int>{1, 2, 3}, std::vector<int>{1, 3});
  wizard = QNWizard::initWithTask(task, false);
  ASSERT_TRUE(run());
  settle();
  const auto side = wizard->sideView()->frame();
  const auto content = wizard->contentView()->frame();
  const double cancelWithSide = wizard->cancelButton()->frame().origin.x;
  EXPECT_FALSE(wizard->sideView()->isHidden());
  EXPECT_EQ(wizard->titleView()->frame().origin.x, side.origin.x);
  // The title reaches from the left edge of the side view to the right edge of the content. With
  // the side view at 20 and a content 300 wide at 170, that is 470 - 20 = 450.
  EXPECT_EQ(wizard->titleView()->frame().size.width, platform::maxX(content) - side.origin.x);
  // The side view's content is inset by one point on every edge, so a 150 by 200 container holds a
  // 148 by 198 view at (1, 1).
  EXPECT_EQ(wizard->currentSideView()->frame(),
            (platform::Rect{{1, 1}, {side.size.width - 2, side.size.height - 2}}));
  EXPECT_EQ(wizard->currentSideView()->superview(), wizard->sideView().get());

  wizard->nextPressed(nullptr);
  settle();
  EXPECT_TRUE(wizard->sideView()->isHidden());
  EXPECT_EQ(wizard->currentSideView(), nullptr);
  EXPECT_EQ(wizard->titleView()->frame().origin.x, content.origin.x);
  EXPECT_EQ(wizard->titleView()->frame().size.width, content.size.width);
  // Cancel moves by the same distance as the title's left edge. With the side view at 20 and the
  // content at 170 it goes 150 to the right.
  EXPECT_EQ(wizard->cancelButton()->frame().origin.x,
            cancelWithSide + content.origin.x - side.origin.x);
  EXPECT_EQ(wizard->cancelButton()->superview(), wizard->bottomRow().get());

  wizard->nextPressed(nullptr);
  settle();
  EXPECT_FALSE(wizard->sideView()->isHidden());
  // The shift is undone exactly. If it were added anew at each step change, the button would drift
  // away from its place.
  EXPECT_EQ(wizard->cancelButton()->frame().origin.x, cancelWithSide);
  EXPECT_EQ(wizard->titleView()->frame().origin.x, side.origin.x);
}

TEST_F(QNWizardTest, GoingBackRestoresTheStateAStepHadWhenItWasLeft) {
  ASSERT_TRUE(run());
  settle();
  auto session = wizard->taskSession();
  session->setNextButtonCustomLabel("Agree");
  session->setCancelButtonState(kQNWizardButtonStateDisabled);
  wizard->nextPressed(nullptr);
  settle();
  // Changes the live session while step 2 is showing. What was saved for step 1 on leaving it must
  // not be affected, and going back has to bring "Agree" and the disabled Cancel with it.
  session->setNextButtonCustomLabel(std::nullopt);
  session->setCancelButtonState(kQNWizardButtonStateEnabled);
  wizard->previousPressed(nullptr);
  settle();
  EXPECT_EQ(wizard->nextButton()->title(), "Agree");
  EXPECT_FALSE(wizard->cancelButton()->isEnabled());
  // The default rules still apply to what they decide.
  EXPECT_TRUE(wizard->previousButton()->isHidden());
}

TEST_F(QNWizardTest, APushedTaskReturnsWithTheReverseSlideAndTheCoveredTaskStartsOver) {
  ASSERT_TRUE(run());
  settle();
  wizard->nextPressed(nullptr);
  settle();
  auto root = wizard->taskSession();
  auto pushed = std::make_shared<RecordingTask>("P", std::vector<int>{7, 8});
  task->log.clear();
  // Pushing clears the covered session's step between its two hooks. The will hook still sees step
  // 2, but the did hook gets null on both sides, so it cannot tell which step was left.
  ASSERT_TRUE(wizard->pushTask(pushed, kQNWizardTransitionRevealFromLeft));
  // The covered session forgets its step.
  EXPECT_EQ(task->log, (std::vector<std::string>{"A will 2>(null)", "A did (null)>(null)"}));
  EXPECT_FALSE(root->currentStepIdentifier());
  // The active link moves with the push: the new task points to the current session and the
  // covered task to none, although its session stays on the stack.
  EXPECT_EQ(pushed->activeSession(), wizard->taskSession());
  EXPECT_EQ(task->activeSession(), nullptr);
  EXPECT_EQ(step(), Value(7));
  EXPECT_EQ(wizard->slideTransitionForTesting()->type(), platform::kTransitionReveal);
  settle();
  // Pushed over returnBehaviour 0: its first step shows Previous and its
  // last reads "Next".
  EXPECT_FALSE(wizard->previousButton()->isHidden());
  wizard->nextPressed(nullptr);
  settle();
  EXPECT_EQ(wizard->nextButton()->title(), "Next");

  // Holds on to the session, because the wizard lets go of it in the pop and its links have to be
  // checked afterwards.
  auto pushedSession = wizard->taskSession();
  // The push was a reveal from the left, so the way back is its reverse, a move-in from the right.
  wizard->nextPressed(nullptr);  // on the last step: back to the root
  EXPECT_EQ(wizard->slideTransitionForTesting()->type(), platform::kTransitionMoveIn);
  EXPECT_EQ(wizard->slideTransitionForTesting()->subtype(), platform::kTransitionFromRight);
  settle();
  // The same session object comes back, not a new one. Its step was cleared by the push, so it
  // begins at step 1 and not at step 2, where it was covered.
  EXPECT_EQ(wizard->taskSession(), root);
  EXPECT_EQ(step(), Value(1));  // the returned-to task starts again
  EXPECT_EQ(pushed->log.back(), "P end");
  EXPECT_EQ(pushedSession->task(), nullptr);
  EXPECT_EQ(pushedSession->previousSession(), nullptr);
  EXPECT_TRUE(endings.empty());
}

// The pop uses the reverse of the push's transition and not the requested one: a push that
// revealed from the left is popped with a move-in from the right, although a push from the left
// was asked for. The requested slide counts when the task was pushed without one. Requesting none
// turns the animation off whatever the push was.
TEST_F(QNWizardTest, PopTransitionsFollowThePushTable) {
  struct Case {
    QNWizardTransition push;
    QNWizardTransition requested;
    std::optional<std::pair<std::string_view, std::string_view>> slide;  // none: no animation
  } cases[] = {
      {kQNWizardTransitionRevealFromLeft, kQNWizardTransitionPushFromLeft,
       std::pair{platform::kTransitionMoveIn, platform::kTransitionFromRight}},
      {kQNWizardTransitionMoveInFromTop, kQNWizardTransitionPushFromLeft,
       std::pair{platform::kTransitionReveal, platform::kTransitionFromBottom}},
      {kQNWizardTransitionNone, kQNWizardTransitionPushFromLeft,
       std::pair{platform::kTransitionPush, platform::kTransitionFromLeft}},
      {kQNWizardTransitionPushFromBottom, kQNWizardTransitionNone, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.push);
    task = std::make_shared<RecordingTask>("A", std::vector<int>{1});
    wizard = QNWizard::initWithTask(task, false);
    ASSERT_TRUE(run());
    settle();
    auto pushed = std::make_shared<RecordingTask>("P", std::vector<int>{1});
    ASSERT_TRUE(wizard->pushTask(pushed, c.push));
    settle();
    // The transition object still carries the type set by the push. This marker shows whether the
    // pop configured it again, which it must not do when there is no animation.
    wizard->slideTransitionForTesting()->setType("none yet");
    task->log.clear();
    ASSERT_TRUE(wizard->popTaskWithTransition(c.requested));
    if (c.slide) {
      EXPECT_EQ(wizard->slideTransitionForTesting()->type(), c.slide->first);
      EXPECT_EQ(wizard->slideTransitionForTesting()->subtype(), c.slide->second);
      // The one entry is the will hook. Without a slide both hooks are called before the pop
      // returns, which gives the two entries in the other branch.
      EXPECT_EQ(task->log.size(), 1u);  // didChange waits for the slide
    } else {
      EXPECT_EQ(wizard->slideTransitionForTesting()->type(), "none yet");
      EXPECT_EQ(task->log.size(), 2u);  // at once
    }
    settle();
    // The root task cannot be popped; the call reports false.
    EXPECT_FALSE(wizard->popTaskWithTransition(c.requested));  // only the root is left
  }
}

TEST_F(QNWizardTest, ReturnBehaviourOneEndsTheWizardFromThePushedTask) {
  ASSERT_TRUE(run());
  settle();
  // The behaviour is set on the session about to be covered, since the pushed task's rules read it
  // from the session beneath. The pushed task has a single step, so it reads "Finish" from the
  // start, and Next ends the whole wizard where it would otherwise return to the root.
  wizard->taskSession()->setReturnBehaviour(kQNWizardReturnBehaviourEndWizard);
  auto pushed = std::make_shared<RecordingTask>("P", std::vector<int>{5});
  ASSERT_TRUE(wizard->pushTask(pushed, kQNWizardTransitionPushFromRight));
  settle();
  EXPECT_EQ(wizard->nextButton()->title(), "Finish");
  wizard->nextPressed(nullptr);
  EXPECT_EQ(endings, std::vector<bool>{false});
  // The end sequence popped the pushed task and ended the root.
  EXPECT_EQ(pushed->log.back(), "P end");
  EXPECT_EQ(task->log.back(), "A end");
}

TEST_F(QNWizardTest, AnAnimatedFreeWindowFadesInAndOut) {
  wizard->setAnimatedDisplayAndDismissal(true);
  ASSERT_TRUE(run());
  auto window = wizard->wizardWindow();
  // The window is ordered in nearly transparent and the fade starts later, so it is not at full
  // opacity right after the run call.
  EXPECT_DOUBLE_EQ(window->alphaValue(), 0.01);
  runMainFor(0.011);
  runMainFor(0.5);
  EXPECT_DOUBLE_EQ(window->alphaValue(), 1.0);
  wizard->cancelPressed(nullptr);
  // The end handler waits for the fade: nothing has ended after 0.1 s, and by 0.25 s the window is
  // gone and the handler has run.
  runMainFor(0.1);
  EXPECT_TRUE(endings.empty());
  EXPECT_TRUE(window->isVisible());
  runMainFor(0.15);
  EXPECT_EQ(endings, std::vector<bool>{true});
  EXPECT_FALSE(window->isVisible());
}

TEST_F(QNWizardTest, AsASheetItNeverFadesAndEndsItsSheet) {
  auto parent = platform::Window::make({{100, 100}, {800, 600}});
  parent->makeKeyAndOrderFront();
  wizard->setAnimatedDisplayAndDismissal(true);
  ASSERT_TRUE(run(parent));
  EXPECT_EQ(parent->attachedSheet(), wizard->wizardWindow());
  EXPECT_DOUBLE_EQ(wizard->wizardWindow()->alphaValue(), 1.0);
  // No clock time passes between this press and the checks. As a sheet the wizard ends inside the
  // call, even though animation is switched on.
  wizard->cancelPressed(nullptr);
  EXPECT_EQ(endings, std::vector<bool>{true});
  EXPECT_EQ(parent->attachedSheet(), nullptr);
  EXPECT_FALSE(wizard->wizardWindow()->isVisible());
}

TEST_F(QNWizardTest, AWindowThatDoesNotLoadLeavesTheWizardAsItWas) {
  // A failed load must not count as the wizard's one run. It returns false, leaves no window and
  // calls no end handler, so the second run can succeed.
  wizard->setWindowNibName("NoSuchWizardNib");
  EXPECT_FALSE(run());
  EXPECT_FALSE(wizard->isRunningForTesting());
  EXPECT_EQ(wizard->wizardWindow(), nullptr);
  // Nothing was loaded, so a working nib can still run it.
  wizard->setWindowNibName("QNWizard");
  EXPECT_TRUE(run());
  EXPECT_TRUE(endings.empty());
}

TEST_F(QNWizardTest, NothingRunsWithoutATaskAndAnEmptyTaskShowsAnEmptyStep) {
  auto bare = QNWizard::init();
  EXPECT_FALSE(bare->runAsSheet(nullptr, nullptr));
  EXPECT_FALSE(bare->pushTask(nullptr, 0));

  auto empty = std::make_shared<QNWizardTask>();
  auto wizardOfEmpty = QNWizard::initWithTask(empty, false);
  // A task without steps can still run: the null first step gives no content view, an empty title
  // and a hidden side view. The null end handler is accepted at the start, and the test never
  // reaches the end.
  ASSERT_TRUE(wizardOfEmpty->runAsSheet(nullptr, nullptr));
  EXPECT_EQ(wizardOfEmpty->currentContentView(), nullptr);
  EXPECT_EQ(wizardOfEmpty->titleView()->stringValue(), "");
  EXPECT_TRUE(wizardOfEmpty->sideView()->isHidden());
}

TEST_F(QNWizardTest, AWizardThatReleasesItselfLivesUntilItsEnd) {
  // With true the wizard keeps itself alive while it runs. The end handler is given directly and
  // not through run(), which would compare the wizard with the fixture's member.
  auto selfReleasing = QNWizard::initWithTask(task, true);
  std::weak_ptr<QNWizard> weak = selfReleasing;
  bool ended = false;
  ASSERT_TRUE(selfReleasing->runAsSheet(nullptr, [&ended](const auto&, bool) { ended = true; }));
  // From here on the test holds just a weak pointer, so the wizard survives the wait below by its
  // own reference alone.
  selfReleasing.reset();
  wizard.reset();
  settle();
  ASSERT_FALSE(weak.expired());
  // The locked pointer is a temporary that lasts until the end of this statement. That the wizard
  // is still there afterwards shows that it gives up its own reference later, on the run loop, and
  // so is not destroyed within its own method.
  weak.lock()->cancelPressed(nullptr);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(weak.expired());  // not inside the event that ended it
  settle();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
