// Installing without a post-install listener: the queue moves on by itself
// and the catalog carries out the post-install work; an installation started
// with a completion of its own hears the jobs of the batch, the error of the
// last job that has one and whether any job was cancelled (or, with the
// post-install flag, what the job graph gathered).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "platform/runtime/Platform.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/Catalog/InstallControllerFixture.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace {

using installtest::InstallLog;
using platform::Error;
using platform::Value;

// What a completion of the installation heard.
struct Outcome {
  Value argument;
  std::optional<Error> error;
  bool cancelled = false;
};

class UpdateControllerUnpromptedInstall : public installtest::InstallControllerTest {
 protected:
  void SetUp() override {
    InstallControllerTest::SetUp();
    // The installation's task (background downloads may follow it).
    controller_->setHandler([this](QNCatalogUpdateController&, std::int32_t task,
                                   std::int32_t event, const Value&,
                                   const std::optional<Error>& error, bool) {
      if (task == kQNCatalogUpdateTaskDownloadAndInstall) {
        events_.push_back({task, event, error ? error->code() : -1});
      }
    });
  }

  // An item whose download fails the integrity check.
  std::shared_ptr<QNCatalogItem> damagedItem(const std::string& identifier) {
    auto damaged = item(identifier, Value());
    damaged->setMd5Digest("00000000000000000000000000000000");
    return damaged;
  }

  // Starts the installation of `items` with a completion that records what
  // it heard; waits for it.
  std::optional<Outcome> install(const QNCatalogUpdateController::Items& items, bool postInstall,
                                 std::function<void()> whileRunning = nullptr) {
    std::optional<Outcome> heard;
    EXPECT_TRUE(controller_->startDownloadAndInstallationOfItems(
        items, nullptr,
        [&heard](QNCatalogUpdateController&, const Value& argument,
                 const std::optional<Error>& error, bool cancelled) {
          EXPECT_TRUE(platform::isMainThread());
          heard = Outcome{argument, error, cancelled};
        },
        postInstall));
    if (whileRunning) whileRunning();
    EXPECT_TRUE(platform::testing::runMainUntilCondition([&] { return heard.has_value(); }));
    platform::testing::runMainUntilIdle();
    return heard;
  }

  static std::vector<std::shared_ptr<QNCatalogJob>> jobsOf(const Value& argument) {
    std::vector<std::shared_ptr<QNCatalogJob>> jobs;
    for (const Value& element : argument.asArray()) {
      if (auto job = element.asObject<QNCatalogJob>()) jobs.push_back(job);
    }
    return jobs;
  }

  std::vector<updatetest::TaskEvent> events_;
};

const std::vector<updatetest::TaskEvent> kInstallTask{
    {kQNCatalogUpdateTaskDownloadAndInstall, kQNCatalogUpdateTaskEventStarted, -1},
    {kQNCatalogUpdateTaskDownloadAndInstall, kQNCatalogUpdateTaskEventFinished, -1}};

TEST_F(UpdateControllerUnpromptedInstall,
       QueuedItemsInstallInOrderAndTheCatalogRunsThePostInstall) {
  installtest::HelperRecord helper;
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  const auto a = item("com.example.a", Value());
  const auto quitting =
      item("com.example.quitting",
           Value::dictionary(
               {{"flags", std::int64_t{kQNCatalogInstallerFlagRequiresQuit}}, {"script", true}}));
  const auto b = item("com.example.b", Value());
  for (const auto& queued : QNCatalogUpdateController::Items{a, quitting, b}) {
    controller_->installItem(queued);
  }
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return b->installed() && !controller_->runningInstallItem(); }));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(InstallLog::shared().take(),
            (std::vector<std::string>{"com.example.a", "com.example.quitting", "com.example.b"}));
  EXPECT_TRUE(a->installed());
  // Nobody to ask: the catalog hands the post-install script to the helper
  // at once, and the application quits for it.
  ASSERT_EQ(helper.sent.size(), 1u);
  EXPECT_TRUE(platform::Application::sharedApplication()->isTerminated());
  EXPECT_TRUE(controller_->installItemsQueue().empty());
  EXPECT_EQ(controller_->currentTask(), 0);
}

TEST_F(UpdateControllerUnpromptedInstall, TheCompletionHearsTheBatchesJobs) {
  const auto a = item("com.example.a", Value());
  const std::optional<Outcome> heard = install(QNCatalogUpdateController::Items{a}, false);
  ASSERT_TRUE(heard);
  EXPECT_FALSE(heard->error) << heard->error->description();
  EXPECT_FALSE(heard->cancelled);
  const auto jobs = jobsOf(heard->argument);
  EXPECT_EQ(jobs.size(), heard->argument.asArray().size());
  // The batch: its download among them, every job done.
  ASSERT_FALSE(jobs.empty());
  EXPECT_TRUE(std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) {
    return job->downloadURL() == a->itemLocation();
  }));
  EXPECT_TRUE(a->installed());
  EXPECT_EQ(events_, kInstallTask);
}

