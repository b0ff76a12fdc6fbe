#include "QNKit/Catalog/QNCatalogJob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogInterfaceController.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogJobMonitor.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/OwnNamespace.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace {

namespace fs = std::filesystem;
using catalogfixtures::catalogRoot;
using catalogfixtures::itemIn;
using catalogfixtures::JobRun;
using catalogfixtures::remoteRepository;
using platform::URL;
using platform::Value;
using platform::testing::LocalHTTPServer;
using platform::testing::ScriptedHTTPServer;

const std::vector<std::uint32_t> kAllButAlreadyComplete = {1, 4, 8, 16};

std::string jobFileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// 1000 bytes that differ along their length.
std::string jobPayload() {
  std::string text;
  for (int i = 0; text.size() < 1000; ++i) text += std::to_string(i) + ",";
  return text.substr(0, 1000);
}

URL jobURL(const std::string& text) { return *URL::fromString(text); }

class QNCatalogJobTransfers : public ::testing::Test {
 protected:
  std::shared_ptr<QNCatalogJob> fileJob(const std::string& url) {
    auto job = QNCatalogJob::job();
    job->setDownloadURL(jobURL(url));
    job->setDownloadToFile(true);
    job->setDownloadedFileURL(URL::fileURLWithPath(file_.string()));
    job->setDownloadResumeUniqueIdentifier(*QNTransforms::md5Digest(jobPayload()));
    return job;
  }

  // A server that sends the head and the first 10 of 1000 bytes, then stalls.
  static ScriptedHTTPServer::Script stallsAfterTenBytes() {
    return ScriptedHTTPServer::answeringThenHolding(
        "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + jobPayload().substr(0, 10));
  }
  // Queues the job and waits until its file holds those 10 bytes.
  bool startUntilTenBytesArrived(const std::shared_ptr<QNCatalogJob>& job) {
    queue_.addOperation(job);
    return platform::testing::runMainUntilCondition(
        [&] { return fs::exists(file_) && fs::file_size(file_) == 10; });
  }

  platform::OperationQueue queue_;
  const fs::path file_ = catalogRoot() / "cache" / "Tool.zip";
};

TEST_F(QNCatalogJobTransfers, KeepsAMemoryBodyAndRefusesErrorPages) {
  LocalHTTPServer server;
  server.serveBody("/list", "body");
  auto job = QNCatalogJob::job();
  job->setDownloadURL(jobURL(server.url("/list")));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  EXPECT_EQ(run.events, kAllButAlreadyComplete);
  EXPECT_EQ(job->downloadedData(), catalogfixtures::bytesOf("body"));
  EXPECT_FALSE(job->downloadWebRequest());

  auto missing = QNCatalogJob::job();
  missing->setDownloadURL(jobURL(server.url("/missing")));
  JobRun failed(*missing);
  ASSERT_TRUE(failed.runOn(queue_, missing));
  EXPECT_EQ(failed.events, (std::vector<std::uint32_t>{1, 8, 16}));
  EXPECT_EQ(missing->error()->domain(), kQNWebRequestErrorDomain);
  EXPECT_EQ(missing->error()->code(), 404);
  EXPECT_FALSE(missing->downloadedData());
}

TEST_F(QNCatalogJobTransfers, WritesAFreshFileAndItsSideCar) {
  LocalHTTPServer server;
  server.serveBody("/Tool.zip", jobPayload());
  auto job = fileJob(server.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  EXPECT_EQ(run.events, kAllButAlreadyComplete);
  EXPECT_EQ(jobFileText(file_), jobPayload());
  EXPECT_DOUBLE_EQ(job->progress(), 1.0);
  EXPECT_DOUBLE_EQ(job->progressWeight(), 1000);
  std::optional<std::string> identity;
  std::optional<std::int64_t> downloaded, total;
  bool completed = false;
  ASSERT_TRUE(QNCatalogJob::loadResumeInfoForFile(URL::fileURLWithPath(file_.string()), &identity,
                                                  &downloaded, &total, &completed));
  EXPECT_EQ(identity, *QNTransforms::md5Digest(jobPayload()));
  EXPECT_EQ(total, 1000);
  EXPECT_TRUE(completed);
  // Complete by its side-car: nothing is transferred.
  auto again = fileJob(server.url("/Tool.zip"));
  JobRun second(*again);
  ASSERT_TRUE(second.runOn(queue_, again));
  EXPECT_EQ(second.events, (std::vector<std::uint32_t>{1, 2, 4, 8, 16}));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_DOUBLE_EQ(again->progress(), 1.0);
}

// A download the disk cannot take says so, naming the folder it was saved
// in, on its error and in the log; the error stays the file system's.
TEST_F(QNCatalogJobTransfers, AFullDiskNamesTheFolderOfTheDownload) {
  if (!platform::testing::runsInOwnNamespace(platform::testing::Namespace::Mount)) return;
  const fs::path volume = catalogRoot() / "Volume";
  platform::testing::ScopedTmpfs disk(volume, 64 << 10);
  if (!disk.isMounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
  LocalHTTPServer server;
  server.serveBody("/Tool.zip", std::string(std::size_t{256} << 10, 'x'));
  auto job = QNCatalogJob::job();
  job->setDownloadURL(jobURL(server.url("/Tool.zip")));
  job->setDownloadToFile(true);
  job->setDownloadedFileURL(URL::fileURLWithPath((volume / "cache" / "Tool.zip").string()));
  platform::testing::LogCapture log;
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 8, 16}));
  ASSERT_TRUE(job->error());
  EXPECT_EQ(job->error()->domain(), platform::kPOSIXErrorDomain);
  EXPECT_EQ(job->error()->code(), ENOSPC);
  const std::string said = "The download could not be saved: the disk holding " +
                           (volume / "cache").string() + " is full.";
  EXPECT_EQ(job->error()->localizedDescription(), said);
  EXPECT_TRUE(log.contains("Download of " + server.url("/Tool.zip") + " failed: " + said))
      << ::testing::PrintToString(log.lines());
}

