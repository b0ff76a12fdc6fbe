/*
 * Checks the JSON request with its property conversions, and the queue that runs web requests one
 * after another. The JSON tests start a request against a loopback server, pump the main run loop
 * until the recorder was called, then compare the recorded reply with what the server got. The
 * matching tests send one key at a time through matchDictionary into a target with a fixed set of
 * declared properties. The queue tests keep the done callbacks of their items, so the test itself
 * decides when an item ends and the next may start.
 */
#include "QNKit/network/QNJSONRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNKit/network/QNWebRequestQueue.h"
#include "platform/core/ClassBuilder.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "tests/QNKit/network/NetworkFixtures.h"

namespace {

using network_testing::urlOf;
using platform::Value;
using platform::testing::LocalHTTPServer;

// Takes the arguments of the one expected response call. The handler captures this object's
// address, so the recorder has to be declared before the request that uses it.
struct JSONResponseRecorder {
  bool called = false;
  bool success = false;
  bool cancelled = false;
  Value object;
  std::shared_ptr<platform::Error> error;

  QNJSONRequest::ResponseHandler handler() {
    return [this](QNJSONRequest&, bool s, bool c, const Value& o,
                  const std::shared_ptr<platform::Error>& e) {
      // A second response for the same request fails here, before it could overwrite the first.
      EXPECT_FALSE(called);
      called = true;
      success = s;
      cancelled = c;
      object = o;
      error = e;
    };
  }
};

// The reply moves into the closure, which can then serve any number of requests. The content type
// stays JSON even for a body that does not parse.
LocalHTTPServer::Handler jsonReplyHandler(std::string reply) {
  return [reply = std::move(reply)](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.body = reply;
    response.contentType = "application/json";
    return response;
  };
}

TEST(QNJSONRequest, PostsJSONAndHandsTheParsedReplyToTheResponseHandler) {
  LocalHTTPServer server;
  server.handle("/json", jsonReplyHandler(R"({"processed":[1,2]})"));
  JSONResponseRecorder answer;
  platform::Dictionary body;
  body.emplace(Value("papercuts"), Value(platform::Array{}));
  auto request = QNJSONRequest::startedJSONRequestWithURL(
      urlOf(server.url("/json")), Value(std::move(body)), answer.handler(), nullptr);
  ASSERT_TRUE(request);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return answer.called; }));
  EXPECT_TRUE(answer.success);
  EXPECT_FALSE(answer.error);
  EXPECT_EQ(answer.object[Value("processed")].count(), 2u);
  const auto sent = server.requests().at(0);
  // The body has a single key, so its serialised text does not depend on dictionary order. It is
  // 16 bytes long, which is what the content-length check below comes to.
  EXPECT_EQ(sent.body, R"({"papercuts":[]})");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_EQ(sent.header("content-length"), std::to_string(sent.body.size()));
}

TEST(QNJSONRequest, DataIsSentUnchangedAndAReplyThatIsNoJSONGivesTheParseError) {
  LocalHTTPServer server;
  server.handle("/text", jsonReplyHandler("not json"));
  JSONResponseRecorder answer;
  // The uneven spacing makes a parse and rewrite visible: data that went through a serialiser
  // would hardly keep "[1, 2,3]" byte for byte.
  const std::string raw = "[1, 2,3]";
  auto request = QNJSONRequest::startedJSONRequestWithURL(
      urlOf(server.url("/text")), Value(platform::Data(raw.begin(), raw.end())), answer.handler(),
      nullptr);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return answer.called; }));
  // Success speaks for the HTTP exchange alone. A reply that does not parse still counts as
  // successful, so a caller has to look at the error as well as at this flag.
  EXPECT_TRUE(answer.success);
  EXPECT_TRUE(answer.object.isNone());
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(server.requests().at(0).body, raw);
}

TEST(QNJSONRequest, AnObjectThatIsNoJSONStartsNothing) {
  platform::Error error;
  // A date has no JSON form, so serialising fails before a request exists. The handler has the
  // four arguments of a plain event handler, not the five of a response handler.
  auto request = QNJSONRequest::startedJSONRequestWithURL(
      urlOf("http://127.0.0.1:9/"), Value(platform::Date{0}),
      [](QNWebRequest&, int, const Value&, int) {}, &error);
  EXPECT_FALSE(request);
  EXPECT_FALSE(error.domain().empty());
  // The same refusal for an empty value, this time without a place to put the error.
  EXPECT_FALSE(QNJSONRequest::startedJSONRequestWithURL(
      urlOf("http://127.0.0.1:9/"), Value(), [](QNWebRequest&, int, const Value&, int) {},
      nullptr));
}

