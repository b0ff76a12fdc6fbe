#include "platform/net/HTTPReadStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/AsciiCase.h"
#include "platform/net/HTTPStreamErrors.h"
#include "platform/net/HTTPTransport.h"
#include "platform/runtime/DispatchSemaphore.h"
#include "platform/runtime/RunLoop.h"
#include "platform/testing/LocalHTTPServer.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/testing/ScriptedHTTPServer.h"
#include "platform/testing/TestCertificateAuthority.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using platform::HTTPMessage;
using platform::HTTPReadStream;
using platform::Value;
using platform::testing::LocalHTTPServer;
using platform::testing::ScriptedHTTPServer;

// Stream properties that keep the connection, in the named test group.
std::vector<std::pair<std::string, Value>> persistentGroup(int group) {
  return {{std::string(platform::kHTTPStreamPropertyAttemptPersistentConnection), Value(true)},
          {"TestGroup", Value(group)}};
}

// A stream on the main run loop that records its events and reads every body
// byte as it arrives.
struct HTTPStreamRecorder {
  std::shared_ptr<HTTPReadStream> stream;
  std::vector<unsigned> events;
  std::string body;
  bool ended = false;

  explicit HTTPStreamRecorder(const std::string& url, std::string method = "GET",
                              std::vector<std::pair<std::string, Value>> properties = {})
      : HTTPStreamRecorder(*HTTPMessage::createRequest(method, *platform::URL::fromString(url)),
                           std::move(properties)) {}

  HTTPStreamRecorder(HTTPMessage message, std::vector<std::pair<std::string, Value>> properties) {
    stream = HTTPReadStream::createForHTTPRequest(std::move(message));
    prepare(properties);
  }

  // Sets the properties and the recording client, and schedules the stream.
  void prepare(const std::vector<std::pair<std::string, Value>>& properties) {
    events.clear();
    body.clear();
    ended = false;
    for (auto& [name, value] : properties) EXPECT_TRUE(stream->setProperty(name, value));
    stream->setClient(31, [this](HTTPReadStream& s, platform::StreamEvent event) {
      events.push_back(event);
      if (event == platform::kStreamEventHasBytesAvailable) {
        std::uint8_t buffer[4096];
        while (s.hasBytesAvailable())
          body.append(reinterpret_cast<char*>(buffer),
                      static_cast<std::size_t>(s.read(buffer, 4096)));
      }
      if (event & (platform::kStreamEventEndEncountered | platform::kStreamEventErrorOccurred))
        ended = true;
    });
    stream->scheduleWithRunLoop(platform::RunLoop::mainShared(), platform::kRunLoopDefaultMode);
  }

  bool run() {
    EXPECT_TRUE(stream->open());
    return platform::testing::runMainUntilCondition([this] { return ended; });
  }
};

TEST(HTTPReadStream, ReportsOpenBytesAndEndInOrder) {
  LocalHTTPServer server;
  server.serveBody("/hello", "hello world");
  HTTPStreamRecorder recorder(server.url("/hello"));
  ASSERT_TRUE(recorder.run());
  ASSERT_GE(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events.front(), platform::kStreamEventOpenCompleted);
  EXPECT_EQ(recorder.events.back(), platform::kStreamEventEndEncountered);
  EXPECT_EQ(recorder.body, "hello world");
  auto header = recorder.stream->copyResponseHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->responseStatusCode(), 200);
  EXPECT_EQ(header->headerFieldValue("content-length"), "11");
}

TEST(HTTPReadStream, ResponseFieldsAreJoinedUnfoldedAndFoundInAnyCase) {
  ScriptedHTTPServer server(ScriptedHTTPServer::answering(
      "HTTP/1.1 200 OK\r\nX-Multi: one\r\nContent-Length: 2\r\nx-MULTI:two \r\n"
      "X-Folded: first\r\n \t second\r\n\r\nok"));
  HTTPStreamRecorder recorder(server.url("/"));
  ASSERT_TRUE(recorder.run());
  EXPECT_EQ(recorder.body, "ok");
  auto header = recorder.stream->copyResponseHeader();
  ASSERT_TRUE(header);
  EXPECT_EQ(header->responseStatusLine(), "HTTP/1.1 200 OK");
  EXPECT_EQ(header->headerFields(),
            (HTTPMessage::HeaderFields{
                {"X-Multi", "one, two"}, {"Content-Length", "2"}, {"X-Folded", "first second"}}));
  EXPECT_EQ(header->headerFieldValue("x-multi"), "one, two");
  EXPECT_EQ(header->allHeaderFields(),
            Value::dictionary(
                {{"X-Multi", "one, two"}, {"Content-Length", "2"}, {"X-Folded", "first second"}}));
}

