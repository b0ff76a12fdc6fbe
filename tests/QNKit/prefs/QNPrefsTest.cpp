// The preferences window controller in its four presentations: what the
// window holds, the animation of each switch by direction, the first switch
// not animated, reselection doing nothing, quick switches run one after the
// other, saving on quit, the close button's delayed close, the sidebar's
// lists, and picking panes from each selector; all on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/prefs/QNPrefs.h"
#include "QNKit/prefs/QNPrefsPane.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/runtime/NotificationNames.h"
#include "platform/runtime/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/ToolbarItemView.h"

namespace {

using platform::Rect;
using platform::testing::runMainFor;
using platform::testing::runMainUntilIdle;
using Log = std::vector<std::string>;

// All panes share this one nib name; the registered loader builds a separate page for each load.
constexpr const char* kPageNib = "PrefsTestPage";

// A pane whose page comes from a nib and which logs every hook it gets.
class RecordingPane : public QNPrefsPane {
 public:
  // The identifier doubles as the name, so labels in the selectors read "general" and so on. The
  // log is borrowed and has to outlive any hook call.
  RecordingPane(const std::string& identifier, Log* log) : log_(log) {
    initWithMainBundleNibName(kPageNib, std::nullopt, std::nullopt, identifier, identifier);
  }
  // These overrides replace the base hooks and do not call them. prefsWindowDidClose is left
  // alone, so a pane still releases its nib page when the window closes.
  void willShowPaneInPrefs(QNPrefs&) override { note("willShow"); }
  void didShowPaneInPrefs(QNPrefs&) override { note("didShow"); }
  void willHidePaneInPrefs(QNPrefs&) override { note("willHide"); }
  void didHidePaneInPrefs(QNPrefs&) override { note("didHide"); }
  void willAddViewToPrefs(QNPrefs&) override { note("willAdd"); }
  void didAddViewToPrefs(QNPrefs&) override { note("didAdd"); }
  void willRemoveViewFromPrefs(QNPrefs&) override { note("willRemove"); }
  void didRemoveViewFromPrefs(QNPrefs&) override { note("didRemove"); }
  void saveChanges() override { note("save"); }

 private:
  // Entries read like "general willShow", so one log shared by all panes shows the order of calls
  // between them.
  void note(const char* what) { log_->push_back(identifier() + " " + what); }
  Log* log_;
};

// One call of the transition handler. An empty `from` means that no pane was shown before.
struct Proposal {
  std::string from;
  std::string to;
  unsigned animation;
};

constexpr QNPrefsPresentationMode kModes[] = {
    QNPrefsPresentationModeToolbarItems, QNPrefsPresentationModeSelectorView,
    QNPrefsPresentationModeSideBar, QNPrefsPresentationModeSegmentedControl};

// Each test runs once per presentation, as a table.
class PrefsTest : public ::testing::TestWithParam<QNPrefsPresentationMode> {
 protected:
  // Reads the copy that SetUp stores, not the test parameter itself.
  QNPrefsPresentationMode mode() const { return mode_; }
  void SetUp() override {
    platform::NibRegistry::registerNib(
        *platform::Bundle::mainBundle(), kPageNib,
        [](const platform::NibRegistry::LoadContext& context)
            -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
          // A new view for every load, so panes never share a page and a reopened window gets a
          // fresh one.
          auto page = std::make_shared<platform::View>(Rect{{0, 0}, {400, 200}});
          if (auto pane = std::dynamic_pointer_cast<QNPrefsPane>(context.owner)) {
            pane->setView(page);
          }
          return std::vector<std::shared_ptr<platform::Object>>{page};
        });
    // Has to come before setUpMode, which reads the mode to set the presentation.
    mode_ = GetParam();
    setUpMode();
  }
  // Builds the controller with its three panes but does not open the window, so a test can watch
  // the first switch itself.
  void setUpMode() {
    prefs = QNPrefs::init();
    for (const char* identifier : {"general", "network", "advanced"}) {
      panes.push_back(std::make_shared<RecordingPane>(identifier, &log));
    }
    // Puts "advanced" in the lower list, so in sidebar mode a switch between the first and last
    // pane crosses from one list to the other.
    panes[2]->setSideBarPosition(kQNPrefsPaneSideBarPositionLower);
    prefs->setPanes({panes.begin(), panes.end()});
    prefs->setPresentationMode(mode());
    // Records the proposed animation and returns it unchanged, so transitions run as proposed.
    prefs->setPaneTransitionHandler([this](QNPrefs&, const QNPrefs::PanePtr& from,
                                           const QNPrefs::PanePtr& to, unsigned proposed) {
      proposals.push_back({from ? from->identifier() : "", to->identifier(), proposed});
      return proposed;
    });
  }
  // The nib is registered on the main bundle, which outlives the test, so it has to be removed.
  // Closing and running the loop first lets pending work finish while the fixture's log and panes
  // still exist.
  void TearDown() override {
    // Some tests have closed the window already, and then there is nothing to close.
    if (prefs->window()) prefs->closeWindow();
    runMainUntilIdle();
    prefs.reset();
    platform::NibRegistry::unregisterNib(*platform::Bundle::mainBundle(), kPageNib);
  }