// A server that cannot be reached (here no address can be: the test runs
// where the network is down, so nothing leaves the machine) is named by its
// host and port, in the words of the list or the download it was to give;
// the request's error stays beneath with the system's reason.
TEST_F(QNCatalogJobTransfers, AServerThatCannotBeReachedIsNamed) {
  if (!platform::testing::runsInOwnNamespace(platform::testing::Namespace::Network)) return;
  struct Case {
    const char* name;
    bool toFile;
    const char* said;
  };
  const Case cases[] = {
      {"a list", false, "The update server at 127.0.0.1:8000 cannot be reached."},
      {"a download", true, "The download server at 127.0.0.1:8000 cannot be reached."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = QNCatalogJob::job();
    job->setDownloadURL(jobURL("http://127.0.0.1:8000/catalogs/list.plist"));
    if (c.toFile) {
      job->setDownloadToFile(true);
      job->setDownloadedFileURL(URL::fileURLWithPath(file_.string()));
    } else {
      job->setFailureWords(QNCatalogJob::FailureWords::List);
    }
    JobRun run(*job);
    ASSERT_TRUE(run.runOn(queue_, job));
    ASSERT_TRUE(job->error());
    EXPECT_EQ(job->error()->domain(), kQNCatalogErrorDomain);
    EXPECT_EQ(job->error()->code(), kQNCatalogErrorServerUnreachable);
    EXPECT_EQ(job->error()->localizedDescription(), c.said);
    const auto request = job->error()->underlyingError();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->code(), platform::kHTTPStreamErrorCannotConnectToHost);
    ASSERT_TRUE(request->underlyingError());
    EXPECT_EQ(request->underlyingError()->code(), ENETUNREACH);
  }
}

