#include "QNKit/Catalog/QNCatalogUpdateController.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/host/NetworkReachability.h"
#include "platform/runtime/BackgroundActivity.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/UpdateControllerFixtures.h"

namespace {

using platform::Clock;
using platform::Value;
using platform::testing::kTestStartDate;
using updatetest::downloadableEntry;
using updatetest::Gate;
using updatetest::itemEntry;
using updatetest::messageEntry;
using updatetest::TaskEvent;
using updatetest::UpdateControllerTest;

constexpr double kDay = 86400;

TEST_F(UpdateControllerTest, ChecksAtActivationEvenAfterARecentCheckThenOnceADay) {
  // A recent check of an earlier run does not hold back the check at start.
  defaults().setObject(Value(platform::Date{kTestStartDate - 60}),
                       kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey);
  serveItems({itemEntry("com.example.tool", "2")});
  makeController();
  EXPECT_EQ(requestCount(), 0u);  // inactive: nothing checks
  controller_->setActive(true);
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(requestCount(), 1u);
  EXPECT_EQ(identifiersOf(controller_->availableItems()),
            std::vector<std::string>{"com.example.tool"});
  ASSERT_TRUE(controller_->lastRepositoryRefresh());
  EXPECT_EQ(controller_->lastRepositoryRefresh()->timeIntervalSinceReferenceDate, kTestStartDate);
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey),
            Value(platform::Date{kTestStartDate}));
  EXPECT_EQ(events_.front(), (TaskEvent{kQNCatalogUpdateTaskUpdatingRepositories,
                                        kQNCatalogUpdateTaskEventStarted, -1}));

  // When the timer comes the last check is exactly a day old, not older: it
  // comes again a second later.
  expectNextCheckAfter(kDay + 1);
  expectNextCheckAfter(kDay + 1);

  // Switched off: the timer goes with it.
  controller_->setActive(false);
  platform::testing::runMainFor(3 * kDay);
  EXPECT_EQ(requestCount(), 3u);
}

TEST_F(UpdateControllerTest, FailingChecksBackOffUpToTheIntervalAndRecover) {
  struct Case {
    double interval;
    std::vector<double> gaps;  // between the failing checks
    double next;               // to the first check after the last failure
  };
  const Case cases[] = {{kDay, {1, 2, 4, 8, 16}, 32}, {5, {1, 2, 4, 5, 5}, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    setFailing(true);
    makeController();
    controller_->setAutoCheckInterval(c.interval);
    controller_->setActive(true);
    ASSERT_TRUE(waitForCheck());
    for (double gap : c.gaps) expectNextCheckAfter(gap);
    EXPECT_FALSE(controller_->lastRepositoryRefresh());

    // The server is back: the next attempt succeeds and the interval rules again.
    setFailing(false);
    expectNextCheckAfter(c.next);
    EXPECT_TRUE(controller_->lastRepositoryRefresh());
    expectNextCheckAfter(c.interval + 1);  // +1: a check exactly an interval old is not due

    controller_.reset();
    platform::testing::runMainUntilIdle();
  }
}

TEST_F(UpdateControllerTest, AClockSetBackDelaysButDoesNotStopTheDailyCheck) {
  makeController();
  controller_->setActive(true);
  ASSERT_TRUE(waitForCheck());
  // An hour back: when the timer comes the last check is not a day old yet,
  // and an hour later it is exactly a day old (not past it).
  Clock::setWallTime(Clock::now() - 3600);
  expectNextCheckAfter(kDay + 3600 + 1);
  ASSERT_EQ(requestCount(), 2u);
  EXPECT_EQ(requestTimes()[1], kTestStartDate + kDay + 1);
  // And daily from there.
  expectNextCheckAfter(kDay + 1);
}

TEST_F(UpdateControllerTest, ACheckDueWhileATaskRunsComesOnceTheTaskEnds) {
  // A short interval: the timer comes long before the held download's
  // request would time out.
  constexpr double kInterval = 10;
  updatetest::Gate gate;
  server_.handle("/description", gate.handler("A tool."));
  Value entry = itemEntry("com.example.tool", "2");
  entry.set("descriptionURL", server_.url("/description"));
  serveItems({entry});
  makeController();
  controller_->setAutoCheckInterval(kInterval);
  controller_->setActive(true);
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  ASSERT_TRUE(controller_->startDescriptionDownloadsWithCompletionHandler(nullptr, std::nullopt));
  platform::testing::drainMainQueue();
  EXPECT_EQ(controller_->currentTask(), kQNCatalogUpdateTaskDescriptionDownloads);

  // The timer fires late, while the description download is held: no check.
  Clock::advance(kInterval + 1);
  platform::testing::drainMainQueue();
  EXPECT_EQ(requestCount(), 1u);
  controller_->checkForUpdates();  // asked for by hand: ignored too
  EXPECT_EQ(requestCount(), 1u);

  controller_->catalog()->cancelAllJobs();
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return controller_->currentTask() == 0; }));
  expectNextCheckAfter(1);
}