  // Opens the window, lets the first switch finish and forgets what was recorded, so tests see
  // just what they cause afterwards.
  void show() {
    prefs->showWindow();
    runMainUntilIdle();
    log.clear();
    proposals.clear();
  }
  // An animated switch; true once its completion has run.
  std::shared_ptr<bool> switchTo(int index) {
    // The flag is shared with the completion, so a caller may drop the result while the switch is
    // still running.
    auto done = std::make_shared<bool>(false);
    prefs->switchToPane(panes[index], true, [done] { *done = true; });
    return done;
  }
  bool isSideBarMode() const { return mode() == QNPrefsPresentationModeSideBar; }

  std::shared_ptr<QNPrefs> prefs;
  std::vector<std::shared_ptr<RecordingPane>> panes;
  // Written by all three panes through the pointer each was given.
  Log log;
  // Filled by the handler from setUpMode; it stays empty once a test installs another handler.
  std::vector<Proposal> proposals;
  QNPrefsPresentationMode mode_ = QNPrefsPresentationModeSelectorView;
};

std::vector<std::string> toolbarIdentifiers(const platform::Toolbar& toolbar) {
  std::vector<std::string> identifiers;
  for (const auto& item : toolbar.items()) identifiers.push_back(item->itemIdentifier());
  return identifiers;
}

TEST_P(PrefsTest, TheWindowHoldsThePresentationsSelector) {
  show();
  auto window = prefs->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  // The mask is compared as a whole, so any further behaviour bit would fail as well.
  EXPECT_EQ(window->collectionBehavior(), (1u << 1) | (1u << 8))
      << "move to the active Space, full-screen auxiliary";
  EXPECT_EQ(window->titleVisibility(), platform::WindowTitleVisibility::Hidden);
  EXPECT_EQ(prefs->currentPane(), panes[0]);
  EXPECT_EQ(prefs->paneTransitionView()->currentView(), panes[0]->view());
  const std::string flexible = platform::kToolbarFlexibleSpaceItemIdentifier;
  const auto toolbar = prefs->toolbar();
  switch (mode()) {
    case QNPrefsPresentationModeToolbarItems:
      ASSERT_TRUE(toolbar);
      EXPECT_EQ(toolbarIdentifiers(*toolbar),
                (std::vector<std::string>{flexible, "general", "network", "advanced", flexible}));
      EXPECT_EQ(toolbar->displayMode(), platform::ToolbarDisplayMode::IconAndLabel);
      // Index 1 because a flexible space comes first. The item is the pane's own object, not a
      // copy with the same identifier.
      EXPECT_EQ(toolbar->items()[1], panes[0]->toolbarItem());
      EXPECT_EQ(toolbar->items()[1]->label(), "general");
      EXPECT_EQ(toolbar->selectedItemIdentifier(), "general");
      break;
    case QNPrefsPresentationModeSelectorView:
      ASSERT_TRUE(toolbar);
      EXPECT_EQ(toolbarIdentifiers(*toolbar),
                (std::vector<std::string>{flexible, "SelectorItemIdentifier", flexible}));
      EXPECT_EQ(toolbar->displayMode(), platform::ToolbarDisplayMode::IconOnly);
      // The toolbar carries one item that hosts the whole selector, centred between two flexible
      // spaces.
      EXPECT_EQ(toolbar->items()[1]->view(), prefs->selectorView());
      EXPECT_EQ(prefs->selectorView()->items().size(), 3u);
      EXPECT_EQ(prefs->selectorView()->style(), 3);
      EXPECT_EQ(prefs->selectorView()->selectedItemIdentifier(), "general");
      break;
    case QNPrefsPresentationModeSideBar:
      EXPECT_FALSE(toolbar);
      EXPECT_TRUE(window->styleMask() & platform::kWindowStyleMaskFullSizeContentView);
      // Beside a sidebar the pages do not fill the window, so the container is the transition view
      // itself and not the content view as in the other modes.
      EXPECT_EQ(prefs->paneContainerView(), prefs->paneTransitionView());
      ASSERT_TRUE(prefs->sideBarView());
      EXPECT_EQ(prefs->sideBarConstraints().size(), 11u);
      // "general" is in the upper list, so the selection is looked for there.
      EXPECT_EQ(prefs->sideBarView()->topView()->selectedItem(), panes[0]->sideBarItem());
      break;
    case QNPrefsPresentationModeSegmentedControl: {
      ASSERT_TRUE(toolbar);
      EXPECT_EQ(toolbarIdentifiers(*toolbar),
                (std::vector<std::string>{flexible, "SelectorItemIdentifier", flexible}));
      auto control = prefs->segmentedControl();
      ASSERT_TRUE(control);
      EXPECT_EQ(toolbar->items()[1]->view(), control);
      EXPECT_EQ(control->segmentCount(), 3);
      // Segments follow the order of the panes; the sidebar position of "advanced" has no effect
      // here.
      EXPECT_EQ(control->labelForSegment(2), "advanced");
      EXPECT_EQ(control->selectedSegment(), 0);
      break;
    }
  }
  if (!isSideBarMode()) {
    EXPECT_EQ(prefs->paneContainerView(), window->contentView());
    EXPECT_FALSE(window->styleMask() & platform::kWindowStyleMaskFullSizeContentView);
  }
}