// The code is read as libcurl reads it: blanks may stand before it.
TEST(HTTPReadStream, StatusLinesAreReadAsLibcurlReadsThem) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1  200 OK", 200}, {"HTTP/1.1   404", 404}, {"HTTP/1.0 302 Found", 302}};
  for (const auto& [line, code] : cases) {
    SCOPED_TRACE(line);
    ScriptedHTTPServer server(
        ScriptedHTTPServer::answering(std::string(line) + "\r\nContent-Length: 2\r\n\r\nok"));
    HTTPStreamRecorder recorder(server.url("/"));
    ASSERT_TRUE(recorder.run());
    const auto header = recorder.stream->copyResponseHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->responseStatusCode(), code);
    EXPECT_EQ(recorder.body, "ok");
  }
}

TEST(HTTPReadStream, StreamsOfOneCustomPropertyShareOneConnection) {
  LocalHTTPServer server;
  server.serveBody("/a", "a");
  const auto group = persistentGroup(1);
  for (int i = 0; i < 3; ++i) {
    HTTPStreamRecorder recorder(server.url("/a"), "GET", group);
    ASSERT_TRUE(recorder.run());
  }
  HTTPStreamRecorder other(server.url("/a"), "GET", persistentGroup(2));
  ASSERT_TRUE(other.run());
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.connectionCount(), 2u);
}

HTTPMessage getRequest(const std::string& url) {
  return *HTTPMessage::createRequest("GET", *platform::URL::fromString(url));
}

// A stream whose exchange completed carries the next request on the same
// connection, as a new stream would: properties and client are set anew,
// and every event comes again.
TEST(HTTPReadStream, ACompletedStreamReopensForTheNextRequest) {
  LocalHTTPServer server;
  server.serveBody("/a", "first");
  server.serveBody("/b", "second");
  const auto group = persistentGroup(11);
  HTTPStreamRecorder recorder(server.url("/a"), "GET", group);
  ASSERT_TRUE(recorder.run());
  const auto firstHeader = recorder.stream->responseHeader();

  HTTPMessage next = getRequest(server.url("/b"));
  ASSERT_TRUE(recorder.stream->reopen(std::move(next)));
  EXPECT_EQ(recorder.stream->status(), platform::StreamStatus::NotOpen);
  EXPECT_TRUE(recorder.stream->property("TestGroup").isNone());
  EXPECT_EQ(recorder.stream->responseHeader(), nullptr);
  EXPECT_FALSE(recorder.stream->hasBytesAvailable());
  recorder.prepare(group);
  ASSERT_TRUE(recorder.run());
  ASSERT_GE(recorder.events.size(), 3u);
  EXPECT_EQ(recorder.events.front(), platform::kStreamEventOpenCompleted);
  EXPECT_EQ(recorder.events.back(), platform::kStreamEventEndEncountered);
  EXPECT_EQ(recorder.body, "second");
  ASSERT_NE(recorder.stream->responseHeader(), nullptr);
  EXPECT_NE(recorder.stream->responseHeader(), firstHeader);
  EXPECT_EQ(recorder.stream->responseHeader()->headerFieldValue("Content-Length"), "6");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].path, "/b");
  EXPECT_EQ(server.connectionCount(), 1u);
  // Opened once per request.
  EXPECT_FALSE(recorder.stream->open());

  // Custom properties go with their request: without its own, the next
  // exchange shares the connection of streams that never had one.
  const std::vector<std::pair<std::string, Value>> persistentOnly = {group[0]};
  ASSERT_TRUE(recorder.stream->reopen(getRequest(server.url("/a"))));
  EXPECT_TRUE(recorder.stream->property("TestGroup").isNone());
  recorder.prepare(persistentOnly);
  ASSERT_TRUE(recorder.run());
  HTTPStreamRecorder fresh(server.url("/a"), "GET", persistentOnly);
  ASSERT_TRUE(fresh.run());
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.connectionCount(), 2u);
}