TEST_F(UpdateControllerTest, WithoutAServerNothingIsReached) {
  controller_ =
      QNCatalogUpdateController::initWithRepositoryURL(std::nullopt, "quenlark.repository.test");
  std::optional<platform::Error> error{platform::Error("x", 1)};
  bool done = false;
  EXPECT_FALSE(controller_->updateRepositoriesWithCompletionHandler(
      [&](QNCatalogUpdateController&, const Value&, const std::optional<platform::Error>& e, bool) {
        error = e;
        done = true;
      }));
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(done);
  EXPECT_FALSE(error);
  EXPECT_TRUE(controller_->availableItems().empty());
  EXPECT_EQ(requestCount(), 0u);
}

// A check that asked no server records no refresh, and the timer does not
// come back before the interval is over.
TEST_F(UpdateControllerTest, WithoutAServerNoRefreshIsRecorded) {
  controller_ =
      QNCatalogUpdateController::initWithRepositoryURL(std::nullopt, "quenlark.repository.test");
  controller_->setHandler([this](QNCatalogUpdateController&, std::int32_t task, std::int32_t event,
                                 const Value&, const std::optional<platform::Error>& error, bool) {
    events_.push_back({task, event, error ? error->code() : -1});
  });
  controller_->setActive(true);
  platform::testing::runMainUntilIdle();
  ASSERT_EQ(finishedChecks(), 1u);
  EXPECT_TRUE(
      defaults().objectForKey(kQNCatalogUpdateControllerPrefsLastRepositoryRefreshKey).isNone());
  platform::testing::runMainFor(kDay - 60);
  EXPECT_EQ(finishedChecks(), 1u) << "retried before the interval was over";
  controller_->setActive(false);
}

TEST_F(UpdateControllerTest, TheNetworkComingBackAfterAFailedCheckChecksAtOnce) {
  const std::string host = "127.0.0.1";
  platform::NetworkReachability::setFlagsForHost(host, platform::kReachabilityFlagReachable);
  makeController();
  platform::testing::runMainUntilIdle();
  ASSERT_TRUE(controller_->networkAvailable());
  controller_->setActive(true);
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();

  // Back within the interval after a success: nothing is due.
  platform::NetworkReachability::setFlagsForHost(host, 0);
  platform::testing::runMainUntilIdle();
  EXPECT_FALSE(controller_->networkAvailable());
  platform::NetworkReachability::setFlagsForHost(host, platform::kReachabilityFlagReachable);
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(requestCount(), 1u);

  // After a failed check it checks at once, whatever the last refresh.
  setFailing(true);
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  ASSERT_EQ(controller_->catalog()->state(), kQNCatalogStateUpdateFailed);
  setFailing(false);
  platform::NetworkReachability::setFlagsForHost(host, 0);
  platform::testing::runMainUntilIdle();
  const std::size_t before = requestCount();
  platform::NetworkReachability::setFlagsForHost(host, platform::kReachabilityFlagReachable);
  ASSERT_TRUE(waitForCheck());
  EXPECT_EQ(requestCount(), before + 1);
}