TEST_P(PrefsTest, AnimationFollowsTheDirectionAndTheFirstSwitchIsImmediate) {
  prefs->showWindow();
  // The first switch shows the window at once, without animation.
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(proposals[0].animation, 0u);
  EXPECT_TRUE(prefs->window()->isVisible());
  runMainUntilIdle();
  proposals.clear();

  // From pane 0 to pane 2 counts as forward. The two waits bound the transition: still running
  // after 0.1 seconds, finished by 0.4.
  auto forward = switchTo(2);
  runMainFor(0.1);
  EXPECT_FALSE(*forward) << "an animated switch ends with its transition";
  runMainFor(0.3);
  EXPECT_TRUE(*forward);
  auto backward = switchTo(0);
  runMainFor(0.5);
  EXPECT_TRUE(*backward);

  // The sidebar uses the same slide in both directions. The other modes push towards a later pane
  // and pop towards an earlier one.
  const unsigned push =
      isSideBarMode() ? QNTransitionView::kSlideInFromLeftKeepingShadow : QNTransitionView::kPush;
  const unsigned pop =
      isSideBarMode() ? QNTransitionView::kSlideInFromLeftKeepingShadow : QNTransitionView::kPop;
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(proposals[0].from, "general");
  EXPECT_EQ(proposals[0].to, "advanced");
  EXPECT_EQ(proposals[0].animation, push);
  EXPECT_EQ(proposals[1].to, "general");
  EXPECT_EQ(proposals[1].animation, pop);
}

TEST_P(PrefsTest, TheHandlersAnswerIsTheTransitionAndUnanimatedSwitchesAreImmediate) {
  show();
  // The answer 0 overrides the animation that switchTo asks for, so the completion has run once
  // the loop is idle, without the timed wait of the animated tests.
  prefs->setPaneTransitionHandler([](QNPrefs&, const auto&, const auto&, unsigned) { return 0u; });
  auto done = switchTo(1);
  runMainUntilIdle();
  EXPECT_TRUE(*done);

  // Switching has to work without a handler too.
  prefs->setPaneTransitionHandler(nullptr);
  bool unanimated = false;
  prefs->switchToPane(panes[2], false, [&] { unanimated = true; });
  runMainUntilIdle();
  EXPECT_TRUE(unanimated);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
}

TEST_P(PrefsTest, OneSwitchCallsEachHookOnceInOrder) {
  show();
  auto done = switchTo(1);
  runMainFor(0.5);
  EXPECT_TRUE(*done);
  // The old pane saves before anything changes. The new pane is told before the old one and its
  // view is added before the old view is removed, so both are present during the transition;
  // didHide comes before didShow.
  EXPECT_EQ(log, (Log{"general save", "network willShow", "general willHide", "network willAdd",
                      "network didAdd", "general willRemove", "general didRemove",
                      "general didHide", "network didShow"}));
  EXPECT_EQ(prefs->currentPane(), panes[1]);
}

TEST_P(PrefsTest, OpeningTheWindowShowsTheFirstPaneOnce) {
  prefs->showWindow();
  // The log is not cleared after opening, and the long wait gives a second, delayed switch time to
  // show up in the count.
  runMainFor(1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "general didShow"), 1);
  EXPECT_EQ(prefs->paneTransitionView()->currentView(), panes[0]->view());
}

TEST_P(PrefsTest, SelectingTheShownPaneDoesNothing) {
  show();
  auto done = switchTo(0);
  runMainFor(1);
  // The completion is dropped, not called at once, so a caller must not wait for it when the pane
  // is already shown.
  EXPECT_FALSE(*done);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(proposals.empty());
}

TEST_P(PrefsTest, QuickSwitchesRunOneAfterTheOther) {
  show();
  // Both switches are requested before the loop runs, so the second arrives while the first is
  // still to be carried out.
  auto first = switchTo(1);
  auto second = switchTo(2);
  runMainFor(0.2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "advanced willShow"), 0)
      << "the second switch waits for the first transition";
  runMainFor(1);
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);
  const auto at = [&](const std::string& entry) {
    // A missing entry yields the log's size, so a comparison below fails when its left-hand entry
    // is absent.
    return std::find(log.begin(), log.end(), entry) - log.begin();
  };
  // Together these place the whole first switch, up to its didShow, before the second one's
  // opening save.
  EXPECT_LT(at("network didShow"), at("network save"));
  EXPECT_LT(at("network save"), at("advanced willShow"));
  EXPECT_LT(at("advanced willShow"), at("network willHide"));
  ASSERT_EQ(proposals.size(), 2u);
  EXPECT_EQ(proposals[1].from, "network") << "the second starts from the first one's pane";
  EXPECT_EQ(prefs->currentPane(), panes[2]);
  EXPECT_EQ(prefs->paneTransitionView()->currentView(), panes[2]->view());
}