// The server drops the connection half-way; the next job asks for the rest.
TEST_F(QNCatalogJobTransfers, ResumesAfterTheServerDropsTheConnection) {
  const std::string payload = jobPayload();
  ScriptedHTTPServer dropping([&](ScriptedHTTPServer::Connection& connection) {
    if (!connection.readRequest()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + payload.substr(0, 400));
    connection.reset();
  });
  auto first = fileJob(dropping.url("/Tool.zip"));
  JobRun broken(*first);
  ASSERT_TRUE(broken.runOn(queue_, first));
  EXPECT_TRUE(first->error());
  EXPECT_EQ(broken.events, (std::vector<std::uint32_t>{1, 8, 16}));
  EXPECT_EQ(jobFileText(file_), payload.substr(0, 400));

  LocalHTTPServer server;
  server.serveBody("/Tool.zip", payload);
  auto resumed = fileJob(server.url("/Tool.zip"));
  std::vector<double> progress;
  resumed->addBlock([&](QNCatalogJob& job, std::uint32_t) { progress.push_back(job.progress()); },
                    kQNCatalogJobEventDownloaded);
  JobRun run(*resumed);
  ASSERT_TRUE(run.runOn(queue_, resumed));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("range"), "bytes=400-999");
  EXPECT_EQ(run.events, kAllButAlreadyComplete);
  EXPECT_EQ(jobFileText(file_), payload);
  EXPECT_EQ(progress, std::vector<double>{1.0});
}

struct RangeAnswer {
  const char* name;
  const char* status;
  const char* contentRange;  // empty: none
};

class QNCatalogJobRangeAnswers : public QNCatalogJobTransfers,
                                 public ::testing::WithParamInterface<RangeAnswer> {};

// A server that answers with another range, or the whole file: the partial
// file starts again at 0 and the side-car gets the new length.
TEST_P(QNCatalogJobRangeAnswers, RestartTheFile) {
  const std::string payload = jobPayload();
  fs::create_directories(file_.parent_path());
  std::ofstream(file_, std::ios::binary) << "XXXX";
  QNCatalogJob::saveResumeInfoForFile(URL::fileURLWithPath(file_.string()),
                                      *QNTransforms::md5Digest(payload), 1000);
  std::string header =
      std::string("HTTP/1.1 ") + GetParam().status + "\r\nContent-Length: 1000\r\n";
  if (*GetParam().contentRange)
    header += std::string("Content-Range: ") + GetParam().contentRange + "\r\n";
  ScriptedHTTPServer server(ScriptedHTTPServer::answering(header + "\r\n" + payload));
  auto job = fileJob(server.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("Range: bytes=4-999"), std::string::npos);
  EXPECT_EQ(run.events, kAllButAlreadyComplete);
  EXPECT_EQ(jobFileText(file_), payload);
  std::optional<std::int64_t> total;
  QNCatalogJob::loadResumeInfoForFile(URL::fileURLWithPath(file_.string()), nullptr, nullptr,
                                      &total, nullptr);
  EXPECT_EQ(total, 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QNCatalogJobRangeAnswers,
    ::testing::Values(RangeAnswer{"whole_file", "200 OK", ""},
                      RangeAnswer{"other_range", "206 Partial Content", "bytes 0-999/1000"}),
    [](const ::testing::TestParamInfo<RangeAnswer>& info) { return info.param.name; });

TEST_F(QNCatalogJobTransfers, AnErrorPageNeverReachesTheFile) {
  ScriptedHTTPServer server(ScriptedHTTPServer::answering(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 11\r\n\r\nerror page!"));
  auto job = fileJob(server.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  EXPECT_EQ(job->error()->domain(), kQNCatalogErrorDomain);
  EXPECT_EQ(job->error()->code(), kQNCatalogErrorServerStatus);
  EXPECT_EQ(job->error()->underlyingError()->code(), 500);
  EXPECT_EQ(job->error()->localizedDescription(),
            "The download server at 127.0.0.1:" + std::to_string(server.port()) +
                " answered with status 500.");
  EXPECT_EQ(fs::file_size(file_), 0u);
  EXPECT_FALSE(fs::exists(file_.string() + ".FileInfo.plist"));
}

TEST_F(QNCatalogJobTransfers, CancelledBeforeItStartsItFinalizesOnce) {
  platform::testing::LogCapture log;
  auto job = fileJob("http://127.0.0.1:9/never");
  JobRun run(*job);
  job->cancel();
  EXPECT_EQ(run.events, std::vector<std::uint32_t>{16});
  EXPECT_TRUE(log.contains("Not yet executing.."));
  queue_.addOperation(job);
  queue_.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(run.events, std::vector<std::uint32_t>{16});
}

// A cancel that meets the job's start on another thread: whichever comes
// first, the finalize is the job's last event, so what a started block set
// up (an item's active job) is always let go.
TEST(QNCatalogJobCancel, ACancelRacingTheStartLeavesTheFinalizeLast) {
  for (int round = 0; round < 10000; ++round) {
    auto job = QNCatalogJob::job();
    std::mutex mutex;
    std::vector<std::uint32_t> events;
    job->addBlock(
        [&](QNCatalogJob&, std::uint32_t event) {
          std::lock_guard lock(mutex);
          events.push_back(event);
        },
        kQNCatalogJobEventStarted | kQNCatalogJobEventFinalize);
    std::atomic<bool> go{false};
    std::thread starter([&] {
      while (!go) {
      }
      job->start();
    });
    go = true;
    job->cancel();
    starter.join();
    std::lock_guard lock(mutex);
    ASSERT_EQ(std::count(events.begin(), events.end(), kQNCatalogJobEventFinalize), 1)
        << "round " << round;
    ASSERT_EQ(events.back(), kQNCatalogJobEventFinalize) << "round " << round;
  }
}

TEST_F(QNCatalogJobTransfers, CancelledDuringTheTransferItStopsAndFinalizes) {
  ScriptedHTTPServer stalling(stallsAfterTenBytes());
  auto job = fileJob(stalling.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(startUntilTenBytesArrived(job));
  job->cancel();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return run.finalized.load(); }));
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 8, 16}));
  EXPECT_TRUE(job->isCancelled());
}

