/*
 * Runs web requests against loopback servers and checks their events, finish flags, errors,
 * connection reuse, timeouts, cancelling, redirects and URL building. A typical test starts a
 * request, pumps the main run loop until its RequestLog has seen the finish event, then reads the
 * log, the request and the server's own record. LocalHTTPServer gives well-formed answers;
 * ScriptedHTTPServer sends exact bytes or holds a connection open. Timeouts run on a virtual clock
 * that runMainFor moves on, so tests first wait for the server to have the request and only then
 * let time pass. Kept connections are shared by the whole process.
 */
#include "QNKit/network/QNWebRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/core/ResetRegistry.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/net/HTTPTransport.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/Thread.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "tests/QNKit/network/NetworkFixtures.h"

namespace {

using network_testing::RecordedEvent;
using network_testing::RequestLog;
using network_testing::urlOf;
using platform::Value;
using platform::testing::LocalHTTPServer;
using platform::testing::ScriptedHTTPServer;

// The bits combine in the finish flags. A timeout sets cancelled and timed out together, a plain
// cancel sets cancelled alone, and a request that ends with an error sets none of the three.
constexpr int kWebRequestSuccess = kQNWebRequestFlagSuccessful;
constexpr int kWebRequestCancelled = kQNWebRequestFlagCancelled;
constexpr int kWebRequestTimedOut = kQNWebRequestFlagTimedOut;

Value webRequestHeaderFields(std::initializer_list<std::pair<const char*, const char*>> entries) {
  platform::Dictionary d;
  for (auto& [k, v] : entries) d.emplace(Value(k), Value(v));
  return Value(std::move(d));
}

TEST(QNWebRequest, GETDeliversEveryEventInOrderWithTheRightFlags) {
  LocalHTTPServer server;
  server.handle("/get", [](const LocalHTTPServer::Request& request) {
    LocalHTTPServer::Response response;
    response.body = "echo " + request.header("x-test");
    response.headers = {{"X-Answer", "42"}};
    return response;
  });
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(
      urlOf(server.url("/get")),
      [&log, inner = log.handler()](QNWebRequest& r, int event, const Value& object, int flags) {
        // The will-start event comes before anything is sent, so headers set here still reach the
        // message. The echoed "hello" in the body proves it.
        if (event == kQNWebRequestEventWillStart)
          r.setRequestHeaders(webRequestHeaderFields({{"X-Test", "hello"}}));
        if (event == kQNWebRequestEventHeaders) {
          EXPECT_EQ(object[Value("X-Answer")], Value("42"));
        }
        inner(r, event, object, flags);
      });
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->autoRetainUntilRequestCompletion());
  ASSERT_TRUE(log.waitUntilFinished());
  // In order: will start, opened, headers, data, finished.
  EXPECT_EQ(log.eventCodes(), (std::vector<int>{1, 2, 4, 5, 6}));
  // The next-to-last event is the final data event, and it carries the last-bytes flag. A handler
  // can therefore tell the end of the body before the finish event arrives.
  EXPECT_EQ(log.events[log.events.size() - 2], (RecordedEvent{5, kQNWebRequestFlagLastBytes}));
  EXPECT_EQ(log.finishFlags, kWebRequestSuccess);
  EXPECT_EQ(log.body, "echo hello");
  EXPECT_TRUE(request->isCompleted());
  // "echo hello" is 10 bytes, so the announced length and the received count agree.
  EXPECT_EQ(request->responseBodyTotalLength(), 10);
  EXPECT_EQ(request->responseBodyReceivedBytes(), 10);
  // While it runs, the request keeps itself alive. The hold has to end with the finish event, or a
  // finished request would never be freed.
  EXPECT_FALSE(request->autoRetainUntilRequestCompletion());
  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.header("connection"), "Keep-Alive");
}

TEST(QNWebRequest, POSTSendsItsBodyWithTheCallersContentType) {
  LocalHTTPServer server;
  server.handle("/post", [](const LocalHTTPServer::Request& request) {
    LocalHTTPServer::Response response;
    response.body = request.body;
    return response;
  });
  RequestLog log;
  // The line break inside the body must travel as plain content. The length counts it: 7 + 2 + 17
  // = 26 bytes.
  const std::string text = "payload\r\nwith a line break";
  auto request = QNWebRequest::startedPOSTRequestForURL(
      urlOf(server.url("/post")), platform::Data(text.begin(), text.end()),
      [inner = log.handler()](QNWebRequest& r, int event, const Value& object, int flags) {
        // The caller's content type has to arrive as it was set here. The second field carries a
        // line break in its value to see what becomes of it.
        if (event == kQNWebRequestEventWillStart)
          r.setRequestHeaders(webRequestHeaderFields(
              {{"Content-Type", "text/plain"}, {"X-Injected", "a\r\nX-Evil: 1"}}));
        inner(r, event, object, flags);
      });
  ASSERT_TRUE(request);
  ASSERT_TRUE(log.waitUntilFinished());
  EXPECT_EQ(log.body, text);
  const auto sent = server.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("content-type"), "text/plain");
  EXPECT_EQ(sent.header("content-length"), std::to_string(text.size()));
  // A field that would write another field into the message is not sent.
  EXPECT_EQ(sent.header("x-injected"), "");
  EXPECT_EQ(sent.header("x-evil"), "");
}