TEST_P(PrefsTest, QuittingSavesTheCurrentPaneAlsoWhileClosed) {
  show();
  // Posts the notification by hand. The single entry expected shows that the current pane saves
  // once and the other panes not at all.
  platform::NotificationCenter::defaultCenter().post(
      platform::kApplicationWillTerminateNotification, platform::Application::sharedApplication());
  EXPECT_EQ(log, Log{"general save"});
  prefs->closeWindow();
  // Clears whatever closing wrote, so the next check sees just the save made on quitting.
  log.clear();
  platform::NotificationCenter::defaultCenter().post(
      platform::kApplicationWillTerminateNotification, platform::Application::sharedApplication());
  // The current pane outlives the window, which is how there is still a pane to save.
  EXPECT_EQ(log, Log{"general save"});
}

TEST_P(PrefsTest, TheCloseButtonClosesAHundredthOfASecondLater) {
  show();
  // Moves away from the first pane, so that reopening on the last one shown differs from starting
  // over.
  switchTo(1);
  runMainFor(0.5);
  // Keeps the window alive, so it can still be asked for its visibility after the controller has
  // let go of it.
  auto window = prefs->window();
  log.clear();
  window->performClose();
  EXPECT_TRUE(window->isVisible()) << "the button does not close at once";
  // Half of the delay has passed here; the next wait brings the total to 0.015 seconds, beyond the
  // hundredth.
  runMainFor(0.005);
  EXPECT_EQ(prefs->window(), window);
  runMainFor(0.01);
  EXPECT_FALSE(prefs->window());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(prefs->paneTransitionView());
  EXPECT_FALSE(prefs->toolbar());
  // Closing saves the shown pane but sends no hide or remove hooks.
  EXPECT_EQ(log, Log{"network save"});
  for (const auto& pane : panes) {
    EXPECT_FALSE(pane->view()) << pane->identifier();
    EXPECT_FALSE(pane->holdsNibObjectsForTesting());
  }
  // Reopened on the pane shown last, with a fresh page.
  EXPECT_EQ(prefs->currentPane(), panes[1]);
  prefs->showWindow();
  runMainUntilIdle();
  ASSERT_TRUE(prefs->window());
  EXPECT_TRUE(prefs->window()->isVisible());
  EXPECT_EQ(prefs->currentPane(), panes[1]);
  // The old page was released above, so this one has been loaded from the nib again.
  ASSERT_TRUE(panes[1]->view());
  EXPECT_EQ(prefs->paneTransitionView()->currentView(), panes[1]->view());
}

TEST_P(PrefsTest, ShowingAnOpenWindowBringsItForward) {
  show();
  auto window = prefs->window();
  auto other = platform::Window::makeWithContentRect(Rect{{0, 0}, {100, 100}},
                                                     platform::kWindowStyleMaskTitled);
  // Takes key status away from the preferences window, which showWindow has to win back.
  other->makeKeyAndOrderFront();
  prefs->showWindow();
  EXPECT_EQ(prefs->window(), window);
  EXPECT_TRUE(window->isKeyWindow());
  // The open window is reused as it is: no pane is saved, shown or hidden again.
  EXPECT_TRUE(log.empty());
}

std::string presentationName(const ::testing::TestParamInfo<QNPrefsPresentationMode>& info) {
  // Indexed by the enum's value, not by the position in the test's list, so the names have to stay
  // in the order of those values.
  static const char* const kNames[] = {"ToolbarItems", "SelectorView", "SideBar",
                                       "SegmentedControl"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Presentations, PrefsTest, ::testing::ValuesIn(kModes), presentationName);

// --- One presentation at a time -------------------------------------------------

class PrefsModeTest : public ::testing::Test {
 protected:
  // Panes without nibs and without a log. The presentation is left to each test, so one test can
  // go through several.
  void SetUp() override {
    prefs = QNPrefs::init();
    for (const char* identifier : {"general", "network", "advanced"}) {
      auto pane = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                               std::nullopt, nullptr, identifier, identifier);
      // A view set by its owner stays with the pane when the window closes, so a test can close
      // and reopen without reloading anything.
      pane->setView(std::make_shared<platform::View>(Rect{{0, 0}, {300, 150}}));
      panes.push_back(pane);
    }
    prefs->setPanes(panes);
  }
  void show(QNPrefsPresentationMode mode) {
    prefs->setPresentationMode(mode);
    prefs->showWindow();
    runMainUntilIdle();
  }

  // Pages of the given heights that keep their own size, as nib pages laid
  // out by their autoresizing masks do, under 32-point icons.
  void giveFixedPages(const double (&heights)[3]) {
    // Walks the fixture's list, which must hold no more than the three panes that have a height.
    // Panes added to the controller alone are not touched.
    for (std::size_t i = 0; i < panes.size(); ++i) {
      // Draws nothing: layout needs the icon's size, not its picture.
      panes[i]->setImage(QNImageTools::imageWithSize({32, 32}, 2, [](const Rect&) {}));
      panes[i]->setView(std::make_shared<platform::View>(Rect{{0, 0}, {420, heights[i]}}));
      // Equal minimum and maximum sizes pin the page, which leaves the window to follow it.
      panes[i]->setMinimumSize({420, heights[i]});
      panes[i]->setMaximumSize({420, heights[i]});
    }
  }

  std::shared_ptr<QNPrefs> prefs;
  std::vector<std::shared_ptr<QNPrefsPane>> panes;
};

