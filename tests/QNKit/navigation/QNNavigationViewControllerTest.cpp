/*
 * Runs a navigation controller as the content and delegate of a window and checks its stack,
 * transitions, bar and window callbacks together. Children write their hooks into one journal
 * shared with the phase and completion callbacks, so a test can compare a single ordered list.
 * Pushes and pops come in two forms: with a numeric code they start directly and can report
 * phases, with a bool they are queued and the code is picked for them. Transitions advance while
 * runMainFor() pumps the run loop, so a check before it sees the start and a check after it the
 * end.
 */
#include "QNKit/navigation/QNNavigationViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNBlockAction.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace {

namespace pt = platform::testing;
using Hooks = QNNavigationViewControllerItem;
using Journal = std::vector<std::string>;

// A child that writes its hooks and the insets it receives into a journal.
class Child : public platform::ViewController, public QNNavigationViewControllerItem {
 public:
  // A null journal is allowed and drops the notes. takesInsets decides whether the child's view
  // reaches under the bar and gets insets for it, or is placed below the bar by an extra wrapper.
  Child(std::string name, Journal* journal, bool takesInsets = true)
      : name_(std::move(name)), journal_(journal), takesInsets_(takesInsets) {
    setTitle(name_);
  }
  void viewWillUnveil() override { note("willUnveil"); }
  void viewDidUnveil() override { note("didUnveil"); }
  void viewWillVeil() override { note("willVeil"); }
  void viewDidVeil() override { note("didVeil"); }
  bool navigationContentInsetsSupported() const override { return takesInsets_; }
  // Keeps the top inset whether or not the child reports support, then hands the insets to the
  // base class so that they are stored as usual.
  void setNavigationContentInsets(const platform::EdgeInsets& insets) override {
    lastTop = insets.top;
    QNNavigationViewControllerItem::setNavigationContentInsets(insets);
  }
  platform::Size preferredMinimumSize() override { return minimum; }
  platform::Size preferredMaximumSize() override { return maximum; }

  platform::Size minimum{100, 100}, maximum{400, 400};
  // Empty until insets arrive, which tells "none were sent" from a top inset of 0.
  std::optional<double> lastTop;
  // Null until loadView() has run, so tests push the child before they click its button.
  std::shared_ptr<platform::Button> button;
  int clicks = 0;

 protected:
  void loadView() override {
    auto view = std::make_shared<platform::View>();
    button = std::make_shared<platform::Button>(platform::makeRect(10, 10, 80, 24), "Press");
    view->addSubview(button);
    // The block holds a bare this, so the button must not be clicked once the child is gone.
    QNBlockAction::assignBlockAction([this](auto&, const auto&) { ++clicks; }, button);
    setView(view);
  }

 private:
  void note(const std::string& hook) {
    if (journal_) journal_->push_back(name_ + ":" + hook);
  }
  std::string name_;
  Journal* journal_;
  bool takesInsets_;
};

class QNNavigationViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Table tests call SetUp() again for each case, and entries of the previous case would spoil
    // the comparison.
    journal.clear();
    window = platform::Window::make(platform::makeRect(0, 0, 400, 300));
    navigation = QNNavigationViewController::init();
    window->setContentView(navigation->view());
    window->setDelegate(navigation);
    window->layoutIfNeeded();
  }
  std::shared_ptr<Child> child(const std::string& name, bool takesInsets = true) {
    return std::make_shared<Child>(name, &journal, takesInsets);
  }
  QNNavigationViewController::EventBlock phases() {
    // Phases go in as bare numbers, which shows where they fall between the children's hooks.
    return [this](QNNavigationViewController&, unsigned phase) {
      journal.push_back(std::to_string(phase));
    };
  }
  QNNavigationViewController::Completion completion() {
    return [this](QNNavigationViewController&) { journal.push_back("C"); };
  }
  // Pushes a child and lets its transition finish.
  void pushNow(const std::shared_ptr<Child>& pushed) {
    navigation->pushViewController(pushed, 0, nullptr, nullptr);
    pt::runMainFor(1);
  }
  // How the incoming wrapper starts: the transition kind it shows.
  std::string incomingMotion() {
    const auto& transition = navigation->transitionView();
    for (const auto& wrapper : transition->subviews()) {
      if (wrapper == transition->currentHelperView()) continue;
      if (transition->subviews().front() == wrapper) return "revealed from below";  // 9
      const platform::Rect frame = wrapper->frame();
      if (frame.origin.x > 0) return "from the right";  // 5
      if (frame.origin.x < 0) return "from the left";   // 4
      if (frame.origin.y < 0) return "from below";      // 8
      return "other";
    }
    return "none";
  }

  // Declared before the window and the controller and so destroyed after them: a hook sent while
  // they go away still finds the journal.
  Journal journal;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<QNNavigationViewController> navigation;
};

