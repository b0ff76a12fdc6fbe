// The application's updater against a catalog server on this machine: with
// the server set, launching checks its signed list at once and a manual check
// opens the updater window and asks again; without one, no request leaves.
#include "app/shell/TarnwellUpdater.h"

#include <gtest/gtest.h>

#include <string>

#include "../engine/EngineTestSupport.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogUpdateControllerPrefs.h"
#include "QNKit/controls/QNThickTitleWindow.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace tarnwell::testing {
namespace {

using platform::Value;
using platform::testing::LocalHTTPServer;

// Where the application's list lies on a catalog server.
constexpr char kListPath[] = "/catalogs/com.quenlark.tarnwell.plist";

// Serves a signed list with one item from a local server before each test. The updater learns of
// that server only if the test stores its URL, so the same fixture covers both the configured and
// the unconfigured case.
class TarnwellUpdaterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The certificate goes in before any updater can fetch the list, and TearDown() takes it out
    // again.
    signer.installCertificate();
    const platform::Data list = signer.signedList(Value::dictionary(
        {{"items", Value(platform::Array{updatetest::itemEntry("com.example.Tool", "2.0")})}}));
    server.serveBody(kListPath, std::string(list.begin(), list.end()));
  }
  void TearDown() override {
    // The updater goes first, then the main loop runs until idle, so that work it left behind
    // finishes while the certificate and the engine's test environment are still there.
    updater.reset();
    platform::testing::runMainUntilIdle();
    catalogfixtures::TestListSigner::removeCertificate();
    EngineTest::TearDown();
  }

  // Counts only requests for the list's path: each comparison adds 1 when it matches and 0
  // otherwise.
  std::size_t listRequests() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == kListPath;
    return count;
  }
  // Serves the main loop until the controller has taken a list.
  bool waitForRefresh() {
    // There is no controller before setup, hence the null check. A refresh time alone would not
    // show that the contents were taken, so the item from the signed list must be found too.
    return platform::testing::runMainUntilCondition([&] {
      const auto& controller = updater->updateController();
      return controller && controller->lastRepositoryRefresh().has_value() &&
             controller->itemWithIdentifier("com.example.Tool");
    });
  }

  const catalogfixtures::TestListSigner& signer = catalogfixtures::TestListSigner::shared();
  LocalHTTPServer server;
  // The lambda runs while the fixture is being constructed, before SetUp().
  std::unique_ptr<TarnwellUpdater> updater = [] {
    // A new updater per test: the shared one keeps the settings of its time.
    auto made = std::make_unique<TarnwellUpdater>();
    // Set before any test calls setup() or showSettings(), so the interface is made by this
    // factory from the start.
    made->setInterfaceFactoryForTesting(&QNCatalogInterfaceController::updaterForMainBundle);
    return made;
  }();
};

TEST_F(TarnwellUpdaterTest, WithAServerSetTheFirstCheckStartsAtOnce) {
  // Only the server's base address is stored; the configured URL checked below is that base with
  // the list's path added. It has to be stored before setup() runs.
  platform::UserDefaults::standardUserDefaults()->setObject(Value(server.url("")),
                                                            kQNCatalogServerURLKey);
  EXPECT_EQ(TarnwellUpdater::configuredRepositoryURL()->absoluteString(), server.url(kListPath));
  updater->setup();
  ASSERT_TRUE(updater->updateController());
  EXPECT_TRUE(updater->updateController()->active());
  EXPECT_FALSE(updater->interfaceController()->interfaceVisible()) << "setting up opens nothing";
  ASSERT_TRUE(waitForRefresh()) << "the signed list was taken";
  EXPECT_EQ(listRequests(), 1u);

  updater->setup();  // once only
  EXPECT_EQ(listRequests(), 1u);
  // Kept for the comparison at the end: a manual check must go on with the same controller and not
  // replace it.
  const auto controller = updater->updateController();
  updater->manuallyCheckForUpdates();
  EXPECT_TRUE(updater->interfaceController()->interfaceVisible()) << "the updater window opens";
  ASSERT_TRUE(updater->interfaceController()->window());
  EXPECT_TRUE(updater->interfaceController()->window()->isVisible());
  // The request leaves while the main loop runs, so the count is waited for: one from setup() and
  // one from the manual check.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return listRequests() == 2; }));
  EXPECT_EQ(updater->updateController(), controller);
}

TEST_F(TarnwellUpdaterTest, WithoutAServerNothingIsReachedAndTheWindowAndLogSaySo) {
  // Capturing starts before setup(), so a line logged there is caught as well.
  platform::testing::LogCapture log;
  EXPECT_FALSE(TarnwellUpdater::configuredRepositoryURL());
  updater->setup();
  // With setup() this makes three occasions to report the missing server, yet the log check below
  // expects a single line.
  updater->manuallyCheckForUpdates();
  updater->manuallyCheckForUpdates();
  // Runs the main loop for a while, so that a request that was merely delayed would have reached
  // the server before the check.
  platform::testing::runMainFor(5);
  ASSERT_TRUE(updater->interfaceController());
  EXPECT_TRUE(updater->interfaceController()->interfaceVisible());
  EXPECT_EQ(updater->interfaceController()->scriptManageCommand("catalogServerConfigured"),
            Value(false))
      << "the page says that updates are not checked";
  // Looks at requests for any path, not just the list's.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Tarnwell: no catalog server is set (QNCatalogServerURL); update "
                             "checks reach no server"}));
}

// The preferences window's "Settings.." button shows the update preferences
// of this updater's controller under the button.
TEST_F(TarnwellUpdaterTest, SettingsShowTheUpdatePreferencesAboveTheButton) {
  // The button's screen rect: (300, 400, 80, 20).
  const auto window = platform::Window::make(platform::makeRect(200, 300, 400, 300));
  window->makeKeyAndOrderFront();
  const auto button = std::make_shared<platform::Button>(platform::makeRect(100, 100, 80, 20));
  window->contentView()->addSubview(button);

  // setup() has not been called in this test, yet a controller is asserted below, so showing the
  // settings has to be enough to create one.
  const auto popover = updater->showSettings(*button);
  ASSERT_TRUE(popover);
  ASSERT_TRUE(popover->isShown());
  const platform::Rect frame = popover->popoverWindow()->frame();
  // The button's top edge is at 400 + 20 = 420 on the screen, and the popover's window starts one
  // arrow height above it.
  EXPECT_EQ(frame.origin.y, 420 + platform::Popover::kArrowHeight) << "beyond the top edge";
  // The button's centre is at 300 + 80 / 2 = 340.
  EXPECT_EQ(frame.origin.x + frame.size.width / 2, 340) << "centred along it";
  const auto prefs = std::dynamic_pointer_cast<QNCatalogUpdateControllerPrefs>(
      popover->contentViewController()->representedObject());
  ASSERT_TRUE(prefs);
  ASSERT_TRUE(updater->updateController());
  // Compares identity: the settings must act on the controller this updater uses, not on another
  // one.
  EXPECT_EQ(prefs->updateController(), updater->updateController());
  popover->close();
  window->close();
}

}  // namespace
}  // namespace tarnwell::testing
