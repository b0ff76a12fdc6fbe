// Jobs cancelled at every moment of their life, many times over: queued,
// handed to a worker that has not taken it up yet, taken up as the cancel
// comes, in their started callback, while their transfer waits for the
// server or takes in bytes, installing, and finished. Whatever the moment,
// each job finalizes once and last, and once the jobs are done nothing of
// them is left: no request, no background work.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/core/URL.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/OperationQueue.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/WorkerPool.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

using catalogfixtures::PacedServer;

constexpr int kRounds = 40;
constexpr std::int64_t kBodyLength = 1000;

// Where a callback of the job waits until the test lets it go on.
class Hold {
 public:
  // In the callback.
  void wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    // The test waits for this on the main run loop.
    platform::RunLoop::main().wakeUp();
    changed_.wait(lock, [this] { return released_; });
  }
  bool arrived() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

// Every worker of the pool busy, in a plain wait the pool does not see as
// blocked: a job the operation queue hands to the pool meanwhile sits there,
// taken from the queue but not yet started.
class PoolHold {
 public:
  PoolHold() {
    // No more threads than this ever run at once. The holders queued behind
    // the running ones run once the hold is over, maybe after it went.
    for (int i = 0; i < platform::WorkerPool::kMaxThreads; ++i) {
      platform::DispatchQueue::global(platform::kQosClassDefault)->async([state = state_] {
        std::unique_lock lock(state->mutex);
        state->released.wait(lock, [&] { return state->open; });
      });
    }
  }
  ~PoolHold() { open(); }
  void open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->released.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
  };
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

// What one job went through.
struct Record {
  std::mutex mutex;
  std::vector<std::uint32_t> events;
  std::atomic<int> finalizes{0};

  void watch(QNCatalogJob& job) {
    job.addBlock(
        [this](QNCatalogJob&, std::uint32_t event) {
          std::lock_guard lock(mutex);
          events.push_back(event);
          if (event == kQNCatalogJobEventFinalize) ++finalizes;
        },
        0x1f);
  }
  // Once, last, and after the start when there was one.
  void expectFinalizedOnceAndLast(const std::string& moment, int round) {
    std::lock_guard lock(mutex);
    SCOPED_TRACE(moment + ", round " + std::to_string(round));
    EXPECT_EQ(finalizes.load(), 1) << ::testing::PrintToString(events);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), kQNCatalogJobEventFinalize) << ::testing::PrintToString(events);
  }
};

class QNCatalogJobCancelAtEachMoment : public ::testing::Test {
 protected:
  std::shared_ptr<QNCatalogJob> job(Record& record) {
    auto made = QNCatalogJob::job();
    record.watch(*made);
    return made;
  }
  // A memory transfer from `server`: the head, then bytes when it is told.
  std::shared_ptr<QNCatalogJob> transferJob(Record& record, const PacedServer& server) {
    auto made = job(record);
    made->setDownloadURL(*platform::URL::fromString(server.url("/body")));
    made->setDownloadToFile(false);
    return made;
  }
  // The outcome waited for: no work left anywhere, so every job of the queue
  // is done, its completion too, and nothing of it is left running or queued.
  bool queueDone() {
    platform::testing::runMainUntilIdle();
    return queue_.operationCount() == 0;
  }

  PacedServer server_{kBodyLength};
  platform::OperationQueue queue_;
};

TEST_F(QNCatalogJobCancelAtEachMoment,
       QueuedOrHandedToTheWorkersItFinalizesAtOnceOnTheCancellingThread) {
  for (int round = 0; round < kRounds; ++round) {
    platform::testing::LogCapture log;
    // Queued: it waits for an operation nobody runs.
    Record queued;
    auto waiting = job(queued);
    waiting->addDependency(platform::Operation::create([] {}));
    queue_.addOperation(waiting);
    waiting->cancel();
    EXPECT_EQ(queued.finalizes.load(), 1) << "not at once";
    // Handed to the pool, which has no worker free to take it up.
    Record handed;
    auto held = job(handed);
    {
      PoolHold pool;
      queue_.addOperation(held);
      held->cancel();
      EXPECT_EQ(handed.finalizes.load(), 1) << "not at once";
    }
    ASSERT_TRUE(queueDone());
    queued.expectFinalizedOnceAndLast("queued", round);
    handed.expectFinalizedOnceAndLast("handed to the pool", round);
    EXPECT_EQ(handed.events, std::vector<std::uint32_t>{kQNCatalogJobEventFinalize});
    EXPECT_TRUE(log.contains("Not yet executing.."));
  }
}