// Both kinds open with 1, 4, 5 and put "A:didVeil" between 2 and 3. The immediate one finishes
// with A before B hears willUnveil, while the animated one sends willUnveil and 6 earlier, as both
// children show during the motion. The completion follows 3 in both, ahead of didUnveil and 7, so
// it does not mark the last event.
TEST_F(QNNavigationViewControllerTest, PhasesAndHooksComeInTheTransitionsOrder) {
  struct Case {
    const char* name;
    std::uint64_t code;
    Journal expected;
  };
  const Case cases[] = {
      {"immediate",
       0,
       {"A:willVeil", "1", "4", "5", "2", "A:didVeil", "3", "C", "B:willUnveil", "6", "B:didUnveil",
        "7"}},
      {"animated",
       5,
       {"A:willVeil", "1", "4", "5", "B:willUnveil", "6", "2", "A:didVeil", "3", "C", "B:didUnveil",
        "7"}},
  };
  for (const auto& c : cases) {
    SetUp();
    auto a = child("A"), b = child("B");
    pushNow(a);
    journal.clear();
    navigation->pushViewController(b, c.code, phases(), completion());
    pt::runMainFor(1);
    EXPECT_EQ(journal, c.expected) << c.name;
    EXPECT_EQ(navigation->topViewController(), b) << c.name;
    // Once the transition has settled, the child on screen is the sole child controller; those
    // below it live on in the navigation stack.
    EXPECT_EQ(navigation->childViewControllers(),
              (std::vector<std::shared_ptr<platform::ViewController>>{b}))
        << c.name;
    EXPECT_FALSE(navigation->transitionIsRunning()) << c.name;
    EXPECT_EQ(navigation->transitioningToViewController(), nullptr) << c.name;
    EXPECT_EQ(navigation->navigationBar()->topItem(), Hooks::navigationControllerItem(*b));
  }
}

