/*
 * Drives an application delegate through launch, tour requests, menu commands and termination, and
 * checks the outcome mostly through one shared journal. The recording services add an entry when a
 * tour or updater action happens, with the metrics and engine state at that moment for tours and
 * launches, so comparing the entries checks order as well as content. Tests of commands given
 * after launch() clear the entries first, which leaves only what the command caused. Tests that
 * ask for a tour without launching see metrics and engine both off.
 */
#include "app/shell/TarnwellAppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../engine/EngineTestSupport.h"
#include "AppDelegateTestSupport.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/engine/TarnwellStatusItem.h"
#include "platform/host/ProcessActivity.h"
#include "platform/host/ProcessWorld.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/storage/Workspace.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItem.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace tarnwell::testing {
namespace {

using platform::Value;

using TarnwellAppDelegateTest = AppDelegateTest;

TEST_F(TarnwellAppDelegateTest, StartUpBringsTheSystemUpInOrder) {
  // The preferences' first push into the engine, as it happens.
  TWPrefs::setEnginePushObserverForTesting([this](const std::string& key) {
    // The observer runs for more than one key, but the emptiness check keeps only the first push.
    // Had the tour or the updater written an entry earlier, no "prefs" entry would appear and the
    // comparison below would fail.
    if (journal.entries.empty()) journal.entries.push_back("prefs " + key + engineState());
  });
  // The observer must already be in place here, because the pushes happen during launch.
  launch();
  // Metrics came first, then the preferences with the engine still off;
  // the tour opened before the updater.
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{
                "prefs SwitchSpacesWithHorizontalMouseWheel metrics=on engine=off",
                "tour(auto) metrics=on engine=on", "updater metrics=on engine=on"}));
  auto tracker = QNMetricsTracker::sharedMetricsTracker();
  // Outstanding tracker operations are settled first, so the lookup on the next line does not
  // depend on their timing.
  tracker->settleOutstandingOperationsWithOperationSync(nullptr);
  EXPECT_TRUE(tracker->_findMetricForIdentifier("common.appversion", "1", "1.0"));
  ASSERT_TRUE(delegate->prefs());
  EXPECT_EQ(delegate->prefs()->connections().size(), 12u);
  EXPECT_TRUE(Tarnwell::sharedTarnwell()->active());
  EXPECT_EQ(Tarnwell::sharedTarnwell()->puckActionLeft(), 3);  // the preferences reached it
  EXPECT_TRUE(delegate->guidedTourWizard());
  // Asserted rather than expected, since the token is dereferenced just below.
  ASSERT_TRUE(delegate->appNapDisablingToken());
  // The whole list is compared, so launching must leave exactly one activity in progress, and it
  // must be the one the delegate's token names.
  EXPECT_EQ(
      platform::ProcessActivity::activitiesInProgress(),
      (std::vector<platform::ProcessActivityInfo>{
          {delegate->appNapDisablingToken()->identifier(), 0xFF00EFFFFF, "Disable App Nap"}}));
}

