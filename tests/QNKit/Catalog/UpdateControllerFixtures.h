// Test support for the update controller: a controller whose remote list is
// served, signed, by a local server, with its task events, request times and
// published values recorded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QNKit/Catalog/QNCatalogUpdateController.h"
#include "QNKit/NSCategories/QNStringTransforms.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogFixtures.h"

namespace updatetest {

using platform::Value;
using platform::testing::LocalHTTPServer;

inline constexpr char kListPath[] = "/catalogs/list.plist";

// An answer held back until the test opens the gate (at most the test's time limit), so a
// task stays running without a request that must be cancelled.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    if (!opened_.exchange(true)) promise_.set_value();
  }
  LocalHTTPServer::Handler handler(std::string body) {
    return [future = future_, body](const LocalHTTPServer::Request&) {
      future.wait_for(platform::testing::outcomeWaitLimit());
      LocalHTTPServer::Response response;
      response.body = body;
      return response;
    };
  }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
  std::atomic<bool> opened_{false};
};

// One task event as the task listener saw it.
struct TaskEvent {
  std::int32_t task = 0;
  std::int32_t event = 0;
  std::int64_t errorCode = -1;  // -1: no error
  friend bool operator==(const TaskEvent&, const TaskEvent&) = default;
};

inline void PrintTo(const TaskEvent& e, std::ostream* os) {
  *os << "{task " << e.task << ", event " << e.event << ", error " << e.errorCode << "}";
}

inline Value messageEntry(const std::string& identifier, const std::string& category) {
  Value entry = Value::dictionary(
      {{"type", "message"}, {"identifier", identifier}, {"name", identifier}, {"version", "1"}});
  if (!category.empty()) entry.set("category", category);
  return entry;
}

inline Value itemEntry(const std::string& identifier, const std::string& version) {
  return Value::dictionary({{"type", "item"},
                            {"identifier", identifier},
                            {"name", identifier},
                            {"version", version},
                            {"md5Digest", "digest-" + identifier + "-" + version}});
}

// An item whose download, `body`, is served at `url`.
inline Value downloadableEntry(const std::string& identifier, const std::string& version,
                               const std::string& url, const std::string& body) {
  Value entry = itemEntry(identifier, version);
  entry.set("url", url);
  entry.set("md5Digest", *QNTransforms::md5Digest(body));
  entry.set("size", static_cast<std::int64_t>(body.size()));
  return entry;
}

class UpdateControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signer_.installCertificate();
    server_.handle(kListPath, [this](const LocalHTTPServer::Request&) {
      std::lock_guard lock(mutex_);
      requestTimes_.push_back(platform::Clock::now());
      LocalHTTPServer::Response response;
      response.status = failing_ ? 503 : 200;
      if (!failing_) response.body = list_;
      return response;
    });
    serveItems({});
  }
  void TearDown() override {
    controller_.reset();
    platform::testing::runMainUntilIdle();
    catalogfixtures::TestListSigner::removeCertificate();
  }

  // Makes the controller over the served list and records its task events.
  void makeController() {
    controller_ = QNCatalogUpdateController::initWithRepositoryURL(
        platform::URL::fromString(server_.url(kListPath)), "quenlark.repository.test");
    controller_->setHandler([this](QNCatalogUpdateController&, std::int32_t task,
                                   std::int32_t event, const Value&,
                                   const std::optional<platform::Error>& error, bool) {
      events_.push_back({task, event, error ? error->code() : -1});
    });
  }

  void serveItems(const std::vector<Value>& items) {
    const platform::Data list = signer_.signedList(
        Value::dictionary({{"items", Value(platform::Array(items.begin(), items.end()))}}));
    std::lock_guard lock(mutex_);
    list_ = std::string(list.begin(), list.end());
  }
  // Serves `body` at `path` and answers how many times it was asked for
  // (shared with the server's handler, which may outlive the test's body).
  // With a gate, each answer waits for it.
  std::shared_ptr<std::atomic<int>> serveDownload(const std::string& path, const std::string& body,
                                                  Gate* gate = nullptr) {
    auto requests = std::make_shared<std::atomic<int>>(0);
    LocalHTTPServer::Handler answer =
        gate ? gate->handler(body) : [body](const LocalHTTPServer::Request&) {
          LocalHTTPServer::Response response;
          response.body = body;
          return response;
        };
    server_.handle(path, [requests, answer](const LocalHTTPServer::Request& request) {
      ++*requests;
      return answer(request);
    });
    return requests;
  }
  void setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  std::vector<platform::AbsoluteTime> requestTimes() {
    std::lock_guard lock(mutex_);
    return requestTimes_;
  }
  std::size_t requestCount() { return requestTimes().size(); }
  // Waits for the end of the next refresh (task 1 finished) the listener hears.
  bool waitForCheck() {
    const std::size_t seen = finishedChecks();
    return platform::testing::runMainUntilCondition([&] { return finishedChecks() > seen; });
  }
  // Steps the clock to just before `seconds` from now (no check), then to it
  // (a check), and waits for that check to end. Requests in flight are no
  // background work the pump waits for, so time stops where the check starts.
  void expectNextCheckAfter(double seconds) {
    const std::size_t before = requestCount();
    const std::size_t checks = finishedChecks();
    platform::testing::runMainFor(seconds - 0.5);
    EXPECT_EQ(requestCount(), before) << "checked early";
    platform::testing::runMainFor(0.5);
    ASSERT_TRUE(
        platform::testing::runMainUntilCondition([&] { return finishedChecks() > checks; }));
    EXPECT_EQ(requestCount(), before + 1);
  }
  std::size_t finishedChecks() const {
    std::size_t count = 0;
    for (const TaskEvent& event : events_) {
      count += event.task == kQNCatalogUpdateTaskUpdatingRepositories &&
               event.event == kQNCatalogUpdateTaskEventFinished;
    }
    return count;
  }
  std::vector<std::string> identifiersOf(const QNCatalogUpdateController::Items& items) {
    std::vector<std::string> identifiers;
    for (const auto& item : items) identifiers.push_back(item->identifier().value_or("-"));
    return identifiers;
  }
  static platform::UserDefaults& defaults() {
    return *platform::UserDefaults::standardUserDefaults();
  }

  const catalogfixtures::TestListSigner& signer_ = catalogfixtures::TestListSigner::shared();
  std::shared_ptr<QNCatalogUpdateController> controller_;
  std::vector<TaskEvent> events_;  // main thread

 private:
  std::mutex mutex_;  // the server's threads read what the test sets
  std::string list_;
  bool failing_ = false;
  std::vector<platform::AbsoluteTime> requestTimes_;

 protected:
  // Declared last, so it goes first: its threads may still be answering a
  // request that reads the members above.
  LocalHTTPServer server_;
};

}  // namespace updatetest
