// The application's updater against a catalog server on this machine: with
// the server set, launching checks its signed list at once and a manual check
// asks again; without one, nothing is made and no request leaves.
#include "app/shell/TarnwellUpdater.h"

#include <gtest/gtest.h>

#include <string>

#include "../engine/EngineTestSupport.h"
#include "QNKit/Catalog/QNCatalogConstants.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace tarnwell::testing {
namespace {

using platform::Value;
using platform::testing::LocalHTTPServer;

// Where the application's list lies on a catalog server.
constexpr char kListPath[] = "/catalogs/com.quenlark.tarnwell.plist";

class TarnwellUpdaterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    signer.installCertificate();
    const platform::Data list = signer.signedList(Value::dictionary(
        {{"items", Value(platform::Array{updatetest::itemEntry("com.example.Tool", "2.0")})}}));
    server.serveBody(kListPath, std::string(list.begin(), list.end()));
  }
  void TearDown() override {
    updater.reset();
    platform::testing::runMainUntilIdle();
    catalogfixtures::TestListSigner::removeCertificate();
    EngineTest::TearDown();
  }

  std::size_t listRequests() const {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == kListPath;
    return count;
  }
  // Serves the main loop until the controller has taken a list.
  bool waitForRefresh() {
    return platform::testing::runMainUntilCondition([&] {
      const auto& controller = updater->updateController();
      return controller && controller->lastRepositoryRefresh().has_value() &&
             controller->itemWithIdentifier("com.example.Tool");
    });
  }

  const catalogfixtures::TestListSigner& signer = catalogfixtures::TestListSigner::shared();
  LocalHTTPServer server;
  std::unique_ptr<TarnwellUpdater> updater = std::make_unique<TarnwellUpdater>();
};

TEST_F(TarnwellUpdaterTest, WithAServerSetTheFirstCheckStartsAtOnce) {
  platform::UserDefaults::standardUserDefaults()->setObject(Value(server.url("")),
                                                            kQNCatalogServerURLKey);
  EXPECT_EQ(TarnwellUpdater::configuredRepositoryURL()->absoluteString(), server.url(kListPath));
  updater->setup();
  ASSERT_TRUE(updater->updateController());
  EXPECT_TRUE(updater->updateController()->active());
  ASSERT_TRUE(waitForRefresh()) << "the signed list was taken";
  EXPECT_EQ(listRequests(), 1u);

  updater->setup();  // once only
  EXPECT_EQ(listRequests(), 1u);
  const auto controller = updater->updateController();
  updater->manuallyCheckForUpdates();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return listRequests() == 2; }));
  EXPECT_EQ(updater->updateController(), controller);
}

TEST_F(TarnwellUpdaterTest, WithoutAServerNothingIsReachedAndTheLogSaysSoOnce) {
  platform::testing::LogCapture log;
  EXPECT_FALSE(TarnwellUpdater::configuredRepositoryURL());
  updater->setup();
  updater->manuallyCheckForUpdates();
  updater->manuallyCheckForUpdates();
  platform::testing::runMainFor(5);
  EXPECT_FALSE(updater->updateController());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Tarnwell: no catalog server is set (QNCatalogServerURL); update "
                             "checks reach no server"}));
}

// A server set after launch counts at the next manual check.
TEST_F(TarnwellUpdaterTest, AManualCheckAfterTheServerWasSetSetsTheUpdaterUp) {
  updater->manuallyCheckForUpdates();
  ASSERT_FALSE(updater->updateController());
  platform::UserDefaults::standardUserDefaults()->setObject(Value(server.url("")),
                                                            kQNCatalogServerURLKey);
  updater->manuallyCheckForUpdates();
  ASSERT_TRUE(updater->updateController());
  ASSERT_TRUE(waitForRefresh());
  EXPECT_GE(listRequests(), 1u);
}

}  // namespace
}  // namespace tarnwell::testing