// The item's download: a complete file with a wrong digest is fetched again
// from the start; one with the right digest only marks the item.
TEST(QNCatalogItemDownload, RefetchesACompleteFileWithAWrongDigest) {
  const std::string payload = jobPayload();
  LocalHTTPServer server;
  server.serveBody("/files/Tool.zip", payload);
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  auto item =
      itemIn(repository, Value::dictionary({{"url", server.url("/files/Tool.zip")},
                                            {"md5Digest", *QNTransforms::md5Digest(payload)},
                                            {"size", 1000}}));
  const URL cache = *item->itemLocalCopyLocation();
  fs::create_directories(fs::path(cache.path()).parent_path());
  std::ofstream(cache.path(), std::ios::binary) << std::string(1000, 'x');
  QNCatalogJob::saveResumeInfoForFile(cache, *item->md5Digest(), 1000);

  platform::OperationQueue queue;
  auto job = item->downloadJob();
  std::atomic<int> statusWhileRunning{-1};
  job->addBlock([&](QNCatalogJob&, std::uint32_t) { statusWhileRunning = item->status(); },
                kQNCatalogJobEventInstall);
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue, job));
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 2, 4, 8, 16}));
  EXPECT_EQ(statusWhileRunning, kQNCatalogItemStatusDownloading);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("range"), "");
  EXPECT_EQ(jobFileText(cache.path()), payload);
  EXPECT_TRUE(item->itemLocalCopyDownloaded());
  EXPECT_FALSE(item->itemLocalCopyComplete());
  EXPECT_FALSE(item->activeDownloadJob());
  EXPECT_EQ(item->status(), kQNCatalogItemStatusDownloaded);

  // Now complete and right: marked complete, nothing fetched.
  auto again = item->downloadJob();
  JobRun second(*again);
  ASSERT_TRUE(second.runOn(queue, again));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(item->itemLocalCopyComplete());
}

// A second download of an item cancels the first, waits for it to end and goes
// on from the part it left.
TEST(QNCatalogItemDownload, ANewJobTakesOverFromARunningOne) {
  ScriptedHTTPServer stalling(ScriptedHTTPServer::answeringThenHolding(
      "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc"));
  auto repository = remoteRepository();
  auto item = itemIn(
      repository,
      Value::dictionary({{"url", stalling.url("/Tool.zip")}, {"md5Digest", "0"}, {"size", 1000}}));
  repository->addItem(item);
  platform::OperationQueue queue;
  auto first = item->downloadJob();
  JobRun firstRun(*first);
  queue.addOperation(first);
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return item->activeDownloadJob() == first; }));
  // The part the first one got is in the cache before the second one starts.
  const fs::path cache = item->itemLocalCopyLocation()->path();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    std::error_code ec;
    return fs::file_size(cache, ec) == 3;
  }));
  auto second = item->downloadJob();
  std::atomic<bool> active{false};
  second->addBlock(
      [&](QNCatalogJob& job, std::uint32_t) {
        active = item->activeDownloadJob().get() == &job && firstRun.finalized;
      },
      kQNCatalogJobEventDownloaded | kQNCatalogJobEventInstall);
  JobRun secondRun(*second);
  queue.addOperation(second);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return firstRun.finalized.load(); }));
  EXPECT_TRUE(first->isCancelled());
  // The second one is now the item's and waits on the stalled server too.
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return item->activeDownloadJob() == second; }));
  // It goes on from the part the cancelled one left.
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return stalling.requests().size() == 2; }));
  EXPECT_NE(stalling.requests()[1].find("Range: bytes=3-999"), std::string::npos)
      << stalling.requests()[1];
  second->cancel();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return secondRun.finalized.load(); }));
  EXPECT_TRUE(active);
  EXPECT_FALSE(item->activeDownloadJob());
}