TEST_F(UpdateControllerTest, TasksArePublishedInOrderAndACompletionSeesTheNewTask) {
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
  makeController();
  std::vector<std::int32_t> published;
  QNObjectBlockObserver::addObserverForKeyPath(
      *controller_, "currentTask", 0, this,
      [&](const std::shared_ptr<platform::Object>&, const std::string&,
          const platform::KeyValueChange&,
          const void*) { published.push_back(controller_->currentTask()); });
  std::int32_t seenByCompletion = -1;
  bool completed = false;
  controller_->updateRepositoriesWithCompletionHandler(
      [&](QNCatalogUpdateController& c, const Value&, const std::optional<platform::Error>&, bool) {
        seenByCompletion = c.currentTask();
        completed = true;
      });
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return completed; }));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(seenByCompletion, 0);
  EXPECT_EQ(published, (std::vector<std::int32_t>{kQNCatalogUpdateTaskUpdatingRepositories, 0}));
  EXPECT_EQ(events_, (std::vector<TaskEvent>{
                         {kQNCatalogUpdateTaskUpdatingRepositories, 0, -1},
                         {kQNCatalogUpdateTaskUpdatingRepositories, 1, -1},
                     }));
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*controller_, this, std::nullopt);
}

// Two threads whose tasks start and end at once (nothing to download) queue
// their publications of the current task in either order: once the queue has
// run, no task may still look current.
TEST_F(UpdateControllerTest, TasksEndedOnTwoThreadsLeaveNoTaskCurrent) {
  makeController();
  controller_->setHandler(nullptr);
  constexpr int kRounds = 3000;
  // Each round the two threads start and end a task at the same moment; the
  // test's thread then runs the queue and looks.
  std::barrier together(3);
  auto run = [&](std::int32_t task) {
    for (int round = 0; round < kRounds; ++round) {
      together.arrive_and_wait();
      if (task == kQNCatalogUpdateTaskBackgroundDownloads) {
        controller_->startBackgroundDownloadsWithCompletionHandler(nullptr, std::nullopt);
      } else {
        controller_->startDescriptionDownloadsWithCompletionHandler(nullptr, std::nullopt);
      }
      together.arrive_and_wait();
    }
  };
  auto background = std::async(std::launch::async, run, kQNCatalogUpdateTaskBackgroundDownloads);
  auto descriptions = std::async(std::launch::async, run, kQNCatalogUpdateTaskDescriptionDownloads);
  int stuck = 0;
  for (int round = 0; round < kRounds; ++round) {
    together.arrive_and_wait();
    together.arrive_and_wait();
    platform::testing::runMainUntilIdle();
    if (controller_->currentTask() != 0) ++stuck;
  }
  background.get();
  descriptions.get();
  EXPECT_EQ(stuck, 0);
}

TEST_F(UpdateControllerTest, IgnoredItemsLeaveEveryListAndTheListIsStored) {
  serveItems({itemEntry("com.example.a", "2"), itemEntry("com.example.b", "3")});
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
  makeController();
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  ASSERT_EQ(controller_->availableItems().size(), 2u);
  EXPECT_EQ(controller_->userAttentionItems().size(), 2u);
  const auto a = controller_->itemWithIdentifier("com.example.a");
  ASSERT_TRUE(a);

  EXPECT_TRUE(controller_->addItemToIgnoreList(a));
  EXPECT_TRUE(controller_->addItemToIgnoreList(a));  // once is enough
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(identifiersOf(controller_->availableItems()),
            std::vector<std::string>{"com.example.b"});
  EXPECT_EQ(identifiersOf(controller_->userAttentionItems()),
            std::vector<std::string>{"com.example.b"});
  EXPECT_FALSE(controller_->itemWithIdentifier("com.example.a"));
  EXPECT_EQ(controller_->ignoreListItemCount(), 1u);
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsIgnoreListKey),
            Value::array({"digest-com.example.a-2"}));

  // Not listed: still written (here after the stored list was spoilt).
  const auto b = controller_->itemWithIdentifier("com.example.b");
  defaults().setObject(Value("spoilt"), kQNCatalogUpdateControllerPrefsIgnoreListKey);
  EXPECT_TRUE(controller_->removeItemFromIgnoreList(b));
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsIgnoreListKey),
            Value::array({"digest-com.example.a-2"}));
  // Without a digest nothing changes.
  b->setMd5Digest(std::nullopt);
  EXPECT_FALSE(controller_->addItemToIgnoreList(b));
  EXPECT_FALSE(controller_->addItemToIgnoreList(nullptr));

  // A new controller reads the list back.
  controller_.reset();
  makeController();
  EXPECT_EQ(controller_->ignoreListItemCount(), 1u);
  controller_->resetIgnoreList();
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(controller_->ignoreListItemCount(), 0u);
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsIgnoreListKey),
            Value(platform::Array()));
}