// An object with one declared property of each kind matchDictionary reads.
class JSONMatchTarget : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    // The second argument is an Objective-C property attribute string: T with the type code (q a
    // 64-bit integer, d a double, @ an object with an optional class name, braces a structure),
    // then C for copy, & for retain and N for nonatomic. The conversions under test follow that
    // type. The class is built on the first call, so the tests make this call before they use an
    // instance.
    static const auto cls =
        platform::ClassBuilder<JSONMatchTarget>("QNTestJSONMatchTarget", platform::Class::root())
            .property("count", "Tq,N", [](const JSONMatchTarget&) { return Value(7); })
            .property("ratio", "Td,N", [](const JSONMatchTarget&) { return Value(0.5); })
            .property("name", "T@\"NSString\",C,N",
                      [](const JSONMatchTarget&) { return Value("n"); })
            .property("amount", "T@\"NSNumber\",&,N",
                      [](const JSONMatchTarget&) { return Value(); })
            .property("when", "T@\"NSDate\",&,N", [](const JSONMatchTarget&) { return Value(); })
            .property("anything", "T@,&,N", [](const JSONMatchTarget&) { return Value(); })
            .property("origin", "T{CGPoint=dd},N", [](const JSONMatchTarget&) { return Value(); })
            .commit();
    return cls;
  }
};

struct JSONMatchCase {
  const char* name;
  const char* key;
  Value input;
  Value expected;  // nil: skipped
};

class QNJSONRequestMatch : public ::testing::TestWithParam<JSONMatchCase> {};

TEST_P(QNJSONRequestMatch, ConvertsByThePropertysType) {
  const JSONMatchCase& c = GetParam();
  JSONMatchTarget::runtimeClass();
  auto target = std::make_shared<JSONMatchTarget>();
  platform::Dictionary input;
  input.emplace(Value(c.key), c.input);
  input.emplace(Value("unknownKey"), Value(1));
  Value unused;
  Value result = QNJSONRequest::matchDictionary(Value(std::move(input)), std::nullopt, *target,
                                                &unused, nullptr);
  EXPECT_EQ(result[Value(c.key)], c.expected);
  EXPECT_FALSE(unused[Value("unknownKey")].isNone());
  // A key ends up in exactly one of the two dictionaries. For "4x" into count the expected value
  // is none, so the result lacks the key and unused has to hold it.
  EXPECT_EQ(unused[Value(c.key)].isNone(), !c.expected.isNone());
}