TEST(QNWebRequest, AnErrorStatusIsNoSuccessButKeepsTheBody) {
  LocalHTTPServer server;
  server.handle("/missing", [](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 503;
    response.body = "try later";
    return response;
  });
  RequestLog log;
  // The log leaves the bytes in the request, so that responseBodyData can return the whole body
  // below.
  log.takeBytes = false;
  auto request =
      QNWebRequest::startedGETRequestForURL(urlOf(server.url("/missing")), log.handler());
  ASSERT_TRUE(log.waitUntilFinished());
  // The exchange completed, but a 503 is neither a success nor a cancel. The status becomes the
  // error's code under the request's own domain, and the body stays readable.
  EXPECT_EQ(log.finishFlags, 0);
  EXPECT_FALSE(request->wasSuccessful());
  ASSERT_TRUE(request->lastError());
  EXPECT_EQ(request->lastError()->domain(), kQNWebRequestErrorDomain);
  EXPECT_EQ(request->lastError()->code(), 503);
  EXPECT_EQ(request->responseStatusCode(), 503);
  auto body = request->responseBodyData();
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "try later");
}

// One request range and reply range, with what the request should make of them. The total is the
// length of this partial body, not the size of the whole resource: for "bytes 100-199/1000" it is
// 100.
struct WebRequestRangeCase {
  const char* name;
  const char* requestRange;  // "" for none
  const char* contentRange;  // "" for none
  const char* contentLength;
  std::int64_t total;
  std::uint64_t location;
  bool matches;
};

class QNWebRequestRange : public ::testing::TestWithParam<WebRequestRangeCase> {};

TEST_P(QNWebRequestRange, TotalRangeAndMatchFollowTheHeaders) {
  const WebRequestRangeCase& c = GetParam();
  // The body gets as many bytes as the length header promises, so the answer is complete and the
  // request ends as a success whatever the range says.
  std::string body(static_cast<std::size_t>(std::stoll(c.contentLength)), 'r');
  std::string response =
      "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::string(c.contentLength) + "\r\n";
  if (*c.contentRange) response += "Content-Range: " + std::string(c.contentRange) + "\r\n";
  ScriptedHTTPServer server(ScriptedHTTPServer::answering(response + "\r\n" + body));
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(
      urlOf(server.url("/file")),
      [&c, inner = log.handler()](QNWebRequest& r, int event, const Value& object, int flags) {
        if (event == kQNWebRequestEventWillStart && *c.requestRange)
          r.setRequestHeaders(webRequestHeaderFields({{"Range", c.requestRange}}));
        inner(r, event, object, flags);
      });
  ASSERT_TRUE(log.waitUntilFinished());
  EXPECT_EQ(log.finishFlags, kWebRequestSuccess);
  EXPECT_EQ(request->responseBodyTotalLength(), c.total);
  // The location 0x7fffffffffffffff is what a reply without a usable range gives. Code that uses
  // the location as an offset has to test for it first.
  EXPECT_EQ(request->responseBodyRange().location, c.location);
  EXPECT_EQ(request->responseRangeMatchesRequestRange(), c.matches);
  if (*c.requestRange) {
    // The scripted server keeps the raw request text, so the range is checked exactly as it was
    // written on the wire.
    EXPECT_NE(server.requests().at(0).find(std::string("Range: ") + c.requestRange),
              std::string::npos);
  }
}

