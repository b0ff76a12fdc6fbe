#include "QNKit/Catalog/QNCatalogJob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalog.h"
#include "QNKit/Catalog/QNCatalogItem.h"
#include "QNKit/Catalog/QNCatalogRepository.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "QNKit/network/QNWebRequest.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/ScriptedHTTPServer.h"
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
  EXPECT_EQ(job->error()->code(), 500);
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

TEST_F(QNCatalogJobTransfers, CancelledDuringTheTransferItStopsAndFinalizes) {
  ScriptedHTTPServer stalling([&](ScriptedHTTPServer::Connection& connection) {
    if (!connection.readRequest()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + jobPayload().substr(0, 10));
    connection.waitUntilStopped();
  });
  auto job = fileJob(stalling.url("/Tool.zip"));
  JobRun run(*job);
  queue_.addOperation(job);
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return fs::exists(file_) && fs::file_size(file_) == 10; }));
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

// A second download of an item cancels the first and waits for it to end.
TEST(QNCatalogItemDownload, ANewJobTakesOverFromARunningOne) {
  ScriptedHTTPServer stalling([&](ScriptedHTTPServer::Connection& connection) {
    if (!connection.readRequest()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc");
    connection.waitUntilStopped();
  });
  auto repository = remoteRepository();
  auto item = itemIn(
      repository,
      Value::dictionary({{"url", stalling.url("/Tool.zip")}, {"md5Digest", "0"}, {"size", 1000}}));
  platform::OperationQueue queue;
  auto first = item->downloadJob();
  JobRun firstRun(*first);
  queue.addOperation(first);
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return item->activeDownloadJob() == first; }));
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

}  // namespace