TEST_F(UpdateControllerTest, OnlyUnreadSubscribedMessagesNeedAttention) {
  struct Case {
    const char* name;
    const char* category;
    bool read;
    bool openForMessages;
    bool attention;
  };
  const Case cases[] = {
      {"unread, subscribed", kQNCatalogMessageCategoryMajorUpdates, false, true, true},
      {"read", kQNCatalogMessageCategoryMajorUpdates, true, true, false},
      {"not subscribed", kQNCatalogMessageCategorySpecialOffers, false, true, false},
      {"no category", "", false, true, false},
      {"messages do not open the updater", kQNCatalogMessageCategoryMajorUpdates, false, false,
       false},
  };
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    defaults().setBool(c.openForMessages, kQNCatalogUpdateControllerPrefsOpenUpdaterForNewMessages);
    defaults().setObject(c.read ? Value::dictionary({{"com.example.news", 1}}) : Value(),
                         kQNCatalogUpdateControllerPrefsMessageStatusKey);
    serveItems({messageEntry("com.example.news", c.category)});
    makeController();
    controller_->setSubscribedMessageCategories(
        {kQNCatalogMessageCategoryImportantNotifications, kQNCatalogMessageCategoryMajorUpdates});
    controller_->checkForUpdates();
    ASSERT_TRUE(waitForCheck());
    platform::testing::runMainUntilIdle();
    ASSERT_EQ(controller_->availableItems().size(), 1u);
    EXPECT_EQ(controller_->userAttentionItems().size(), c.attention ? 1u : 0u);
    controller_.reset();
    platform::testing::runMainUntilIdle();
  }
}

TEST_F(UpdateControllerTest, MessageFlagsAndSubscriptionsAreStored) {
  defaults().setBool(false, kQNCatalogUpdateControllerPrefsEnableBackgroundDownloadsKey);
  serveItems({messageEntry("com.example.news", kQNCatalogMessageCategoryMajorUpdates)});
  makeController();
  // The registered subscriptions: all four, in the table's order.
  std::vector<std::string> all;
  for (const Value& record : QNCatalogUpdateController::messageCategories()) {
    all.push_back(record[kQNCatalogMessageCategoryKey].asString());
  }
  EXPECT_EQ(controller_->subscribedMessageCategories(), all);
  EXPECT_EQ(QNCatalogUpdateController::messageCategories()[2][kQNCatalogMessageLocalizedNameKey],
            Value("New Products & Services"));
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  const auto news = controller_->itemWithIdentifier("com.example.news");
  ASSERT_TRUE(news);
  EXPECT_EQ(controller_->userAttentionItems().size(), 1u);

  news->setMessageFlags(kQNCatalogMessageFlagRead | kQNCatalogMessageFlagFlagged);
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsMessageStatusKey),
            Value::dictionary({{"com.example.news", 3}}));
  controller_->recomputeUserAttentionItems();
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(controller_->userAttentionItems().empty());

  // Unchecking every category stores an empty list; nothing needs attention.
  news->setMessageFlags(0);
  controller_->setSubscribedMessageCategories({});
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(defaults().objectForKey(kQNCatalogUpdateControllerPrefsSubscribedMessageCategoriesKey),
            Value(platform::Array()));
  EXPECT_TRUE(controller_->userAttentionItems().empty());

  // A wrong kind of value in the defaults reads as empty.
  defaults().setObject(Value("x"), kQNCatalogUpdateControllerPrefsMessageStatusKey);
  controller_.reset();
  makeController();
  EXPECT_EQ(controller_->messageFlagsForItem(news, *controller_->catalog()), 0);
}

}  // namespace