// Text has to be a number as a whole: "4x" is not read as 4, nor "1,5" as 1. Dates count seconds
// from the start of 2001 in UTC, so one minute past midnight gives 60. A structure property takes
// no value at all.
INSTANTIATE_TEST_SUITE_P(
    Types, QNJSONRequestMatch,
    ::testing::Values(JSONMatchCase{"IntegerFromText", "count", Value("42"), Value(42)},
                      JSONMatchCase{"IntegerFromNumber", "count", Value(3), Value(3)},
                      JSONMatchCase{"IntegerFromBadText", "count", Value("4x"), Value()},
                      JSONMatchCase{"IntegerFromArray", "count", Value(platform::Array{}), Value()},
                      JSONMatchCase{"RealFromText", "ratio", Value("2.5"), Value(2.5)},
                      JSONMatchCase{"StringFromNumber", "name", Value(12), Value("12")},
                      JSONMatchCase{"StringAsItIs", "name", Value("x"), Value("x")},
                      JSONMatchCase{"NumberFromText", "amount", Value("-1.5e2"), Value(-150.0)},
                      JSONMatchCase{"NumberFromBadText", "amount", Value("1,5"), Value()},
                      JSONMatchCase{"DateFromRFC3339", "when", Value("2001-01-01T00:01:00Z"),
                                    Value(platform::Date{60})},
                      JSONMatchCase{"DateFromBadText", "when", Value("yesterday"), Value()},
                      JSONMatchCase{"UntypedAsItIs", "anything", Value("any"), Value("any")},
                      JSONMatchCase{"StructureSkipped", "origin", Value("1,2"), Value()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QNJSONRequest, PropertiesToDictionaryKeepsTheValuesThatAreSet) {
  JSONMatchTarget::runtimeClass();
  JSONMatchTarget target;
  Value all = QNJSONRequest::jsonDictionaryFromProperties(std::nullopt, target);
  EXPECT_EQ(all[Value("count")], Value(7));
  EXPECT_EQ(all[Value("name")], Value("n"));
  // The getter of amount returns none, and such a property is left out of the dictionary.
  EXPECT_TRUE(all[Value("amount")].isNone());
  Value some = QNJSONRequest::jsonDictionaryFromProperties(std::set<std::string>{"ratio"}, target);
  EXPECT_EQ(some.count(), 1u);
}

// ---- The request queue ----

struct RequestQueueProbe {
  // Holds the names in the order the items ran, including items that gave no request. The other
  // two vectors grow only with items that did, so dones.back() belongs to the request started
  // last.
  std::vector<std::string> started;
  std::vector<QNWebRequestQueue::DoneCallback> dones;
  std::vector<std::shared_ptr<QNWebRequest>> requests;

  // A started request holds itself through its stream until it finishes.
  ~RequestQueueProbe() {
    for (auto& request : requests) request->cancel();
  }

  // An item that records its start and keeps its done callback for the test.
  QNWebRequestQueue::Item item(std::string name, bool answerRequest = true) {
    return [this, name,
            answerRequest](QNWebRequestQueue::DoneCallback done) -> std::shared_ptr<QNWebRequest> {
      started.push_back(name);
      if (!answerRequest) return nullptr;
      dones.push_back(done);
      requests.push_back(
          QNWebRequest::GETRequestForURL(urlOf("http://127.0.0.1:9/"), false, 0, nullptr));
      return requests.back();
    };
  }
};

TEST(QNWebRequestQueue, CoalescingKeepsTheNewestAndTheExemptItems) {
  auto queue = QNWebRequestQueue::create();
  queue->setCoalesceStrategy(1);
  RequestQueueProbe probe;
  queue->enqueueItem(probe.item("running"), false);
  // By default the queue starts items through the main queue, so nothing runs before this drain.
  // Once "running" has started it no longer waits, and coalescing cannot drop it.
  platform::testing::drainMainQueue();
  ASSERT_EQ(probe.started, (std::vector<std::string>{"running"}));
  queue->enqueueItem(probe.item("A"), false);
  queue->enqueueItem(probe.item("exempt"), true);
  queue->enqueueItem(probe.item("B"), false);
  queue->enqueueItem(probe.item("C"), false);
  // Of A, exempt, B and C, the newest plain item and the exempt one remain: A and B are gone, and
  // exempt keeps its place ahead of C.
  ASSERT_EQ(queue->queueItems().size(), 2u);
  EXPECT_TRUE(QNWebRequestQueue::_isExemptFromCoalescence(queue->queueItems()[0]));
  probe.dones.back()();
  platform::testing::drainMainQueue();
  probe.dones.back()();
  platform::testing::drainMainQueue();
  EXPECT_EQ(probe.started, (std::vector<std::string>{"running", "exempt", "C"}));
}

TEST(QNWebRequestQueue, AnItemWithoutRequestLetsTheNextStartAndFlushLeavesTheCurrent) {
  auto queue = QNWebRequestQueue::create();
  queue->setScheduleBlockHandler(nullptr);  // start at once
  RequestQueueProbe probe;
  queue->enqueueItem(probe.item("none", false), false);
  queue->enqueueItem(probe.item("first"), false);
  // The first item returned no request, so there is no done callback to wait for and the queue
  // goes on to the next without a drain.
  EXPECT_EQ(probe.started, (std::vector<std::string>{"none", "first"}));
  auto current = queue->currentRequest();
  ASSERT_TRUE(current);
  queue->enqueueItem(probe.item("pending"), true);
  // With true, even the exempt waiting item is dropped. The request already running is not
  // touched.
  queue->flushIncludingExemptFromCoalescence(true);
  EXPECT_TRUE(queue->queueItems().empty());
  EXPECT_EQ(queue->currentRequest(), current);
}

TEST(QNWebRequestQueue, QueuesSharingATargetRunOneRequestAtATime) {
  auto target = QNWebRequestQueue::create();
  auto left = QNWebRequestQueue::create();
  auto right = QNWebRequestQueue::create();
  left->setTargetQueue(target);
  right->setTargetQueue(target);
  RequestQueueProbe probe;
  left->enqueueItem(probe.item("left"), false);
  right->enqueueItem(probe.item("right"), false);
  platform::testing::drainMainQueue();
  // Each queue is idle by itself, yet the shared target lets one request through; "right" waits
  // until the done callback of "left" is called.
  EXPECT_EQ(probe.started, (std::vector<std::string>{"left"}));
  EXPECT_TRUE(left->currentRequest());
  probe.dones.back()();
  platform::testing::drainMainQueue();
  EXPECT_EQ(probe.started, (std::vector<std::string>{"left", "right"}));
  EXPECT_FALSE(left->currentItem());
}

}  // namespace
