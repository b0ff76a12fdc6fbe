// The service side of a connection and the frame format, over an in-process
// socket pair whose other end the test drives byte by byte.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "ServiceTestSupport.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/ipc/ServiceConnection.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/ipc/ServiceListener.h"
#include "platform/ipc/ServiceMessage.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform::testing {
namespace {

// Sends the arguments back unchanged and keeps no state, so a test can tell from the reply which
// request it belongs to.
class Echo : public ExportedObject {
 public:
  void handleServiceRequest(const std::string&, Array arguments,
                            std::shared_ptr<ServiceReply> reply) override {
    reply->send(std::move(arguments));
  }
};

class ServiceWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerServiceCodingClasses();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The test keeps and closes this end; the connection is given the other, which is why TearDown
    // closes just one descriptor.
    peer_ = fds[0];
    service_ = ServiceConnection::connectionWithSocket(fds[1]);
    service_->setExportedInterface(testServiceInterface());
    service_->setExportedObject(std::make_shared<Echo>());
    // The handler captures the shared pointer and not the fixture, so an invalidation that arrives
    // late, even one caused by TearDown, still finds a live promise. The promise takes one value,
    // so the handler must run at most once per connection.
    auto ended = ended_;
    service_->setInvalidationHandler([ended] { ended->set_value(); });
    service_->resume();
    // A read on the test's end gives up after 20 seconds, so a service that stays silent fails the
    // test instead of hanging it.
    struct timeval limit {
      20, 0
    };
    ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void TearDown() override {
    // The connection goes first, while the peer is still open. If socketpair failed in SetUp, the
    // pointer is null and peer_ is still -1, and both steps do nothing.
    service_.reset();
    if (peer_ >= 0) ::close(peer_);
  }

  // Leaves the kind at its default, which the service takes as a request. The arguments must be
  // archivable, since the result is dereferenced unchecked. A failed assertion here leaves this
  // helper but not the calling test.
  void sendRequest(std::uint64_t id, const std::string& selector, const Array& arguments) {
    ServiceMessage m;
    m.identifier = id;
    m.selector = selector;
    m.arguments = *archiveServiceArguments(arguments, nullptr);
    ASSERT_TRUE(writeServiceFrame(peer_, m.encoded()));
  }

  // Reads one frame, blocking up to the receive timeout. ASSERT macros need a void function, so
  // failures are recorded with EXPECT and a default message is returned; the caller's own checks
  // then run on it without touching an empty optional.
  ServiceMessage readAnswer() {
    Data payload;
    EXPECT_EQ(readServiceFrame(peer_, &payload), FrameReadResult::Frame);
    auto m = ServiceMessage::decode(payload, nullptr);
    EXPECT_TRUE(m);
    return m.value_or(ServiceMessage{});
  }

  // Takes the future out of the promise, so a test can call this once.
  bool endsWithin(std::chrono::seconds limit) {
    return ended_->get_future().wait_for(limit) == std::future_status::ready;
  }

  int peer_ = -1;
  std::shared_ptr<ServiceConnection> service_;
  std::shared_ptr<std::promise<void>> ended_ = std::make_shared<std::promise<void>>();
};

TEST_F(ServiceWireTest, RequestsAreAnsweredUnderTheirIdentifier) {
  sendRequest(41, "echo:withReply:", {Value("a")});
  sendRequest(42, "echo:withReply:", {Value::array({1, 2})});
  // The answers are read in the order the requests were sent: 41 is expected first, then 42.
  ServiceMessage first = readAnswer();
  ServiceMessage second = readAnswer();
  EXPECT_EQ(first.kind, ServiceMessage::Kind::Reply);
  EXPECT_EQ(first.identifier, 41u);
  EXPECT_EQ(second.identifier, 42u);
  auto values = unarchiveServiceArguments(second.arguments, {{"NSArray"}}, nullptr);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at(0), Value::array({1, 2}));
}