TEST_F(UpdateControllerUnpromptedInstall, TheCompletionHearsTheLastJobsErrorAndACancel) {
  // Both downloads are damaged: the install job of the second item fails last.
  const auto first = damagedItem("com.example.first");
  const auto second = damagedItem("com.example.second");
  std::optional<Outcome> heard = install(QNCatalogUpdateController::Items{first, second}, false);
  ASSERT_TRUE(heard);
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->error->code(), kQNCatalogErrorIntegrityOrLocation);
  EXPECT_NE(heard->error->localizedDescription().find("com.example.second"), std::string::npos)
      << heard->error->localizedDescription();
  EXPECT_FALSE(heard->cancelled);
  EXPECT_FALSE(jobsOf(heard->argument).empty());
  EXPECT_TRUE(InstallLog::shared().take().empty());

  // A download held by the server while the catalog's jobs are cancelled.
  updatetest::Gate gate;
  std::atomic<bool> asked{false};
  const auto held = item("com.example.held", Value());
  server_.handle("/items/com.example.held.bin",
                 [&asked, answer = gate.handler("held")](const auto& request) {
                   asked = true;
                   return answer(request);
                 });
  heard = install(QNCatalogUpdateController::Items{held}, false, [&] {
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return asked.load(); }));
    catalog_->cancelAllJobs();
  });
  gate.open();
  ASSERT_TRUE(heard);
  EXPECT_TRUE(heard->cancelled);
  EXPECT_FALSE(held->installed());
}

// However a cancel meets an installation (as its jobs are handed to the
// workers, while the server holds its download, as its damaged download
// fails, or after it ended), its completion comes once and its task ends once.
TEST_F(UpdateControllerUnpromptedInstall, TheCompletionComesOnceWhateverTheCancelMeets) {
  enum Moment { kAtOnce, kHeld, kFailing, kEnded, kMoments };
  for (int round = 0; round < 10 * kMoments; ++round) {
    const int moment = round % kMoments;
    SCOPED_TRACE("round " + std::to_string(round) + ", moment " + std::to_string(moment));
    const std::string identifier = "com.example.r" + std::to_string(round);
    updatetest::Gate gate;
    std::atomic<bool> asked{false};
    std::shared_ptr<QNCatalogItem> installed;
    if (moment == kFailing) {
      installed = damagedItem(identifier);
    } else {
      installed = item(identifier, Value());
    }
    if (moment == kHeld) {
      server_.handle("/items/" + identifier + ".bin",
                     [&asked, answer = gate.handler("held")](const auto& request) {
                       asked = true;
                       return answer(request);
                     });
    }
    const std::size_t eventsBefore = events_.size();
    std::atomic<int> heard{0};
    ASSERT_TRUE(controller_->startDownloadAndInstallationOfItems(
        {installed}, nullptr,
        [&heard](QNCatalogUpdateController&, const Value&, const std::optional<Error>&, bool) {
          ++heard;
        },
        false));
    if (moment == kHeld) {
      ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return asked.load(); }));
    } else if (moment == kEnded) {
      ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return heard > 0; }));
    }
    catalog_->cancelAllJobs();
    gate.open();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return heard > 0; }));
    platform::testing::runMainUntilIdle();
    EXPECT_EQ(heard.load(), 1);
    ASSERT_EQ(events_.size(), eventsBefore + 2) << ::testing::PrintToString(events_);
    EXPECT_EQ(events_[eventsBefore].event, kQNCatalogUpdateTaskEventStarted);
    EXPECT_EQ(events_[eventsBefore + 1].event, kQNCatalogUpdateTaskEventFinished);
    EXPECT_EQ(controller_->currentTask(), 0);
    EXPECT_EQ(catalog_->jobQueue().operationCount(), 0);
  }
  InstallLog::shared().take();
}

TEST_F(UpdateControllerUnpromptedInstall, WithThePostInstallFlagTheCompletionHearsTheGathering) {
  bool listenerAsked = false;
  controller_->setPostInstallHandler([&](QNCatalogUpdateController&, const Value&,
                                         const std::optional<Error>&, bool,
                                         const Value&) { return listenerAsked = true; });
  const auto relaunching =
      item("com.example.relaunching",
           Value::dictionary({{"flags", std::int64_t{kQNCatalogInstallerFlagRequiresRelaunch}},
                              {"script", true}}));
  const std::optional<Outcome> heard = install(QNCatalogUpdateController::Items{relaunching}, true);
  ASSERT_TRUE(heard);
  EXPECT_FALSE(heard->error);
  EXPECT_FALSE(heard->cancelled);
  // The graph's gathering, with its post-install work not yet done: the
  // completion, not the listener, decides.
  EXPECT_EQ(heard->argument[kQNCatalogCompletionPostInstallFlagMaskKey].integerValue(),
            kQNCatalogInstallerFlagRequiresRelaunch);
  EXPECT_TRUE(heard->argument[kQNCatalogCompletionPostInstallBlockKey].isObject());
  EXPECT_FALSE(listenerAsked);
  EXPECT_FALSE(platform::Application::sharedApplication()->isTerminated());
  EXPECT_EQ(events_, kInstallTask);
}

}  // namespace