// "OtherRange" has the right length but starts at 0 instead of 100, so it does not match.
// "Reversed" has its last byte before its first on both sides: no location results, yet the two
// count as matching. In the last two cases one side has no range, and that is never a match here.
INSTANTIATE_TEST_SUITE_P(
    Ranges, QNWebRequestRange,
    ::testing::Values(WebRequestRangeCase{"Matched", "bytes=100-199", "bytes 100-199/1000", "100",
                                          100, 100, true},
                      WebRequestRangeCase{"OtherRange", "bytes=100-199", "bytes 0-99/1000", "100",
                                          100, 0, false},
                      WebRequestRangeCase{"Reversed", "bytes=200-100", "bytes 200-100/1000", "100",
                                          100, 0x7fffffffffffffffULL, true},
                      WebRequestRangeCase{"NoContentRange", "bytes=0-9", "", "10", 10,
                                          0x7fffffffffffffffULL, false},
                      WebRequestRangeCase{"NoRangeAsked", "", "bytes 0-9/10", "10", 10, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QNWebRequest, ConsecutiveRequestsReuseOneConnectionAndConcurrentOnesDoNot) {
  LocalHTTPServer server;
  server.serveBody("/k", "kept");
  // Each round ends before the next begins, so the connection is free again and all three requests
  // go over it.
  for (int i = 0; i < 3; ++i) {
    RequestLog log;
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/k")), log.handler());
    ASSERT_TRUE(log.waitUntilFinished());
    EXPECT_EQ(log.finishFlags, kWebRequestSuccess);
  }
  EXPECT_EQ(server.connectionCount(), 1u);

  // The first of these takes the kept connection. The second finds it busy and opens another,
  // which makes two connections for five requests.
  RequestLog first, second;
  auto a = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/k")), first.handler());
  auto b = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/k")), second.handler());
  ASSERT_TRUE(first.waitUntilFinished());
  ASSERT_TRUE(second.waitUntilFinished());
  EXPECT_EQ(server.connectionCount(), 2u);
  int records = 0;
  for (const Value& record : QNWebRequest::keepAliveStreamTrackDictsForTesting()) {
    // The table of kept streams spans every host the process has talked to, so the records are
    // picked by this server's port.
    if (record[Value("hostTrackingID")] == Value("http_127.0.0.1_" + std::to_string(server.port())))
      ++records;
  }
  EXPECT_EQ(records, 2);
}

// Requests in a row on one kept connection share its stream; each still
// hears only its own events, also when one of them is cancelled half-way or
// redirected, and a dropped connection is replaced for the next one.
TEST(QNWebRequest, RequestsInARowOnOneConnectionEachHearOnlyTheirOwnEvents) {
  // The second request of every connection waits for an answer that never comes.
  ScriptedHTTPServer server([](ScriptedHTTPServer::Connection& connection) {
    // The counter belongs to one connection. A body of "ok1" therefore means a fresh connection,
    // and a higher number means a reused one.
    int answered = 0;
    while (auto request = connection.readRequest()) {
      // rfind with position 0 tests for a prefix. The space after the path keeps longer paths that
      // begin the same way from matching.
      if (request->rfind("GET /moved ", 0) == 0) {
        connection.send("HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Length: 0\r\n\r\n");
        continue;
      }
      if (request->rfind("GET /silent ", 0) == 0) {
        connection.waitUntilStopped();
        return;
      }
      const std::string body =
          request->rfind("GET /target ", 0) == 0 ? "arrived" : "ok" + std::to_string(++answered);
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body);
    }
  });
  // Starts a request, waits for its end and hands back the log. The log lives on the heap, so its
  // address stays the same for the handler after the function returns.
  auto fetch = [&server](const std::string& path) {
    auto log = std::make_unique<RequestLog>();
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url(path)), log->handler());
    EXPECT_TRUE(log->waitUntilFinished());
    return log;
  };
  const std::vector<int> whole = {kQNWebRequestEventWillStart, kQNWebRequestEventOpened,
                                  kQNWebRequestEventHeaders, kQNWebRequestEventData,
                                  kQNWebRequestEventFinished};
  auto first = fetch("/a");
  EXPECT_EQ(first->body, "ok1");
  auto second = fetch("/a");
  EXPECT_EQ(second->body, "ok2");
  EXPECT_EQ(second->eventCodes(), whole);
  // The caller sees one request, while the wire carries two, /moved and then /target, both on the
  // same connection. Neither raises the counter, so the next /a answers "ok3".
  auto moved = fetch("/moved");
  EXPECT_EQ(moved->finishFlags, kWebRequestSuccess);
  EXPECT_EQ(moved->body, "arrived");
  auto third = fetch("/a");
  EXPECT_EQ(third->body, "ok3");
  EXPECT_EQ(server.acceptedConnections(), 1u);

  RequestLog cancelled;
  auto waiting =
      QNWebRequest::startedGETRequestForURL(urlOf(server.url("/silent")), cancelled.handler());
  // The six are /a, /a, /moved, /target, /a and /silent. Waiting for the last makes sure the
  // cancel hits a request already sent, not one still on its way.
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 6; }));
  // Called on the request's own thread, cancel finishes it before returning, so the flags can be
  // read right away.
  waiting->cancel();
  EXPECT_EQ(cancelled.finishFlags, kWebRequestCancelled);

  auto after = fetch("/a");
  EXPECT_EQ(after->finishFlags, kWebRequestSuccess);
  // The cancelled request left an answer outstanding on the old connection. Reusing it could hand
  // that answer to the wrong request, so the next one has to start over at "ok1".
  EXPECT_EQ(after->body, "ok1");  // on a new connection
  EXPECT_EQ(after->eventCodes(), whole);
  EXPECT_EQ(server.acceptedConnections(), 2u);
  // The cancelled request heard nothing more once it finished.
  platform::testing::runMainFor(1);
  EXPECT_EQ(cancelled.events.back().event, kQNWebRequestEventFinished);
  EXPECT_EQ(
      std::count_if(cancelled.events.begin(), cancelled.events.end(),
                    [](const RecordedEvent& e) { return e.event == kQNWebRequestEventFinished; }),
      1);
}

// A kept connection whose server went away is not what a new server on the
// same port is reached by, within a test or after the reset between tests
// (which drops the run loops' sources the kept streams were scheduled with).
TEST(QNWebRequest, AServerGoneAndAnotherOnItsPortAnswersTheNextRequest) {
  auto fetch = [](const std::string& url) {
    auto log = std::make_unique<RequestLog>();
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(url), log->handler());
    EXPECT_TRUE(log->waitUntilFinished());
    return log;
  };
  auto answer = [](const std::string& body) {
    return ScriptedHTTPServer::answering(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  // Both rounds do the same; the second also clears the process-wide state between the two
  // servers.
  for (const bool betweenTests : {false, true}) {
    SCOPED_TRACE(betweenTests ? "after the reset between tests" : "within a test");
    int port = 0;
    {
      // The block ends the first server before the second one takes over its port. The connection
      // kept from the first fetch still leads to the server that is gone.
      ScriptedHTTPServer first(answer("first"));
      port = first.port();
      EXPECT_EQ(fetch(first.url("/"))->body, "first");
    }
    if (betweenTests) platform::ResetRegistry::resetAllForTesting();
    ScriptedHTTPServer second(answer("second"), port);
    EXPECT_EQ(fetch(second.url("/"))->body, "second");
  }
}

// The timeout runs on the machine's own time: a wall clock set back an hour
// while the request waits (a correction, a user's change) does not put it off.
TEST(QNWebRequest, TimesOutWithoutAnswerAfterTheTimeoutOnTheVirtualClock) {
  for (const double wallClockChange : {0.0, -3600.0}) {
    SCOPED_TRACE(wallClockChange);
    // Each round has its own server, so no request or connection of the round before is counted.
    ScriptedHTTPServer server(ScriptedHTTPServer::silent());
    RequestLog log;
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
    // The server may read the request before the transport's thread has told
    // the main loop that the connection opened: wait for both, or the virtual
    // minute below would pass before the open event is delivered.
    ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
      return server.requests().size() == 1 && log.eventCodes() == std::vector<int>{1, 2};
    }));
    // Moving the wall clock back comes after the start, when the deadline is already set. A
    // deadline kept in wall time would then lie an hour and a minute ahead.
    if (wallClockChange != 0)
      platform::Clock::setWallTime(platform::Clock::now() + wallClockChange);
    // The timeout has to fall in the 0.2 seconds after the full minute: not yet at 60.0, done at
    // 60.2.
    platform::testing::runMainFor(60.0);
    EXPECT_FALSE(log.finished);
    platform::testing::runMainFor(0.2);
    ASSERT_TRUE(log.finished);
    EXPECT_EQ(log.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
    EXPECT_EQ(log.eventCodes(), (std::vector<int>{1, 2, 6}));
  }
}