// "AutoOpenGuidedTour" as stored decides whether launching opens the tour.
TEST_F(TarnwellAppDelegateTest, TheTourOpensAtLaunchOnlyWhileTheKeyIsSet) {
  struct Case {
    Value stored;
    bool opens;
  };
  // An empty Value stands for a key that is not stored at all. The other values are stored as they
  // are: an integer 0 counts as off just like false, and the string "YES" counts as on.
  const std::vector<Case> cases = {
      {Value(), true},  // registered YES
      {Value(true), true},  {Value(false), false}, {Value(std::int64_t{0}), false},
      {Value("YES"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.description());
    auto defaults = platform::UserDefaultsController::sharedUserDefaultsController()->defaults();
    // Removing the key lets the registered default apply, which is a different case from storing
    // false.
    if (c.stored.isNone())
      defaults->removeObjectForKey(kTarnwellPrefsAutoOpenGuidedTour);
    else
      defaults->setObject(c.stored, kTarnwellPrefsAutoOpenGuidedTour);
    // Each case gets its own delegate, so a tour held by an earlier one cannot affect the result.
    // All of them write to the same journal, which is why it is cleared before launching.
    auto fresh =
        std::make_shared<TarnwellAppDelegate>(std::make_unique<RecordingServices>(journal));
    journal.entries.clear();
    fresh->applicationDidFinishLaunching(*application);
    // The updater leaves an entry either way and an opened tour adds one more: stored true gives
    // 2, stored false gives 1.
    EXPECT_EQ(journal.entries.size(), c.opens ? 2u : 1u);
    EXPECT_EQ(bool(fresh->guidedTourWizard()), c.opens);
    // Ends what this launch began, such as its App Nap activity, before the next case launches
    // another delegate.
    fresh->applicationWillTerminate(*application);
  }
}

TEST_F(TarnwellAppDelegateTest, ASecondTourRequestBringsTheOpenTourForward) {
  // The sender separates the two kinds of request: null is recorded as "auto", an object as
  // "manual". The second call adds no entry because the tour is still open.
  delegate->guidedTour(nullptr);
  delegate->guidedTour(std::make_shared<platform::Object>());
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tour(auto) metrics=off engine=off"}));
  EXPECT_EQ(journal.toursBroughtForward, 1);
  // Once it has closed, the next request makes a new one.
  journal.lastTourClosed();
  // Closing has to clear the delegate's reference, otherwise the next request would bring a closed
  // tour forward instead of making a new one.
  EXPECT_FALSE(delegate->guidedTourWizard());
  delegate->guidedTour(std::make_shared<platform::Object>());
  EXPECT_EQ(journal.entries.back(), "tour(manual) metrics=off engine=off");
  EXPECT_TRUE(delegate->guidedTourWizard());
}

TEST_F(TarnwellAppDelegateTest, ATourThatCouldNotBeShownIsNotKeptOpen) {
  journal.tourWindowFails = true;
  delegate->guidedTour(nullptr);
  // The attempt is journalled even though its window failed, but the delegate must not hold on to
  // the wizard.
  EXPECT_FALSE(delegate->guidedTourWizard());
  journal.tourWindowFails = false;
  delegate->guidedTour(nullptr);
  // Two entries and no tour brought forward show that the second request built a new tour and did
  // not reuse the failed one.
  EXPECT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(journal.toursBroughtForward, 0);
  EXPECT_TRUE(delegate->guidedTourWizard());
}

TEST_F(TarnwellAppDelegateTest, TerminationEndsTheAppNapActivityOnce) {
  launch();
  // Copied before terminating, because the delegate drops its own token and the identifier is
  // still needed for the last check.
  const auto token = delegate->appNapDisablingToken();
  // Keeps terminate() from ending the test process.
  application->setExitsOnTerminate(false);
  application->terminate(nullptr);
  EXPECT_FALSE(delegate->appNapDisablingToken());
  EXPECT_TRUE(platform::ProcessActivity::activitiesInProgress().empty());
  const auto changes = platform::ProcessActivity::changesForTesting();
  // One change for the beginning at launch and one for the end. A second ending would make the
  // count 3.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_FALSE(changes[1].began);
  EXPECT_EQ(changes[1].activity.identifier, token->identifier());
}

TEST_F(TarnwellAppDelegateTest, TerminationWithoutAnActivityEndsNothing) {
  // The delegate has not launched here and so holds no token. The count of 1 afterwards shows that
  // termination leaves an activity it did not begin alone.
  auto other = platform::ProcessActivity::beginActivity(1, "someone else's");
  delegate->applicationWillTerminate(*application);
  EXPECT_EQ(platform::ProcessActivity::activitiesInProgress().size(), 1u);
}

// Titled, with the icon, name and version, and no empty band under them.
void expectAboutPanelShowsTheApplication(const platform::Window& panel) {
  EXPECT_EQ(panel.title(), "About Tarnwell");
  const auto content = panel.contentView();
  std::vector<std::string> texts;
  bool hasIcon = false;
  // Starts at the full content height and shrinks to the smallest subview origin. With y growing
  // upwards that is the gap under the lowest subview: 20 would pass, 40 would fail.
  double lowest = content->bounds().size.height;
  for (const auto& subview : content->subviews()) {
    // Labels are collected in subview order, so the name has to come before the version.
    if (auto label = std::dynamic_pointer_cast<platform::TextField>(subview))
      texts.push_back(label->stringValue());
    if (auto icon = std::dynamic_pointer_cast<platform::ImageView>(subview))
      hasIcon = icon->image() != nullptr;
    lowest = std::min(lowest, subview->frame().origin.y);
  }
  EXPECT_TRUE(hasIcon);
  EXPECT_EQ(texts, (std::vector<std::string>{"Tarnwell", "Version 1.0 (1)"}));
  EXPECT_LE(lowest, 24.0) << "an empty band under the panel's text";
}

TEST_F(TarnwellAppDelegateTest, EveryStatusMenuCommandDoesItsPart) {
  launch();
  journal.entries.clear();
  // Set before the menu is used, so that choosing Preferences is written to the journal.
  delegate->prefs()->setWindowPresenter(std::make_unique<RecordingPresenter>(journal));
  const auto menu = Tarnwell::sharedTarnwell()->statusItem()->statusMenu();
  for (const char* title : {"Check for updates ..", "Visit website ..", "Preferences .."})
    EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle(title))) << title;
  // Three commands give two entries, because the website command shows up only among the opened
  // URLs.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"check", "prefs front=yes"}));
  EXPECT_EQ(platform::Workspace::openedURLsForTesting(),
            (std::vector<std::string>{"https://www.quenlark.com/products/tarnwell/"}));

  EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle("About ..")));
  auto panel = application->aboutPanel();
  ASSERT_TRUE(panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(platform::Window::keyWindow(), panel);
  expectAboutPanelShowsTheApplication(*panel);

  // The tour was opened by launching; the menu brings it forward.
  EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle("Guided Tour ..")));
  EXPECT_EQ(journal.toursBroughtForward, 1);

  // Quit comes last, and the process must survive it for the final check.
  application->setExitsOnTerminate(false);
  EXPECT_TRUE(menu->chooseItem(menu->itemWithTitle("Quit")));
  EXPECT_TRUE(application->isTerminated());
}

