// Wizard tasks and sessions on their own: the next- and previous-step rules,
// the default button rules, content look-up and the per-step saved state.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QNKit/wizard/QNWizardTask.h"
#include "QNKit/wizard/QNWizardTaskSession.h"
#include "QNKit/wizard/QNWizardTransition.h"
#include "platform/ui/Transition.h"

namespace {

using platform::Value;

// Sets nothing but the ordered step list, so a test that uses this helper without adding content
// sees the rules the base task applies by itself.
std::shared_ptr<QNWizardTask> taskWithSteps(std::vector<Value> steps) {
  auto task = std::make_shared<QNWizardTask>();
  task->setStepIdentifiers(std::move(steps));
  return task;
}

// Each row puts both questions to one step. The session is never moved here, so the answers come
// from the step passed in: for "b", at index 1 of {0, "b", 2}, next is index 2 and previous is
// index 0.
TEST(QNWizardTaskTest, NextAndPreviousFollowTheListOrder) {
  auto task = taskWithSteps({Value(0), Value("b"), Value(2)});
  auto session = task->newSessionForWizard(nullptr);
  struct Case {
    Value from;
    Value next;
    Value previous;
  } cases[] = {
      {Value(), Value(0), Value()},       // no step: the first / none
      {Value(0), Value("b"), Value()},    // the first has no previous
      {Value("b"), Value(2), Value(0)},   //
      {Value(2), Value(), Value("b")},    // the last has no next
      {Value("x"), Value(), Value()},     // unknown steps have neither
      {Value(2.0), Value(), Value("b")},  // equal values are the same step
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.description());
    EXPECT_EQ(task->sessionNextStepIdentifierFromStepIdentifier(session, c.from), c.next);
    EXPECT_EQ(task->sessionPreviousStepIdentifierFromStepIdentifier(session, c.from), c.previous);
  }
  // An empty list has no first step, so the answer is a null Value, which tests as false. The
  // session passed in was made by the other task.
  auto empty = taskWithSteps({});
  EXPECT_FALSE(empty->sessionNextStepIdentifierFromStepIdentifier(session, Value()));
}

// Previous is hidden on the first step unless another session lies beneath, since a root task has
// nothing to go back to. The last step reads "Finish" unless the session beneath has return
// behaviour 0, because Next then leads back to that task and finishes nothing. A null target step
// counts as neither first nor last.
TEST(QNWizardTaskTest, DefaultButtonRulesDependOnPositionAndWhatTheSessionWasPushedOver) {
  // Names what lies beneath the session under test: nothing, or a session whose return behaviour
  // is 0 or 1. The behaviour belongs to the lower session, not to the one whose buttons are
  // checked.
  enum class Over { Root, ReturnBehaviour0, ReturnBehaviour1 };
  struct Case {
    Over over;
    Value to;
    QNWizardButtonState previousState;
    QNWizardButtonLabel nextLabel;
  } cases[] = {
      {Over::Root, Value(1), kQNWizardButtonStateHidden, kQNWizardButtonLabelNext},
      {Over::Root, Value(2), kQNWizardButtonStateEnabled, kQNWizardButtonLabelNext},
      {Over::Root, Value(3), kQNWizardButtonStateEnabled, kQNWizardButtonLabelFinish},
      {Over::Root, Value(), kQNWizardButtonStateEnabled, kQNWizardButtonLabelNext},
      {Over::ReturnBehaviour0, Value(1), kQNWizardButtonStateEnabled, kQNWizardButtonLabelNext},
      {Over::ReturnBehaviour0, Value(3), kQNWizardButtonStateEnabled, kQNWizardButtonLabelNext},
      {Over::ReturnBehaviour1, Value(1), kQNWizardButtonStateEnabled, kQNWizardButtonLabelNext},
      {Over::ReturnBehaviour1, Value(3), kQNWizardButtonStateEnabled, kQNWizardButtonLabelFinish},
  };
  auto task = taskWithSteps({Value(1), Value(2), Value(3)});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.over) << " " << c.to.description());
    // A fresh session for each row keeps the labels and states of one row from carrying over into
    // the next.
    auto session = task->newSessionForWizard(nullptr);
    if (c.over != Over::Root) {
      // This local goes out of scope before the rules run, so the rows for pushed sessions hold
      // only if the upper session keeps the lower one alive.
      auto below = QNWizardTaskSession::make();
      below->setReturnBehaviour(c.over == Over::ReturnBehaviour0 ? 0 : 1);
      session->setPreviousSession(below);
    }
    // No row expects Disabled, so a match below proves that the hook wrote the state. For step 2
    // of the root task it has to turn Disabled into Enabled.
    session->setPreviousButtonState(kQNWizardButtonStateDisabled);
    task->sessionWillChangeFromStepToStep(session, Value(), c.to);
    EXPECT_EQ(session->previousButtonState(), c.previousState);
    EXPECT_EQ(session->nextButtonLabel(), c.nextLabel);
  }
}