// Steps the virtual clock from deadline to deadline for `seconds`, as the
// galleries do, running the main loop at each; false when the loop would not
// come to rest at some step (layout passes asking for one another).
bool runMainForSettling(platform::TimeInterval seconds) {
  using platform::Clock;
  // More turns than this without the clock moving count as not coming to rest.
  constexpr int kTurnLimit = 100;
  auto& loop = platform::RunLoop::main();
  const platform::TimeInterval end = Clock::awakeTime() + seconds;
  for (;;) {
    int turns = 0;
    // Drains all work due at the present instant while the clock stands still, so work that keeps
    // asking for more work reaches the limit instead of looping forever.
    while (loop.runPendingWork(platform::kRunLoopDefaultMode)) {
      if (++turns == kTurnLimit) return false;
    }
    // A deadline exactly at the end is still served. With 1 second to run and deadlines at 0.4 and
    // 1.2, the clock goes to 0.4, the work is drained, and the loop stops before 1.2.
    auto next = Clock::nextDeadlineAfter(Clock::awakeTime());
    if (!next || *next > end) break;
    Clock::advanceAwakeTo(*next);
  }
  // Uses up the rest of the time, so the full duration passes even when nothing was due.
  Clock::advanceAwakeTo(end);
  return true;
}

// Nib pages keep their own size: the window grows and shrinks with them under
// a toolbar of icons and labels, and comes to rest at each page's height.
TEST_F(PrefsModeTest, PagesOfFixedHeightsBringTheWindowToRest) {
  const double heights[] = {200, 240, 220};
  giveFixedPages(heights);
  prefs->setPresentationMode(QNPrefsPresentationModeToolbarItems);
  prefs->showWindow();
  ASSERT_TRUE(runMainForSettling(1));
  // The heights go 240, 200, 220, 240, so the window both grows and shrinks, with switches in both
  // directions.
  for (std::size_t index : {1, 0, 2, 1}) {
    prefs->switchToPane(panes[index], true, nullptr);
    ASSERT_TRUE(runMainForSettling(1)) << "switching to " << panes[index]->identifier();
    EXPECT_EQ(prefs->currentPane(), panes[index]);
    // A small tolerance, since the height is the result of an animation and layout in floating
    // point.
    EXPECT_NEAR(prefs->window()->contentView()->frame().size.height, heights[index], 1e-6);
  }
}

// The panes of a typical preferences window: four named panes with icons and
// 420-point pages. The selector view of these needs more than 420 points of
// toolbar row; the toolbar items and the segmented control need less.
class PrefsToolbarWidthTest : public ::testing::TestWithParam<QNPrefsPresentationMode> {
 protected:
  void SetUp() override {
    prefs = QNPrefs::init();
    const char* const names[] = {"General", "Network", "Appearance", "Advanced"};
    const double heights[] = {200, 240, 220, 200};
    // The names serve as identifiers too. Heights differ between most neighbours while every page
    // is 420 wide, so a change in the window's width cannot come from the pages.
    for (int i = 0; i < 4; ++i) {
      auto pane = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                               std::nullopt, nullptr, names[i], names[i]);
      pane->setImage(QNImageTools::imageWithSize({32, 32}, 2, [](const Rect&) {}));
      pane->setView(std::make_shared<platform::View>(Rect{{0, 0}, {420, heights[i]}}));
      pane->setMinimumSize({420, heights[i]});
      pane->setMaximumSize({420, heights[i]});
      panes.push_back(pane);
    }
    prefs->setPanes(panes);
    prefs->setPresentationMode(GetParam());
  }
  // Closes the window and runs the loop, so no window or pending work reaches the next test.
  void TearDown() override {
    if (prefs->window()) prefs->closeWindow();
    runMainUntilIdle();
  }

  // What the toolbar shows lies in its row, the selector's items inside the
  // window, and the page fills the content.
  void expectEverythingFits(const std::string& when) {
    auto window = prefs->window();
    // Frames are stale until layout has run, so it is forced before anything is measured.
    window->layoutIfNeeded();
    const double width = window->frame().size.width;
    EXPECT_GE(width, prefs->toolbar()->minimumWidth()) << when;
    for (const auto& item : prefs->toolbar()->items()) {
      const auto& view = item->view();
      // An item without a view of its own has no frame to check.
      if (!view) continue;
      // A null target converts to window coordinates, where the view can be compared with the
      // window's width.
      const Rect frame = view->convertRectToView(view->bounds(), nullptr);
      EXPECT_GE(platform::minX(frame), platform::Toolbar::kInset) << when;
      EXPECT_LE(platform::maxX(frame), width - platform::Toolbar::kInset) << when;
    }
    // Present in the selector presentation. Its placements are in the selector's own coordinates
    // and need the same conversion.
    if (auto selector = prefs->selectorView()) {
      for (const auto& placement : selector->itemPlacements()) {
        const Rect rect = selector->convertRectToView(placement.itemRect, nullptr);
        EXPECT_GE(platform::minX(rect), 0) << when << ", item " << placement.index;
        EXPECT_LE(platform::maxX(rect), width) << when << ", item " << placement.index;
      }
    }
    const auto page = prefs->currentPane()->view();
    // The page is measured against the window through this view, so it has to cover the content
    // exactly.
    EXPECT_EQ(prefs->paneTransitionView()->frame(), window->contentView()->bounds()) << when;
    EXPECT_EQ(page->frame().size.width, width) << when;
    EXPECT_EQ(page->frame().size.height, window->contentView()->frame().size.height) << when;
  }

  std::shared_ptr<QNPrefs> prefs;
  std::vector<std::shared_ptr<QNPrefsPane>> panes;
};