TEST(QNCatalogItemDescription, DecodesUTF8OrWindowsTextAndFillsInTheInstalledVersion) {
  LocalHTTPServer server;
  server.handle("/d", [](const LocalHTTPServer::Request& request) {
    LocalHTTPServer::Response response;
    response.body = request.query == "v=none" ? "caf\xc3\xa9" : "caf\xe9";  // UTF-8, then CP1252
    return response;
  });
  auto catalog = QNCatalog::catalog();
  auto repository = remoteRepository();
  catalog->addRepository(repository);
  const auto describe = [&](const std::string& url) {
    auto item =
        itemIn(repository,
               Value::dictionary({{"identifier", "com.example.tool"}, {"descriptionURL", url}}));
    auto job = item->descriptionDownloadJobForCatalog(catalog);
    platform::OperationQueue queue;
    JobRun run(*job);
    EXPECT_TRUE(run.runOn(queue, job));
    EXPECT_FALSE(item->activeDescriptionLoadingJob());
    return item->itemDescriptionCached();
  };
  EXPECT_EQ(describe(server.url("/d?v=__INSTALLED_VERSION__")), "caf\xc3\xa9");
  EXPECT_EQ(describe(server.url("/d?v=1")), "caf\xc3\xa9");
  EXPECT_FALSE(describe(server.url("/missing")));  // the error page is no description
  auto described =
      itemIn(repository,
             Value::dictionary({{"description", "inline"}, {"descriptionURL", server.url("/d")}}));
  EXPECT_FALSE(described->descriptionDownloadJobForCatalog(catalog));
}

// ---- Hostile servers

// Sends `head` and then body bytes until the client goes (bounded: 64 MiB).
ScriptedHTTPServer::Script endlessBody(std::string head) {
  return [head = std::move(head)](ScriptedHTTPServer::Connection& connection) {
    if (!connection.readRequest()) return;
    const std::string chunk(4096, 'z');
    // The head and the first bytes in one piece: the overrun arrives at once.
    connection.send(head + chunk);
    for (int i = 0; i < 16384; ++i) connection.send(chunk);
  };
}

struct OversizedAnswer {
  const char* name;
  std::int64_t partial;  // bytes of the payload already in the file (with a side-car)
  const char* head;
  const char* requestedRange;  // "" for none
};

class QNCatalogJobOversizedAnswers : public QNCatalogJobTransfers,
                                     public ::testing::WithParamInterface<OversizedAnswer> {};

