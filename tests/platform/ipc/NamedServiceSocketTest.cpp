// Services reached by a socket path: listening, connecting, and the bounded,
// deadline-limited reads of a client.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceErrors.h"
#include "platform/testing/TestTimeLimit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder, so that socket files of different tests or runs cannot meet. It
// sits directly under /tmp to keep paths short: a Unix socket address on Linux has room for 108
// bytes of path.
class NamedServiceSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qnsock-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
    ASSERT_TRUE(::mkdtemp(pattern));
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(NamedServiceSocketTest, ARequestGetsTheFrameThatAnswersIt) {
  const fs::path path = folder_ / "echo.socket";
  UniqueFd listening(listenOnServiceSocket(path, 0666, nullptr));
  ASSERT_TRUE(listening);
  EXPECT_TRUE(isListeningServiceSocket(listening.get()));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // A umask of 022 would take the write bits from group and others; the full 0666 shows that the
  // mode asked for is the one on the file.
  EXPECT_EQ(status.st_mode & 0777, 0666u);
  // sendRequest blocks until the answer is there, so the service needs a thread of its own. The
  // socket is already listening, so the client may connect before accept is reached.
  std::thread service([&] {
    UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
    Data frame;
    if (readServiceFrame(peer.get(), &frame) == FrameReadResult::Frame) {
      frame.push_back('!');
      writeServiceFrame(peer.get(), frame);
    }
  });
  UniqueFd client(connectToServiceSocket(path, nullptr));
  ASSERT_TRUE(client);
  EXPECT_FALSE(isListeningServiceSocket(client.get()));
  Error error;
  auto reply = NamedServiceClient::sendRequest(client.get(), Data{'h', 'i'}, 64,
                                               platform::testing::outcomeWaitDeadline(), &error);
  // Joined before the assertion: a failed ASSERT leaves the test, and destroying a thread that is
  // still joinable ends the whole program.
  service.join();
  ASSERT_TRUE(reply) << error.description();
  EXPECT_EQ(*reply, (Data{'h', 'i', '!'}));
}

TEST_F(NamedServiceSocketTest, ReadsAreBoundedAndEndAtTheirDeadline) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]), theirs(pair[1]);
  const auto later = platform::testing::outcomeWaitDeadline();
  Data frame;
  // Nothing arrives: the deadline ends the wait (one already passed ends it at once).
  EXPECT_EQ(readServiceFrameBefore(ours.get(), &frame, 64, std::chrono::steady_clock::now()),
            FrameReadResult::TimedOut);
  // Half a frame, then nothing.
  const std::uint8_t half[] = {0, 0, 0, 8, 'a', 'b'};
  // The four header bytes give the length in big-endian order: 8 here, of which only two body
  // bytes follow.
  ASSERT_EQ(::write(theirs.get(), half, sizeof half), 6);
  EXPECT_EQ(readServiceFrameBefore(ours.get(), &frame, 64, std::chrono::steady_clock::now()),
            FrameReadResult::TimedOut);
  // The two bytes that did arrive are not handed out as a frame.
  EXPECT_TRUE(frame.empty());

  int next[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, next), 0);
  // A fresh pair, since the old stream stopped inside a frame and anything written next would
  // count as the rest of its body.
  ours.reset(next[0]);
  theirs.reset(next[1]);
  // A length above the maximum is refused before anything is read or kept for it.
  const std::uint8_t huge[] = {0xff, 0xff, 0xff, 0xf0};
  // 0xfffffff0 is 4294967280, far above the maximum of 64.
  ASSERT_EQ(::write(theirs.get(), huge, sizeof huge), 4);
  EXPECT_EQ(readServiceFrameBefore(ours.get(), &frame, 64, later), FrameReadResult::Oversize);
  EXPECT_EQ(frame.capacity(), 0u);
  // The end of the stream.
  theirs.reset();
  // The refused length was all that had been written, so the reader meets the end with no part of
  // a frame before it.
  EXPECT_EQ(readServiceFrameBefore(ours.get(), &frame, 64, later), FrameReadResult::EndOfStream);
}

