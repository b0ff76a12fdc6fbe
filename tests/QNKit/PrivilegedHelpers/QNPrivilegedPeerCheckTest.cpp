// The privileged tool's check of its peers, met by real processes: what the
// peer maps, where its program lies, and the binding of the check to the
// connection (an exec after connecting, a forked child, an exec after the
// check).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "platform/core/UniqueFd.h"
#include "platform/testing/TestTimeLimit.h"

namespace privilegedtest {
namespace {

using platform::Value;

class QNPrivilegedPeerCheckTest : public PrivilegedToolFixture {
 protected:
  // The bytes of the request frame the client program sends for `steps`.
  static platform::Data requestFrame(const platform::Array& steps) {
    const platform::Data payload = QNPrivilegedScriptRequest::withSteps(steps, nullptr)->encoded();
    platform::Data frame{std::uint8_t(payload.size() >> 24), std::uint8_t(payload.size() >> 16),
                         std::uint8_t(payload.size() >> 8), std::uint8_t(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  }

  // Runs `program` (a copy of the client) and answers its exit status.
  int runProgram(const fs::path& program, const fs::path& steps, const std::string& name) {
    std::optional<pid_t> pid = platform::Task::launch(
        program, {(root_ / "sys").string(), steps.string(), (root_ / (name + ".result")).string()},
        -1, nullptr);
    EXPECT_TRUE(pid);
    return pid ? waitForExit(*pid) : -1;
  }
};

// A library preloaded from a folder its user can write, which blanks its own
// LD_PRELOAD entry at load: the environment the tool can read says nothing,
// what the process maps does. The same user's client without it is served.
TEST_F(QNPrivilegedPeerCheckTest, RefusesALibraryPreloadedFromAUsersFolderThatHidesItself) {
  if (!openToOtherUsers()) GTEST_SKIP() << "a second user needs root";
  blessForClientProgram();
  const fs::path folder = root_ / "user" / "lib";
  fs::create_directories(folder);
  const fs::path library = folder / "libhide.so";
  fs::copy_file(TARNWELL_ENVIRONMENT_HIDING_PRELOAD, library);
  ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(library.c_str(), kOtherUser, kOtherUser), 0);
  // Nothing for the policy to refuse: a reply or none is the peer check's.
  const fs::path steps = writeSteps(prologue());
  // A sanitizer build insists on coming first.
  const std::string sanitizer = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0";
  const struct {
    const char* name;
    std::vector<std::string> environment;
    int status;
  } cases[] = {
      {"plain", {sanitizer}, 0},
      {"hidden", {"LD_PRELOAD=" + library.string(), sanitizer}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UniqueFd listening = listenForTool();
    const pid_t client = startClientAs(kOtherUser, steps, c.name, {}, c.environment);
    const pid_t tool = startToolOnceAClientWaits(std::move(listening));
    EXPECT_EQ(waitForExit(client), c.status) << userResult(c.name).description();
    EXPECT_EQ(waitForExit(tool), 0);
  }
}

// The blessed client's file, or a folder above it, writable by others: they
// could put their own code in its place, so it is refused however its
// signature reads. The same file in trusted folders is served.
TEST_F(QNPrivilegedPeerCheckTest, RefusesAClientWhoseProgramOthersMayChange) {
  const struct {
    const char* name;
    fs::perms folder, program;
    bool served;
  } cases[] = {
      {"trusted", fs::perms(0755), fs::perms(0755), true},
      {"group-writable-program", fs::perms(0755), fs::perms(0775), false},
      {"others-writable-program", fs::perms(0755), fs::perms(0757), false},
      {"others-writable-folder", fs::perms(0777), fs::perms(0755), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    const fs::path client = folder / "client";
    fs::create_directories(folder);
    fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT, client);
    fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT ".signature", folder / "client.signature");
    QNPrivilegedHelperManager::setAuthorizedClientPath(client);
    ASSERT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
        kQNPrivilegedHelperLabel, std::nullopt, nullptr));
    fs::permissions(client, c.program);
    fs::permissions(folder, c.folder);
    EXPECT_EQ(runProgram(client, touchingSteps(c.name), c.name), c.served ? 0 : 3);
    EXPECT_EQ(fs::exists(applications_ / c.name), c.served);
  }
}

// A process connects, sends a request, and only then becomes the blessed
// client by exec'ing it with the connection kept: when the tool checks it,
// it runs the client, but what it sent was sent before.
TEST_F(QNPrivilegedPeerCheckTest, RefusesAConnectionHandedToAnExecdClient) {
  blessForClientProgram();
  platform::UniqueFd listening = listenForTool();
  auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
  ASSERT_TRUE(job);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, job->socketPath.c_str(), sizeof address.sun_path - 1);
  const platform::Data frame =
      requestFrame(withPrologue({step(7, {{Value("URL"), url(applications_ / "execd")}})}));
  std::vector<std::string> argvStorage{TARNWELL_PRIVILEGED_TOOL_CLIENT,
                                       (root_ / "sys").string(),
                                       writeSteps(prologue()).string(),
                                       (root_ / "execd.result").string(),
                                       "--idle",
                                       "--hold"};
  std::vector<char*> argv;
  for (std::string& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentStorage = platform::Task::cleanEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environmentStorage) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  // Made here, connected by the child: the child is the peer, and this
  // process sees what the tool does with the connection.
  platform::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
  ASSERT_TRUE(socket);
  // Between fork and exec only async-signal-safe calls.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(hold[0], STDIN_FILENO);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::write(socket.get(), frame.data(), frame.size()) != ssize_t(frame.size())) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::close(hold[0]);
  // The child runs the client now.
  struct stat client {};
  ASSERT_EQ(::stat(TARNWELL_PRIVILEGED_TOOL_CLIENT, &client), 0);
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  const auto end = platform::testing::outcomeWaitDeadline();
  for (struct stat running{};
       ::stat(exe.c_str(), &running) != 0 || running.st_ino != client.st_ino;) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "the child did not become the client";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  // The tool ends the connection; had it served it, the request would have
  // run and the connection stayed.
  pollfd closed{socket.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&closed, 1, platform::testing::outcomeWaitMilliseconds()), 1);
  char byte;
  EXPECT_LE(::recv(socket.get(), &byte, 1, MSG_DONTWAIT), 0) << "the tool greeted the connection";
  EXPECT_FALSE(fs::exists(applications_ / "execd"));
  ::close(hold[1]);
  socket.reset();
  EXPECT_EQ(waitForExit(child), 0);
  EXPECT_EQ(waitForExit(tool), 0);
  EXPECT_FALSE(fs::exists(applications_ / "execd"));
}