TEST(QNWebRequest, AStallAfterTheFirstBytesEndsAfterTheTimeout) {
  // The head promises 100 bytes, 5 arrive, and the connection stays open. Neither the length nor a
  // close can end the request, which leaves the timeout.
  ScriptedHTTPServer server(ScriptedHTTPServer::answeringThenHolding(
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst"));
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
  // Waiting for these bytes first makes the next minute a stall within the body, not a wait for
  // the head.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return log.body == "first"; }));
  platform::testing::runMainFor(60.0);
  EXPECT_FALSE(log.finished);
  platform::testing::runMainFor(0.2);
  ASSERT_TRUE(log.finished);
  EXPECT_EQ(log.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
}

TEST(QNWebRequest, ATimeoutIsAnErrorOfItsOwn) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 1; }));
  platform::testing::runMainFor(QNWebRequest::kDefaultTimeout + 0.2);
  ASSERT_TRUE(log.finished);
  ASSERT_TRUE(request->lastError());
  EXPECT_EQ(request->lastError()->domain(), kQNWebRequestErrorDomain);
  // A timeout also sets the cancelled flag, so this code in lastError is the other way to tell the
  // two apart. A plain cancel leaves lastError empty.
  EXPECT_EQ(request->lastError()->code(), kQNWebRequestErrorTimedOut);
  EXPECT_FALSE(request->wasSuccessful());
}