// A code of 0 on the item expresses no wish and leaves the default, 5 for a push and 4 for a pop.
// Both codes are set on B, because a push asks the arriving item and a pop the leaving one.
// Without animation the item's codes are ignored.
TEST_F(QNNavigationViewControllerTest, QueuedOperationsPickTheirTransitionCodes) {
  struct Case {
    const char* name;
    bool animated;
    std::uint64_t itemPush, itemPop;
    const char* push;
    const char* pop;
  };
  const Case cases[] = {
      {"defaults", true, 0, 0, "from the right", "from the left"},
      {"the items' own codes", true, 8, 9, "from below", "revealed from below"},
      {"not animated", false, 8, 9, "none", "none"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto a = child("A"), b = child("B");
    pushNow(a);
    Hooks::navigationControllerItem(*b)->setPushAnimation(c.itemPush);
    Hooks::navigationControllerItem(*b)->setPopAnimation(c.itemPop);
    navigation->pushViewController(b, c.animated);
    EXPECT_EQ(incomingMotion(), c.push) << c.name;
    // An animated transition holds one block from start to end; a count left above 0 would go on
    // swallowing events.
    EXPECT_EQ(navigation->eventBlockingCounter(), c.animated ? 1 : 0) << c.name;
    pt::runMainFor(1);
    EXPECT_EQ(navigation->eventBlockingCounter(), 0) << c.name;
    navigation->popViewControllerAnimated(c.animated);
    EXPECT_EQ(incomingMotion(), c.pop) << c.name;
    pt::runMainFor(1);
    EXPECT_EQ(navigation->topViewController(), a) << c.name;
  }
}

// The four calls are made before the run loop gets a turn, so the later ones have to wait. The
// journal shows it: "B:didUnveil" closes the second push before "B:willVeil" opens the third.
// Three pushes and one pop leave A and B.
TEST_F(QNNavigationViewControllerTest, BackToBackQueuedOperationsNeverOverlap) {
  auto a = child("A"), b = child("B"), c = child("C");
  navigation->pushViewController(a, true);
  navigation->pushViewController(b, true);
  navigation->pushViewController(c, true);
  navigation->popViewControllerAnimated(true);
  pt::runMainFor(3);
  EXPECT_EQ(journal,
            (Journal{"A:willUnveil", "A:didUnveil", "A:willVeil", "B:willUnveil", "A:didVeil",
                     "B:didUnveil", "B:willVeil", "C:willUnveil", "B:didVeil", "C:didUnveil",
                     "C:willVeil", "B:willUnveil", "C:didVeil", "B:didUnveil"}));
  EXPECT_EQ(navigation->topViewController(), b);
  EXPECT_EQ(navigation->navigationStack(),
            (std::vector<std::shared_ptr<platform::ViewController>>{a, b}));
  EXPECT_EQ(navigation->childViewControllers(),
            (std::vector<std::shared_ptr<platform::ViewController>>{b}));
  EXPECT_EQ(navigation->navigationBar()->items().size(), 2u);
}

TEST_F(QNNavigationViewControllerTest, AQueuedNoOpNeverStopsLaterNavigation) {
  auto root = child("Root"), next = child("Next");
  // Each of these has nothing to do; the push after them must still run.
  navigation->pushViewController(nullptr, true);
  // This push puts the root on the stack; without it the pops below would meet an empty stack, not
  // a lone root.
  navigation->pushViewController(root, false);
  navigation->pushViewController(root, true);         // already on top
  navigation->popViewControllerAnimated(true);        // at the root
  navigation->popToViewController(next, true);        // not on the stack
  navigation->popToRootViewControllerAnimated(true);  // the root is on top
  navigation->pushViewController(next, true);
  pt::runMainFor(2);
  EXPECT_EQ(navigation->topViewController(), next);
  EXPECT_FALSE(navigation->transitionIsRunning());
  EXPECT_EQ(navigation->navigationStack().size(), 2u);
}

TEST_F(QNNavigationViewControllerTest, APushOfTheTopCompletesWithoutATransition) {
  auto a = child("A");
  pushNow(a);
  journal.clear();
  // The run loop is not pumped before the checks, so the completion has to come from within this
  // call. No phase or hook is reported, and neither the stack nor the bar gets a second entry for
  // A.
  navigation->pushViewController(a, 5, phases(), completion());
  EXPECT_EQ(journal, (Journal{"C"}));
  EXPECT_FALSE(navigation->transitionIsRunning());
  EXPECT_EQ(navigation->navigationStack().size(), 1u);
  EXPECT_EQ(navigation->navigationBar()->items().size(), 1u);
  // A pop to the top calls only the completion too.
  journal.clear();
  navigation->popToViewController(a, 4, phases(), completion());
  EXPECT_EQ(journal, (Journal{"C"}));
}

TEST_F(QNNavigationViewControllerTest, EscapeThroughTheEventQueuePopsAndNeverFreezes) {
  pt::EventDriver driver(window);
  auto root = child("Root"), detail = child("Detail"), more = child("More");
  pushNow(root);
  // Escape at the root: nothing to pop, and the next push still runs.
  driver.key("\x1b", 53);
  driver.dispatch();
  navigation->pushViewController(detail, false);
  pt::runMainFor(1);
  ASSERT_EQ(navigation->topViewController(), detail);
  driver.key("\x1b", 53);
  driver.dispatch();
  pt::runMainFor(1);
  EXPECT_EQ(navigation->topViewController(), root);

  // A key-command handler that takes cancelOperation stops the pop; the top
  // item's handler is asked before the controller's.
  navigation->pushViewController(more, false);
  pt::runMainFor(1);
  Journal asked;
  Hooks::navigationControllerItem(*more)->setKeyCommandHandler(
      [&](QNNavigationViewController&, std::string_view command, const auto&) {
        asked.push_back("item " + std::string(command));
        // False passes the command on to the controller's handler, whose true counts as taken and
        // keeps the pop from running.
        return false;
      });
  navigation->setKeyCommandHandler(
      [&](QNNavigationViewController&, std::string_view command, const auto&) {
        asked.push_back("controller " + std::string(command));
        return true;
      });
  driver.key("\x1b", 53);
  driver.dispatch();
  pt::runMainFor(1);
  EXPECT_EQ(navigation->topViewController(), more);
  EXPECT_EQ(asked, (Journal{"item cancelOperation", "controller cancelOperation"}));
}

TEST_F(QNNavigationViewControllerTest, ClicksAreSwallowedWhileAnAnimatedTransitionRuns) {
  pt::EventDriver driver(window);
  auto a = child("A"), b = child("B");
  pushNow(a);
  window->layoutIfNeeded();
  navigation->pushViewController(b, true);
  // A tenth of a second lands inside the transition. The point (40, 12) is the middle of the 80 by
  // 24 button, so a click that goes unheard was blocked and did not miss.
  pt::runMainFor(0.1);
  driver.click(a->button.get(), {40, 12});
  EXPECT_EQ(a->clicks, 0);
  pt::runMainFor(1);
  window->layoutIfNeeded();
  driver.click(b->button.get(), {40, 12});
  EXPECT_EQ(b->clicks, 1);
}

// The click has to shrink the controller's stack along with the bar's items; if the bar popped
// alone, its title would no longer match the child on screen.
TEST_F(QNNavigationViewControllerTest, TheBackButtonQueuesAPop) {
  auto a = child("A"), b = child("B");
  pushNow(a);
  pushNow(b);
  ASSERT_FALSE(navigation->navigationBar()->backButton()->isHidden());
  navigation->navigationBar()->backButton()->performClick(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(navigation->topViewController(), a);
  EXPECT_EQ(navigation->navigationBar()->items().size(), 1u);
}

// The top item is asked first, and the controller when the item has no callback or its callback
// gives no answer. False is an answer and ends the search; with no answer from either, the window
// stays open.
TEST_F(QNNavigationViewControllerTest, TheWindowClosesOnlyWhenACallbackSaysSo) {
  struct Case {
    const char* name;
    // The outer optional says whether a callback is set, the inner one what it returns.
    // std::optional<bool>() therefore stands for a callback without an answer, unlike
    // std::nullopt.
    std::optional<std::optional<bool>> item, controller;  // outer none: no callback
    bool closes;
  };
  const Case cases[] = {
      {"no callback", std::nullopt, std::nullopt, false},
      {"the controller says no", std::nullopt, std::optional<bool>(false), false},
      {"the controller says yes", std::nullopt, std::optional<bool>(true), true},
      {"the item has no answer", std::optional<bool>(), std::optional<bool>(true), true},
      {"the item decides first", std::optional<bool>(false), std::optional<bool>(true), false},
  };
  for (const auto& c : cases) {
    SetUp();
    auto a = child("A");
    pushNow(a);
    if (c.item) {
      Hooks::navigationControllerItem(*a)->setWindowShouldCloseHandler(
          [answer = *c.item](auto&, auto&) { return answer; });
    }
    if (c.controller) {
      navigation->setWindowShouldCloseHandler(
          [answer = *c.controller](auto&, auto&) { return answer; });
    }
    EXPECT_EQ(navigation->windowShouldClose(*window), c.closes) << c.name;
  }
}

// The 39 points of the bar are added to the height before the limits apply: 0 + 39 stays 39, and
// 100000 + 39 is cut to 16384, not to 16384 + 39. The width has no bar to add, so 0 is raised to
// 1.
TEST_F(QNNavigationViewControllerTest, SizesAreClampedAndIncludeTheBar) {
  auto a = child("A");
  a->minimum = {0, 0};
  a->maximum = {100000, 100000};
  pushNow(a);
  const auto& transition = navigation->transitionView();
  EXPECT_EQ(transition->minWidthConstraint()->constant(), 1);
  EXPECT_EQ(transition->minHeightConstraint()->constant(), 39);
  EXPECT_EQ(transition->maxWidthConstraint()->constant(), 16384);
  EXPECT_EQ(transition->maxHeightConstraint()->constant(), 16384);
}

TEST_F(QNNavigationViewControllerTest, AChildWithoutInsetsSitsBelowTheBarInAWrapper) {
  auto plain = child("Plain", false), insetted = child("Insetted");
  pushNow(plain);
  window->layoutIfNeeded();
  // Distance from the wrapper's top edge down to the child's. Here y grows upwards, so the top of
  // a view is its origin plus its height.
  auto top = [&] {
    const auto& view = plain->view();
    const auto* wrapper = view->superview();
    return wrapper->bounds().size.height - (view->frame().origin.y + view->frame().size.height);
  };
  // The extra wrapper sits between the child and the current helper view; a child that takes
  // insets goes into the helper view directly, as checked at the end.
  EXPECT_NE(plain->view()->superview(), navigation->transitionView()->currentHelperView().get());
  EXPECT_EQ(top(), 39);
  navigation->navigationBar()->setBarHeight(50);
  pt::runMainFor(0.1);
  window->layoutIfNeeded();
  EXPECT_EQ(top(), 50);
  EXPECT_EQ(plain->lastTop, 50);  // sent anyway, only stored

  pushNow(insetted);
  EXPECT_EQ(insetted->lastTop, 50);
  EXPECT_EQ(insetted->view()->superview(), navigation->transitionView()->currentHelperView().get());
}

// The bar grows from 39 to 39 + 30 = 69 during this push. The first check comes before the run
// loop is pumped and would catch insets that follow the growth; the second shows that the value
// still holds at the end.
TEST_F(QNNavigationViewControllerTest, AChildThatSkipsInsetAnimationsHasItsFinalInsetsAtOnce) {
  pushNow(child("A"));
  auto b = child("B");
  auto item = Hooks::navigationControllerItem(*b);
  item->setSkipContentInsetTransitionAnimations(true);
  // An adjacent view makes the bar with B's item taller than the bar now.
  auto adjacent = std::make_shared<platform::View>();
  adjacent->setTranslatesAutoresizingMaskIntoConstraints(false);
  adjacent->heightAnchor().constraintEqualToConstant(30)->setActive(true);
  item->setAdjacentView(adjacent);
  navigation->pushViewController(b, QNTransitionView::kPush, nullptr, nullptr);
  // Before the bar has grown, B already has the insets it ends with.
  EXPECT_EQ(b->lastTop, 39 + 30);
  pt::runMainFor(1);
  window->layoutIfNeeded();
  EXPECT_EQ(b->lastTop, 39 + 30);
}

// The stack is cut down to the root as soon as the pop starts, while topViewController() names C
// until the transition ends. In between, the child about to be on top is found in
// transitioningToViewController().
TEST_F(QNNavigationViewControllerTest, APopToTheRootFixesTheStackAtOnce) {
  auto a = child("A"), b = child("B"), c = child("C");
  pushNow(a);
  pushNow(b);
  pushNow(c);
  journal.clear();
  navigation->popToRootViewControllerWithAnimation(4, phases(), nullptr);
  EXPECT_EQ(navigation->navigationStack(),
            (std::vector<std::shared_ptr<platform::ViewController>>{a}));
  EXPECT_EQ(navigation->topViewController(), c);
  EXPECT_EQ(navigation->transitioningToViewController(), a);
  EXPECT_TRUE(navigation->transitionIsRunning());
  pt::runMainFor(1);
  EXPECT_EQ(navigation->topViewController(), a);
  EXPECT_EQ(journal.back(), "7");
  EXPECT_EQ(navigation->navigationBar()->items().size(), 1u);
}

// The new insets arrive within the same call, with no run loop in between. The bar keeps its
// height while hidden, so showing it again brings back 39 and not a default or zero.
TEST_F(QNNavigationViewControllerTest, HidingTheBarSendsZeroInsets) {
  auto a = child("A");
  pushNow(a);
  EXPECT_EQ(a->lastTop, 39);
  navigation->setNavigationBarHidden(true);
  EXPECT_EQ(a->lastTop, 0);
  EXPECT_TRUE(navigation->navigationBar()->isHidden());
  navigation->setNavigationBarHidden(false);
  EXPECT_EQ(a->lastTop, 39);
}

TEST_F(QNNavigationViewControllerTest, SheetsHangFromTheBar) {
  window->setFrame(platform::makeRect(100, 100, 400, 300));
  window->layoutIfNeeded();
  auto sheet = platform::Window::make(platform::makeRect(0, 0, 200, 100));
  window->beginSheet(sheet, nullptr);
  // The bar's bottom edge is 39 points below the window's top.
  EXPECT_EQ(sheet->frame(), platform::makeRect(200, 100 + 300 - 39 - 100, 200, 100));
  // This rectangle is in the window's own coordinates: the proposed line at 300 moves down by the
  // bar's 39 to 261, and its width and zero height stay as they were.
  const platform::Rect rect = navigation->willPositionSheet(*window, *sheet, {{0, 300}, {400, 0}});
  EXPECT_EQ(rect, platform::makeRect(0, 261, 400, 0));
}

}  // namespace