TEST_P(PrefsToolbarWidthTest, TheWindowIsAsWideAsItsToolbarNeedsThroughEverySwitch) {
  // The transition's sizes agree with the window's: no constraint is broken.
  platform::testing::LogCapture log;
  // The log capture above is already in place, so constraint messages from the very first layout
  // are caught too.
  prefs->showWindow();
  ASSERT_TRUE(runMainForSettling(1));
  expectEverythingFits("after opening");
  // The width after opening is the reference: no later switch may change it, not even for a
  // moment.
  const double width = prefs->window()->frame().size.width;
  // Starting from pane 0 this goes forward, back, back and forward, so both directions of the
  // animation are covered.
  for (std::size_t index : {3, 1, 0, 2}) {
    prefs->switchToPane(panes[index], true, nullptr);
    // Halfway through the animation the window already has its width.
    ASSERT_TRUE(runMainForSettling(0.15));
    EXPECT_EQ(prefs->window()->frame().size.width, width) << "moving to " << index;
    ASSERT_TRUE(runMainForSettling(1));
    ASSERT_EQ(prefs->currentPane(), panes[index]);
    expectEverythingFits("showing " + panes[index]->identifier());
    EXPECT_EQ(prefs->window()->frame().size.width, width);
  }
  if (GetParam() == QNPrefsPresentationModeSelectorView) {
    // The selector is wider than the pages: the window takes the row's width.
    EXPECT_GT(width, 420);
    // The window takes exactly the width the row needs and no more.
    EXPECT_EQ(width, prefs->toolbar()->minimumWidth());
  } else {
    // Items that fit leave the window at its pages' width.
    EXPECT_EQ(width, 420);
  }
  EXPECT_FALSE(log.contains("Unable to simultaneously satisfy constraints"));
}

// The sidebar is left out because it has no toolbar to measure.
INSTANTIATE_TEST_SUITE_P(ToolbarPresentations, PrefsToolbarWidthTest,
                         ::testing::Values(QNPrefsPresentationModeToolbarItems,
                                           QNPrefsPresentationModeSelectorView,
                                           QNPrefsPresentationModeSegmentedControl),
                         presentationName);

TEST_F(PrefsModeTest, EachSelectorPicksItsPane) {
  show(QNPrefsPresentationModeToolbarItems);
  // Passes the item as the sender, as a click would; the pane is found through the item.
  prefs->paneSelected(panes[2]->toolbarItem());
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
  // An item that belongs to no pane is ignored and the current pane stays.
  prefs->paneSelected(std::make_shared<platform::ToolbarItem>("nothing"));
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
  prefs->closeWindow();

  // The presentation is changed while the window is closed, so the next showWindow builds the new
  // selector.
  prefs->setPresentationMode(QNPrefsPresentationModeSelectorView);
  prefs->showWindow();
  runMainUntilIdle();
  // The new selector opens on the pane chosen in the old presentation, not on the first one.
  EXPECT_EQ(prefs->selectorView()->selectedItemIdentifier(), "advanced");
  // The test does not call paneSelected here: the selector itself has to report the change.
  prefs->selectorView()->setSelectedItemWithIdentifier("network", true);
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[1]);
}

TEST_F(PrefsModeTest, TheSegmentedControlPicksThePaneAtTheClickedSegment) {
  show(QNPrefsPresentationModeSegmentedControl);
  auto control = prefs->segmentedControl();
  ASSERT_TRUE(control);
  platform::testing::EventDriver driver(prefs->window());
  // The rectangle is in the control's coordinates, so its middle is where the click has to go.
  const Rect third = control->rectForSegment(2);
  driver.click(control.get(), {third.origin.x + third.size.width / 2, 10});
  runMainFor(1);
  EXPECT_EQ(control->selectedSegment(), 2);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
  // No segment selected: nothing to switch to.
  control->setSelectedSegment(platform::SegmentedControl::kNoSegment);
  // Called directly, since a click would select a segment again.
  prefs->paneSelected(control);
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
}