// The requests of one run loop share one timer: a deadline earlier than the
// one it waits for brings it forward, and after firing it waits for the
// deadline of the request still running.
TEST(QNWebRequest, RequestsOfOneLoopTimeOutEachAtItsOwnDeadline) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog slow, fast;
  auto longer = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/a")), slow.handler());
  // Started second but due first: the timer already waiting for the longer request has to be moved
  // forward to five seconds.
  auto shorter = QNWebRequest::GETRequestForURL(urlOf(server.url("/b")), true, 5.0, fast.handler());
  ASSERT_TRUE(shorter->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 2; }));
  platform::testing::runMainFor(5.0);
  EXPECT_FALSE(fast.finished);
  platform::testing::runMainFor(0.2);
  ASSERT_TRUE(fast.finished);
  EXPECT_EQ(fast.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
  EXPECT_FALSE(slow.finished);
  // So far 5.2 seconds have passed. This step leads to 0.1 seconds before the default timeout, and
  // the next one to 0.2 seconds after it.
  platform::testing::runMainFor(QNWebRequest::kDefaultTimeout - 5.3);
  EXPECT_FALSE(slow.finished);
  platform::testing::runMainFor(0.3);
  ASSERT_TRUE(slow.finished);
  EXPECT_EQ(slow.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
}

// A request that ended takes its deadline with it: the timer it shared with
// a later one fires for that one alone.
TEST(QNWebRequest, AnEndedRequestNeverTimesOutLater) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog cancelled, waiting;
  // Due after one second, while the second request is due after two. Both are running when the
  // first is cancelled.
  auto first =
      QNWebRequest::GETRequestForURL(urlOf(server.url("/a")), true, 1.0, cancelled.handler());
  ASSERT_TRUE(first->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  auto second =
      QNWebRequest::GETRequestForURL(urlOf(server.url("/b")), true, 2.0, waiting.handler());
  ASSERT_TRUE(second->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  first->cancel();
  ASSERT_TRUE(cancelled.finished);
  EXPECT_EQ(cancelled.finishFlags, kWebRequestCancelled);
  // At 1.5 seconds the deadline of the cancelled request has passed and must have done nothing. At
  // 2.2 seconds, after the next step, the remaining request has to be finished.
  platform::testing::runMainFor(1.5);
  // The cancel came before the main loop ran again, so the request never heard that its connection
  // opened: will start, then finished.
  EXPECT_EQ(cancelled.eventCodes(), (std::vector<int>{1, 6}));
  EXPECT_FALSE(first->lastError());
  EXPECT_FALSE(waiting.finished);
  platform::testing::runMainFor(0.7);
  ASSERT_TRUE(waiting.finished);
  EXPECT_EQ(waiting.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
}

// The loop's timeout timer leaves the loop between requests and comes back
// for the next one: after quick answers on one connection, a request whose
// server then stalls still times out after its own timeout, and in between
// the loop keeps no deadline.
TEST(QNWebRequest, AStallAfterQuickAnswersOnOneConnectionStillTimesOut) {
  constexpr int kQuickAnswers = 3;
  // Each connection answers three requests, then reads a fourth and stays silent while open.
  ScriptedHTTPServer server([](ScriptedHTTPServer::Connection& connection) {
    for (int i = 0; i < kQuickAnswers && connection.readRequest(); ++i)
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    if (connection.readRequest()) connection.waitUntilStopped();
  });
  for (int i = 0; i < kQuickAnswers; ++i) {
    RequestLog log;
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/q")), log.handler());
    ASSERT_TRUE(log.waitUntilFinished());
    EXPECT_EQ(log.finishFlags, kWebRequestSuccess);
    // With the answer delivered, no timer may be pending anywhere in the process, not just none
    // that fires.
    EXPECT_FALSE(platform::Clock::nextDeadline().has_value());
  }
  RequestLog stalled;
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/s")), stalled.handler());
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return server.requests().size() == kQuickAnswers + 1; }));
  platform::testing::runMainFor(QNWebRequest::kDefaultTimeout);
  EXPECT_FALSE(stalled.finished);
  platform::testing::runMainFor(0.2);
  ASSERT_TRUE(stalled.finished);
  EXPECT_EQ(stalled.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
  // The stalled request went over the same kept connection as the three before it. Its timeout was
  // thus set anew on a reused stream, not along with a new one.
  EXPECT_EQ(server.acceptedConnections(), 1u);
}

// A request cancelled before its deadline leaves nothing that fires into the
// next request of the loop: that one times out at its own deadline only.
TEST(QNWebRequest, ACancelledRequestsDeadlineDoesNotReachTheNextRequest) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog cancelled, next;
  auto first =
      QNWebRequest::GETRequestForURL(urlOf(server.url("/a")), true, 1.0, cancelled.handler());
  ASSERT_TRUE(first->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  // Here the first request ends before the second starts, so the timer has to leave the loop and
  // come back, unlike when two requests overlap.
  first->cancel();
  ASSERT_TRUE(cancelled.finished);
  auto second = QNWebRequest::GETRequestForURL(urlOf(server.url("/b")), true, 3.0, next.handler());
  ASSERT_TRUE(second->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  // At 2.0 seconds the old deadline of 1.0 is past and the new one of 3.0 is still ahead. An end
  // at this point would come from the cancelled request.
  platform::testing::runMainFor(2.0);
  EXPECT_FALSE(next.finished);
  EXPECT_EQ(cancelled.eventCodes(), (std::vector<int>{1, 6}));
  platform::testing::runMainFor(1.2);
  ASSERT_TRUE(next.finished);
  EXPECT_EQ(next.finishFlags, kWebRequestCancelled | kWebRequestTimedOut);
}

// A request that ends takes its deadline along: the run loop keeps none for
// nothing (virtual time would step to it).
TEST(QNWebRequest, ALoopWithoutRequestsKeepsNoDeadline) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
  // The deadline exists as soon as the request has started, before the loop has run once.
  EXPECT_TRUE(platform::Clock::nextDeadline().has_value());
  request->cancel();
  ASSERT_TRUE(log.finished);
  EXPECT_FALSE(platform::Clock::nextDeadline().has_value());
}

struct MalformedHead {
  const char* name;
  const char* response;
};

class QNWebRequestMalformedHeads : public ::testing::TestWithParam<MalformedHead> {};

// Header lines libcurl reads more leniently than a plain reading (it decides
// where the header ends): the request ends at once with an error, with virtual
// time standing still, instead of waiting for the timeout on a complete answer.
TEST_P(QNWebRequestMalformedHeads, FailAtOnce) {
  // The connection is held open after the answer, so the end cannot come from the server closing
  // it.
  ScriptedHTTPServer server(ScriptedHTTPServer::answeringThenHolding(GetParam().response));
  RequestLog log;
  const double start = platform::Clock::now();
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
  ASSERT_TRUE(log.waitUntilFinished());
  // Virtual time did not move, which rules out that the timeout ended the request.
  EXPECT_EQ(platform::Clock::now(), start);
  EXPECT_EQ(log.finishFlags & (kWebRequestSuccess | kWebRequestTimedOut), 0);
  ASSERT_TRUE(request->lastError());
  EXPECT_EQ(request->lastError()->domain(), platform::kHTTPStreamErrorDomain);
  EXPECT_EQ(request->lastError()->code(), platform::kHTTPStreamErrorBadServerResponse);
}

// The first case changes the case of the protocol name. The second puts a carriage return at the
// start of a header line. The third has a lone carriage return where the blank line should be, so
// the bytes after the length field read \r\r\n instead of \r\n.
INSTANTIATE_TEST_SUITE_P(
    Table, QNWebRequestMalformedHeads,
    ::testing::Values(MalformedHead{"protocol_in_other_case",
                                    "hTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                      MalformedHead{"line_led_by_carriage_return",
                                    "HTTP/1.1 200 OK\r\n\rX-Odd: 1\r\nContent-Length: 2\r\n\r\nok"},
                      MalformedHead{"bare_carriage_return_line",
                                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\r\nok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QNWebRequest, CancelBeforeStartFinishesOnceAsCancelled) {
  RequestLog log;
  auto request =
      QNWebRequest::GETRequestForURL(urlOf("http://127.0.0.1:9/"), true, 60, log.handler());
  request->cancel();
  request->cancel();
  // A request that never started reports no will-start event, just its end, and the second cancel
  // adds nothing. A finished request cannot be started afterwards.
  EXPECT_EQ(log.events, (std::vector<RecordedEvent>{{6, kWebRequestCancelled}}));
  EXPECT_FALSE(request->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
}

TEST(QNWebRequest, CancelAtWillStartAnswersNothing) {
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(
      urlOf("http://127.0.0.1:9/"),
      [inner = log.handler()](QNWebRequest& r, int event, const Value& object, int flags) {
        // Logging comes before the cancel. The cancel delivers the finish event from inside this
        // call, and the other order would record 6 before 1.
        inner(r, event, object, flags);
        if (event == kQNWebRequestEventWillStart) r.cancel();
      });
  // The request is already over when the start call returns, so the caller gets no request. The
  // log is the place where its end shows.
  EXPECT_FALSE(request);
  EXPECT_EQ(log.eventCodes(), (std::vector<int>{1, 6}));
}

TEST(QNWebRequest, CancelOnTheSameThreadEndsAWaitingRequest) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog log;
  auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/")), log.handler());
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 1; }));
  request->cancel();
  EXPECT_EQ(log.finishFlags, kWebRequestCancelled);
  // The request is finished at once, but the transport ends the transfer on its own thread a
  // little later. The test waits until no transfer is left.
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [] { return platform::HTTPTransport::activeTransferCountForTesting() == 0; }));
}

