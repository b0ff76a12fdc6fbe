// The framing of the helper pipe: two handlers joined by real pipes in this
// process, and raw frames written at a handler the way a hostile or broken
// peer could.
#include "QNKit/Catalog/QNCatalogMessageHandler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "QNKit/Catalog/QNCatalogMessageHeader.h"
#include "platform/core/Error.h"
#include "platform/ipc/ServiceCoding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/testing/TestTimeLimit.h"

namespace {

using platform::Data;
using platform::Value;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
};

Data frameBytes(std::uint64_t type, std::uint64_t identifier, const Data& payload,
                std::optional<std::uint64_t> announced = std::nullopt) {
  QNCatalogMessageHeader header{type, identifier, announced.value_or(payload.size())};
  // Sized at once: GCC 12 takes an insert after the header for a write past it.
  Data bytes(kQNCatalogMessageHeaderSize + payload.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  std::copy(payload.begin(), payload.end(), bytes.begin() + kQNCatalogMessageHeaderSize);
  return bytes;
}

void writeBytes(int fd, const Data& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Collects what a handler receives; tests wait for a count.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::uint64_t, Value>> messages;
  bool ended = false;

  void add(std::uint64_t identifier, Value value) {
    std::lock_guard lock(mutex);
    messages.emplace_back(identifier, std::move(value));
    changed.notify_all();
  }
  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
  bool waitForCount(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, platform::testing::outcomeWaitLimit(),
                            [&] { return messages.size() >= count; });
  }
  bool waitForEnd() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, platform::testing::outcomeWaitLimit(), [&] { return ended; });
  }
};

// A handler reading `in`, its messages and its stream end in an inbox.
std::shared_ptr<QNCatalogMessageHandler> receiver(int in, Inbox& inbox) {
  auto handler = QNCatalogMessageHandler::create();
  handler->setReceiveSerializedMessageHandler(
      [&inbox](QNCatalogMessageHandler&, std::uint64_t identifier, const Value& object) {
        inbox.add(identifier, object);
      });
  handler->setStreamEndHandler([&inbox] { inbox.end(); });
  handler->setReceiveHandle(in);
  return handler;
}

class QNCatalogMessageHandlerTest : public ::testing::Test {
 protected:
  // The client's pipe to the server and the server's pipe back.
  Pipe toServer;
  Pipe toClient;
};