// The cancel meets a worker taking the job up: it lands before the job is
// taken, after it was taken and before its work began, or in its work.
TEST_F(QNCatalogJobCancelAtEachMoment, CancelledAsAWorkerTakesItUpItFinalizesOnceAndLast) {
  for (int round = 0; round < kRounds * 5; ++round) {
    std::vector<Record> records(4);
    std::vector<std::shared_ptr<QNCatalogJob>> jobs;
    {
      PoolHold pool;
      for (Record& record : records) {
        jobs.push_back(round % 2 ? transferJob(record, server_) : job(record));
        queue_.addOperation(jobs.back());
      }
      pool.open();
      for (const auto& cancelled : jobs) cancelled->cancel();
    }
    ASSERT_TRUE(queueDone());
    for (Record& record : records) record.expectFinalizedOnceAndLast("taken up", round);
  }
}

TEST_F(QNCatalogJobCancelAtEachMoment, CancelledInItsWorkItFinalizesOnceWhenItsWorkEnds) {
  for (int round = 0; round < kRounds; ++round) {
    // In its started callback: its transfer then ends before it began.
    Record starting;
    Hold inStart;
    auto first = transferJob(starting, server_);
    first->addBlock([&inStart](QNCatalogJob&, std::uint32_t) { inStart.wait(); },
                    kQNCatalogJobEventStarted);
    // In its install callback.
    Record installing;
    Hold inInstall;
    auto second = job(installing);
    second->addBlock([&inInstall](QNCatalogJob&, std::uint32_t) { inInstall.wait(); },
                     kQNCatalogJobEventInstall);
    queue_.addOperation(first);
    queue_.addOperation(second);
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [&] { return inStart.arrived() && inInstall.arrived(); }));
    first->cancel();
    second->cancel();
    EXPECT_EQ(starting.finalizes.load(), 0);
    EXPECT_EQ(installing.finalizes.load(), 0);
    inStart.release();
    inInstall.release();
    ASSERT_TRUE(queueDone());
    starting.expectFinalizedOnceAndLast("starting", round);
    installing.expectFinalizedOnceAndLast("installing", round);
    const std::vector<std::uint32_t> worked{kQNCatalogJobEventStarted, kQNCatalogJobEventInstall,
                                            kQNCatalogJobEventFinalize};
    EXPECT_EQ(starting.events, worked);
    EXPECT_EQ(installing.events, worked);
  }
}

// A transfer cancelled while it waits for the server, or just as bytes
// arrive and wake it: the job may see its cancel before the canceller is
// done with it. Its request ends on the job's own thread, and nothing of the
// cancel outlives the job: no request, no work queued on its worker.
TEST_F(QNCatalogJobCancelAtEachMoment, CancelledInItsTransferItLeavesNothingBehind) {
  for (int round = 0; round < kRounds; ++round) {
    // A server of its own: the bytes it is told to send go to this round's request.
    PacedServer server(kBodyLength);
    Record record;
    auto transferring = transferJob(record, server);
    queue_.addOperation(transferring);
    // The head is in: the request waits for the body.
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [&] { return transferring->progressWeight() == kBodyLength; }));
    std::weak_ptr<QNWebRequest> request = transferring->downloadWebRequest();
    ASSERT_FALSE(request.expired());
    if (round % 2) server.send(10);  // bytes on their way as the cancel comes
    transferring->cancel();
    ASSERT_TRUE(queueDone());
    record.expectFinalizedOnceAndLast("transferring", round);
    EXPECT_EQ(record.events,
              (std::vector<std::uint32_t>{kQNCatalogJobEventStarted, kQNCatalogJobEventInstall,
                                          kQNCatalogJobEventFinalize}));
    ASSERT_TRUE(request.expired()) << "round " << round << ": something holds the request";
  }
}

TEST_F(QNCatalogJobCancelAtEachMoment, CancelledWhenFinishedNothingHappens) {
  for (int round = 0; round < kRounds; ++round) {
    Record record;
    auto finished = job(record);
    queue_.addOperation(finished);
    ASSERT_TRUE(queueDone());
    finished->cancel();
    EXPECT_FALSE(finished->isCancelled());
    record.expectFinalizedOnceAndLast("finished", round);
    EXPECT_EQ(record.events.size(), 3u);
  }
}

}  // namespace