namespace {

TEST_F(UpdateControllerTest, BackgroundDownloadsRunAfterEachCheckThenTheItemsNeedAttention) {
  const std::string body = "the archive of the tool";
  const auto downloads = serveDownload("/items/tool.bin", body);
  serveItems({downloadableEntry("com.example.tool", "2", server_.url("/items/tool.bin"), body)});
  makeController();
  platform::testing::runMainUntilIdle();
  // Considered before any check: nothing to download, so complete.
  EXPECT_TRUE(controller_->backgroundDownloadsComplete());
  EXPECT_FALSE(controller_->backgroundDownloadsRunning());

  std::vector<bool> runningAtStart;
  controller_->setHandler([&](QNCatalogUpdateController& c, std::int32_t task, std::int32_t event,
                              const Value&, const std::optional<platform::Error>&, bool) {
    events_.push_back({task, event, -1});
    if (task == kQNCatalogUpdateTaskBackgroundDownloads && event == 0) {
      runningAtStart.push_back(c.backgroundDownloadsRunning() && c.userAttentionItems().empty());
    }
  });
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  EXPECT_FALSE(controller_->backgroundDownloadsComplete());
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    return controller_->backgroundDownloadsComplete() && !controller_->backgroundDownloadsRunning();
  }));
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(runningAtStart, std::vector<bool>{true});
  EXPECT_EQ(downloads->load(), 1);
  EXPECT_EQ(identifiersOf(controller_->userAttentionItems()),
            std::vector<std::string>{"com.example.tool"});
  EXPECT_TRUE(controller_->itemWithIdentifier("com.example.tool")->itemLocalCopyDownloaded());

  // The next check finds the download in the cache: no second request.
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(controller_->backgroundDownloadsComplete());
  EXPECT_EQ(downloads->load(), 1);
  EXPECT_EQ(runningAtStart.size(), 2u);

  // An item whose local copy is complete is not taken at all: the
  // downloads end at once, with no job.
  ASSERT_TRUE(controller_->itemWithIdentifier("com.example.tool")->itemLocalCopyComplete());
  std::optional<Value> finishedWith;
  controller_->startBackgroundDownloadsWithCompletionHandler(
      [&](QNCatalogUpdateController&, const Value& argument, const std::optional<platform::Error>&,
          bool) { finishedWith = argument; },
      std::nullopt);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return finishedWith.has_value(); }));
  EXPECT_TRUE(finishedWith->isNone()) << "a job was scheduled";
}

// A program still starting up serves its main queue late: the check at
// start can end, and queue what follows it, before the downloads considered
// at construction have run. Those find no list, and their end must not count
// for the list the check found.
TEST_F(UpdateControllerTest, TheCheckAtStartDownloadsItsListThoughTheMainQueueRunsLate) {
  const std::string body = "the archive of the tool";
  const auto downloads = serveDownload("/items/tool.bin", body);
  serveItems({downloadableEntry("com.example.tool", "2", server_.url("/items/tool.bin"), body)});
  makeController();
  const std::shared_ptr<QNCatalog> catalog = controller_->catalog();
  // The refresh keeps the catalog busy until it has queued its outcome.
  std::promise<void> refreshed;
  std::atomic<bool> announced{false};
  QNObjectBlockObserver::addObserverForKeyPath(
      *catalog, "busy", 0, this,
      [&](const std::shared_ptr<platform::Object>&, const std::string&,
          const platform::KeyValueChange&, const void*) {
        if (!catalog->busy() && !announced.exchange(true)) refreshed.set_value();
      });
  controller_->setActive(true);
  const bool refreshEnded = refreshed.get_future().wait_for(
                                platform::testing::outcomeWaitLimit()) == std::future_status::ready;
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*catalog, this, "busy");
  ASSERT_TRUE(refreshEnded);
  ASSERT_TRUE(platform::BackgroundActivity::waitUntilIdle(platform::testing::outcomeWaitLimit()));

  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
    return downloads->load() == 1 && controller_->backgroundDownloadsComplete();
  })) << downloads->load()
      << " downloads";
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(identifiersOf(controller_->userAttentionItems()),
            std::vector<std::string>{"com.example.tool"});
  controller_->setActive(false);
}