// In a list of one the step is both first and last, so both rules apply together: index 0 hides
// Previous, and having no successor gives "Finish".
TEST(QNWizardTaskTest, ARootTaskWithOneStepHidesPreviousAndSaysFinish) {
  auto task = taskWithSteps({Value("only")});
  auto session = task->newSessionForWizard(nullptr);
  task->sessionWillChangeFromStepToStep(session, Value(), Value("only"));
  EXPECT_EQ(session->previousButtonState(), kQNWizardButtonStateHidden);
  EXPECT_EQ(session->nextButtonLabel(), kQNWizardButtonLabelFinish);
}

// The look-up falls back key by key. Having its own dictionary does not cut a step off from the
// default one, so step 2 can mix its own view and window title with the default title.
TEST(QNWizardTaskTest, ContentIsTheStepsOwnThenTheDefault) {
  auto task = taskWithSteps({Value(1), Value(2)});
  auto shared = std::make_shared<platform::View>();
  auto own = std::make_shared<platform::View>();
  task->setDefaultContent(
      Value::dictionary({{Value(kQNWizardTaskStepContentViewKey), Value(shared)},
                         {Value(kQNWizardTaskStepTitleKey), Value("Default")}}));
  task->setStepsContent(Value::dictionary(
      {{Value(2), Value::dictionary({{Value(kQNWizardTaskStepContentViewKey), Value(own)},
                                     {Value(kQNWizardTaskStepWindowTitleKey), Value("Two")}})}}));
  auto session = task->newSessionForWizard(nullptr);
  EXPECT_EQ(task->sessionContentViewForStepIdentifier(session, Value(1)), shared);
  EXPECT_EQ(task->sessionContentViewForStepIdentifier(session, Value(2)), own);
  // Step 2 has an entry, but without a title key, so the title comes from the default content.
  EXPECT_EQ(task->sessionTitleForStepIdentifier(session, Value(2)), "Default");
  EXPECT_EQ(task->sessionWindowTitleForStepIdentifier(session, Value(2)), "Two");
  // A key found in neither dictionary gives an empty optional for a text and a null pointer for a
  // view or an image, so callers have to allow for both.
  EXPECT_EQ(task->sessionWindowTitleForStepIdentifier(session, Value(1)), std::nullopt);
  EXPECT_EQ(task->sessionSideViewForStepIdentifier(session, Value(1)), nullptr);
  EXPECT_EQ(task->sessionBackgroundImageForStepIdentifier(session, Value(1)), nullptr);
}

TEST(QNWizardTaskTest, ANewSessionKnowsItsTaskAndStartsAtTheDefaults) {
  auto task = taskWithSteps({Value(1)});
  auto session = task->newSessionForWizard(nullptr);
  EXPECT_EQ(session->task(), task);
  EXPECT_FALSE(session->currentStepIdentifier());
  EXPECT_TRUE(session->autoRestoresState());
  EXPECT_EQ(session->returnBehaviour(), kQNWizardReturnBehaviourReturn);
  EXPECT_EQ(session->nextButtonLabel(), kQNWizardButtonLabelFromNib);
  EXPECT_EQ(session->taskPushTransition(), kQNWizardTransitionNone);
  // The task's link to a session that is gone reads none.
  task->setActiveSession(session);
  // This drops the last strong reference the test holds. The task must not own its active session,
  // or the session would survive and the check below would fail.
  session.reset();
  EXPECT_EQ(task->activeSession(), nullptr);
}