// A body that runs past the item's declared size, or past the range asked
// for, stops there with an error; the file never grows beyond 1000 bytes.
TEST_P(QNCatalogJobOversizedAnswers, StopAtTheDeclaredEnd) {
  const OversizedAnswer& answer = GetParam();
  const std::string payload = jobPayload();
  if (answer.partial > 0) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << payload.substr(0, answer.partial);
    QNCatalogJob::saveResumeInfoForFile(URL::fileURLWithPath(file_.string()),
                                        *QNTransforms::md5Digest(payload), 1000);
  }
  ScriptedHTTPServer server(endlessBody(answer.head));
  auto job = fileJob(server.url("/Tool.zip"));
  job->setItem(itemIn(remoteRepository(), Value::dictionary({{"size", 1000}})));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 8, 16}));
  ASSERT_TRUE(job->error());
  EXPECT_EQ(job->error()->domain(), kQNCatalogErrorDomain);
  EXPECT_EQ(job->error()->code(), kQNCatalogErrorDownloadTooLarge);
  EXPECT_LE(fs::file_size(file_), 1000u);
  if (*answer.requestedRange) {
    EXPECT_NE(server.requests()[0].find(answer.requestedRange), std::string::npos);
    // Stopped at the range's end: the rest of the file is there.
    EXPECT_EQ(jobFileText(file_),
              payload.substr(0, answer.partial) + std::string(1000 - answer.partial, 'z'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QNCatalogJobOversizedAnswers,
    ::testing::Values(
        OversizedAnswer{"endless_without_length", 0, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
                        ""},
        OversizedAnswer{"endless_chunks", 0,
                        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n", ""},
        OversizedAnswer{"announced_too_long", 0, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n",
                        ""},
        OversizedAnswer{"range_overrun", 400,
                        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
                        "Connection: close\r\n\r\n",
                        "Range: bytes=400-999"}),
    [](const ::testing::TestParamInfo<OversizedAnswer>& info) { return info.param.name; });

// A 416 to the range asked for: the partial file and its side-car go, and the
// job asks once more, from zero.
TEST_F(QNCatalogJobTransfers, ARangeNotSatisfiableStartsAgainFromZeroOnce) {
  const std::string payload = jobPayload();
  fs::create_directories(file_.parent_path());
  std::ofstream(file_, std::ios::binary) << "not the start of the file";
  QNCatalogJob::saveResumeInfoForFile(URL::fileURLWithPath(file_.string()),
                                      *QNTransforms::md5Digest(payload), 1000);
  const std::string refused =
      "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: "
      "0\r\n\r\n";
  ScriptedHTTPServer server([&](ScriptedHTTPServer::Connection& connection) {
    while (std::optional<std::string> request = connection.readRequest()) {
      if (request->find("Range:") != std::string::npos) {
        connection.send(refused);
      } else {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + payload);
      }
    }
  });
  auto job = fileJob(server.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(run.runOn(queue_, job));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_NE(server.requests()[0].find("Range: bytes=25-999"), std::string::npos);
  EXPECT_EQ(server.requests()[1].find("Range:"), std::string::npos);
  EXPECT_FALSE(job->error());
  EXPECT_EQ(run.events, kAllButAlreadyComplete);
  EXPECT_EQ(jobFileText(file_), payload);

  // A server that refuses every range: one fresh attempt, then an error; no
  // leftover makes the next job repeat the range.
  std::ofstream(file_, std::ios::binary) << "partial";
  ScriptedHTTPServer refusing(ScriptedHTTPServer::answering(refused));
  auto refusedJob = fileJob(refusing.url("/Tool.zip"));
  JobRun refusedRun(*refusedJob);
  ASSERT_TRUE(refusedRun.runOn(queue_, refusedJob));
  ASSERT_EQ(refusing.requests().size(), 2u);
  EXPECT_EQ(refusing.requests()[1].find("Range:"), std::string::npos);
  ASSERT_TRUE(refusedJob->error());
  EXPECT_EQ(refusedJob->error()->code(), kQNCatalogErrorServerStatus);
  EXPECT_EQ(refusedJob->error()->underlyingError()->code(), 416);
  EXPECT_FALSE(fs::exists(file_.string() + ".FileInfo.plist"));
  auto next = fileJob(refusing.url("/Tool.zip"));
  JobRun nextRun(*next);
  ASSERT_TRUE(nextRun.runOn(queue_, next));
  ASSERT_EQ(refusing.requests().size(), 3u);
  EXPECT_EQ(refusing.requests()[2].find("Range:"), std::string::npos);
}

// A server that falls silent: after the idle timeout the job has an error of
// its own code, never a quiet success.
TEST_F(QNCatalogJobTransfers, ASilentServerEndsWithATimeoutError) {
  ScriptedHTTPServer silent(ScriptedHTTPServer::silent());
  auto job = QNCatalogJob::job();
  job->setDownloadURL(jobURL(silent.url("/list")));
  JobRun run(*job);
  queue_.addOperation(job);
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return silent.requests().size() == 1; }));
  platform::testing::runMainFor(QNWebRequest::kDefaultTimeout + 0.2);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return run.finalized.load(); }));
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 8, 16}));
  ASSERT_TRUE(job->error());
  EXPECT_EQ(job->error()->domain(), kQNWebRequestErrorDomain);
  EXPECT_EQ(job->error()->code(), kQNWebRequestErrorTimedOut);
}