// The button of a view tree titled `title`; none when no button is.
std::shared_ptr<platform::Button> findButton(const std::shared_ptr<platform::View>& view,
                                             const std::string& title) {
  // The search is depth first, and the first match in subview order wins. A button with another
  // title is not a dead end, as its subviews are searched too. The view must not be null.
  if (auto button = std::dynamic_pointer_cast<platform::Button>(view)) {
    if (button->title() == title) return button;
  }
  for (const auto& subview : view->subviews()) {
    if (auto found = findButton(subview, title)) return found;
  }
  return nullptr;
}

TEST_F(TarnwellAppDelegateTest, TheUpdatesRowsSettingsButtonShowsTheUpdateSettings) {
  launch();
  journal.entries.clear();
  const auto menu = Tarnwell::sharedTarnwell()->statusItem()->statusMenu();
  ASSERT_TRUE(menu->chooseItem(menu->itemWithTitle("Preferences ..")));
  // The preferences window is found as the key window, so nothing else may become key between the
  // menu choice and this line.
  const auto window = platform::Window::keyWindow();
  ASSERT_TRUE(window);
  const auto button = findButton(window->contentView(), "Settings..");
  ASSERT_TRUE(button);
  button->performClick(nullptr);
  // The entry names the button's title, which shows that the clicked button itself was handed on
  // to the settings request.
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"update settings from Settings.."}));
  window->close();
}

// The preferences window's Guided Tour button opens the tour, as the
// person's own request (not the automatic opening at launch).
TEST_F(TarnwellAppDelegateTest, ThePreferencesGuidedTourButtonOpensTheTourAsAskedFor) {
  // Stored before launch() so that no tour is open yet. With one open, the button would only bring
  // it forward and no "manual" entry would be written.
  platform::UserDefaultsController::sharedUserDefaultsController()->defaults()->setObject(
      Value(false), kTarnwellPrefsAutoOpenGuidedTour);
  launch();
  journal.entries.clear();
  delegate->openPreferences(nullptr);
  const auto window = platform::Window::keyWindow();
  ASSERT_TRUE(window && window->toolbar());
  std::shared_ptr<platform::Button> button;
  // The cast gives null when the item's view is not a button, so the assertion below catches both
  // a missing item and a wrong view.
  for (const auto& item : window->toolbar()->items())
    if (item->itemIdentifier() == "guidedtour")
      button = std::dynamic_pointer_cast<platform::Button>(item->view());
  ASSERT_TRUE(button) << "no Guided Tour button in the preferences' toolbar";
  button->performClick(nullptr);
  EXPECT_EQ(journal.entries, (std::vector<std::string>{"tour(manual) metrics=on engine=on"}));
  EXPECT_TRUE(delegate->guidedTourWizard());
  window->close();
}

}  // namespace
}  // namespace tarnwell::testing
