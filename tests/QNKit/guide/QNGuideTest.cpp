// The guide model: event dispatch and the default handling, the order of
// steps and tasks, the history and Back, the buttons, child tasks, ending
// and what the model keeps afterwards, and the last events of handlers.
#include "QNKit/guide/QNGuide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/guide/QNGuideEvent.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "platform/core/Messaging.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/guide/QNGuideTestSupport.h"

namespace {

namespace pt = platform::testing;
using namespace guide_testing;
using Step = std::shared_ptr<QNGuideTaskStep>;
using Task = std::shared_ptr<QNGuideTask>;

class QNGuideTest : public ::testing::Test {
 protected:
  // Some tests call this again for each case to get a new delegate and guide. It leaves the
  // journal alone, so a test that compares the journal has to clear it itself where needed.
  void SetUp() override {
    delegate = std::make_shared<Delegate>();
    guide = QNGuide::init();
    guide->setInterfaceDelegate(delegate);
  }
  Step step(const std::string& name) { return std::make_shared<JournalStep>(name, &journal); }
  Task task(const std::string& name, const std::vector<Step>& steps) {
    auto made = std::make_shared<JournalTask>(name, &journal);
    for (const auto& s : steps) made->addStep(s);
    return made;
  }
  // Records every event the guide's own handler sees.
  void recordGuideEvents(std::optional<bool> answer = false) {
    // By default the handler answers no to each event, so the guide goes on with its default
    // handling. It is asked last and its answer is the one that counts, so its no would also undo
    // a yes from a step or task.
    guide->setEventHandler([this, answer](platform::Object&, QNGuideEvent& event) {
      journal.push_back("guide:" + eventName(event.type()));
      return answer.value_or(false);
    });
  }
  // Shows the current task's first step and lets the transition end.
  void start() {
    // Needs a task to have been appended, which makes it the current one. Asking for the step
    // after nullptr gives the first step. The run loop then gets time, so that the did-change
    // events are out before the test goes on.
    auto current = guide->currentTask();
    guide->pushStep(current->stepAfterStep(nullptr), false, nullptr);
    pt::runMainFor(1);
  }
  Step shown() {
    auto current = guide->currentTask();
    return current ? current->currentStep() : nullptr;
  }
  // Oldest entry first, across tasks, with the latest step at the end.
  std::vector<std::string> history() {
    std::vector<std::string> names;
    for (const auto& s : guide->stepStackForTesting()) names.push_back(s->identifier());
    return names;
  }