TEST(QNWebRequest, CancelFromAnotherThreadIsCarriedOutOnTheRequestsThread) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  RequestLog log;
  std::atomic<bool> finishedOnMain{false};
  auto request = QNWebRequest::startedGETRequestForURL(
      urlOf(server.url("/")),
      [&, inner = log.handler()](QNWebRequest& r, int event, const Value& object, int flags) {
        if (event == kQNWebRequestEventFinished) finishedOnMain = platform::Thread::isMainThread();
        inner(r, event, object, flags);
      });
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 1; }));
  // The thread holds its own reference to the request, so the object stays alive for the call.
  std::thread canceller([request] { request->cancel(); });
  canceller.join();
  // After the join the cancel call has returned, yet it has merely been passed on. The request
  // finishes when the main queue is drained, and its events stay on the thread it was started on.
  EXPECT_FALSE(log.finished);  // not on the cancelling thread
  platform::testing::drainMainQueue();
  ASSERT_TRUE(log.finished);
  EXPECT_TRUE(finishedOnMain);
  EXPECT_EQ(log.finishFlags, kWebRequestCancelled);
  // No timer is left to fire later.
  platform::testing::runMainFor(120);
  EXPECT_EQ(log.events.back().event, 6);
  EXPECT_EQ(std::count_if(log.events.begin(), log.events.end(),
                          [](const RecordedEvent& e) { return e.event == 6; }),
            1);
}

TEST(QNWebRequest, ARequestOnAWorkerThreadRunsOnItsRunLoopAndCancelsFromMain) {
  LocalHTTPServer server;
  server.serveBody("/w", std::string(100000, 'w'));
  ScriptedHTTPServer silentServer(ScriptedHTTPServer::silent());
  std::atomic<bool> done{false};
  std::atomic<bool> eventsOnWorker{true};
  std::shared_ptr<QNWebRequest> waiting;
  // Set once `waiting` is: the main thread reads it only after.
  std::atomic<bool> waitingSet{false};
  std::string body;
  // No finish event reports -1, so the value tells "not finished yet" from every real set of
  // flags.
  std::atomic<int> cancelFlags{-1};
  auto worker = platform::Thread::detachNewThread("web worker", [&] {
    auto self = platform::Thread::current();
    auto fetch = QNWebRequest::startedGETRequestForURL(
        urlOf(server.url("/w")), [&](QNWebRequest& r, int event, const Value&, int) {
          eventsOnWorker = eventsOnWorker && platform::Thread::current() == self;
          if (event == kQNWebRequestEventData) {
            // Takes the bytes that have arrived since the last call, so the pieces joined in order
            // give the whole body.
            auto bytes = r.getAvailableResponseBodyData();
            if (bytes) body.append(bytes->begin(), bytes->end());
          }
        });
    // A worker thread has no loop running by itself: events are delivered only inside these calls.
    // One call may return before the request is over, hence the loop. The limit of an hour is far
    // beyond the request's own timeout.
    while (!fetch->isCompleted())
      platform::RunLoop::current().runModeBeforeDate(platform::kRunLoopDefaultMode,
                                                     platform::Clock::now() + 3600);
    auto stalled = QNWebRequest::startedGETRequestForURL(
        urlOf(silentServer.url("/")), [&](QNWebRequest&, int event, const Value&, int flags) {
          if (event == kQNWebRequestEventFinished) cancelFlags = flags;
        });
    waiting = stalled;
    waitingSet = true;
    while (!stalled->isCompleted())
      platform::RunLoop::current().runModeBeforeDate(platform::kRunLoopDefaultMode,
                                                     platform::Clock::now() + 3600);
    done = true;
  });
  // Both conditions matter: the pointer has to be set before the main thread may read it, and the
  // server has to hold the request, so that the cancel meets one that is truly waiting.
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [&] { return waitingSet.load() && silentServer.requests().size() == 1; }));
  waiting->cancel();
  // The worker sets done last, after its final write to the variables it captured by reference.
  // Reading the body earlier would race with it.
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return done.load(); }));
  EXPECT_EQ(body, std::string(100000, 'w'));
  EXPECT_TRUE(eventsOnWorker);
  EXPECT_EQ(cancelFlags, kWebRequestCancelled);
}

// One scripted response with its outcome. The total is what the head announced: -1 where no length
// is known, as with chunked transfer, and 0 where the length was refused. It says nothing of how
// much arrived.
struct WebRequestMalformedCase {
  const char* name;
  std::string response;
  int flags;
  std::string body;
  std::int64_t total;
  std::size_t connectionsForTwo;  // accepted connections after two requests
};

class QNWebRequestMalformed : public ::testing::TestWithParam<WebRequestMalformedCase> {};