// The refresh of a repository whose server falls silent fails with that
// error; the catalog does not call it ready.
TEST(QNCatalogRefresh, ASilentServerLeavesTheRepositoryFailed) {
  ScriptedHTTPServer silent(ScriptedHTTPServer::silent());
  auto catalog = QNCatalog::catalog();
  auto repository =
      remoteRepository("quenlark.repository.silent", silent.url("/catalogs/list.plist"));
  catalog->addRepository(repository);
  std::atomic<bool> done{false};
  ASSERT_TRUE(catalog->updateRepositoriesWithCompletionBlock(
      [&](QNCatalog&, const QNCatalog::Jobs&, const std::optional<platform::Error>&, bool) {
        done = true;
      }));
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return silent.requests().size() == 1; }));
  platform::testing::runMainFor(QNWebRequest::kDefaultTimeout + 0.2);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return done.load(); }));
  EXPECT_EQ(repository->state(), kQNCatalogStateUpdateFailed);
  ASSERT_TRUE(repository->lastUpdateError());
  EXPECT_EQ(repository->lastUpdateError()->code(), kQNCatalogErrorServerSilent);
  EXPECT_EQ(repository->lastUpdateError()->localizedDescription(),
            "The update server at 127.0.0.1:" + std::to_string(silent.port()) + " did not answer.");
  EXPECT_EQ(repository->lastUpdateError()->underlyingError()->code(), kQNWebRequestErrorTimedOut);
  EXPECT_EQ(catalog->state(), kQNCatalogStateUpdateFailed);
}

// The overall deadline fits what is fetched: minutes for a list, more for
// each byte of a large item; the user default wins, then the value set.
TEST(QNCatalogJobDeadline, FitsTheSizeUnlessSet) {
  struct Case {
    std::optional<std::int64_t> size;
    double setting;
    double fixed;
    double expected;
  };
  const double base = QNCatalogJob::kTransferDeadlineBase;
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 0, 0, base},
           {64 << 20, 0, 0, base + (64 << 20) / QNCatalogJob::kSlowestTransferRate},
           {64 << 20, 0, 30, 30},
           {64 << 20, 42, 30, 42},
       }) {
    auto defaults = platform::UserDefaults::standardUserDefaults();
    if (c.setting > 0) {
      defaults->setObject(platform::Value(c.setting), "QNCatalogTransferDeadline");
    } else {
      defaults->removeObjectForKey("QNCatalogTransferDeadline");
    }
    QNCatalogJob::setTransferDeadline(c.fixed);
    EXPECT_DOUBLE_EQ(QNCatalogJob::transferDeadlineForSize(c.size), c.expected);
  }
  platform::UserDefaults::standardUserDefaults()->removeObjectForKey("QNCatalogTransferDeadline");
  QNCatalogJob::setTransferDeadline(QNCatalogJob::kDefaultTransferDeadline);
  // A list of unknown size is allowed minutes, never hours.
  EXPECT_LE(QNCatalogJob::transferDeadlineForSize(std::nullopt), 10 * 60);
}

// The overall deadline holds whatever the idle timeout says: set shorter than
// the timeout here, it ends a transfer that has not gone quiet for long.
TEST_F(QNCatalogJobTransfers, AnOverallDeadlineEndsATransferBeforeTheIdleTimeout) {
  struct DeadlineSetting {
    DeadlineSetting() { QNCatalogJob::setTransferDeadline(30); }
    ~DeadlineSetting() {
      QNCatalogJob::setTransferDeadline(QNCatalogJob::kDefaultTransferDeadline);
    }
  } setting;
  ScriptedHTTPServer dragging(stallsAfterTenBytes());
  auto job = fileJob(dragging.url("/Tool.zip"));
  JobRun run(*job);
  ASSERT_TRUE(startUntilTenBytesArrived(job));
  platform::testing::runMainFor(29);
  EXPECT_FALSE(run.finalized);
  platform::testing::runMainFor(1.5);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return run.finalized.load(); }));
  EXPECT_EQ(run.events, (std::vector<std::uint32_t>{1, 8, 16}));
  ASSERT_TRUE(job->error());
  EXPECT_EQ(job->error()->domain(), kQNCatalogErrorDomain);
  EXPECT_EQ(job->error()->code(), kQNCatalogErrorDownloadDeadline);
  // The partial file stays for a later resume.
  EXPECT_EQ(fs::file_size(file_), 10u);
}

