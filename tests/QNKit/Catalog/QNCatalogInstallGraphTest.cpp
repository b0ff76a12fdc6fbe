/*
 * Runs catalog items through complete job graphs, with a local HTTP server as the source of
 * downloads, and checks what comes out. A test prepares items, either with a file already in the
 * cache or served over HTTP, has the catalog generate jobs for them and schedules those jobs. The
 * main run loop must then be pumped, since the tests see results only through it. The completion
 * hands back an information dictionary whose post-install and finalize blocks are performed
 * afterwards, and scripts meant for the helper land in a record instead. Job indexes matter
 * throughout: they follow the order in which the graph was generated.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogCompletionBlock.h"
#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogItemInstaller.h"
#include "QNKit/Catalog/QNCatalogJob.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "platform/core/ClassBuilder.h"
#include "platform/script/RecordingApplicationScriptingHost.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "platform/ui/Application.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"
#include "tests/QNKit/Catalog/InstallFixtures.h"

namespace {

namespace fs = std::filesystem;
using installtest::GraphTestInstaller;
using installtest::HelperRecord;
using installtest::InstallLog;
using installtest::InstallSetup;
using installtest::kTestInstallerID;
using platform::Array;
using platform::Error;
using platform::Value;
using platform::testing::LocalHTTPServer;

// Keeps what the catalog reports at the end of a graph. The callback captures this object's
// address, so a Completion must outlive the jobs that were given it.
struct Completion {
  std::atomic<bool> done{false};
  Value information;
  std::optional<Error> error;
  bool cancelled = false;

  QNCatalog::InstallCompletion callback() {
    return
        [this](QNCatalog&, const Value& info, const std::optional<Error>& last, bool wasCancelled) {
          information = info;
          error = last;
          cancelled = wasCancelled;
          // Written last on purpose: the three fields above are plain members, and the atomic
          // store publishes them to whoever then reads done as true.
          done = true;
        };
  }
  // Pumps the main run loop instead of blocking, so that work queued for the main thread can still
  // run while the test waits. The tests assert the result, because the other fields mean nothing
  // until done is set.
  bool wait() {
    return platform::testing::runMainUntilCondition([this] { return done.load(); });
  }
  // Looks up one of the blocks the completion passes along, such as "PostInstallBlock" or
  // "FinalizeBlock". Call it only after wait() succeeded; before that the information is still an
  // empty value.
  std::shared_ptr<QNCatalogCompletionBlock> block(const char* key) const {
    return information[key].asObject<QNCatalogCompletionBlock>();
  }
};

// Shared ground for the graph tests: a catalog that knows the test installer, a server, and an
// install log emptied before each test.
class QNCatalogInstallGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphTestInstaller::runtimeClass();
    setup_.catalog->registerItemInstallerClass(
        *QNCatalogItemInstaller::declaredInstallerClass(GraphTestInstaller::runtimeClass()));
    // Some tests make the application terminate. With exiting turned off they can read
    // isTerminated() afterwards, where a real exit would end the test process.
    platform::Application::sharedApplication()->setExitsOnTerminate(false);
    // The log is one shared object for the process, so entries left by an earlier test are taken
    // out and dropped here. Otherwise they would show up in the order checks.
    InstallLog::shared().take();
  }

  // An item of the test installer whose cache file is in place.
  std::shared_ptr<QNCatalogItem> cachedItem(const std::string& identifier, const Value& options) {
    // The URL is set although nothing is served under it: the tests that use this helper for
    // installing leave downloads out.
    auto item = setup_.remoteItem(identifier, "2", server_.url("/items/" + identifier + ".bin"),
                                  kTestInstallerID);
    item->setInstallerOptions(options);
    const fs::path cache = item->itemLocalCopyLocation()->path();
    catalogtest::writeFile(cache, "contents of " + identifier);
    // Computed from the file just written, so the digest matches and the install accepts the cache
    // file. Tests that want a damaged file overwrite the digest afterwards.
    item->setMd5Digest(installtest::md5Of(cache));
    return item;
  }
  // An item of the test installer served by the server.
  std::shared_ptr<QNCatalogItem> servedItem(const std::string& identifier, const Value& options) {
    // One string is the served body, the digest's input and the source of the size, so the three
    // cannot drift apart. Changing the body here needs no other edit.
    const std::string body = "contents of " + identifier;
    server_.serveBody("/items/" + identifier + ".bin", body);
    auto item = setup_.remoteItem(identifier, "2", server_.url("/items/" + identifier + ".bin"),
                                  kTestInstallerID);
    item->setInstallerOptions(options);
    item->setMd5Digest(*QNTransforms::md5Digest(body));
    item->setSize(static_cast<std::int64_t>(body.size()));
    return item;
  }

  bool schedule(const QNCatalog::Jobs& jobs) {
    return setup_.catalog->scheduleJobs(jobs, nullptr, true);
  }

  // Declared before setup_, so it is destroyed after it: the server is still there while the
  // catalog and its jobs go away.
  LocalHTTPServer server_;
  InstallSetup setup_;
};

// Compares domain and code only, so two errors count as the same even if their descriptions
// differ.
bool sameError(const Error& a, const Error& b) {
  return a.domain() == b.domain() && a.code() == b.code();
}

// Looks at direct dependencies, by pointer identity. A job that is only reached through another
// job is not found, and the test for quitting installers relies on that.
bool dependsOn(const QNCatalogJob& job, const std::shared_ptr<QNCatalogJob>& other) {
  const auto dependencies = job.dependencies();
  return std::find(dependencies.begin(), dependencies.end(), other) != dependencies.end();
}

// Follows an update of the application that is itself running: download, install without touching
// the bundle, then a script for the helper that does the replacing after the quit.
TEST_F(QNCatalogInstallGraph, UpdatesTheRunningApplicationAfterItQuits) {
  const fs::path running = setup_.runAs("com.quenlark.tarnwell");
  const fs::path archive = catalogtest::scratch() / "served.zip";
  ASSERT_TRUE(platform::testing::writeTestArchive(
      archive, platform::testing::TestArchiveFormat::Zip,
      installtest::appEntries("Tarnwell", "com.quenlark.tarnwell", "2")));
  server_.serveBody("/items/Tarnwell.zip", catalogtest::readFile(archive));
  auto item = setup_.remoteItem("com.quenlark.tarnwell", "2", server_.url("/items/Tarnwell.zip"));
  item->setMd5Digest(installtest::md5Of(archive));
  item->setSize(static_cast<std::int64_t>(fs::file_size(archive)));

  Completion completion;
  // The reporter does nothing, but passing one matters: it adds the start job at index 0. The two
  // flags ask for downloads and for installs.
  const QNCatalog::Jobs jobs = setup_.catalog->generateJobsForItems(
      {item}, true, true, [](QNCatalogJobMonitor&, std::int32_t) {}, completion.callback());
  ASSERT_EQ(jobs.size(), 5u);  // start, download, switch, install, final
  EXPECT_EQ(jobs[1]->item(), item);
  EXPECT_TRUE(jobs[1]->downloadURL());
  // The switch job has to wait for the start job and the download. The loops below check that the
  // install waits for jobs 0 to 2 and the final job for jobs 0 to 3, so the completion cannot come
  // before the install ended.
  EXPECT_TRUE(dependsOn(*jobs[2], jobs[0]) && dependsOn(*jobs[2], jobs[1]));
  ASSERT_TRUE(jobs[3]->installer());
  EXPECT_EQ(jobs[3]->installer()->item(), item);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(dependsOn(*jobs[3], jobs[i])) << i;
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(dependsOn(*jobs[4], jobs[i])) << i;

  ASSERT_TRUE(schedule(jobs));
  ASSERT_TRUE(completion.wait());
  EXPECT_FALSE(completion.error);
  EXPECT_FALSE(completion.cancelled);
  // With a single item, the gathered mask is just that item's flags.
  EXPECT_EQ(completion.information["PostInstallFlagMask"].integerValue(),
            kQNCatalogInstallerFlagRequiresRelaunch);
  EXPECT_EQ(completion.information["Errors"].count(), 0u);
  const Array scripts = completion.information["PostInstallScripts"].asArray();
  ASSERT_EQ(scripts.size(), 1u);
  // The installer hands back one script with a single Replace step instead of replacing the bundle
  // itself, as the application is still running from it.
  EXPECT_EQ(installtest::fileOperations(scripts[0].asArray()),
            std::vector<std::int64_t>{kQNCatalogScriptOperationReplace});
  // Nothing changed yet; the item waits in status 5 for the finalize callback.
  EXPECT_EQ(installtest::versionOfBundleAt(running), "version 1");
  EXPECT_EQ(item->status(), kQNCatalogItemStatusInstalling);

  HelperRecord helper;
  // Must be in place before the block is performed, since that is when the script is sent. From
  // here on the record receives it.
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  // perform() gives back an optional error, so false means the helper took the script.
  EXPECT_FALSE(completion.block("PostInstallBlock")->perform());
  ASSERT_EQ(helper.sent.size(), 1u);
  const Array& sent = helper.sent[0];
  // The item's own script was just Replace. Waiting for the quit is put before it and the launch
  // after it, so the bundle is exchanged while no process runs from it.
  EXPECT_EQ(installtest::fileOperations(sent),
            (std::vector<std::int64_t>{kQNCatalogScriptOperationWaitForQuit,
                                       kQNCatalogScriptOperationReplace,
                                       kQNCatalogScriptOperationLaunchApplication}));
  const auto waitStep = std::find_if(sent.begin(), sent.end(), [](const Value& step) {
    return step["operation"].integerValue() == kQNCatalogScriptOperationWaitForQuit;
  });
  // The process to wait for is this one, the application that is about to quit.
  EXPECT_EQ((*waitStep)["arg1"].integerValue(), ::getpid());
  // The last step launches the bundle at the path the application ran from, which is where Replace
  // puts the new version.
  EXPECT_EQ(platform::URL::fromString(sent.back()["URL"].asString())->path(), running.string());
  // Lets work queued on the main run loop finish before the termination is checked.
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(platform::Application::sharedApplication()->isTerminated());

  // The recorded script was never executed, so the bundle is still the old one. Finalizing
  // therefore takes the item from Installing to Downloaded, not to Installed.
  completion.block("FinalizeBlock")->perform();
  EXPECT_EQ(item->status(), kQNCatalogItemStatusDownloaded);
}

// The helper refusing the script: an error, and the application goes on.
TEST_F(QNCatalogInstallGraph, KeepsRunningWhenTheHelperDoesNotTakeThePostInstallScript) {
  // Two ways to fail, one per pass: a helper that answers no, and no substitute helper at all.
  // Each pass uses its own identifier, so the second does not meet the first one's item or cache
  // file.
  for (const bool helperExists : {true, false}) {
    SCOPED_TRACE(helperExists ? "refused" : "no helper");
    auto item = cachedItem(helperExists ? "com.quenlark.a" : "com.quenlark.b",
                           Value::dictionary({{"flags", 2}, {"script", true}}));
    Completion completion;
    ASSERT_TRUE(schedule(
        setup_.catalog->generateJobsForItems({item}, false, true, nullptr, completion.callback())));
    ASSERT_TRUE(completion.wait());
    platform::testing::runMainUntilIdle();

    HelperRecord helper;
    helper.accept = false;
    // Optional, so that only the first pass installs it. It is declared after the record and so is
    // destroyed before it, which keeps the sender from outliving what it writes to.
    std::optional<QNCatalogHelperAccess::ScopedSubstituteForTesting> substitute;
    if (helperExists) substitute.emplace(nullptr, helper.sender());
    platform::testing::LogCapture log;
    const std::optional<Error> error = completion.block("PostInstallBlock")->perform();
    ASSERT_TRUE(error);
    // A refused script was still sent, exactly once, so there is no second try. Without a helper
    // nothing reaches the record.
    EXPECT_EQ(helper.sent.size(), helperExists ? 1u : 0u);
    EXPECT_TRUE(log.contains("Post installation not started"));
    // Pumped before the check, because a termination still waiting on the run loop would otherwise
    // go unnoticed.
    platform::testing::runMainUntilIdle();
    EXPECT_FALSE(platform::Application::sharedApplication()->isTerminated());
  }
}

// An installer with flag 1 is moved behind the others, while the others keep the order they were
// passed in.
TEST_F(QNCatalogInstallGraph, RunsQuittingInstallersLastAndGathersTheirFlags) {
  auto first = cachedItem("com.quenlark.first", Value::dictionary({{"flags", 0}}));
  auto quitting = cachedItem("com.quenlark.quitting", Value::dictionary({{"flags", 1}}));
  auto third = cachedItem("com.quenlark.third", Value::dictionary({{"flags", 8}}));
  Completion completion;
  const QNCatalog::Jobs jobs = setup_.catalog->generateJobsForItems(
      {first, quitting, third}, false, true, nullptr, completion.callback());
  // No download or switch job, as downloads were not asked for, and no start job, as there is no
  // reporter. Index 2 is the last install, and the second item passed in has moved there.
  ASSERT_EQ(jobs.size(), 4u);  // three installs and the final job
  EXPECT_EQ(jobs[2]->installer()->item(), quitting);
  EXPECT_TRUE(dependsOn(*jobs[1], jobs[0]));
  EXPECT_TRUE(dependsOn(*jobs[2], jobs[1]));
  // The installs form a chain in which each waits for the one before it. Job 2 reaches job 0 only
  // through job 1, so no direct dependency is expected.
  EXPECT_FALSE(dependsOn(*jobs[2], jobs[0]));
  ASSERT_TRUE(schedule(jobs));
  ASSERT_TRUE(completion.wait());
  EXPECT_EQ(InstallLog::shared().take(),
            (std::vector<std::string>{"com.quenlark.first", "com.quenlark.third",
                                      "com.quenlark.quitting"}));
  // The flags of the three items are combined bit by bit: 0 | 1 | 8 = 9.
  EXPECT_EQ(completion.information["PostInstallFlagMask"].integerValue(), 9);
  // None of the items asked for a script, so nothing is left for after the completion, and the
  // items are Installed without the finalize block being performed.
  EXPECT_EQ(completion.information["PostInstallScripts"].count(), 0u);
  for (const auto& item : {first, quitting, third}) {
    EXPECT_EQ(item->status(), kQNCatalogItemStatusInstalled) << *item->identifier();
  }
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(jobs[i]->progress(), 1.0) << i;
}

// One of two downloads gets a 404. The failure must stay with that item: its install fails too,
// but the other item is installed as usual.
TEST_F(QNCatalogInstallGraph, AFailedDownloadFailsItsInstallAndTheOthersStillRun) {
  auto good = servedItem("com.quenlark.good", Value(platform::Dictionary{}));
  auto missing = setup_.remoteItem("com.quenlark.missing", "2", server_.url("/items/missing.bin"),
                                   kTestInstallerID);
  // Plays no part in the expected outcome: the error must be the server's status, not a digest
  // that does not match.
  missing->setMd5Digest("0123456789abcdef0123456789abcdef");
  server_.handle("/items/missing.bin", [](const LocalHTTPServer::Request&) {
    return LocalHTTPServer::Response{404, {}, "gone"};
  });
  Completion completion;
  const QNCatalog::Jobs jobs = setup_.catalog->generateJobsForItems({missing, good}, true, true,
                                                                    nullptr, completion.callback());
  // Indexes used below: 0 and 1 are the downloads of missing and good, 2 the switch, 3 and 4 their
  // installs in the same order, 5 the final job.
  ASSERT_EQ(jobs.size(), 6u);  // two downloads, switch, two installs, final
  ASSERT_TRUE(schedule(jobs));
  ASSERT_TRUE(completion.wait());
  // The failed item is absent from the log, so its installer was not run at all.
  EXPECT_EQ(InstallLog::shared().take(), std::vector<std::string>{"com.quenlark.good"});
  EXPECT_TRUE(good->installed());
  EXPECT_FALSE(missing->installed());

  // The install fails with the download's own error: it says what failed
  // (the server's status), not that a file is missing or damaged.
  ASSERT_TRUE(jobs[0]->error());
  const Error installError = *jobs[0]->error();
  EXPECT_EQ(installError.code(), kQNCatalogErrorServerStatus);
  ASSERT_TRUE(jobs[3]->error());
  EXPECT_TRUE(sameError(*jobs[3]->error(), installError));
  ASSERT_TRUE(completion.error);
  EXPECT_TRUE(sameError(*completion.error, installError));  // the last error in job order
  // Gathered in job order: entry 0 comes from job 0 and entry 1 from job 3. Both carry the same
  // domain and code, since the install passes on the download's error.
  const Array errors = completion.information["Errors"].asArray();
  ASSERT_EQ(errors.size(), 2u);  // the download's and its install's
  EXPECT_TRUE(sameError(*errors[0].asObject<Error>(), *jobs[0]->error()));
  EXPECT_TRUE(sameError(*errors[1].asObject<Error>(), installError));
  // The failed item waits in status 5 until the finalize callback.
  EXPECT_EQ(missing->status(), kQNCatalogItemStatusInstalling);
  completion.block("FinalizeBlock")->perform();
  EXPECT_NE(missing->status(), kQNCatalogItemStatusInstalling);
}

// One report of a graph's monitors, as the reporter saw it.
struct MonitorReport {
  // Used only to tell one monitor from another by address; it is not dereferenced after the report
  // was taken.
  const QNCatalogJobMonitor* monitor;
  int code;
  double progress;
  std::string message;
};

// Progress is split between two monitors: downloads take it from 0 to 0.7 and installs go on from
// 0.7 to 1.0.
TEST_F(QNCatalogInstallGraph, MonitorsCoverDownloadsThenInstalls) {
  auto item = servedItem("com.quenlark.watched", Value(platform::Dictionary{}));
  std::mutex mutex;
  std::vector<MonitorReport> reports;
  Completion completion;
  const QNCatalog::Jobs jobs = setup_.catalog->generateJobsForItems(
      {item}, true, true,
      [&](QNCatalogJobMonitor& monitor, std::int32_t code) {
        // Reports may come in on another thread than the one that reads them, so the vector is
        // guarded here and again when it is examined.
        std::lock_guard lock(mutex);
        // Progress and message are copied now, because the monitor moves on and would show later
        // values by the time the test looks.
        reports.push_back(
            {&monitor, code, monitor.progress(), monitor.progressMessage().value_or("")});
      },
      completion.callback());
  ASSERT_TRUE(schedule(jobs));
  ASSERT_TRUE(completion.wait());

  std::lock_guard lock(mutex);
  ASSERT_GE(reports.size(), 4u);
  const QNCatalogJobMonitor* downloads = reports.front().monitor;
  EXPECT_EQ(reports.front().code, QNCatalogJobMonitor::kActivated);
  // The first report from a different monitor splits the list in two. It cannot be the first
  // element, whose monitor is the one compared against, so stepping back by one below stays inside
  // the vector.
  const auto switched = std::find_if(reports.begin(), reports.end(), [&](const MonitorReport& r) {
    return r.monitor != downloads;
  });
  ASSERT_NE(switched, reports.end());
  // Every download report stays within 0 to 0.7 and the last says it ended.
  for (auto r = reports.begin(); r != switched; ++r) {
    EXPECT_EQ(r->monitor, downloads);
    EXPECT_GE(r->progress, 0.0);
    EXPECT_LE(r->progress, 0.7);
  }
  EXPECT_EQ((switched - 1)->code, QNCatalogJobMonitor::kDeactivated);
  EXPECT_EQ((switched - 1)->progress, 0.7);
  EXPECT_EQ(switched->code, QNCatalogJobMonitor::kActivated);
  const std::vector<MonitorReport> installs(switched, reports.end());
  ASSERT_GE(installs.size(), 3u);
  // Right after its activation at index 0 the install monitor reports 0.7, picking up where the
  // download monitor stopped, so the progress shown does not jump back.
  EXPECT_EQ(installs[1].code, QNCatalogJobMonitor::kUpdated);
  EXPECT_EQ(installs[1].progress, 0.7);
  // Searched for rather than expected at a fixed index, as the number of updates in between is not
  // fixed.
  const bool namedWhileInstalling =
      std::any_of(installs.begin(), installs.end(), [](const MonitorReport& r) {
        return r.message == "Installing com.quenlark.watched .." && r.progress == 1.0;
      });
  EXPECT_TRUE(namedWhileInstalling);
  EXPECT_EQ(installs.back().code, QNCatalogJobMonitor::kDeactivated);
}

// Counts the jobs for reduced requests without scheduling them: the final job alone gives 1, a
// reporter adds the start job for 2, and one download makes 3.
TEST_F(QNCatalogInstallGraph, WithoutDownloadsOrInstallsOnlyTheFinalJobRemains) {
  auto item = cachedItem("com.quenlark.item", Value(platform::Dictionary{}));
  const auto reporter = [](QNCatalogJobMonitor&, std::int32_t) {};
  EXPECT_EQ(setup_.catalog->generateJobsForItems({item}, false, false, nullptr, nullptr).size(),
            1u);
  const QNCatalog::Jobs withReporter =
      setup_.catalog->generateJobsForItems({item}, false, false, reporter, nullptr);
  ASSERT_EQ(withReporter.size(), 2u);
  EXPECT_TRUE(dependsOn(*withReporter[1], withReporter[0]));
  // Downloads only: start and download, no switch job.
  EXPECT_EQ(setup_.catalog->generateJobsForItems({item}, true, false, reporter, nullptr).size(),
            3u);
}

// Cancels while a request is held open by the server, and expects the completion at once and no
// install afterwards.
TEST_F(QNCatalogInstallGraph, CancellingReportsAtOnceAndNoInstallRuns) {
  // Shared with the server's handler, which may still run (a request that
  // comes in late) after the test's body has returned.
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> requested{false};
  };
  const auto gate = std::make_shared<Gate>();
  // The handler copies the shared pointer, which keeps the gate alive for as long as the server
  // holds the handler.
  server_.handle("/items/slow.bin", [gate](const LocalHTTPServer::Request&) {
    gate->requested = true;
    std::unique_lock lock(gate->mutex);
    // The wait is bounded, so a test that stops early does not leave the server's thread blocked
    // for good. The predicate covers both a wakeup without cause and a release that came before
    // the wait began.
    gate->released.wait_for(lock, platform::testing::outcomeWaitLimit(),
                            [&] { return gate->release; });
    return LocalHTTPServer::Response{200, {}, "late"};
  });
  auto slow =
      setup_.remoteItem("com.quenlark.slow", "2", server_.url("/items/slow.bin"), kTestInstallerID);
  slow->setMd5Digest("0123456789abcdef0123456789abcdef");
  Completion completion;
  const QNCatalog::Jobs jobs =
      setup_.catalog->generateJobsForItems({slow}, true, true, nullptr, completion.callback());
  ASSERT_TRUE(schedule(jobs));
  // Cancelling earlier could hit a job that had not started. Once the request has arrived, the
  // download is known to be under way.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return gate->requested.load(); }));

  setup_.catalog->cancelAllJobs();
  // Reported on this thread while the download is still ending.
  EXPECT_TRUE(completion.done);
  EXPECT_TRUE(completion.cancelled);
  {
    // Set under the mutex, so the change cannot fall between the handler's check of the flag and
    // its going to sleep, where the notification would be lost.
    std::lock_guard lock(gate->mutex);
    gate->release = true;
  }
  gate->released.notify_all();
  // Gives the late response and whatever it sets off a chance to run, so that the checks below
  // would see an install that started after the cancellation.
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(InstallLog::shared().take().empty());
  EXPECT_FALSE(slow->installed());
}

// With no completion to hand the blocks to, the graph sends the script and finalizes by itself.
TEST_F(QNCatalogInstallGraph, WithoutACompletionThePostInstallWorkFollowsASuccess) {
  HelperRecord helper;
  // Installed before scheduling, unlike in the tests with a completion, because here the script is
  // sent while the graph runs.
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  auto handedBack = cachedItem("com.quenlark.back", Value::dictionary({{"script", true}}));
  ASSERT_TRUE(
      schedule(setup_.catalog->generateJobsForItems({handedBack}, false, true, nullptr, nullptr)));
  // There is no completion to wait for, so running until idle stands in for it.
  platform::testing::runMainUntilIdle();
  ASSERT_EQ(helper.sent.size(), 1u);
  // Just the item's own Touch step: no flags were set, so neither the wait for the quit nor the
  // launch is added, and the application stays up.
  EXPECT_EQ(installtest::fileOperations(helper.sent[0]),
            std::vector<std::int64_t>{kQNCatalogScriptOperationTouch});
  // Finalized: recomputed from status 5 (nothing marks the cache file downloaded here).
  EXPECT_EQ(handedBack->status(), kQNCatalogItemStatusAvailable);
  EXPECT_FALSE(platform::Application::sharedApplication()->isTerminated());
}

// Without a completion, a failed install must send nothing to the helper, but the item still has
// to leave the Installing status.
TEST_F(QNCatalogInstallGraph, WithoutACompletionAnErrorOnlyFinalizes) {
  HelperRecord helper;
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  auto corrupt = cachedItem("com.quenlark.corrupt", Value(platform::Dictionary{}));
  // Replaces the matching digest that cachedItem() had set, so the cache file no longer passes.
  corrupt->setMd5Digest("0123456789abcdef0123456789abcdef");
  // Capturing starts before scheduling, since the message is logged during the run.
  platform::testing::LogCapture log;
  ASSERT_TRUE(
      schedule(setup_.catalog->generateJobsForItems({corrupt}, false, true, nullptr, nullptr)));
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(helper.sent.empty());
  EXPECT_TRUE(
      log.contains("Post installation cancelled or an error occured! Canceled: 0 - error(s): "));
  EXPECT_EQ(corrupt->status(), kQNCatalogItemStatusAvailable);
}

// A restart goes to the scripting host (a recording stand-in here), never
// to the machine, and does not end the application by itself.
TEST_F(QNCatalogInstallGraph, ARestartIsAskedOfTheFinderThroughTheScript) {
  auto rebooting = cachedItem("com.quenlark.reboot", Value::dictionary({{"flags", 4}}));
  Completion completion;
  ASSERT_TRUE(schedule(setup_.catalog->generateJobsForItems({rebooting}, false, true, nullptr,
                                                            completion.callback())));
  ASSERT_TRUE(completion.wait());
  HelperRecord helper;
  QNCatalogHelperAccess::ScopedSubstituteForTesting substitute(nullptr, helper.sender());
  EXPECT_FALSE(completion.block("PostInstallBlock")->perform());
  ASSERT_EQ(helper.sent.size(), 1u);
  // The restart is the only step. There is no wait for the quit and no launch, in contrast to an
  // update of the running application.
  EXPECT_EQ(installtest::fileOperations(helper.sent[0]),
            std::vector<std::int64_t>{kQNCatalogScriptOperationExecuteAppleScript});
  EXPECT_EQ(helper.sent[0].back()["arg1"], Value("tell application \"Finder\" to restart"));
  platform::testing::runMainUntilIdle();
  EXPECT_FALSE(platform::Application::sharedApplication()->isTerminated());

  // The first half only recorded the script. Executing the recorded steps here shows that they
  // really lead to one Restart request for the Finder.
  auto script = QNCatalogScript::oneLineScript();
  std::optional<Error> error;
  EXPECT_TRUE(script->executeRecording(helper.sent[0], &error, nullptr));
  const auto requests = platform::RecordingApplicationScriptingHost::current()->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].applicationName, "Finder");
  EXPECT_EQ(requests[0].command, platform::ApplicationScriptingCommand::Restart);
}

}  // namespace