TEST_F(QNCatalogMessageHandlerTest, MessagesAndRepliesTravelWithCountingIdentifiers) {
  std::promise<Value> first, second;
  auto server = QNCatalogMessageHandler::create();
  server->setReceiveSerializedMessageHandler(
      [](QNCatalogMessageHandler& self, std::uint64_t identifier, const Value& object) {
        Value reply = Value::dictionary({{"id", identifier}, {"nil", object.isNone()}});
        if (object) reply.set("echo", object);
        self.sendSerializedReply(reply, identifier);
      });
  server->setSendHandle(toClient.write);
  server->setReceiveHandle(toServer.read);
  auto client = QNCatalogMessageHandler::create();
  client->setSendHandle(toServer.write);
  client->setReceiveHandle(toClient.read);

  const auto error = platform::Error::create("Domain", 7);
  const Value sent =
      Value::dictionary({{"command", 2},
                         {"parameters", Value::dictionary({{"script", Value::array({"a", 1.5})}})},
                         {"error", Value(error)}});
  EXPECT_EQ(client->sendSerializedMessage(sent,
                                          [&](const std::optional<Value>& reply) {
                                            first.set_value(reply.value_or(Value("none")));
                                          }),
            1u);
  // An empty payload reaches the serialized callback as nil.
  EXPECT_EQ(
      client->sendMessage(
          {},
          [&](const std::optional<Data>& reply) {
            second.set_value(
                reply ? QNCatalogMessageHandler::deserializedPayload(*reply).value_or(Value("none"))
                      : Value("none"));
          }),
      2u);
  auto firstReply = first.get_future();
  ASSERT_EQ(firstReply.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  Value echoed = firstReply.get();
  EXPECT_EQ(echoed["id"].integerValue(), 1);
  EXPECT_EQ(echoed["echo"]["parameters"], sent["parameters"]);
  auto decodedError = echoed["echo"]["error"].asObject<platform::Error>();
  ASSERT_TRUE(decodedError);
  EXPECT_EQ(decodedError->domain(), "Domain");
  EXPECT_EQ(decodedError->code(), 7);
  auto secondReply = second.get_future();
  ASSERT_EQ(secondReply.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  Value secondEcho = secondReply.get();
  EXPECT_EQ(secondEcho["id"].integerValue(), 2);
  EXPECT_TRUE(secondEcho["nil"].boolValue());
}

TEST_F(QNCatalogMessageHandlerTest, FramesSplitAcrossReadsOrJoinedInOneAreEachHandledInOrder) {
  Inbox inbox;
  auto handler = receiver(toServer.read, inbox);
  Data one = frameBytes(0, 1, *QNCatalogMessageHandler::serializedPayload(Value("one")));
  Data two = frameBytes(0, 2, *QNCatalogMessageHandler::serializedPayload(Value("two")));
  Data three = frameBytes(0, 3, {});
  // The first frame a byte at a time: nothing arrives before its last byte.
  for (std::size_t i = 0; i + 1 < one.size(); ++i) writeBytes(toServer.write, {one[i]});
  Data rest = {one.back()};
  rest.insert(rest.end(), two.begin(), two.end());
  rest.insert(rest.end(), three.begin(), three.end());
  writeBytes(toServer.write, rest);
  ASSERT_TRUE(inbox.waitForCount(3));
  std::lock_guard lock(inbox.mutex);
  EXPECT_EQ(inbox.messages[0], std::make_pair(std::uint64_t{1}, Value("one")));
  EXPECT_EQ(inbox.messages[1], std::make_pair(std::uint64_t{2}, Value("two")));
  EXPECT_EQ(inbox.messages[2], std::make_pair(std::uint64_t{3}, Value()));
  EXPECT_FALSE(inbox.ended);
}

TEST_F(QNCatalogMessageHandlerTest, RepliesToUnknownIdentifiersAndOtherTypesAreDropped) {
  std::promise<Value> answered;
  auto client = QNCatalogMessageHandler::create();
  client->setSendHandle(toServer.write);
  client->setReceiveHandle(toClient.read);
  ASSERT_EQ(client->sendSerializedMessage(Value("ask"),
                                          [&](const std::optional<Value>& reply) {
                                            answered.set_value(reply.value_or(Value("none")));
                                          }),
            1u);
  writeBytes(toClient.write,
             frameBytes(1, 99, *QNCatalogMessageHandler::serializedPayload(Value("stray"))));
  writeBytes(toClient.write,
             frameBytes(7, 1, *QNCatalogMessageHandler::serializedPayload(Value("odd type"))));
  // Only the low 32 bits of the type count.
  writeBytes(toClient.write,
             frameBytes((std::uint64_t{5} << 32) | 1, 1,
                        *QNCatalogMessageHandler::serializedPayload(Value("answer"))));
  auto reply = answered.get_future();
  ASSERT_EQ(reply.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  EXPECT_EQ(reply.get(), Value("answer"));
}

// Lengths a broken or hostile peer could announce: each ends the stream
// without reading past the buffer, and the replies still awaited get none.
TEST_F(QNCatalogMessageHandlerTest, AnOversizedLengthEndsTheStreamAndAnswersTheWaitingReplies) {
  const std::uint64_t lengths[] = {kQNCatalogMessageMaxPayloadLength + 1,
                                   std::numeric_limits<std::uint64_t>::max(),
                                   std::numeric_limits<std::uint64_t>::max() - 23};
  for (std::uint64_t length : lengths) {
    SCOPED_TRACE(length);
    Pipe in, out;
    Inbox inbox;
    std::promise<bool> noReply;
    auto handler = receiver(in.read, inbox);
    handler->setSendHandle(out.write);
    handler->sendMessage({1, 2, 3}, [&](const std::optional<Data>& payload) {
      noReply.set_value(!payload.has_value());
    });
    writeBytes(in.write, frameBytes(0, 1, {}, length));
    writeBytes(in.write, frameBytes(0, 2, {}));  // never read
    ASSERT_TRUE(inbox.waitForEnd());
    auto future = noReply.get_future();
    ASSERT_EQ(future.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_TRUE(handler->hasStreamEnded());
    std::lock_guard lock(inbox.mutex);
    EXPECT_TRUE(inbox.messages.empty());
    ::close(in.write);
    ::close(out.read);
  }
}

TEST_F(QNCatalogMessageHandlerTest, EndOfFileAnswersWaitingAndLaterRepliesWithNothing) {
  Inbox inbox;
  std::promise<bool> waiting;
  auto handler = receiver(toClient.read, inbox);
  handler->setSendHandle(toServer.write);
  handler->sendMessage({},
                       [&](const std::optional<Data>& payload) { waiting.set_value(!payload); });
  ::close(toClient.write);
  ASSERT_TRUE(inbox.waitForEnd());
  auto future = waiting.get_future();
  ASSERT_EQ(future.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  EXPECT_TRUE(future.get());
  bool answeredAtOnce = false;
  handler->sendMessage({}, [&](const std::optional<Data>& payload) { answeredAtOnce = !payload; });
  EXPECT_TRUE(answeredAtOnce);
}

TEST_F(QNCatalogMessageHandlerTest, WritingToAPeerThatWentAwayFailsWithoutEndingTheProcess) {
  auto handler = QNCatalogMessageHandler::create();
  handler->setSendHandle(toServer.write);
  ::close(toServer.read);
  bool noReply = false;
  handler->sendMessage({1}, [&](const std::optional<Data>& payload) { noReply = !payload; });
  EXPECT_TRUE(noReply);
  EXPECT_FALSE(handler->sendReply({1}, 1));
}

// Payloads decode only allowed value types: a URL record (a class the archive
// reader knows, but not a message value) drops the message.
TEST_F(QNCatalogMessageHandlerTest, PayloadsWithClassesOutsideTheAllowListAreDropped) {
  Inbox inbox;
  auto handler = receiver(toServer.read, inbox);
  platform::registerServiceCodingClasses();
  platform::Error error;
  auto url = platform::URL::fromString("file:///etc/passwd");
  ASSERT_TRUE(url);
  auto foreign = platform::KeyedArchiver::archivedData(
      Value::array({Value(std::make_shared<platform::CodedURL>(*url))}), &error);
  ASSERT_TRUE(foreign) << error.description();
  writeBytes(toServer.write, frameBytes(0, 1, *foreign));
  writeBytes(toServer.write, frameBytes(0, 2, {0xde, 0xad}));  // no archive at all
  writeBytes(toServer.write,
             frameBytes(0, 3, *QNCatalogMessageHandler::serializedPayload(Value(3))));
  ASSERT_TRUE(inbox.waitForCount(1));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].first, 3u);
}

// The target application's end stops reading, after what it wrote before
// it ended has been read.
TEST_F(QNCatalogMessageHandlerTest, TheTargetApplicationsEndStopsReading) {
  // Made before the fork: the child of a threaded process only writes and exits.
  const Data frame =
      frameBytes(0, 1, *QNCatalogMessageHandler::serializedPayload(Value("last words")));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toServer.read);
    [[maybe_unused]] ssize_t n = ::write(toServer.write, frame.data(), frame.size());
    ::_exit(0);
  }
  Inbox inbox;
  auto handler = receiver(toServer.read, inbox);
  handler->setTargetApp(child);
  // Our own copy of the write end stays open: only the target's end can stop
  // the reading.
  ASSERT_TRUE(inbox.waitForEnd());
  int status = 0;
  ::waitpid(child, &status, 0);
  // The end is told on the reader thread; messages read before it come
  // through the message queue, so they may follow it.
  ASSERT_TRUE(inbox.waitForCount(1));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].second, Value("last words"));
}

}  // namespace