// Only a completed exchange gives its stream up: one not yet opened, still
// waiting, ended by an error, with bytes left unread or closed keeps its
// stream as it is, and the request offered stays with the caller.
TEST(HTTPReadStream, OnlyACompletedStreamReopens) {
  LocalHTTPServer server;
  server.serveBody("/a", "unread");
  ScriptedHTTPServer silent(ScriptedHTTPServer::silent());
  ScriptedHTTPServer broken(
      ScriptedHTTPServer::answering("HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nhello"));
  auto refuses = [&](HTTPReadStream& stream) {
    HTTPMessage next = getRequest(server.url("/a"));
    EXPECT_FALSE(stream.reopen(std::move(next)));
    EXPECT_EQ(next.requestURL()->absoluteString(), server.url("/a"));
  };

  HTTPStreamRecorder unopened(server.url("/a"));
  refuses(*unopened.stream);
  EXPECT_EQ(unopened.stream->status(), platform::StreamStatus::NotOpen);

  HTTPStreamRecorder waiting(silent.url("/"));
  ASSERT_TRUE(waiting.stream->open());
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return silent.requests().size() == 1; }));
  refuses(*waiting.stream);
  waiting.stream->close();

  HTTPStreamRecorder failed(broken.url("/"));
  ASSERT_TRUE(failed.run());
  ASSERT_EQ(failed.events.back(), platform::kStreamEventErrorOccurred);
  refuses(*failed.stream);
  EXPECT_EQ(failed.stream->status(), platform::StreamStatus::Error);

  // Not read: the client hears of nothing.
  auto unread = HTTPReadStream::createForHTTPRequest(getRequest(server.url("/a")));
  unread->scheduleWithRunLoop(platform::RunLoop::mainShared(), platform::kRunLoopDefaultMode);
  ASSERT_TRUE(unread->open());
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return unread->hasBytesAvailable(); }));
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [] { return platform::HTTPTransport::activeTransferCountForTesting() == 0; }));
  refuses(*unread);
  std::uint8_t buffer[16];
  EXPECT_EQ(unread->read(buffer, sizeof buffer), 6);

  HTTPStreamRecorder closed(server.url("/a"));
  ASSERT_TRUE(closed.run());
  closed.stream->close();
  refuses(*closed.stream);
  EXPECT_EQ(closed.stream->status(), platform::StreamStatus::Closed);
}

// Handles of ended exchanges are used again as they were set up when the
// next exchange is set up alike; one set up otherwise must not inherit a
// method, a body or redirects from the one before.
TEST(HTTPReadStream, ExchangesOfOtherMethodsInARowOnOneConnectionEachGetTheirOwn) {
  LocalHTTPServer server;
  server.handle("/m", [](const LocalHTTPServer::Request& request) {
    LocalHTTPServer::Response response;
    response.body = request.method + ":" + request.body;
    return response;
  });
  server.handle("/moved", [&server](const LocalHTTPServer::Request&) {
    LocalHTTPServer::Response response;
    response.status = 302;
    response.headers = {{"Location", server.url("/m")}};
    return response;
  });
  const auto group = persistentGroup(7);
  auto following = group;
  following.emplace_back(std::string(platform::kHTTPStreamPropertyShouldAutoredirect), Value(true));
  struct Step {
    std::string method;
    std::string path;
    std::string body;
    bool follow;
    int status;
    std::string answer;
  };
  const Step steps[] = {
      {"GET", "/m", "", false, 200, "GET:"},
      {"GET", "/m", "", false, 200, "GET:"},
      {"HEAD", "/m", "", false, 200, ""},
      {"GET", "/m", "", false, 200, "GET:"},
      {"POST", "/m", "x=1", false, 200, "POST:x=1"},
      {"PUT", "/m", "y", false, 200, "PUT:y"},
      {"GET", "/m", "", false, 200, "GET:"},
      {"GET", "/moved", "", true, 200, "GET:"},
      {"GET", "/moved", "", false, 302, ""},
      {"DELETE", "/m", "", false, 200, "DELETE:"},
      {"GET", "/m", "", false, 200, "GET:"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method + " " + step.path);
    auto message =
        HTTPMessage::createRequest(step.method, *platform::URL::fromString(server.url(step.path)));
    message->setBody(platform::Data(step.body.begin(), step.body.end()));
    HTTPStreamRecorder recorder(*message, step.follow ? following : group);
    ASSERT_TRUE(recorder.run());
    EXPECT_EQ(recorder.events.back(), platform::kStreamEventEndEncountered);
    auto header = recorder.stream->copyResponseHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->responseStatusCode(), step.status);
    if (step.status == 200) {
      EXPECT_EQ(recorder.body, step.answer);
    }
  }
  EXPECT_EQ(server.connectionCount(), 1u);
}