// A frame read from one sender: every part must come from that process; a
// part written by a child that shares the socket ends the read.
TEST_F(NamedServiceSocketTest, AFrameFromASenderIsReadOnlyFromThatProcess) {
  const std::uint8_t frame[] = {0, 0, 0, 4, 'a', 'b', 'c', 'd'};
  // Writes the frame's bytes [begin, end), from a forked child or from here.
  auto write = [&](int fd, std::size_t begin, std::size_t end, bool fromChild) {
    if (!fromChild) {
      ASSERT_EQ(::write(fd, frame + begin, end - begin), ssize_t(end - begin));
      return;
    }
    // The child leaves by _exit so that it does not run the test program's exit handlers or flush
    // its copied buffers; its exit status says whether the write was complete.
    const pid_t child = ::fork();
    if (child == 0)
      ::_exit(::write(fd, frame + begin, end - begin) == ssize_t(end - begin) ? 0 : 1);
    int status = 0;
    // Waiting also fixes the order: the header is in the socket before the body is written.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
  };
  const struct {
    const char* name;
    bool headerFromChild, bodyFromChild;
    FrameReadResult result;
  } cases[] = {
      {"ours", false, false, FrameReadResult::Frame},
      {"child's", true, true, FrameReadResult::OtherSender},
      {"child's body", false, true, FrameReadResult::OtherSender},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd ours(pair[0]), theirs(pair[1]);
    const int on = 1;
    // Set before the first write, so that the kernel records the sender's credentials with the
    // data as it is queued.
    ASSERT_EQ(::setsockopt(ours.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
    // Header [0, 4) and body [4, 8) go in separate writes, so each can have its own sender. In the
    // third case the header passes and the body alone ends the read.
    write(theirs.get(), 0, 4, c.headerFromChild);
    write(theirs.get(), 4, sizeof frame, c.bodyFromChild);
    Data read;
    EXPECT_EQ(readServiceFrameFromSender(ours.get(), &read, 64,
                                         platform::testing::outcomeWaitDeadline(), ::getpid()),
              c.result);
    EXPECT_EQ(read.size(), c.result == FrameReadResult::Frame ? 4u : 0u);
  }
}

TEST_F(NamedServiceSocketTest, AClientSeesTheServiceEndWithoutAnswer) {
  const fs::path path = folder_ / "mute.socket";
  UniqueFd listening(listenOnServiceSocket(path, 0600, nullptr));
  std::thread service([&] {
    UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
    Data frame;
    // Leaving the lambda closes the accepted socket, so the client meets the end of the stream
    // well before its deadline and reports an interruption, not a timeout.
    readServiceFrame(peer.get(), &frame);  // read, then hang up
  });
  UniqueFd client(connectToServiceSocket(path, nullptr));
  Error error;
  EXPECT_FALSE(NamedServiceClient::sendRequest(client.get(), Data{1}, 64,
                                               platform::testing::outcomeWaitDeadline(), &error));
  service.join();
  EXPECT_EQ(error.code(), kServiceConnectionInterruptedError);
}

TEST_F(NamedServiceSocketTest, PathsAreCheckedBeforeBinding) {
  // A stale socket is replaced; a file of another kind is not.
  const fs::path path = folder_ / "service.socket";
  { UniqueFd first(listenOnServiceSocket(path, 0600, nullptr)); }
  Error error;
  // Closing the first listener left its file behind. Connecting to that gives ECONNREFUSED, while
  // a path with no file gives ENOENT, as checked at the end.
  EXPECT_FALSE(UniqueFd(connectToServiceSocket(path, &error)));
  EXPECT_EQ(error.code(), ECONNREFUSED);
  // A plain bind on the leftover file would fail with EADDRINUSE; success here shows that the
  // stale socket was removed first.
  EXPECT_TRUE(UniqueFd(listenOnServiceSocket(path, 0600, nullptr)));
  const fs::path file = folder_ / "file";
  std::ofstream(file) << "keep";
  EXPECT_FALSE(UniqueFd(listenOnServiceSocket(file, 0600, &error)));
  EXPECT_EQ(error.code(), EEXIST);
  EXPECT_TRUE(fs::is_regular_file(file));
  // The name alone has 120 characters, more than the 108 bytes a socket address can hold.
  EXPECT_FALSE(UniqueFd(listenOnServiceSocket(folder_ / std::string(120, 'x'), 0600, &error)));
  EXPECT_EQ(error.code(), ENAMETOOLONG);
  EXPECT_FALSE(UniqueFd(connectToServiceSocket(folder_ / "none", &error)));
  EXPECT_EQ(error.code(), ENOENT);
}

}  // namespace
}  // namespace platform
