// The progress an item's download reports through the update controller:
// its monitor's message names the share done with at most one fraction
// digit, then the time left.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace {

// Drives a download by hand instead of fetching anything: a bare job is made the item's active
// download, and each progress value set on it has to reach the controller's handler, which stores
// the monitor's message. The handler is installed before the job is attached, and the loop then
// compares the latest message with the expected text.
TEST(UpdateControllerProgressTest, TheDownloadMessageShowsAtMostOneFractionDigit) {
  const auto controller =
      QNCatalogUpdateController::initWithRepositoryURL(std::nullopt, "quenlark.repository.test");
  std::vector<std::string> messages;
  controller->setProgressUpdateHandler(
      [&](QNCatalogUpdateController&, const std::shared_ptr<QNCatalogItem>&,
          QNCatalogJobMonitor& monitor,
          std::int32_t) { messages.push_back(monitor.progressMessage().value_or("")); });
  const auto remote = controller->remoteRepository();
  const auto item = catalogfixtures::itemIn(remote, updatetest::itemEntry("com.example.a", "2"));
  remote->addItem(item);
  controller->setAvailableItems(QNCatalogUpdateController::Items{item});
  const auto job = QNCatalogJob::job();
  job->setProgressWeight(1);
  item->setActiveDownloadJob(job);

  struct Case {
    double progress;
    const char* shown;
  };
  // 0.12345 is 12.345 percent and shows as 12.3, while 0.5 shows as 50, without a trailing .0.
  for (const Case& c :
       {Case{0.12, "12"}, Case{0.12345, "12.3"}, Case{0.5, "50"}, Case{0.999, "99.9"}}) {
    SCOPED_TRACE(c.progress);
    // Emptied so that a message left from the previous case cannot pass for this one; the main
    // queue is not run before the check, so the report must come within setProgress.
    messages.clear();
    job->setProgress(c.progress);
    ASSERT_FALSE(messages.empty());
    const std::string& message = messages.back();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(message.rfind(std::string(c.shown) + "% done, ", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(" remain")) << message;
  }
  // Work still queued runs here, while the vector the handler captured by reference exists.
  item->setActiveDownloadJob(nullptr);
  platform::testing::runMainUntilIdle();
}

}  // namespace