// A handle used again sends the fields of its new exchange, never those it
// sent before: the same ones, others, more, fewer or none.
TEST(HTTPReadStream, ExchangesInARowEachSendTheirOwnFields) {
  LocalHTTPServer server;
  server.serveBody("/f", "f");
  const auto group = persistentGroup(8);
  using Fields = std::multimap<std::string, std::string>;
  const std::vector<Fields> steps = {{{"X-One", "1"}},
                                     {{"X-One", "1"}},
                                     {{"X-One", "2"}},
                                     {},
                                     {{"X-Two", "b"}, {"X-One", "1"}},
                                     {{"X-One", "1"}},
                                     {}};
  for (const Fields& fields : steps) {
    HTTPMessage message = getRequest(server.url("/f"));
    for (const auto& [name, value] : fields) ASSERT_TRUE(message.setHeaderFieldValue(name, value));
    HTTPStreamRecorder recorder(std::move(message), group);
    ASSERT_TRUE(recorder.run());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Fields expected;
    for (const auto& [name, value] : steps[i])
      expected.emplace(platform::asciiLowercase(name), value);
    Fields received;
    for (const auto& [name, value] : requests[i].headers)
      if (name.rfind("x-", 0) == 0) received.emplace(name, value);
    EXPECT_EQ(received, expected) << "exchange " << i;
  }
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(HTTPReadStream, RefusesSSLSettingsThatWeakenVerification) {
  auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString("https://h/"));
  auto stream = HTTPReadStream::createForHTTPRequest(*message);
  auto settings = [](const char* key, Value value) {
    platform::Dictionary d;
    d.emplace(Value(key), std::move(value));
    return Value(std::move(d));
  };
  const std::string ssl(platform::kStreamPropertySSLSettings);
  EXPECT_FALSE(
      stream->setProperty(ssl, settings("kCFStreamSSLValidatesCertificateChain", Value(false))));
  EXPECT_FALSE(stream->setProperty(ssl, settings("kCFStreamSSLAllowsAnyRoot", Value(true))));
  EXPECT_FALSE(stream->setProperty(ssl, settings("kCFStreamSSLPeerName", Value())));
  EXPECT_FALSE(stream->setProperty(
      ssl, settings("kCFStreamSSLLevel", Value("kCFStreamSocketSecurityLevelSSLv3"))));
  EXPECT_FALSE(stream->setProperty(ssl, settings("SomethingElse", Value(1))));
  EXPECT_TRUE(
      stream->setProperty(ssl, settings("kCFStreamSSLValidatesCertificateChain", Value(true))));
  EXPECT_TRUE(stream->setProperty(ssl, settings("kCFStreamSSLPeerName", Value("H"))));
}

TEST(HTTPReadStream, HTTPSNeedsATrustedAuthority) {
  platform::testing::TestCertificateAuthority trusted, unknown;
  LocalHTTPServer good(trusted), bad(unknown);
  good.serveBody("/", "secure");
  bad.serveBody("/", "secure");
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(
      trusted.certificateFile().string());
  HTTPStreamRecorder ok(good.url("/"));
  ASSERT_TRUE(ok.run());
  EXPECT_EQ(ok.body, "secure");
  HTTPStreamRecorder refused(bad.url("/"));
  ASSERT_TRUE(refused.run());
  EXPECT_EQ(refused.events.back(), platform::kStreamEventErrorOccurred);
  ASSERT_TRUE(refused.stream->copyError());
  EXPECT_EQ(refused.stream->copyError()->code(),
            platform::kHTTPStreamErrorServerCertificateUntrusted)
      << refused.stream->copyError()->localizedDescription();
  EXPECT_TRUE(bad.requests().empty());
  platform::HTTPTransport::setTrustedCertificateAuthorityFileForTesting(std::nullopt);
}