TEST_F(PrefsModeTest, AToolbarItemClickSelectsAndSwitches) {
  show(QNPrefsPresentationModeToolbarItems);
  std::shared_ptr<platform::ToolbarItemView> itemView;
  // The toolbar's item views are subviews of the window's frame view, not of its content view. The
  // right one is recognised by the item it shows.
  for (const auto& view : prefs->window()->frameView()->subviews()) {
    auto candidate = std::dynamic_pointer_cast<platform::ToolbarItemView>(view);
    if (candidate && candidate->item() == panes[1]->toolbarItem()) itemView = candidate;
  }
  ASSERT_TRUE(itemView);
  platform::testing::EventDriver driver(prefs->window());
  driver.click(itemView.get(), {10, 10});
  runMainFor(1);
  // One click has to do both: mark the item as selected and switch the pane.
  EXPECT_EQ(prefs->toolbar()->selectedItemIdentifier(), "network");
  EXPECT_EQ(prefs->currentPane(), panes[1]);
}

TEST_F(PrefsModeTest, TheSideBarListsPanesByPosition) {
  panes[1]->setSideBarPosition(kQNPrefsPaneSideBarPositionLower);
  // This position matches neither list, so the pane appears in neither.
  panes[2]->setSideBarPosition(2);
  show(QNPrefsPresentationModeSideBar);
  auto group = prefs->sideBarView();
  ASSERT_TRUE(group);
  ASSERT_TRUE(group->topView()->rootItems());
  EXPECT_EQ(*group->topView()->rootItems(), QNSideBarItem::Items{panes[0]->sideBarItem()});
  ASSERT_TRUE(group->bottomView()->rootItems());
  const auto& lower = *group->bottomView()->rootItems();
  // Two entries for one pane: the lower list begins with a divider that belongs to no pane.
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0]->type(), QNSideBarItemTypeDivider);
  EXPECT_EQ(lower[1], panes[1]->sideBarItem());
  // The item refers back to its pane, which lets a chosen item be turned into the pane to show.
  EXPECT_EQ(panes[1]->sideBarItem()->representedObject().asObject(), panes[1]);
  // Both lists take the sidebar's width, the upper one in its clip view too.
  const double width = group->frame().size.width;
  EXPECT_GT(width, 0);
  EXPECT_EQ(group->topScrollView()->contentView()->frame().size.width, width);
  EXPECT_EQ(group->topView()->frame().size.width, width);
  EXPECT_EQ(group->bottomView()->frame().size.width, width);
  // Each list is as long as its items, which the lists' own constraints say.
  EXPECT_GT(group->topView()->frame().size.height, 0);
  EXPECT_GT(group->bottomView()->frame().size.height, 0);
  EXPECT_LT(group->bottomView()->frame().size.height, group->frame().size.height / 2);

  // A pane listed nowhere can still be shown.
  prefs->switchToPane(panes[2], true, nullptr);
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[2]);
  // Choosing an item in the lower list moves the one selection there.
  prefs->sideBarItemSelected(*group->bottomView(), panes[1]->sideBarItem());
  runMainFor(1);
  EXPECT_EQ(prefs->currentPane(), panes[1]);
  EXPECT_EQ(group->bottomView()->selectedItem(), panes[1]->sideBarItem());
  EXPECT_FALSE(group->topView()->selectedItem());
}

// An upper list longer than the room it gets: while the window settles on a
// page's height (the sidebar shrinking and growing with it, and the list
// laying itself out inside its clip view), the clip view keeps filling its
// scroll view and the list's first items stay in view; the items' titles
// have room beside their icons.
TEST_F(PrefsModeTest, TheSideBarListsShowFromTheTopWithTheirTitles) {
  const double heights[] = {120, 160, 140};
  // Runs before the fourth pane is made. That pane goes to the controller alone and keeps free
  // sizes, so just the three upper ones pin the window's height.
  giveFixedPages(heights);
  auto lower = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                            std::nullopt, nullptr, "lower", "lower");
  lower->setView(std::make_shared<platform::View>(Rect{{0, 0}, {420, 200}}));
  lower->setImage(QNImageTools::imageWithSize({32, 32}, 2, [](const Rect&) {}));
  lower->setSideBarPosition(kQNPrefsPaneSideBarPositionLower);
  prefs->addPane(lower);
  prefs->setPresentationMode(QNPrefsPresentationModeSideBar);
  prefs->showWindow();
  ASSERT_TRUE(runMainForSettling(1));
  auto group = prefs->sideBarView();
  ASSERT_TRUE(group);
  const auto& scroll = group->topScrollView();
  const auto& clip = scroll->contentView();
  // Each switch resizes the window and with it the upper list's room, so a scroll offset left over
  // from one height would show at the next.
  for (std::size_t index : {1, 0, 2, 1}) {
    prefs->switchToPane(panes[index], true, nullptr);
    ASSERT_TRUE(runMainForSettling(1));
    prefs->window()->layoutIfNeeded();
    SCOPED_TRACE(panes[index]->identifier());
    // The list does not fit: the test is about which part of it shows.
    ASSERT_GT(group->topView()->frame().size.height, clip->frame().size.height);
    EXPECT_EQ(clip->frame(), scroll->bounds());
    const Rect shown = clip->documentVisibleRect();
    // Zero means the list is shown from its first item, with nothing scrolled away.
    EXPECT_EQ(shown.origin.y, 0);
    EXPECT_EQ(shown.size.height, clip->frame().size.height);
  }
  // Each item leaves its title room beside its icon, as the labelled list
  // draws it.
  for (const auto& view : {group->topView(), group->bottomView()}) {
    for (const auto& item : *view->rootItems()) {
      // A divider has no title that would need room.
      if (item->type() == QNSideBarItemTypeDivider) continue;
      const platform::Size size = item->itemSizeForView(view.get());
      // The icon takes a square as wide as the item is high, with the spacing on both sides of it.
      // An item of 200 by 40 with a spacing of 5 would leave 200 - 40 - 10 = 150 for the title.
      const double room = size.width - size.height - 2 * view->imageLabelSpacing();
      EXPECT_GE(
          room,
          platform::StringDrawing::sizeWithAttributes(item->title(), view->labelAttributes()).width)
          << item->title();
    }
  }
}