TEST(QNWizardTaskSessionTest, ASavedStateIsRestoredOnceAndMissingLabelsBecomeNone) {
  auto session = QNWizardTaskSession::make();
  // Previous gets no custom label before the save, so the record has one label missing. The
  // restore has to treat that as a value of its own.
  session->setNextButtonCustomLabel("Go on");
  session->setNextButtonLabel(kQNWizardButtonLabelFinish);
  session->setNextButtonState(kQNWizardButtonStateDisabled);
  session->setPreviousButtonState(kQNWizardButtonStateHidden);
  session->setCancelButtonCustomLabel("Stop");
  session->setCancelButtonState(kQNWizardButtonStateHidden);
  session->saveStateForStepIdentifier(Value(4));
  session->saveStateForStepIdentifier(Value());  // nothing

  // Each saved field is now given a different value. If one kept its old value, a restore that
  // skipped that field would go unnoticed.
  session->setNextButtonCustomLabel(std::nullopt);
  session->setPreviousButtonCustomLabel("Back");
  session->setNextButtonLabel(kQNWizardButtonLabelNext);
  session->setNextButtonState(kQNWizardButtonStateEnabled);
  session->setPreviousButtonState(kQNWizardButtonStateEnabled);
  session->setCancelButtonCustomLabel(std::nullopt);
  session->setCancelButtonState(kQNWizardButtonStateEnabled);

  session->restoreStateForStepIdentifier(Value(4));
  EXPECT_EQ(session->nextButtonCustomLabel(), "Go on");
  // "Back" was set after the save. The restore has to clear it, since keeping it would show a
  // label from another step.
  EXPECT_EQ(session->previousButtonCustomLabel(), std::nullopt);
  EXPECT_EQ(session->nextButtonLabel(), kQNWizardButtonLabelFinish);
  EXPECT_EQ(session->nextButtonState(), kQNWizardButtonStateDisabled);
  EXPECT_EQ(session->previousButtonState(), kQNWizardButtonStateHidden);
  EXPECT_EQ(session->cancelButtonCustomLabel(), "Stop");
  EXPECT_EQ(session->cancelButtonState(), kQNWizardButtonStateHidden);

  // The record was used: a second restore changes nothing.
  session->setNextButtonState(kQNWizardButtonStateEnabled);
  // The record held Disabled for Next. Were it still there, this call would undo the Enabled set
  // just above.
  session->restoreStateForStepIdentifier(Value(4));
  EXPECT_EQ(session->nextButtonState(), kQNWizardButtonStateEnabled);
}

// Push codes reverse into each other, 1 with 2 and 3 with 4. A reveal reverses into a move-in from
// the opposite side and the other way round: 5, reveal from the left, gives 10, move in from the
// right, and 10 gives 5 again. Reversing twice leads back to the starting code in every row.
TEST(QNWizardTransitionTest, EachAnimatedCodeHasItsSlideAndItsReverse) {
  using namespace platform;
  struct Case {
    QNWizardTransition code;
    std::string_view type;
    std::string_view subtype;
    QNWizardTransition reverse;
  } cases[] = {
      {1, kTransitionPush, kTransitionFromRight, 2},
      {2, kTransitionPush, kTransitionFromLeft, 1},
      {3, kTransitionPush, kTransitionFromBottom, 4},
      {4, kTransitionPush, kTransitionFromTop, 3},
      {5, kTransitionReveal, kTransitionFromLeft, 10},
      {6, kTransitionReveal, kTransitionFromRight, 9},
      {7, kTransitionReveal, kTransitionFromBottom, 12},
      {8, kTransitionReveal, kTransitionFromTop, 11},
      {9, kTransitionMoveIn, kTransitionFromLeft, 6},
      {10, kTransitionMoveIn, kTransitionFromRight, 5},
      {11, kTransitionMoveIn, kTransitionFromBottom, 8},
      {12, kTransitionMoveIn, kTransitionFromTop, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto style = QNWizardTransitionStyleForCode(c.code);
    // Stops the test here when there is no style, because the next lines dereference it.
    ASSERT_TRUE(style);
    EXPECT_EQ(style->type, c.type);
    EXPECT_EQ(style->subtype, c.subtype);
    EXPECT_EQ(QNWizardReverseTransition(c.code), c.reverse);
  }
  // 0 and 13 are the nearest values outside the range 1 to 12. Both functions answer with an empty
  // result for them, so callers must check before using it.
  for (QNWizardTransition code : {0, 13, -1}) {
    EXPECT_FALSE(QNWizardTransitionStyleForCode(code));
    EXPECT_FALSE(QNWizardReverseTransition(code));
  }
}

}  // namespace