// A port nothing listens on refuses the connection: the stream's error says
// it cannot connect, with the system's ECONNREFUSED beneath, so a caller
// can tell a refusal from a host that cannot be reached.
TEST(HTTPReadStream, ARefusedConnectionKeepsTheSystemsReasonBeneath) {
  const std::string url = [] {
    ScriptedHTTPServer gone(ScriptedHTTPServer::silent());
    return gone.url("/");
  }();
  HTTPStreamRecorder refused(url);
  ASSERT_TRUE(refused.run());
  EXPECT_EQ(refused.events.back(), platform::kStreamEventErrorOccurred);
  const auto error = refused.stream->copyError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), platform::kHTTPStreamErrorDomain);
  EXPECT_EQ(error->code(), platform::kHTTPStreamErrorCannotConnectToHost);
  ASSERT_TRUE(error->underlyingError()) << error->description();
  EXPECT_EQ(error->underlyingError()->domain(), platform::kPOSIXErrorDomain);
  EXPECT_EQ(error->underlyingError()->code(), ECONNREFUSED);
}

TEST(HTTPReadStream, AReaderThatFallsBehindPausesTheTransfer) {
  const std::string big(3 * HTTPReadStream::kReadAheadLimit, 'x');
  LocalHTTPServer server;
  server.serveBody("/big", big);
  auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString(server.url("/big")));
  auto stream = HTTPReadStream::createForHTTPRequest(*message);
  bool sawBytes = false;
  stream->setClient(31, [&](HTTPReadStream&, platform::StreamEvent event) {
    sawBytes = sawBytes || event == platform::kStreamEventHasBytesAvailable;
  });
  stream->scheduleWithRunLoop(platform::RunLoop::mainShared(), platform::kRunLoopDefaultMode);
  ASSERT_TRUE(stream->open());
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] { return sawBytes; }));
  // Nobody reads: the transfer stops at the read-ahead limit.
  std::size_t received = 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  ASSERT_TRUE(platform::testing::runMainUntilCondition([&] {
    const auto n = stream->read(buffer.data(), buffer.size());
    received += static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
    return received == big.size();
  }));
  EXPECT_EQ(received, big.size());
}

TEST(HTTPReadStream, ClosingAnUnfinishedExchangeDropsItsConnection) {
  ScriptedHTTPServer server(ScriptedHTTPServer::silent());
  HTTPStreamRecorder recorder(server.url("/"));
  ASSERT_TRUE(recorder.stream->open());
  ASSERT_TRUE(
      platform::testing::runMainUntilCondition([&] { return server.requests().size() == 1; }));
  recorder.stream->close();
  ASSERT_TRUE(platform::testing::runMainUntilCondition(
      [] { return platform::HTTPTransport::activeTransferCountForTesting() == 0; }));
}

// Polls `condition` without running any run loop, for at most 10 s of real
// time: for what only the transport thread can bring about.
bool eventuallyWithoutRunLoop(const std::function<bool()>& condition) {
  const auto until = platform::testing::outcomeWaitDeadline();
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs one exchange on the calling thread's run loop, in a persistent
// connection of `group` when one is given, calling `beforeRunning` between
// opening the stream and running the loop; the body, or nothing when it did
// not end well.
std::optional<std::string> exchangeOnThisThread(const std::string& url,
                                                std::optional<int> group = std::nullopt,
                                                const std::function<void()>& beforeRunning = {}) {
  auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString(url));
  auto stream = HTTPReadStream::createForHTTPRequest(*message);
  if (group) {
    stream->setProperty(platform::kHTTPStreamPropertyAttemptPersistentConnection, Value(true));
    stream->setProperty("TestGroup", Value(*group));
  }
  std::string body;
  unsigned last = 0;
  stream->setClient(31, [&](HTTPReadStream& s, platform::StreamEvent event) {
    std::uint8_t buffer[4096];
    while (s.hasBytesAvailable())
      body.append(reinterpret_cast<char*>(buffer),
                  static_cast<std::size_t>(s.read(buffer, sizeof buffer)));
    last = event;
  });
  auto loop = platform::RunLoop::currentShared();
  stream->scheduleWithRunLoop(loop, platform::kRunLoopDefaultMode);
  stream->open();
  if (beforeRunning) beforeRunning();
  const unsigned endings =
      platform::kStreamEventEndEncountered | platform::kStreamEventErrorOccurred;
  const auto until = platform::testing::outcomeWaitDeadline();
  while (!(last & endings) && std::chrono::steady_clock::now() < until)
    loop->runInMode(platform::kRunLoopDefaultMode, 0.5, true);
  stream->close();
  if (last != platform::kStreamEventEndEncountered) return std::nullopt;
  return body;
}