TEST_F(ServiceWireTest, UndecodableRequestsAreAnsweredWithAFailure) {
  // Class not allowed, wrong argument count, unknown method.
  sendRequest(1,
              "echo:withReply:", {Value(std::make_shared<CodedURL>(URL::fileURLWithPath("/x")))});
  sendRequest(2, "echo:withReply:", {Value(1), Value(2)});
  sendRequest(3, "unknown:", {Value(1)});
  for (std::uint64_t id : {1u, 2u, 3u}) {
    ServiceMessage m = readAnswer();
    EXPECT_EQ(m.kind, ServiceMessage::Kind::Failure);
    EXPECT_EQ(m.identifier, id);
    EXPECT_EQ(m.errorCode, kServiceReplyInvalidError);
  }
  // A request that cannot be decoded costs only its own answer. The connection stays up, unlike
  // after the broken streams below.
  sendRequest(4, "echo:withReply:", {Value("still served")});
  EXPECT_EQ(readAnswer().kind, ServiceMessage::Kind::Reply);
}

// Raw bytes for the service to read, length prefix included. An empty list stands for closing the
// sending direction without writing anything.
struct BrokenStream {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

class ServiceWireBrokenStreamTest : public ServiceWireTest,
                                    public ::testing::WithParamInterface<BrokenStream> {};

TEST_P(ServiceWireBrokenStreamTest, EndsTheConnection) {
  const auto& bytes = GetParam().bytes;
  // Only the write half is shut, so the test can still read from the socket and see the service
  // close its end.
  if (bytes.empty()) {
    ::shutdown(peer_, SHUT_WR);
  } else {
    ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The wait comes before the isValid() check, because the service notices the broken stream in
  // its own time.
  EXPECT_TRUE(endsWithin(platform::testing::outcomeWaitLimit()));
  EXPECT_FALSE(service_->isValid());
  Data payload;
  // End of stream as the very first result also shows that no failure answer was sent before the
  // close.
  EXPECT_EQ(readServiceFrame(peer_, &payload), FrameReadResult::EndOfStream)
      << "the service closed its end";
}

// A frame is a four-byte length, most significant byte first, then the payload. {0, 0, 0, 3} is
// followed by exactly three bytes, so Malformed is a complete frame whose payload is no message.
// The oversize and zero lengths are rejected on the prefix alone, with no payload sent.
INSTANTIATE_TEST_SUITE_P(
    Frames, ServiceWireBrokenStreamTest,
    ::testing::Values(BrokenStream{"Malformed", {0, 0, 0, 3, 'b', 'a', 'd'}},
                      BrokenStream{"Oversize", {0x01, 0x00, 0x00, 0x01}},  // 16 MiB + 1
                      BrokenStream{"ZeroLength", {0, 0, 0, 0}},
                      BrokenStream{"AnswerFromTheClient",
                                   [] {
                                     // This message is well formed and its frame is correct; what
                                     // ends the connection is its kind, since a client may send
                                     // requests but not answers. The prefix is built by hand: a
                                     // payload of 300 bytes would give 0, 0, 1, 44.
                                     ServiceMessage m;
                                     m.kind = ServiceMessage::Kind::Failure;
                                     m.identifier = 1;
                                     Data d = m.encoded();
                                     std::uint32_t n = static_cast<std::uint32_t>(d.size());
                                     Data frame{std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                                                std::uint8_t(n >> 8), std::uint8_t(n)};
                                     frame.insert(frame.end(), d.begin(), d.end());
                                     return frame;
                                   }()},
                      BrokenStream{"EndOfStream", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceFrameTest, LimitsAreCheckedBeforeReading) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The last argument is the largest payload allowed. Both refused writes must leave the stream
  // untouched, or the read below would not find the 16-byte frame first. A payload of exactly 16
  // passes in both directions.
  EXPECT_FALSE(writeServiceFrame(fds[0], Data(17, 1), 16)) << "too large to send";
  EXPECT_FALSE(writeServiceFrame(fds[0], Data{}, 16)) << "empty frames do not exist";
  ASSERT_TRUE(writeServiceFrame(fds[0], Data(16, 7), 16));
  Data payload;
  EXPECT_EQ(readServiceFrame(fds[1], &payload, 16), FrameReadResult::Frame);
  EXPECT_EQ(payload, Data(16, 7));
  // The sender's limit is raised to 32 so that a 17-byte frame gets onto the stream and the
  // reader's limit of 16 is what refuses it.
  ASSERT_TRUE(writeServiceFrame(fds[0], Data(17, 1), 32));
  EXPECT_EQ(readServiceFrame(fds[1], &payload, 16), FrameReadResult::Oversize);
  // The prefix promises nine bytes and two follow. Closing the writer then ends the stream inside
  // a frame, which has to be told apart from an end between frames: Failed, not EndOfStream. A
  // fresh pair is used because the first may still hold the refused payload.
  const std::uint8_t truncated[] = {0, 0, 0, 9, 1, 2};
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  ASSERT_EQ(::write(other[0], truncated, sizeof truncated), 6);
  ::close(other[0]);
  EXPECT_EQ(readServiceFrame(other[1], &payload), FrameReadResult::Failed);
  for (int fd : {fds[0], fds[1], other[1]}) ::close(fd);
}

// A socket pair made by a process of its own (a forked child that ends at
// once): the kernel keeps the child as the maker of the socket.
int socketMadeByAnotherProcess() {
  int channel[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    int pair[2];
    // The child makes the pair and passes one end over the channel; its own copies close when it
    // exits.
    const bool sent =
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0 && sendServiceSocket(channel[1], pair[0]);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  // Stays -1 if the fork failed or no socket arrived, which the caller checks. Our copy of the
  // child's channel end is closed by now, so a child that exits without sending ends the receive
  // instead of leaving it blocked.
  int socket = -1;
  if (child > 0) {
    receiveServiceControlMessage(channel[0], &socket);
    ::waitpid(child, nullptr, 0);
  }
  ::close(channel[0]);
  return socket;
}

// Counts the connections offered and accepts each one, setting the interface and object before
// resume() so that the first request finds them in place.
class CountingEchoDelegate : public ServiceListenerDelegate {
 public:
  bool shouldAcceptNewConnection(ServiceListener&,
                                 const std::shared_ptr<ServiceConnection>& connection) override {
    ++offers;
    connection->setExportedInterface(testServiceInterface());
    connection->setExportedObject(std::make_shared<Echo>());
    connection->resume();
    return true;
  }
  std::atomic<int> offers{0};
};

// The listener serves the program at the other end of its control stream and
// takes only the connections that program made; it returns when the stream ends.
TEST(ServiceListenerTest, TakesOnlyConnectionsTheApplicationMade) {
  registerServiceCodingClasses();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[1]);
  // A pipe is not a socket, so resume() must refuse it at once rather than start serving.
  EXPECT_FALSE(ServiceListener::listenerWithSocket(pipeEnds[0])->resume()) << "no control stream";

  int control[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control), 0);
  auto listener = ServiceListener::listenerWithSocket(control[1]);
  auto delegate = std::make_shared<CountingEchoDelegate>();
  listener->setDelegate(delegate);
  const int foreign = socketMadeByAnotherProcess();
  ASSERT_GE(foreign, 0);
  LogCapture log;
  std::promise<std::optional<ServiceMessage>> answer;
  // The application's side needs its own thread, because resume() below keeps this one until
  // control[0] is closed.
  std::thread application([&] {
    // The foreign socket goes first, so the echo on the second one also proves that a refusal does
    // not stop the listener.
    sendServiceSocket(control[0], foreign);
    ::close(foreign);
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    sendServiceSocket(control[0], pair[1]);
    ::close(pair[1]);
    ServiceMessage request;
    request.identifier = 9;
    request.selector = "echo:withReply:";
    request.arguments = *archiveServiceArguments({Value("served")}, nullptr);
    Data payload;
    // Each path sets the promise, so a failed exchange shows up as an empty reply and not as an
    // endless wait, and the thread still goes on to close the control stream.
    if (writeServiceFrame(pair[0], request.encoded()) &&
        readServiceFrame(pair[0], &payload) == FrameReadResult::Frame) {
      answer.set_value(ServiceMessage::decode(payload, nullptr));
    } else {
      answer.set_value(std::nullopt);
    }
    ::close(pair[0]);
    ::close(control[0]);  // lets the service go
  });
  EXPECT_TRUE(listener->resume());
  application.join();
  auto reply = answer.get_future().get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->identifier, 9u);
  EXPECT_EQ(reply->kind, ServiceMessage::Kind::Reply);
  EXPECT_EQ(delegate->offers.load(), 1) << "the foreign socket never reached the delegate";
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "ServiceListener: refused a connection the application did not make"});
}

}  // namespace
}  // namespace platform::testing