TEST_F(PrefsModeTest, WithoutPanesTheWindowIsMadeButNotShown) {
  prefs->setPanes({});
  show(QNPrefsPresentationModeSelectorView);
  ASSERT_TRUE(prefs->window());
  // With no pane there is no first switch, and it is that switch which brings the window on
  // screen.
  EXPECT_FALSE(prefs->window()->isVisible());
  EXPECT_FALSE(prefs->currentPane());
}

TEST_F(PrefsModeTest, SwitchingWithoutAWindowDoesNothing) {
  bool called = false;
  prefs->switchToPane(panes[1], true, [&] { called = true; });
  runMainFor(1);
  // The request is dropped and not kept for a later window, so neither the completion runs nor the
  // current pane changes.
  EXPECT_FALSE(called);
  EXPECT_FALSE(prefs->currentPane());
}

TEST_F(PrefsModeTest, PaneListOperations) {
  // The link was made by setPanes in SetUp.
  EXPECT_EQ(panes[0]->prefs(), prefs);
  EXPECT_EQ(prefs->paneWithIdentifier("network"), panes[1]);
  EXPECT_FALSE(prefs->paneWithIdentifier("missing"));
  prefs->addPane(panes[0]);
  EXPECT_EQ(prefs->panes().size(), 3u) << "a listed pane is not added again";
  auto extra = QNPrefsPane::paneWithNibName(std::nullopt, nullptr, std::nullopt, nullptr,
                                            std::nullopt, nullptr, "extra", "Extra");
  prefs->addPane(extra);
  EXPECT_EQ(prefs->panes().back(), extra);
  prefs->removePane(panes[1]);
  // Three panes, one added and one removed, make three again, so the identifier lookup below is
  // what proves which one left.
  EXPECT_EQ(prefs->panes().size(), 3u);
  EXPECT_FALSE(prefs->paneWithIdentifier("network"));
  EXPECT_EQ(panes[1]->prefs(), prefs) << "a removed pane keeps its link";
}

TEST_F(PrefsModeTest, PaletteItemsAreNewAndInsertedItemsKept) {
  prefs->setPresentationMode(QNPrefsPresentationModeSelectorView);
  // A toolbar of the test's own, passed as an argument; no window is needed to ask for items.
  platform::Toolbar toolbar("t");
  // The last argument says whether the item is going into the toolbar. If so, the same item comes
  // back each time; if not, a new one is made for the palette.
  auto inserted = prefs->toolbarItemForItemIdentifier(toolbar, "SelectorItemIdentifier", true);
  EXPECT_EQ(prefs->toolbarItemForItemIdentifier(toolbar, "SelectorItemIdentifier", true), inserted);
  auto palette = prefs->toolbarItemForItemIdentifier(toolbar, "SelectorItemIdentifier", false);
  EXPECT_NE(palette, inserted);
  // A view can sit in one place at a time, so a palette item holding the live selector would pull
  // it out of the toolbar.
  EXPECT_NE(palette->view(), prefs->selectorView());
  EXPECT_EQ(prefs->toolbarAllowedItemIdentifiers(toolbar),
            std::vector<std::string>{"SelectorItemIdentifier"});

  // The same controller now answers for the panes instead of the one selector item.
  prefs->setPresentationMode(QNPrefsPresentationModeToolbarItems);
  EXPECT_EQ(prefs->toolbarSelectableItemIdentifiers(toolbar),
            (std::vector<std::string>{"general", "network", "advanced"}));
  auto item = prefs->toolbarItemForItemIdentifier(toolbar, "network", true);
  // The inserted item is the pane's own, so a selection can be traced back to the pane.
  EXPECT_EQ(item, panes[1]->toolbarItem());
  EXPECT_EQ(item->target(), prefs);
  EXPECT_EQ(item->action(), "paneSelected");
  EXPECT_NE(prefs->toolbarItemForItemIdentifier(toolbar, "network", false), item);
  // An unknown identifier gives no item rather than an empty one.
  EXPECT_FALSE(prefs->toolbarItemForItemIdentifier(toolbar, "missing", true));
}

}  // namespace