  // Declared first and so destroyed last, because the steps and tasks were given its address.
  Journal journal;
  std::shared_ptr<Delegate> delegate;
  std::shared_ptr<QNGuide> guide;
};

TEST_F(QNGuideTest, TheLastHandlerThatIsSetDecidesWhetherTheDefaultRuns) {
  struct Case {
    const char* name;
    std::optional<bool> stepAnswer, taskAnswer, guideAnswer;
    bool defaultRuns;
  };
  // nullopt means that no handler is set, which differs from one that answers no: in the third
  // case the task's no replaces the step's yes and the default runs, while in the last the missing
  // step and guide handlers leave the task's yes standing.
  const Case cases[] = {
      {"nobody handles", std::nullopt, std::nullopt, std::nullopt, true},
      {"the step handles", true, std::nullopt, std::nullopt, false},
      {"the task overrides the step's yes", true, false, std::nullopt, true},
      {"the guide overrides the task's yes", std::nullopt, true, false, true},
      {"the guide handles", false, false, true, false},
      {"only the task", std::nullopt, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto a = step("a"), b = step("b");
    auto t = task("T", {a, b});
    guide->appendTask(t);
    start();
    // The handlers write to this by reference, and owners still send an event when they are
    // destroyed. This journal goes before a and t do, so the handlers are taken off at the end of
    // each round.
    Journal order;
    if (c.stepAnswer) {
      a->setEventHandler([&order, c](platform::Object&, QNGuideEvent&) {
        order.push_back("step");
        return *c.stepAnswer;
      });
    }
    if (c.taskAnswer) {
      t->setEventHandler([&order, c](platform::Object&, QNGuideEvent&) {
        order.push_back("task");
        return *c.taskAnswer;
      });
    }
    if (c.guideAnswer) {
      guide->setEventHandler([this, &order, c](platform::Object& owner, QNGuideEvent& event) {
        // Only the proceed event itself, not the changes it causes.
        if (event.type() == kQNGuideEventTypeProceed) order.push_back("guide");
        EXPECT_EQ(&owner, guide.get());
        return *c.guideAnswer;
      });
    }
    guide->proceed(nullptr);
    // The new step is current as soon as proceed() returns, so the main loop need not run first.
    EXPECT_EQ(shown(), c.defaultRuns ? b : a);
    Journal expected;
    if (c.stepAnswer) expected.push_back("step");
    if (c.taskAnswer) expected.push_back("task");
    if (c.guideAnswer) expected.push_back("guide");
    // The step and task handlers may also see the step change; the first
    // entries are the proceed event's, in dispatch order.
    order.resize(std::min(order.size(), expected.size()));
    // Cutting to the expected length does not hide a missing call, because a journal that is too
    // short stays short and differs.
    EXPECT_EQ(order, expected);
    a->setEventHandler(nullptr);
    t->setEventHandler(nullptr);
    guide->setEventHandler(nullptr);
  }
}

TEST_F(QNGuideTest, APushSendsWillEventsAtOnceAndDidEventsWhenTheTransitionEnds) {
  auto a = step("a"), b = step("b"), c = step("c");
  auto first = task("T", {a, b}), second = task("U", {c});
  guide->appendTask(first);
  guide->appendTask(second);
  recordGuideEvents();
  // Nothing shown yet: the first view appears at once, and so do its events.
  guide->pushStep(a, true, [this] { journal.push_back("completion"); });
  // Read without running the main loop. In both halves the step's event comes before the task's,
  // each is followed by the guide's, and the completion comes last.
  EXPECT_EQ(journal, (Journal{"a.willBecome", "guide:stepWill", "T.willBecome", "guide:taskWill",
                              "a.didBecome", "guide:stepDid", "T.didBecome", "guide:taskDid",
                              "completion"}));
  EXPECT_EQ(guide->currentTask(), first);

  // Within a task, sliding: the did-changes wait for the transition; the
  // step that leaves hears its did-change directly.
  journal.clear();
  guide->proceed(nullptr);
  // At this point b is on its way in: just its will-change is out, and T hears nothing because the
  // task stays the same.
  EXPECT_EQ(journal, (Journal{"guide:proceed", "b.willBecome", "guide:stepWill"}));
  journal.clear();
  pt::runMainFor(1);
  EXPECT_EQ(journal, (Journal{"b.didBecome", "guide:stepDid", "a.didResign"}));

  // Into the next task: the task that leaves hears the did-changes.
  journal.clear();
  guide->proceed(nullptr);
  pt::runMainFor(1);
  // When the task changes, a will-change goes through the step or task that leaves, then the
  // guide, and the one coming in is told directly. For the did-changes the roles are swapped:
  // U.didBecome comes before the guide and T.didResign after it.
  EXPECT_EQ(journal, (Journal{"guide:proceed", "b.willResign", "guide:stepWill", "c.willBecome",
                              "T.willResign", "guide:taskWill", "U.willBecome", "c.didBecome",
                              "guide:stepDid", "b.didResign", "U.didBecome", "guide:taskDid",
                              "T.didResign"}));
  EXPECT_EQ(guide->currentTask(), second);
  EXPECT_EQ(history(), (std::vector<std::string>{"a", "b", "c"}));
}

// Back across tasks and within one: the task shown again hears the
// will-changes directly and the task left the did-changes; within a task
// the step left hears its did-change only through the guide.
TEST_F(QNGuideTest, APopTellsTheTaskComingBackAndTheTaskLeftDirectly) {
  auto a = step("a"), b = step("b"), c = step("c");
  guide->appendTask(task("T", {a, b}));
  guide->appendTask(task("U", {c}));
  start();
  // Goes from a by way of b to c, the only step of U, so that the first Back crosses from one task
  // to another and the second stays within T.
  for (int i = 0; i < 2; ++i) {
    guide->proceed(nullptr);
    pt::runMainFor(1);
  }
  recordGuideEvents();
  journal.clear();
  guide->back(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(journal,
            (Journal{"guide:back", "c.willResign", "guide:stepWill", "b.willBecome", "U.willResign",
                     "guide:taskWill", "T.willBecome", "b.didBecome", "guide:stepDid",
                     "c.didResign", "T.didBecome", "guide:taskDid", "U.didResign"}));
  journal.clear();
  guide->back(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(journal, (Journal{"guide:back", "a.willBecome", "guide:stepWill", "a.didBecome",
                              "guide:stepDid"}));
  // Each Back took one entry off the end: a, b, c became a, b and then a.
  EXPECT_EQ(history(), (std::vector<std::string>{"a"}));
}

TEST_F(QNGuideTest, StepOrderWithinATask) {
  auto a = step("a"), b = step("b"), c = step("c"), stranger = step("x");
  auto t = task("T", {a, b, c});
  task("Other", {stranger});
  struct Case {
    const char* name;
    Step from, after, before;
  };
  const Case cases[] = {
      {"none: the first step", nullptr, a, nullptr},
      {"the first", a, b, nullptr},
      {"the middle", b, c, a},
      {"the last", c, nullptr, b},
      {"a step of another task", stranger, nullptr, nullptr},
  };
  // Inside the loop c is the case and hides the step of that name; the check after the loop means
  // the step again.
  for (const auto& c : cases) {
    // nullptr works as the place before the first step: a comes after it and nothing before it.
    // Past either end, and for a step that is not in this task, the answer is null and not an
    // error.
    EXPECT_EQ(t->stepAfterStep(c.from), c.after) << c.name;
    EXPECT_EQ(t->stepBeforeStep(c.from), c.before) << c.name;
  }
  EXPECT_EQ(task("Empty", {})->stepAfterStep(nullptr), nullptr);
  // Taking out b closes the gap, so a is now followed by c, and b no longer points to the task.
  t->removeStep(b);
  EXPECT_EQ(b->task(), nullptr);
  EXPECT_EQ(t->stepAfterStep(a), c);
}

TEST_F(QNGuideTest, BackReturnsThroughTheHistoryButNotToAStepMarkedSo) {
  struct Case {
    const char* name;
    bool firstCantBeReturnedTo, secondCantBeReturnedTo;
    const char* backButton;  // on the third step
    const char* afterBack;   // the step shown after Back
  };
  // In each case the history is a, b, c with c shown. With b marked, Back has nowhere to go and c
  // stays; with a marked, b is still free to return to.
  const Case cases[] = {
      {"all returnable", false, false, "shown Back", "b"},
      {"the previous entry is marked", false, true, "hidden Back", "c"},
      // Only the entry just before counts: an earlier mark does not matter.
      {"an earlier entry is marked", true, false, "shown Back", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto a = step("a"), b = step("b"), third = step("c");
    a->setCantBeReturnedTo(c.firstCantBeReturnedTo);
    b->setCantBeReturnedTo(c.secondCantBeReturnedTo);
    guide->appendTask(task("T", {a, b, third}));
    start();
    EXPECT_EQ(buttonState(*delegate->back), "hidden Back");  // the first step
    guide->proceed(nullptr);
    pt::runMainFor(1);
    guide->proceed(nullptr);
    pt::runMainFor(1);
    EXPECT_EQ(buttonState(*delegate->back), c.backButton);
    // Called directly even when the button is hidden, so the model has to refuse by itself and not
    // rely on the button.
    guide->back(nullptr);
    pt::runMainFor(1);
    EXPECT_EQ(shown()->identifier(), c.afterBack);
    EXPECT_EQ(history().back(), c.afterBack);
  }
}

TEST_F(QNGuideTest, ButtonsFollowTheShownStep) {
  struct Case {
    const char* name;
    std::function<void(QNGuideTaskStep&)> configure;
    std::string cancel, back, proceed;
  };
  // Each string is a button's state, a blank and its title. The step shown is the middle one, so
  // without changes Back has somewhere to go and Proceed does not read Done. A label outside the
  // range gives "shown " with nothing after the blank.
  const Case cases[] = {
      {"defaults on a middle step", [](QNGuideTaskStep&) {}, "shown Cancel", "shown Back",
       "shown Proceed"},
      {"custom labels win",
       [](QNGuideTaskStep& s) {
         s.setProceedButtonCustomLabel("Install");
         s.setCancelButtonCustomLabel("Stop");
       },
       "shown Stop", "shown Back", "shown Install"},
      {"availabilities",
       [](QNGuideTaskStep& s) {
         s.setProceedButtonAvailability(kQNGuideButtonDisabled);
         s.setCancelButtonAvailability(kQNGuideButtonHidden);
       },
       "hidden Cancel", "shown Back", "disabled Proceed"},
      {"label codes", [](QNGuideTaskStep& s) { s.setProceedButtonLabel(kQNGuideButtonLabelBack); },
       "shown Cancel", "shown Back", "shown Back"},
      {"a label code outside 0-3 gives an empty title",
       [](QNGuideTaskStep& s) { s.setBackButtonLabel(7); }, "shown Cancel", "shown ",
       "shown Proceed"},
      // An unknown availability leaves the button's state as it was and
      // still sets the title.
      {"an unknown availability",
       [](QNGuideTaskStep& s) {
         s.setCancelButtonAvailability(kQNGuideButtonDisabled);
         s.setCancelButtonAvailability(9);
         s.setCancelButtonCustomLabel("Quit");
       },
       "disabled Quit", "shown Back", "shown Proceed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto a = step("a"), b = step("b"), last = step("c");
    guide->appendTask(task("T", {a, b, last}));
    start();
    guide->proceed(nullptr);
    pt::runMainFor(1);
    c.configure(*b);  // each setter updates the shown buttons at once
    EXPECT_EQ(buttonState(*delegate->cancel), c.cancel);
    EXPECT_EQ(buttonState(*delegate->back), c.back);
    EXPECT_EQ(buttonState(*delegate->proceed), c.proceed);
  }
}

TEST_F(QNGuideTest, TheLastStepReadsDoneAndProceedingEndsTheGuideAsFinished) {
  auto a = step("a"), b = step("b");
  guide->appendTask(task("T", {a}));
  guide->appendTask(task("U", {b}));
  start();
  EXPECT_EQ(buttonState(*delegate->proceed), "shown Proceed");  // the next task follows
  guide->proceed(nullptr);
  pt::runMainFor(1);
  // b is the last step of the last task, so nothing is left for Proceed to go to. Being last in
  // its own task was not enough for a.
  EXPECT_EQ(buttonState(*delegate->proceed), "shown Done");
  b->setProceedButtonCustomLabel("Close");
  EXPECT_EQ(buttonState(*delegate->proceed), "shown Close");
  journal.clear();
  // Set after the moves, so that the journal holds the end alone. The handler's no matters here: a
  // yes to the proceed event would count as handling it and the guide would not end.
  recordGuideEvents();
  guide->proceed(nullptr);
  EXPECT_TRUE(delegate->endReasons.empty());  // the end is queued
  pt::drainMainQueue();
  // Comparing the whole list also checks that the delegate is told once and not again.
  EXPECT_EQ(delegate->endReasons, std::vector<QNGuideEndReason>{kQNGuideEndReasonFinished});
  // The did-change events of the end come later, with no step or task to go to.
  EXPECT_EQ(journal, (Journal{"guide:proceed", "guide:endFinished", "b.willResign",
                              "guide:stepWill", "U.willResign", "guide:taskWill", "b.didResign",
                              "guide:stepDid", "U.didResign", "guide:taskDid"}));
}

TEST_F(QNGuideTest, CancelAndTheEndItQueuesCanEachBeRefused) {
  struct Case {
    const char* name;
    QNGuideEventType refused;  // 0: none
    std::vector<QNGuideEndReason> ends;
  };
  // Cancelling passes two gates, the cancel event and then the end event it leads to. A yes to
  // either means that it is handled, which stops the default and with it the end. With 0 the
  // handler says no to both.
  const Case cases[] = {
      {"nothing refused", 0, {kQNGuideEndReasonCancelled}},
      {"the cancel event refused", kQNGuideEventTypeCancel, {}},
      {"the end-cancelled event refused", kQNGuideEventTypeEndCancelled, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    guide->appendTask(task("T", {step("a")}));
    start();
    guide->setEventHandler(
        [&c](platform::Object&, QNGuideEvent& event) { return event.type() == c.refused; });
    guide->cancel(nullptr);
    // Even where nothing is refused the end has not happened yet: cancel() queues it.
    EXPECT_TRUE(delegate->endReasons.empty());
    pt::drainMainQueue();
    EXPECT_EQ(delegate->endReasons, c.ends);
  }
}

TEST_F(QNGuideTest, AGuideWithoutTasksEndsFinishedOnProceedAndOnlyItsHandlerHearsEvents) {
  recordGuideEvents();
  guide->proceed(nullptr);
  pt::drainMainQueue();
  EXPECT_EQ(delegate->endReasons, std::vector<QNGuideEndReason>{kQNGuideEndReasonFinished});
  // There is no step or task to hear anything, so the first two entries are already the guide's
  // own. What follows them is left unchecked.
  EXPECT_EQ(journal.front(), "guide:proceed");
  EXPECT_EQ(journal[1], "guide:endFinished");
}

TEST_F(QNGuideTest, EndingKeepsTheModelSoTheGuideCanBeShownAgain) {
  auto a = step("a"), b = step("b");
  auto t = task("T", {a, b});
  guide->appendTask(t);
  start();
  guide->proceed(nullptr);
  pt::runMainFor(1);
  guide->endWithReason(kQNGuideEndReasonCancelled);
  pt::drainMainQueue();
  // The end takes nothing apart: the tasks, the current task, its step and the history read as
  // they did before it, which is what lets Back work below.
  EXPECT_EQ(guide->tasks(), std::vector<Task>{t});
  EXPECT_EQ(guide->currentTask(), t);
  EXPECT_EQ(shown(), b);
  EXPECT_EQ(history(), (std::vector<std::string>{"a", "b"}));
  // Shown again, Back still leads through the kept history.
  guide->back(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(shown(), a);
  // The navigation stack has to agree with the model, so the view on top is checked as well as the
  // step.
  EXPECT_EQ(delegate->navigation->topViewController(), a->viewController());
}

TEST_F(QNGuideTest, AChildTaskReturnsIntoItsParentAndLeavesNoHistory) {
  struct Case {
    const char* name;
    bool withHandler;
    const char* afterChild;  // the parent's step shown after the child's last
  };
  const Case cases[] = {
      {"the parent's next step", false, "p2"},
      {"the return handler's choice", true, "p3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto p1 = step("p1"), p2 = step("p2"), p3 = step("p3"), k1 = step("k1"), k2 = step("k2");
    auto parent = task("P", {p1, p2, p3});
    auto child = task("K", {k1, k2});
    guide->appendTask(parent);
    start();
    std::vector<std::string> calls;
    // Left empty in the first case, which makes the parent go on with its own next step, p2.
    QNGuideTask::ReturnHandler handler;
    if (c.withHandler) {
      // Called with leftNow false to ask where to go, and with true once the child is left, when
      // no step is proposed. Its answer to the asking calls replaces the proposed p2 with p3.
      handler = [&calls, p3](QNGuideTask&, QNGuideTask& left, const Step& proposed, bool leftNow) {
        calls.push_back(left.identifier() + (proposed ? ":" + proposed->identifier() : ":-") +
                        (leftNow ? ":left" : ":asked"));
        return p3;
      };
    }
    // The child is pushed while p1 is shown and is not appended to the guide; it has the guide
    // while it is the parent's child and loses it on leaving.
    parent->pushChildTask(child, handler);
    pt::runMainFor(1);
    EXPECT_EQ(shown(), k1);
    EXPECT_EQ(child->guide(), guide);
    EXPECT_EQ(buttonState(*delegate->back), "shown Back");
    guide->proceed(nullptr);
    pt::runMainFor(1);
    guide->proceed(nullptr);
    pt::runMainFor(1);
    EXPECT_EQ(shown()->identifier(), c.afterChild);
    EXPECT_EQ(guide->currentTask(), parent);
    EXPECT_EQ(parent->childTask(), nullptr);
    EXPECT_EQ(child->parentTask(), nullptr);
    EXPECT_EQ(child->guide(), nullptr);
    // k1 and k2 have gone from the history along with their task. From p2 or p3 the Back below
    // therefore leads straight to p1 and not into the child.
    EXPECT_EQ(history(), (std::vector<std::string>{"p1", c.afterChild}));
    if (c.withHandler) {
      // Asked for the Proceed label on k2 and by Proceed itself, then told.
      EXPECT_EQ(calls, (std::vector<std::string>{"K:p2:asked", "K:p2:asked", "K:-:left"}));
    }
    guide->back(nullptr);
    pt::runMainFor(1);
    EXPECT_EQ(shown(), p1);
  }
}

TEST_F(QNGuideTest, PoppingAChildTaskGoesBackToTheParentsStep) {
  auto p1 = step("p1"), p2 = step("p2"), k1 = step("k1");
  auto parent = task("P", {p1, p2});
  auto child = task("K", {k1});
  guide->appendTask(parent);
  start();
  parent->pushChildTask(child, nullptr);
  pt::runMainFor(1);
  // Leaves the child by going back and not past its last step, so the parent shows p1, from where
  // the child was pushed, and not p2.
  parent->popChildTask(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(shown(), p1);
  EXPECT_EQ(guide->currentTask(), parent);
  EXPECT_EQ(parent->childTask(), nullptr);
  EXPECT_EQ(child->guide(), nullptr);
  EXPECT_EQ(history(), std::vector<std::string>{"p1"});
  EXPECT_EQ(buttonState(*delegate->back), "hidden Back");
}

TEST_F(QNGuideTest, WithoutANavigationControllerNothingFollowsThePush) {
  auto a = step("a");
  guide->appendTask(task("T", {a}));
  guide->setInterfaceDelegate(nullptr);
  bool completed = false;
  guide->pushStep(a, false, [&completed] { completed = true; });
  pt::runMainFor(1);
  // The completion is dropped and not just delayed, as the run loop has had its time. Code that
  // pushes must not depend on it where there may be no navigation controller.
  EXPECT_FALSE(completed);
  EXPECT_EQ(shown(), a);  // made current and recorded all the same
  EXPECT_EQ(history(), std::vector<std::string>{"a"});
  // Pushing nullptr is ignored and adds no entry.
  guide->pushStep(nullptr, false, nullptr);
  EXPECT_EQ(history(), std::vector<std::string>{"a"});
}

TEST_F(QNGuideTest, PoppingToAStepWhoseViewIsNotShownCompletesNever) {
  auto a = step("a"), b = step("b"), stray = step("stray");
  auto t = task("T", {a, b});
  // stray belongs to the task but is not pushed, so its view controller is not among those the
  // navigation controller holds.
  t->addStep(stray);
  guide->appendTask(t);
  start();
  guide->proceed(nullptr);
  pt::runMainFor(1);
  recordGuideEvents();
  bool completed = false;
  guide->popToStep(stray, false, [&completed] { completed = true; });
  pt::runMainFor(1);
  EXPECT_FALSE(completed);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "guide:stepDid"), 0);
  // The view already on top completes at once.
  guide->popToStep(b, false, [&completed] { completed = true; });
  // Checked without running the main loop: no transition is needed, so the completion has run
  // inside popToStep().
  EXPECT_TRUE(completed);
}

TEST_F(QNGuideTest, RemovingTheCurrentTaskLeavesItCurrent) {
  auto t = task("T", {step("a")}), u = task("U", {step("b")});
  // Replaces the fixture's guide with one that is given its tasks at once; the first of them
  // becomes current without a push.
  guide = QNGuide::guideWithTasks({t, u});
  EXPECT_EQ(guide->currentTask(), t);
  guide->removeTask(t);
  EXPECT_EQ(t->guide(), nullptr);
  EXPECT_EQ(guide->tasks(), std::vector<Task>{u});
  // t is out of the list and no longer knows the guide, yet it stays current, so the current task
  // need not be among tasks().
  EXPECT_EQ(guide->currentTask(), t);
}

TEST_F(QNGuideTest, TheUpdateButtonOperationIsUsedWhenButtonsAreNotHandedOut) {
  // Makes the delegate take the update operation in place of handing out buttons, so the guide
  // passes it each button's values.
  delegate->answersButton = false;
  delegate->answersUpdate = true;
  guide->appendTask(task("T", {step("a")}));
  start();
  // Back, Proceed, Cancel: kind/availability/label code/title.
  EXPECT_EQ(delegate->updates,
            (std::vector<std::string>{"1/2/2/Back", "2/0/1/Done", "0/0/3/Cancel"}));
}

TEST_F(QNGuideTest, AStepsActionReachesTheHandlersAsAnActionEvent) {
  // A plain step: the action is sent by name to the step's registered class.
  auto a = std::make_shared<QNGuideTaskStep>();
  guide->appendTask(task("T", {a}));
  auto sender = std::make_shared<platform::Object>();
  std::shared_ptr<platform::Object> target, seenSender;
  std::string selector;
  guide->setEventHandler([&](platform::Object&, QNGuideEvent& event) {
    if (event.type() != kQNGuideEventTypeAction) return false;
    target = event.actionTarget();
    seenSender = event.actionSender();
    selector = event.actionSelector();
    return true;
  });
  // The step has not been pushed, so its event reaches the guide's handler through the task it
  // belongs to, not through being shown.
  platform::sendMessage(*a, "triggerAction", {platform::Value(sender)});
  EXPECT_EQ(target, a);
  EXPECT_EQ(seenSender, sender);
  EXPECT_EQ(selector, "triggerAction");
}

TEST_F(QNGuideTest, HandlersHearTheEndOfTheirOwnersOnce) {
  Journal ends;
  auto recorder = [&ends](const char* who) {
    return [&ends, who](platform::Object&, QNGuideEvent& event) {
      ends.push_back(std::string(who) + ":" + eventName(event.type()));
      return false;
    };
  };
  {
    // A guide apart from the fixture's, so that the test holds the last reference and decides when
    // it goes.
    auto local = QNGuide::init();
    auto a = std::make_shared<QNGuideTaskStep>();
    auto t = QNGuideTask::init();
    t->addStep(a);
    local->appendTask(t);
    local->setEventHandler(recorder("guide"));
    t->setEventHandler(recorder("task"));
    a->setEventHandler(recorder("step"));
    // Released from the outside in. The test still holds the task and then the step, so each owner
    // goes alone, and its link in the one below must be null afterwards.
    local.reset();
    EXPECT_EQ(t->guide(), nullptr);
    t.reset();
    EXPECT_EQ(a->task(), nullptr);
  }
  EXPECT_EQ(ends, (Journal{"guide:dealloc", "task:dealloc", "step:dealloc"}));
}

TEST(QNGuideEventTest, ChainedHandlersRunInTurnUntilOneAnswersYes) {
  struct Case {
    const char* name;
    std::optional<bool> a, b;
    bool appended;
    std::vector<std::string> order;
    bool answer;
  };
  // Prepended runs A first and appended runs B first, though both functions take A and B in the
  // same order. The second handler is asked only after a no; with A's yes, B is not called. A
  // missing handler is passed over, so the answer is that of the one left.
  const Case cases[] = {
      {"A first, B after a no", false, true, false, {"A", "B"}, true},
      {"A's yes stops", true, false, false, {"A"}, true},
      {"appended: B first", false, true, true, {"B"}, true},
      {"appended: B's no runs A", false, false, true, {"B", "A"}, false},
      {"without A: B alone", std::nullopt, false, false, {"B"}, false},
      {"without B: A alone", true, std::nullopt, true, {"A"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> order;
    auto make = [&order](const char* name, std::optional<bool> answer) -> QNGuideEventHandler {
      // nullptr stands for a missing handler, unlike one that answers no and still enters its
      // name.
      if (!answer) return nullptr;
      return [&order, name, answer](platform::Object&, QNGuideEvent&) {
        order.push_back(name);
        return *answer;
      };
    };
    auto chained =
        c.appended
            ? QNGuideEvent::eventHandlerAppendedToEventHandler(make("A", c.a), make("B", c.b))
            : QNGuideEvent::eventHandlerPrependedToEventHandler(make("A", c.a), make("B", c.b));
    QNGuideEvent event(kQNGuideEventTypeProceed);
    platform::Object owner;
    EXPECT_EQ(chained(owner, event), c.answer) << c.name;
    EXPECT_EQ(order, c.order) << c.name;
  }
}

TEST(QNGuideTaskDefinitionTest, TheImageLoaderIsAskedUntilItAnswers) {
  auto definition = QNGuideTaskDefinition::guideTaskDefinitionWithCategoryID(
      "tools", "tools.disk", nullptr, "Disk", "Checks a disk", "Disk check");
  int calls = 0;
  std::shared_ptr<platform::Image> answer;
  // Reads answer through a reference, so changing answer later in the test changes what the loader
  // returns.
  definition->setDisplayImageLoader([&](QNGuideTaskDefinition&) {
    ++calls;
    return answer;
  });
  EXPECT_EQ(definition->displayImage(), nullptr);
  EXPECT_EQ(definition->displayImage(), nullptr);
  // Null is not kept as a result: two reads made two calls. Once the answer is set, the next read
  // makes the third call and keeps the image, and the read after it does without the loader, which
  // leaves 3.
  EXPECT_EQ(calls, 2);
  answer = std::make_shared<platform::Image>(platform::Size{4, 4});
  EXPECT_EQ(definition->displayImage(), answer);
  EXPECT_EQ(definition->displayImage(), answer);
  EXPECT_EQ(calls, 3);

  EXPECT_EQ(definition->createTaskWithUserInfo({}, nullptr), nullptr);
  // The creator gets the definition by reference, and shared_from_this() turns that into a pointer
  // to the same object for the task; a copy would fail the comparison below.
  definition->setTaskCreator([](QNGuideTaskDefinition& made, const platform::Value& info,
                                const std::shared_ptr<platform::Object>&) {
    auto task = QNGuideTask::initWithDefinition(
        std::static_pointer_cast<QNGuideTaskDefinition>(made.shared_from_this()));
    task->setUserInfo(info);
    return task;
  });
  auto task =
      definition->createTaskWithUserInfo(platform::Value::dictionary({{"k", "v"}}), nullptr);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->identifier(), "tools.disk");
  EXPECT_EQ(task->definition(), definition);
  EXPECT_EQ(task->userInfo()["k"], platform::Value("v"));
}

TEST(QNGuideButtonTitleTest, LabelCodesHaveTheirWords) {
  EXPECT_EQ(QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelProceed), "Proceed");
  EXPECT_EQ(QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelDone), "Done");
  EXPECT_EQ(QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelBack), "Back");
  EXPECT_EQ(QNGuide::buttonTitleForButtonLabel(kQNGuideButtonLabelCancel), "Cancel");
  // The four codes have a word each; 4 lies outside them and gives an empty title, as 7 does in
  // the button test.
  EXPECT_EQ(QNGuide::buttonTitleForButtonLabel(4), "");
}

}  // namespace