TEST_P(QNWebRequestMalformed, IsReadAsTheRulesSay) {
  const WebRequestMalformedCase& c = GetParam();
  ScriptedHTTPServer server([&c](ScriptedHTTPServer::Connection& connection) {
    while (connection.readRequest()) {
      connection.send(c.response);
      // After these answers the server stops serving the connection. For the others it reads on,
      // so that a client may reuse it.
      if (c.response.find("Connection: close") != std::string::npos ||
          c.response.find("Content-Length: -") != std::string::npos ||
          c.response.find("Content-Length: ten") != std::string::npos)
        return;
      if (c.name == std::string("ResetMidBody")) {
        // Breaks off the connection after 7 of the 100 promised bytes, which has to end as an
        // error that keeps what came.
        connection.reset();
        return;
      }
    }
  });
  // The second request shows what became of the connection of the first: one accepted connection
  // means it was kept, two that it was given up.
  for (int i = 0; i < 2; ++i) {
    RequestLog log;
    auto request = QNWebRequest::startedGETRequestForURL(urlOf(server.url("/m")), log.handler());
    ASSERT_TRUE(log.waitUntilFinished());
    EXPECT_EQ(log.finishFlags, c.flags);
    EXPECT_EQ(log.body, c.body);
    EXPECT_EQ(request->responseBodyTotalLength(), c.total);
    if (c.flags == 0) {
      // A failure is told twice, as an error event and then as the finish event without a success
      // flag.
      EXPECT_EQ(log.eventCodes().at(log.eventCodes().size() - 2), kQNWebRequestEventError);
      EXPECT_EQ(request->lastError()->domain(), platform::kHTTPStreamErrorDomain);
    }
  }
  EXPECT_EQ(server.acceptedConnections(), c.connectionsForTwo);
}

// In the chunked case the sizes 5 and 6 join "hello" and " world" into 11 bytes, and the chunk of
// size 0 ends the body. As that end is known without a close, the connection can be kept, as it
// can after an empty body of length 0.
INSTANTIATE_TEST_SUITE_P(
    Responses, QNWebRequestMalformed,
    ::testing::Values(
        // The transport refuses a length that is no non-negative decimal: never
        // an empty body taken for the whole one.
        WebRequestMalformedCase{"NegativeLength",
                                "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", 0, "", 0, 2},
        WebRequestMalformedCase{"TextLength", "HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nhello",
                                0, "", 0, 2},
        WebRequestMalformedCase{
            "Chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
            "world\r\n0\r\n\r\n",
            kWebRequestSuccess, "hello world", -1, 1},
        WebRequestMalformedCase{
            "ConnectionClose",
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
            kWebRequestSuccess, "ok", 2, 2},
        WebRequestMalformedCase{"EmptyBody", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                kWebRequestSuccess, "", 0, 1},
        WebRequestMalformedCase{"ResetMidBody",
                                "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", 0,
                                "partial", 100, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QNWebRequest, AResponseLargerThanTheMaximumEndsWithAnError) {
  LocalHTTPServer server;
  server.serveBody("/big", std::string(50000, 'b'));
  RequestLog log;
  log.takeBytes = false;
  auto request = QNWebRequest::GETRequestForURL(urlOf(server.url("/big")), true, 60, log.handler());
  // The limit is set between creating and starting, so it is in force before the first byte
  // arrives. That is why the request is not made with the call that starts it at once.
  request->setResponseBodyMaximumLength(20000);
  ASSERT_TRUE(request->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  ASSERT_TRUE(log.waitUntilFinished());
  EXPECT_EQ(log.finishFlags, 0);
  ASSERT_TRUE(request->lastError());
  EXPECT_EQ(request->lastError()->code(), kQNWebRequestErrorResponseBodyTooLarge);
  // The bytes kept stay within the limit even though the server sent 50000.
  EXPECT_LE(request->responseBodyData()->size(), 20000u);
}

TEST(QNWebRequest, HTTPSWithTheTestAuthorityAndRefusedWithAnUnknownOne) {
  // Two authorities sign one server each, and the transport is told about the first alone. The
  // second server is the same in every way but its signer.
  platform::testing::TestCertificateAuthority trusted, unknown;
  LocalHTTPServer good(trusted), bad(unknown);
  good.serveBody("/s", "secret");
  bad.serveBody("/s", "secret");
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(
      trusted.certificateFile().string());
  RequestLog ok, refused;
  auto a = QNWebRequest::startedGETRequestForURL(urlOf(good.url("/s")), ok.handler());
  ASSERT_TRUE(ok.waitUntilFinished());
  EXPECT_EQ(ok.finishFlags, kWebRequestSuccess);
  EXPECT_EQ(ok.body, "secret");
  auto b = QNWebRequest::startedGETRequestForURL(urlOf(bad.url("/s")), refused.handler());
  ASSERT_TRUE(refused.waitUntilFinished());
  EXPECT_EQ(refused.finishFlags, 0);
  EXPECT_EQ(b->lastError()->code(), platform::kHTTPStreamErrorServerCertificateUntrusted);
  // Options that would switch verification off do not start a request.
  auto c = QNWebRequest::GETRequestForURL(urlOf(bad.url("/s")), true, 60, nullptr);
  platform::Dictionary off;
  off.emplace(Value("kCFStreamSSLValidatesCertificateChain"), Value(false));
  c->setRequestSSLOptions(Value(std::move(off)));
  EXPECT_FALSE(c->startRequestInRunLoopMode(platform::kRunLoopDefaultMode));
  // The trusted file is a setting of the whole process, so it is put back for the tests that
  // follow.
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(std::nullopt);
}

TEST(QNWebRequest, RedirectsAreFollowedButNeverFromHTTPSToHTTP) {
  LocalHTTPServer plain;
  plain.serveBody("/target", "arrived");
  plain.handle("/moved", [&plain](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 302;
    response.headers = {{"Location", plain.url("/target")}};
    return response;
  });
  RequestLog followed;
  auto a = QNWebRequest::startedGETRequestForURL(urlOf(plain.url("/moved")), followed.handler());
  ASSERT_TRUE(followed.waitUntilFinished());
  EXPECT_EQ(followed.finishFlags, kWebRequestSuccess);
  EXPECT_EQ(followed.body, "arrived");
  // The status is that of the final answer. The 302 in between does not show in the finished
  // request.
  EXPECT_EQ(a->responseStatusCode(), 200);

  plain.handle("/loop", [&plain](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 302;
    // The redirect leads to itself, so following it would never end. The request stops at the
    // transport's limit and reports that as an error.
    response.headers = {{"Location", plain.url("/loop")}};
    return response;
  });
  RequestLog looping;
  auto loop = QNWebRequest::startedGETRequestForURL(urlOf(plain.url("/loop")), looping.handler());
  ASSERT_TRUE(looping.waitUntilFinished());
  EXPECT_EQ(looping.finishFlags, 0);
  EXPECT_EQ(loop->lastError()->code(), platform::kHTTPStreamErrorHTTPTooManyRedirects);
  // Counted after the loop test has finished, so that its many requests are part of the starting
  // number.
  const auto before = plain.requests().size();

  platform::testing::TestCertificateAuthority authority;
  LocalHTTPServer secure(authority);
  secure.handle("/down", [&plain](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 301;
    response.headers = {{"Location", plain.url("/target")}};
    return response;
  });
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(
      authority.certificateFile().string());
  RequestLog refused;
  auto b = QNWebRequest::startedGETRequestForURL(urlOf(secure.url("/down")), refused.handler());
  ASSERT_TRUE(refused.waitUntilFinished());
  EXPECT_EQ(refused.finishFlags, 0);
  // Checking the server and not just the flags shows that the redirect was refused before anything
  // was sent unencrypted.
  EXPECT_EQ(plain.requests().size(), before);  // nothing reached the plain server
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(std::nullopt);
}

struct WebRequestParameterCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> parameters;
  const char* expected;
};

class QNWebRequestParameters : public ::testing::TestWithParam<WebRequestParameterCase> {};

TEST_P(QNWebRequestParameters, EncodeWhatWouldChangeTheParameters) {
  platform::Dictionary d;
  for (auto& [k, v] : GetParam().parameters) d.emplace(Value(k), Value(v));
  // The base URL has no query, so the parameters follow a question mark, joined by &.
  auto url = QNWebRequest::generateURLWithBaseURL(urlOf("http://h/p"), Value(std::move(d)));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), GetParam().expected);
}