// The window's records of a monitored download, as the page receives them.
struct WindowRecords {
  std::mutex mutex;
  std::vector<Value> records;
  static constexpr char kStalled[] = "Download stalled — waiting for the server…";

  void watch(QNCatalogJobMonitor& monitor) {
    monitor.setMessageComposerBlock([](QNCatalogJobMonitor& m) {
      return std::optional<std::string>(std::to_string(m.progress()));
    });
    monitor.setReporterBlock([this](QNCatalogJobMonitor& m, int code) {
      if (code != QNCatalogJobMonitor::kUpdated) return;
      Value record = QNCatalogInterfaceController::statusDictForJobMonitor(m, "com.quenlark.tool");
      std::lock_guard lock(mutex);
      records.push_back(std::move(record));
    });
  }
  std::string lastMessage() {
    std::lock_guard lock(mutex);
    return records.empty() ? std::string() : records.back()["progressMessage"].asString();
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return records.size();
  }
  // The messages of the records from the `first`-th on.
  std::vector<std::string> messagesSince(std::size_t first) {
    std::lock_guard lock(mutex);
    std::vector<std::string> messages;
    for (std::size_t i = first; i < records.size(); ++i)
      messages.push_back(records[i]["progressMessage"].asString());
    return messages;
  }
};

// Progress moves only when bytes arrive. After kStallInterval of silence the
// window is told the download stalled; a byte that leaves the pace under the
// floor does not end that, the floor's worth of bytes brings progress back.
TEST_F(QNCatalogJobTransfers, ASilentServerShowsAsStalledUntilBytesComeBack) {
  constexpr std::size_t kLength = 100000;
  // The floor's worth of a whole stall interval, and a little more.
  constexpr std::size_t kBurst =
      static_cast<std::size_t>(QNCatalogJob::kStallRateFloor * QNCatalogJob::kStallInterval) + 10;
  catalogfixtures::PacedServer paced(kLength);
  paced.send(10);
  auto job = fileJob(paced.url("/Tool.zip"));
  JobRun run(*job);
  WindowRecords window;
  auto monitor = std::make_shared<QNCatalogJobMonitor>();
  monitor->setObservedJobs({job});
  window.watch(*monitor);
  monitor->setActive(true);
  ASSERT_TRUE(startUntilTenBytesArrived(job));
  platform::testing::runMainFor(QNCatalogJob::kStallInterval - 2);
  EXPECT_FALSE(job->stalled());
  EXPECT_NE(window.lastMessage(), WindowRecords::kStalled);
  platform::testing::runMainFor(2 + QNCatalogJob::kStallCheckInterval);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    return window.lastMessage() == WindowRecords::kStalled;
  })) << "last message: "
      << window.lastMessage();
  EXPECT_TRUE(job->stalled());

  // One byte, looked at before the next stall check could say it again.
  const std::size_t shownBefore = window.count();
  paced.send(1);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return fs::file_size(file_) == 11; }));
  platform::testing::drainMainQueue();
  EXPECT_TRUE(job->stalled()) << "a byte under the floor ended the stall";
  EXPECT_EQ(window.messagesSince(shownBefore),
            std::vector<std::string>(window.count() - shownBefore, WindowRecords::kStalled));

  paced.send(kBurst);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    return window.lastMessage() != WindowRecords::kStalled;
  })) << "still shown as stalled";
  EXPECT_FALSE(job->stalled());
  EXPECT_NE(window.lastMessage(), "") << "progress is shown again";
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return fs::file_size(file_) == 11 + kBurst; }));
  job->cancel();
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return run.finalized.load(); }));
  EXPECT_FALSE(job->stalled()) << "a job that ended is not stalled";
  monitor->setActive(false);
}

}  // namespace