TEST(HTTPReadStream, ATransferProgressesWhileNoRunLoopWaitsForIt) {
  LocalHTTPServer server;
  server.serveBody("/a", "a");
  // A thread whose loop waited on the transport's sockets, and keeps them
  // while it is the only loop with exchanges, goes busy elsewhere.
  std::promise<void> releaseFirst;
  platform::DispatchSemaphore firstDone(0);
  bool firstEnded = false;
  std::thread first([&] {
    firstEnded = exchangeOnThisThread(server.url("/a")) == "a";
    firstDone.signal();
    releaseFirst.get_future().wait();
  });
  ASSERT_TRUE(firstDone.waitFor(platform::testing::outcomeWaitLimit()));
  EXPECT_TRUE(firstEnded);
  // A stream of another loop whose thread is busy too: the sockets must go
  // back to the transport thread, or nothing carries it.
  std::shared_ptr<HTTPReadStream> stream;
  platform::DispatchSemaphore opened(0);
  std::promise<void> release;
  std::thread busy([&] {
    auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString(server.url("/a")));
    stream = HTTPReadStream::createForHTTPRequest(*message);
    stream->setClient(31, [](HTTPReadStream&, platform::StreamEvent) {});
    stream->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopDefaultMode);
    stream->open();
    opened.signal();
    release.get_future().wait();
  });
  ASSERT_TRUE(opened.waitFor(platform::testing::outcomeWaitLimit()));
  const bool arrived = eventuallyWithoutRunLoop([&] {
    return stream->hasBytesAvailable() &&
           platform::HTTPTransport::activeTransferCountForTesting() == 0;
  });
  release.set_value();
  releaseFirst.set_value();
  busy.join();
  first.join();
  EXPECT_TRUE(arrived);
  stream->close();
}

// A loop's thread starts its exchanges itself, and one that waited on the
// transport's sockets keeps them while only its loop has exchanges: an
// answer that comes while the loop is busy waits for the loop's next wait,
// which must then carry it. Exchanges in a row whose whole answers are in
// before the loop runs all end with their bodies, on the one connection.
// (That such a row leaves the transport thread asleep saves two crossings
// between threads per exchange: a figure, which the web-request benchmarks
// measure.)
TEST(HTTPReadStream, ExchangesInARowAnsweredWhileTheLoopIsBusyAllArrive) {
  std::atomic<int> answered{0};
  ScriptedHTTPServer server([&answered](ScriptedHTTPServer::Connection& connection) {
    while (connection.readRequest()) {
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
      ++answered;
    }
  });
  constexpr int kExchanges = 20;
  std::vector<std::optional<std::string>> bodies;
  std::thread([&] {
    // The loop runs while the first answer is on the way, so that it waits
    // on the sockets (this one also connects).
    bodies.push_back(exchangeOnThisThread(server.url("/"), 5));
    for (int i = 0; i < kExchanges; ++i) {
      // The whole answer is in before the loop runs.
      const int expected = i + 2;
      bodies.push_back(exchangeOnThisThread(server.url("/"), 5, [&answered, expected] {
        EXPECT_TRUE(
            eventuallyWithoutRunLoop([&answered, expected] { return answered == expected; }));
      }));
    }
  }).join();
  EXPECT_EQ(bodies, std::vector<std::optional<std::string>>(kExchanges + 1, "a"));
  EXPECT_EQ(server.acceptedConnections(), 1u);
}