// In "Delimiters" the & and = inside the key become %26 and %3D, while the = between key and value
// stays as it is. A percent sign is escaped too, so "100%" gives 100%25. Characters outside ASCII
// are escaped byte by byte in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Parameters, QNWebRequestParameters,
    ::testing::Values(
        WebRequestParameterCase{"Space", {{"q", "a b"}}, "http://h/p?q=a%20b"},
        WebRequestParameterCase{"Two", {{"a", "1"}, {"b", "2"}}, "http://h/p?a=1&b=2"},
        // What would split a parameter, turn into a space or
        // end the query is escaped; the other reserved
        // characters keep their meaning and pass.
        WebRequestParameterCase{
            "Delimiters", {{"k&x=1", "v#f+g="}}, "http://h/p?k%26x%3D1=v%23f%2Bg%3D"},
        WebRequestParameterCase{
            "Reserved", {{"path", "/a?b:c@d!$'()*,;"}}, "http://h/p?path=/a?b:c@d!$'()*,;"},
        WebRequestParameterCase{"Percent", {{"p", "100%"}}, "http://h/p?p=100%25"},
        WebRequestParameterCase{
            "Unicode", {{"name", "\xc3\xa9-_.~"}}, "http://h/p?name=%C3%A9-_.~"}),
    [](const auto& info) { return std::string(info.param.name); });

// Accepts the first data it is given and then declines more, which has to cancel the request. It
// answers for two operations, new data and the finish.
class DecliningDataDelegate : public QNWebRequestDelegate {
 public:
  bool respondsToWebRequestOperation(QNWebRequestDelegateOperation op) const override {
    return op == QNWebRequestDelegateOperation::ReceivedNewData ||
           op == QNWebRequestDelegateOperation::Finished;
  }
  bool webRequestReceivedNewData(QNWebRequest&, const std::optional<platform::Data>& data,
                                 bool) override {
    // A call may come without data, which counts as zero bytes.
    received += data ? data->size() : 0;
    return false;  // enough
  }
  void webRequestFinished(QNWebRequest&, bool success, bool canceled) override {
    finished = true;
    // A cancel counts here only if the request does not also claim success, so a contradictory
    // pair of arguments fails the test.
    wasCanceled = canceled && !success;
  }
  std::size_t received = 0;
  bool finished = false;
  bool wasCanceled = false;
};

TEST(QNWebRequest, ADelegateThatDeclinesDataCancels) {
  LocalHTTPServer server;
  // The body is large enough to arrive in more than one piece. Were it delivered whole, declining
  // it could not be told from a complete answer.
  server.serveBody("/d", std::string(300000, 'd'));
  auto delegate = std::make_shared<DecliningDataDelegate>();
  auto request = QNWebRequest::startedGETRequestForURL(
      urlOf(server.url("/d")), QNWebRequest::eventHandlerForDelegate(delegate, false));
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return delegate->finished; }));
  EXPECT_TRUE(delegate->wasCanceled);
  EXPECT_GT(delegate->received, 0u);
  // Something arrived, but less than the whole: the refusal stopped the transfer partway.
  EXPECT_LT(delegate->received, 300000u);
  // Without a delegate there is nobody to report to, and the result is an empty handler, not one
  // that would call into null.
  EXPECT_FALSE(QNWebRequest::eventHandlerForDelegate(nullptr, true));
}

}  // namespace