// A check while background downloads run (they do not hold it back) finds
// a further item: the downloads that end after it leave that item to
// downloads of their own, and only these make the items need attention.
TEST_F(UpdateControllerTest, ACheckDuringTheDownloadsHasItsNewItemDownloadedToo) {
  const std::string tool = "the archive of the tool", other = "the archive of the other";
  Gate gate;
  const auto toolDownloads = serveDownload("/items/tool.bin", tool, &gate);
  const auto otherDownloads = serveDownload("/items/other.bin", other);
  const Value toolEntry =
      downloadableEntry("com.example.tool", "2", server_.url("/items/tool.bin"), tool);
  serveItems({toolEntry});
  makeController();
  platform::testing::runMainUntilIdle();
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return toolDownloads->load() == 1 && controller_->backgroundDownloadsRunning(); }));

  // The tool's item stays the same object, its download under way.
  serveItems({toolEntry,
              downloadableEntry("com.example.other", "1", server_.url("/items/other.bin"), other)});
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(controller_->userAttentionItems().empty());
  gate.open();

  EXPECT_TRUE(platform::testing::runMainUntilCondition([&] {
    return otherDownloads->load() == 1 && controller_->backgroundDownloadsComplete();
  })) << otherDownloads->load()
      << " downloads of the new item";
  platform::testing::runMainUntilIdle();
  EXPECT_EQ(identifiersOf(controller_->userAttentionItems()),
            (std::vector<std::string>{"com.example.other", "com.example.tool"}));
  for (const auto& item : controller_->userAttentionItems()) {
    EXPECT_TRUE(item->itemLocalCopyDownloaded()) << *item->identifier();
  }
  EXPECT_EQ(toolDownloads->load(), 1);
}

// An item counts as downloaded exactly when its local copy has the item's
// size: a shorter copy (a download cut short) and a longer one (some other
// file) do not count.
TEST_F(UpdateControllerTest, OnlyALocalCopyOfTheItemsSizeCountsAsDownloaded) {
  Value entry = itemEntry("com.example.tool", "2");
  entry.set("url", server_.url("/items/tool.bin"));
  entry.set("size", std::int64_t{10});
  serveItems({entry});
  makeController();
  controller_->setBackgroundDownloadsEnabled(false);
  controller_->checkForUpdates();
  ASSERT_TRUE(waitForCheck());
  platform::testing::runMainUntilIdle();
  auto item = controller_->itemWithIdentifier("com.example.tool");
  ASSERT_TRUE(item);
  const auto copy = item->itemLocalCopyLocation();
  ASSERT_TRUE(copy);
  std::filesystem::create_directories(std::filesystem::path(copy->path()).parent_path());
  for (const auto& [bytes, downloaded] :
       std::vector<std::pair<std::size_t, bool>>{{9, false}, {11, false}, {10, true}}) {
    std::ofstream(copy->path(), std::ios::binary | std::ios::trunc) << std::string(bytes, 'x');
    controller_->recomputeAvailableItems(false);
    platform::testing::runMainUntilIdle();
    EXPECT_EQ(controller_->itemWithIdentifier("com.example.tool")->itemLocalCopyDownloaded(),
              downloaded)
        << bytes << " bytes";
  }
}

// The files in the download cache, by name.
std::vector<std::string> cachedFiles(QNCatalogUpdateController& controller) {
  std::vector<std::string> names;
  const auto root = controller.remoteRepository()->downloadCacheRootURL();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root->path(), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Holds the whole process to `bytes` a file (SIGXFSZ ignored): writes past
// it fail, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    applied_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool applied() const { return applied_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool applied_ = false;
};

class CacheTest : public UpdateControllerTest {
 protected:
  // Checks, and waits until the check and the downloads after it are over.
  void checkAndDownload() {
    const auto downloadsEnded = [&] {
      return std::count_if(events_.begin(), events_.end(), [](const TaskEvent& event) {
        return event.task == kQNCatalogUpdateTaskBackgroundDownloads &&
               event.event == kQNCatalogUpdateTaskEventFinished;
      });
    };
    const auto before = downloadsEnded();
    controller_->checkForUpdates();
    ASSERT_TRUE(waitForCheck());
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [&] { return downloadsEnded() > before && !controller_->backgroundDownloadsRunning(); }));
    platform::testing::runMainUntilIdle();
  }
  // An item of version `version` whose download of `size` bytes is at `url`.
  static Value toolEntry(const std::string& version, const std::string& url, std::int64_t size) {
    Value entry = itemEntry("com.example.tool", version);
    entry.set("url", url);
    entry.set("size", size);
    return entry;
  }
};