// A loop's thread waiting on the transport's sockets itself polls those it
// saw when its wait began, and while it waits the transport thread leaves
// them to it: a connection another thread opens meanwhile must reach that
// wait, or nothing carries it.
TEST(HTTPReadStream, AnExchangeOpenedWhileAnotherLoopWaitsIsCarried) {
  LocalHTTPServer server;
  server.serveBody("/a", "a");
  platform::DispatchSemaphore scheduled(0);
  std::atomic<bool> stopped{false};
  std::atomic<platform::RunLoop*> waitingLoop{nullptr};
  std::thread waiting([&] {
    // A stream never opened keeps the loop's mode from running empty.
    auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString(server.url("/a")));
    auto idle = HTTPReadStream::createForHTTPRequest(*message);
    auto loop = platform::RunLoop::currentShared();
    idle->scheduleWithRunLoop(loop, platform::kRunLoopDefaultMode);
    waitingLoop = loop.get();
    scheduled.signal();
    // The clock is virtual and nobody moves it: the wait has no deadline.
    while (!stopped) loop->runInMode(platform::kRunLoopDefaultMode, 60, true);
    idle->close();
  });
  EXPECT_TRUE(scheduled.waitFor(platform::testing::outcomeWaitLimit()));
  // Let that loop settle into its wait; this thread never runs its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HTTPStreamRecorder recorder(server.url("/a"));
  EXPECT_TRUE(recorder.stream->open());
  EXPECT_TRUE(eventuallyWithoutRunLoop([&] {
    return recorder.stream->hasBytesAvailable() &&
           platform::HTTPTransport::activeTransferCountForTesting() == 0;
  }));
  stopped = true;
  waitingLoop.load()->stop();
  waiting.join();
  recorder.stream->close();
}

// A kept connection the server closed is noticed and replaced: the next
// exchange of its group opens another, also when only the transport
// thread carries it.
TEST(HTTPReadStream, AKeptConnectionTheServerClosedIsReplaced) {
  ScriptedHTTPServer server([](ScriptedHTTPServer::Connection& connection) {
    if (connection.readRequest()) connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na");
    // Returning closes the connection the client keeps.
  });
  EXPECT_EQ(exchangeOnThisThread(server.url("/"), 3), "a");
  ASSERT_TRUE(eventuallyWithoutRunLoop([&] { return server.acceptedConnections() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The stream's thread never runs its loop.
  auto message = HTTPMessage::createRequest("GET", *platform::URL::fromString(server.url("/")));
  auto stream = HTTPReadStream::createForHTTPRequest(*message);
  stream->setProperty(platform::kHTTPStreamPropertyAttemptPersistentConnection, Value(true));
  stream->setProperty("TestGroup", Value(3));
  std::thread([&] {
    stream->setClient(31, [](HTTPReadStream&, platform::StreamEvent) {});
    stream->scheduleWithRunLoop(platform::RunLoop::currentShared(), platform::kRunLoopDefaultMode);
    stream->open();
  }).join();
  EXPECT_TRUE(eventuallyWithoutRunLoop([&] {
    return stream->hasBytesAvailable() &&
           platform::HTTPTransport::activeTransferCountForTesting() == 0;
  }));
  EXPECT_EQ(server.acceptedConnections(), 2u);
  stream->close();
}

// An ended exchange's storage goes to the next one; only a few such blocks
// are kept, however many exchanges ended at once.
TEST(HTTPReadStream, AnEndedTransfersStorageIsUsedAgainAndFewAreKept) {
  auto options = [] {
    return platform::HTTPTransferOptions{
        *HTTPMessage::createRequest("GET", *platform::URL::fromString("http://127.0.0.1/")), "",
        false, false, false};
  };
  auto first = platform::HTTPTransfer::create(options());
  const void* storage = first.get();
  first.reset();
  auto second = platform::HTTPTransfer::create(options());
  EXPECT_EQ(second.get(), storage);
  EXPECT_FALSE(second->done);
  EXPECT_TRUE(second->buffer.empty());

  std::vector<std::shared_ptr<platform::HTTPTransfer>> many;
  for (int i = 0; i < 40; ++i) many.push_back(platform::HTTPTransfer::create(options()));
  many.clear();
  EXPECT_GE(platform::HTTPTransport::keptTransferBlockCountForTesting(), 1u);
  EXPECT_LE(platform::HTTPTransport::keptTransferBlockCountForTesting(), 8u);
}

TEST(HTTPReadStream, ExchangesOfSeveralThreadsAtOnceAllComplete) {
  LocalHTTPServer server;
  const std::string body(10000, 'a');
  server.serveBody("/a", body);
  constexpr int kThreads = 3;
  constexpr int kExchanges = 10;
  std::vector<std::thread> threads;
  std::vector<int> completed(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kExchanges; ++i) {
        if (exchangeOnThisThread(server.url("/a"), t) == body)
          ++completed[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(completed[static_cast<std::size_t>(t)], kExchanges);
  EXPECT_EQ(server.connectionCount(), static_cast<std::size_t>(kThreads));
}

}  // namespace
