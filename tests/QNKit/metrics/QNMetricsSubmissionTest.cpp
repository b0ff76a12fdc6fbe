/*
 * Follows papercuts from the tracker to a local HTTP server and back. A start, a direct request, a
 * network change, the end of an opt-out or the midnight timer makes the tracker consider a
 * submission; it posts the waiting papercuts, and the receipt names the ones it may drop. A failed
 * post keeps them and records no date, while a successful one records a date that holds back the
 * next post for a day. The tests pump the main loop until the submission is over before they look
 * at the result. The receipt cases at the end bypass the network and hand their bytes straight to
 * the tracker.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "QNKit/Kernel/QNJSONSerialization.h"
#include "QNKit/metrics/QNMetricsTracker.h"
#include "QNKit/network/QNJSONRequest.h"
#include "QNKit/system/QNNetworkAvailabilityMonitor.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/metrics/MetricsFixtures.h"

namespace {

using metrics_testing::entryValues;
using platform::Value;
using platform::testing::LocalHTTPServer;

constexpr const char* kMetricsPostPath = "/app/catalog/metrics/post";

// A metrics server on 127.0.0.1 that receives the papercuts and answers a
// receipt of all of them, or the status it is told to.
class QNMetricsSubmissionTest : public metrics_testing::MetricsTest {
 protected:
  void SetUp() override {
    MetricsTest::SetUp();
    // The handler uses the fixture's members, so it relies on the fixture outliving the requests
    // it answers.
    server.handle(kMetricsPostPath, [this](const LocalHTTPServer::Request& request) {
      LocalHTTPServer::Response response;
      response.contentType = "application/json";
      response.status = status.load();
      // An error answer carries no receipt, so the tracker learns of no processed papercut.
      if (response.status != 200) return response;
      const auto body = QNJSONSerialization::JSONObjectWithData(
          platform::Data(request.body.begin(), request.body.end()), 0, nullptr);
      platform::Array ids;
      // Lists the package ID of each papercut received, which makes the receipt complete.
      for (const Value& papercut : body[Value("papercuts")].asArray())
        ids.push_back(papercut[Value("packageID")]);
      platform::Dictionary receipt;
      receipt.emplace(Value("processedPapercutPackageIDs"), Value(std::move(ids)));
      response.body = *QNJSONSerialization::JSONify(Value(std::move(receipt)));
      return response;
    });
    tracker->setMetricsPostURL(platform::URL::fromString(server.url(kMetricsPostPath)));
    monitor = QNNetworkAvailabilityMonitor::initWithHostname("metrics.example");
    monitor->setNetworkAvailable(true);
    tracker->observeNetworkAvailability(monitor);
  }
  void TearDown() override {
    // The opt-out lives in the shared user defaults and not in the tracker, so dropping the
    // tracker would not undo it.
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(
        kQNMetricsPreferencesDisabledKey);
    MetricsTest::TearDown();
  }

  // Runs the main loop until the submission under way (if any) has ended.
  void waitForSubmission() {
    // Queued considerations have to run first: before that nothing may be scheduled yet, and the
    // wait below would end at once. The second drain runs what the end of the submission has
    // queued. A failed assertion leaves this helper but not the test that called it.
    platform::testing::drainMainQueue();
    ASSERT_TRUE(platform::testing::runMainUntilCondition(
        [this] { return !tracker->autoSubmissionScheduled(); }));
    platform::testing::drainMainQueue();
  }

  std::size_t posts() const { return server.requests().size(); }

  // The papercuts of the n-th post.
  Value postedPapercuts(std::size_t n) const {
    // n counts from 0 and must be below posts().
    const std::string body = server.requests().at(n).body;
    return QNJSONSerialization::JSONObjectWithData(platform::Data(body.begin(), body.end()), 0,
                                                   nullptr)[Value("papercuts")];
  }

  LocalHTTPServer server;
  // Atomic, so that a test can change it whatever thread the server answers on.
  std::atomic<int> status{200};
  std::shared_ptr<QNNetworkAvailabilityMonitor> monitor;
};

TEST_F(QNMetricsSubmissionTest, TheFirstStartPostsTheCountsAndTheReceiptRemovesThem) {
  tracker->updateMetricValue(3, "app.actions", "wheel", std::nullopt);
  // Taken before the start because the recorded date is compared with it: the tracker records a
  // moment 60 seconds earlier.
  const double started = platform::Clock::now();
  tracker->start();
  waitForSubmission();
  ASSERT_EQ(posts(), 1u);
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("content-type"), "application/json");
  const Value papercuts = postedPapercuts(0);
  ASSERT_EQ(papercuts.count(), 1u);
  EXPECT_EQ(entryValues(papercuts.asArray()[0])["app.actions/wheel"], 3);
  EXPECT_EQ(papercuts.asArray()[0][Value("applicationID")], Value(metrics_testing::kApplicationID));
  // The receipt named the papercut's package ID, so it is gone from the tracker.
  EXPECT_TRUE(tracker->paperCuts().empty());
  ASSERT_TRUE(tracker->lastAutoSubmissionDate());
  EXPECT_DOUBLE_EQ(tracker->lastAutoSubmissionDate()->timeIntervalSinceReferenceDate,
                   started - 60.0);
  EXPECT_FALSE(tracker->submissionRequest());
  // The recorded date was saved.
  EXPECT_TRUE(storedEntry().isData());
}

TEST_F(QNMetricsSubmissionTest, AServerErrorKeepsThePapercutsAndRecordsNoDate) {
  status = 500;
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->start();
  waitForSubmission();
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(tracker->paperCuts().size(), 1u);
  // Without a date the one-day limit does not apply, which is why the next consideration can post
  // right away.
  EXPECT_FALSE(tracker->lastAutoSubmissionDate());

  // The next consideration sends them again.
  status = 200;
  tracker->considerAutoSubmissionWithSubmissionDate({});
  waitForSubmission();
  EXPECT_EQ(posts(), 2u);
  EXPECT_TRUE(tracker->paperCuts().empty());
  EXPECT_TRUE(tracker->lastAutoSubmissionDate());
}

TEST_F(QNMetricsSubmissionTest, NothingIsSubmittedWithin86400SecondsOfTheLast) {
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->start();
  waitForSubmission();
  ASSERT_EQ(posts(), 1u);
  tracker->makePaperCutWithTimestamp(platform::Date{platform::Clock::now()});
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  // Leaves a papercut with a count waiting, so that time alone decides whether something is
  // posted.
  tracker->makePaperCutWithTimestamp(platform::Date{platform::Clock::now()});
  // The recorded date lies 60 seconds before the start, so after 86339 seconds it is 86399 seconds
  // old, one short of the limit. The two seconds added below make it 86401, and the post goes out.
  platform::testing::advanceClock(86400.0 - 61.0);
  tracker->considerAutoSubmissionWithSubmissionDate({});
  waitForSubmission();
  EXPECT_EQ(posts(), 1u);
  platform::testing::advanceClock(2.0);
  tracker->considerAutoSubmissionWithSubmissionDate({});
  waitForSubmission();
  EXPECT_EQ(posts(), 2u);
}

TEST_F(QNMetricsSubmissionTest, NothingIsSentWhileOptedOutNorWhatWasGatheredBefore) {
  auto defaults = platform::UserDefaults::standardUserDefaults();
  tracker->updateMetricValue(5, "app.actions", std::nullopt, std::nullopt);
  // The 5 is counted before the opt-out and the 7 further down during it; neither may be sent
  // later.
  defaults->setBool(true, kQNMetricsPreferencesDisabledKey);
  tracker->start();
  waitForSubmission();
  EXPECT_EQ(posts(), 0u);
  EXPECT_FALSE(tracker->enabled());
  tracker->updateMetricValue(7, "app.actions", std::nullopt, std::nullopt);
  // Midnight while opted out closes the day without a papercut.
  platform::testing::advanceClock(86400.0);
  tracker->considerAutomaticPapercutWithSchedule(false);
  EXPECT_TRUE(tracker->paperCuts().empty());

  // Opting in again: the observation considers at once, with nothing to send.
  defaults->removeObjectForKey(kQNMetricsPreferencesDisabledKey);
  waitForSubmission();
  EXPECT_TRUE(tracker->enabled());
  tracker->updateMetricValue(2, "app.actions", std::nullopt, std::nullopt);
  tracker->considerAutoSubmissionWithSubmissionDate({});
  waitForSubmission();
  // The consideration on opting in had nothing to send, and it did not hold this one back for a
  // day.
  ASSERT_EQ(posts(), 1u);
  const Value papercuts = postedPapercuts(0);
  ASSERT_EQ(papercuts.count(), 1u);
  // The papercut has the 2 alone and not 5 + 7 + 2 = 14.
  EXPECT_EQ(entryValues(papercuts.asArray()[0])["app.actions"], 2);
}

TEST_F(QNMetricsSubmissionTest, TheNetworkComingBackConsidersASubmission) {
  // The test relies on nothing answering at this port, so that the post fails without reaching the
  // fixture's server.
  tracker->setMetricsPostURL(
      platform::URL::fromString("http://127.0.0.1:9/app/catalog/metrics/post"));
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  tracker->start();
  waitForSubmission();
  EXPECT_EQ(tracker->paperCuts().size(), 1u);
  EXPECT_FALSE(tracker->lastAutoSubmissionDate());

  monitor->setNetworkAvailable(false);  // every change considers: this one fails too
  waitForSubmission();
  // A second failure neither loses the papercut nor adds another.
  EXPECT_EQ(tracker->paperCuts().size(), 1u);

  // The working address must be in place before the network comes back, because that change
  // triggers the submission.
  tracker->setMetricsPostURL(platform::URL::fromString(server.url(kMetricsPostPath)));
  monitor->setNetworkAvailable(true);
  waitForSubmission();
  // One post, since the two failed attempts went to the other address.
  EXPECT_EQ(posts(), 1u);
  EXPECT_TRUE(tracker->paperCuts().empty());
  EXPECT_TRUE(tracker->lastAutoSubmissionDate());
}

TEST_F(QNMetricsSubmissionTest, TheMidnightTimerSubmitsWithItsFiringTime) {
  tracker->updateMetricValue(1, "app.actions", std::nullopt, std::nullopt);
  // Enables submissions without start(), which would have submitted at once and left the timer
  // nothing to show.
  tracker->setAutoSubmissionEnabled(true);
  // Two days back, so the one-day limit has passed when the timer fires.
  tracker->setLastAutoSubmissionDate(platform::Date{platform::Clock::now() - 2 * 86400.0});
  tracker->considerAutomaticPapercutWithSchedule(true);
  platform::testing::drainMainQueue();
  ASSERT_TRUE(tracker->automaticPapercutTimer());
  const double fire = tracker->automaticPapercutTimer()->fireDate();
  // Runs one second past the firing time, so that the timer has fired when the loop returns.
  platform::testing::runMainUntil(fire + 1.0);
  waitForSubmission();
  ASSERT_EQ(posts(), 1u);
  EXPECT_EQ(postedPapercuts(0).count(), 1u);
  ASSERT_TRUE(tracker->lastAutoSubmissionDate());
  // Here the firing time itself is recorded. The minute that start() takes off would fall outside
  // the tolerance of one second.
  EXPECT_NEAR(tracker->lastAutoSubmissionDate()->timeIntervalSinceReferenceDate, fire, 1.0);
}

struct MetricsReceiptCase {
  const char* name;
  const char* receipt;
  bool answer;
  std::vector<int> kept;  // indexes of the three papercuts that stay
};

// Needs no server, since the receipts are passed in directly.
class QNMetricsReceipt : public metrics_testing::MetricsTest,
                         public ::testing::WithParamInterface<MetricsReceiptCase> {};

TEST_P(QNMetricsReceipt, RemovesWhatItListsAndKeepsTheOrder) {
  platform::Array papercuts;
  for (int i = 0; i < 3; ++i) {
    platform::Dictionary papercut;
    papercut.emplace(Value("packageID"), Value("id" + std::to_string(i)));
    // The index travels with the papercut, so the loop below can tell which ones stayed and in
    // what order.
    papercut.emplace(Value("n"), Value(i));
    papercuts.emplace_back(std::move(papercut));
  }
  tracker->setPaperCuts(papercuts);
  const std::string text = GetParam().receipt;
  EXPECT_EQ(tracker->handleSubmissionReceipt(platform::Data(text.begin(), text.end())),
            GetParam().answer);
  std::vector<int> kept;
  for (const Value& papercut : tracker->paperCuts())
    kept.push_back(static_cast<int>(papercut[Value("n")].integerValue()));
  EXPECT_EQ(kept, GetParam().kept);
}

// A receipt that matches nothing is still valid and answers true. The ID as a bare string, a list
// without its dictionary and text that is not JSON answer false, and none of them removes a
// papercut, even where "id1" is named.
INSTANTIATE_TEST_SUITE_P(
    Receipts, QNMetricsReceipt,
    ::testing::Values(
        MetricsReceiptCase{
            "OneOfThree", R"({"processedPapercutPackageIDs":["id1"]})", true, {0, 2}},
        MetricsReceiptCase{
            "NoneMatch", R"({"processedPapercutPackageIDs":["x"]})", true, {0, 1, 2}},
        MetricsReceiptCase{"AString", R"({"processedPapercutPackageIDs":"id1"})", false, {0, 1, 2}},
        MetricsReceiptCase{"NotJSON", "<html>", false, {0, 1, 2}},
        MetricsReceiptCase{"NotADictionary", R"(["id1"])", false, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