// The blessed client connects and forks; the child sends on the parent's
// connection. Only the process that was checked may send.
TEST_F(QNPrivilegedPeerCheckTest, RefusesARequestSentByAForkedChild) {
  blessForClientProgram();
  const fs::path steps = touchingSteps("forked");
  EXPECT_EQ(waitForExit(startClient(steps, "forked", {"--fork-sender"})), 3);
  EXPECT_TRUE(result("forked")[Value("failure")].isString()) << result("forked").description();
  EXPECT_FALSE(fs::exists(applications_ / "forked"));
  // The same request from the process itself is served.
  EXPECT_EQ(waitForExit(startClient(steps, "itself")), 0);
  EXPECT_TRUE(fs::exists(applications_ / "forked"));
}

// The checked client execs a shell with the connection kept; the shell
// sends all of a request but its last byte and execs the client again, which
// sends that byte. Same process, same program file, but not the program
// image that was checked: what the shell sent is not served.
TEST_F(QNPrivilegedPeerCheckTest, RefusesARequestAfterAnExecEvenOfTheSameProgram) {
  blessForClientProgram();
  const platform::Data frame =
      requestFrame(withPrologue({step(7, {{Value("URL"), url(applications_ / "reexec")}})}));
  const fs::path frameFile = root_ / "frame";
  std::ofstream(frameFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
  // printf is the shell's own: the bytes leave this very process.
  std::string format;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", frame[i]);
    format += octal;
  }
  const std::string script = "printf '" + format + "' >&3; exec \"$@\"";
  const pid_t client = startClient(
      writeSteps(prologue()), "reexec",
      {"--exec-after-greeting", "/bin/sh", "-c", script, "sh", TARNWELL_PRIVILEGED_TOOL_CLIENT,
       (root_ / "sys").string(), writeSteps(prologue()).string(),
       (root_ / "reexec.result").string(), "--finish-frame", frameFile.string()});
  EXPECT_EQ(waitForExit(client), 3);
  EXPECT_TRUE(result("reexec")[Value("failure")].isString()) << result("reexec").description();
  EXPECT_FALSE(fs::exists(applications_ / "reexec"));
}

}  // namespace
}  // namespace privilegedtest