// A download that fails leaves nothing in the cache that no download uses:
// no empty file after a 404 or a refused connection, and not the part a
// failed write left.
TEST_F(CacheTest, AFailedDownloadLeavesNothingBehind) {
  using platform::testing::ScriptedHTTPServer;
  const std::string large(5 << 20, 'x');
  server_.serveBody("/items/large.bin", large);
  const std::string refused = ScriptedHTTPServer(ScriptedHTTPServer::silent()).url("/tool.bin");
  struct Case {
    const char* name;
    std::string url;
    std::int64_t size;
    bool diskFull;
  };
  const Case cases[] = {
      {"404", server_.url("/items/missing.bin"), 1000, false},
      {"refused", refused, 1000, false},
      {"full disk", server_.url("/items/large.bin"), static_cast<std::int64_t>(large.size()), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.reset();
    platform::testing::runMainUntilIdle();
    serveItems({toolEntry("2", c.url, c.size)});
    makeController();
    controller_->setBackgroundDownloadsEnabled(true);
    std::optional<FileSizeLimit> limit;
    if (c.diskFull) {
      limit.emplace(1 << 20);
      ASSERT_TRUE(limit->applied());
    }
    checkAndDownload();
    limit.reset();
    const auto item = controller_->itemWithIdentifier("com.example.tool");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->downloadFailure()) << "the download did not fail";
    EXPECT_EQ(cachedFiles(*controller_), std::vector<std::string>{});
  }
}

// A part the server cut short stays for the next download to go on from,
// until the list names another version: then it goes, whether its download
// had ended or was still running.
TEST_F(CacheTest, APartStaysForItsItemOnlyWhileTheListNamesIt) {
  using platform::testing::ScriptedHTTPServer;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  ScriptedHTTPServer stalling(
      ScriptedHTTPServer::answeringThenHolding(head + std::string(10, 'x')));
  const std::string body = "the archive of version 1.2";
  serveDownload("/items/Tool-1.2.zip", body);
  const Value next =
      downloadableEntry("com.example.tool", "1.2", server_.url("/items/Tool-1.2.zip"), body);
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "still downloading" : "ended");
    controller_.reset();
    platform::testing::runMainUntilIdle();
    serveItems({toolEntry("1.1", stalling.url("/items/Tool-1.1.zip"), 1000)});
    makeController();
    controller_->setBackgroundDownloadsEnabled(true);
    controller_->checkForUpdates();
    ASSERT_TRUE(waitForCheck());
    const auto item = controller_->itemWithIdentifier("com.example.tool");
    ASSERT_TRUE(item);
    const std::filesystem::path part = item->itemLocalCopyLocation()->path();
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      std::error_code ignored;
      return std::filesystem::file_size(part, ignored) == 10;
    }));
    if (!running) {
      platform::testing::runMainFor(QNWebRequest::kDefaultTimeout + 1);
      ASSERT_TRUE(platform::testing::runMainUntilCondition(
          [&] { return !controller_->backgroundDownloadsRunning(); }));
      EXPECT_EQ(cachedFiles(*controller_),
                (std::vector<std::string>{"Tool-1.1.zip", "Tool-1.1.zip.FileInfo.plist"}))
          << "the part the next download goes on from went";
    }
    serveItems({next});
    controller_->checkForUpdates();
    ASSERT_TRUE(waitForCheck());
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [&] { return controller_->backgroundDownloadsComplete(); }));
    platform::testing::runMainUntilIdle();
    EXPECT_EQ(cachedFiles(*controller_),
              (std::vector<std::string>{"Tool-1.2.zip", "Tool-1.2.zip.FileInfo.plist"}));
  }
}

}  // namespace
