// The privileged helper tool as a program: started on demand for the
// blessed client, executing its steps, refusing other programs and steps
// outside the install roots, and ending after its last client.
#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <spawn.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PrivilegedToolFixture.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedToolConnection.h"
#include "platform/core/UniqueFd.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/security/CodeSigner.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/TestTimeLimit.h"

namespace privilegedtest {
namespace {

using platform::Array;
using platform::Value;

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

class QNCatalogHelperXPCTest : public PrivilegedToolFixture {
 protected:
  // Blesses this program as the tool's client and starts the tool for the
  // first request of `connection` (made by `touch("a")`); the tool's pid.
  // With `listener`, a copy of the tool's listening socket.
  pid_t startToolForKeptConnection(const std::function<bool(const char*)>& touch,
                                   platform::UniqueFd* listener = nullptr) {
    QNPrivilegedHelperManager::setAuthorizedClientPath(std::nullopt);
    EXPECT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
        kQNPrivilegedHelperLabel, std::nullopt, nullptr));
    platform::UniqueFd listening = listenForTool();
    if (listener) listener->reset(::fcntl(listening.get(), F_DUPFD_CLOEXEC, 0));
    auto first = std::async(std::launch::async, [&] { return touch("a"); });
    const pid_t tool = startToolOnceAClientWaits(std::move(listening));
    EXPECT_TRUE(first.get());
    return tool;
  }

  // Sends, over `connection`, steps that create `name` in the applications folder.
  bool touchOver(QNPrivilegedToolConnection& connection, const char* name) {
    Value failing;
    return connection.executePriviledgedScript(
        withPrologue({step(7, {{Value("URL"), url(applications_ / name)}})}), &error_, &failing);
  }

  std::optional<platform::Error> error_;
};

TEST_F(QNCatalogHelperXPCTest, RunsTheStepsOfTheBlessedClient) {
  blessForClientProgram();
  writeText(staging_ / "New.txt", "new");
  const Value reply =
      runClient(withPrologue({step(5, {{Value("fromURL"), url(staging_ / "New.txt")},
                                       {Value("toURL"), url(applications_ / "New.txt")}}),
                              step(0, {{Value("arg1"), Value(2147483000)}})}));
  EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
  EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(-1));
  EXPECT_FALSE(reply[Value("error")]);
  EXPECT_TRUE(fs::exists(applications_ / "New.txt"));
}

TEST_F(QNCatalogHelperXPCTest, ReportsTheFailingStep) {
  blessForClientProgram();
  const Value reply =
      runClient(withPrologue({step(7, {{Value("URL"), url(applications_ / "touched")}}),
                              step(2, {{Value("URL"), url(applications_ / "missing")}}),
                              step(7, {{Value("URL"), url(applications_ / "never")}})}));
  EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
  EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(4));
  EXPECT_TRUE(reply[Value("error")].isString());
  EXPECT_TRUE(fs::exists(applications_ / "touched"));
  EXPECT_FALSE(fs::exists(applications_ / "never"));
}

TEST_F(QNCatalogHelperXPCTest, RefusesStepsOutsideTheInstallRoots) {
  blessForClientProgram();
  const fs::path outside = root_ / "outside.txt";
  writeText(outside, "keep");
  ::chmod(outside.c_str(), 0600);
  const Value reply = runClient(
      withPrologue({step(7, {{Value("URL"), url(applications_ / "first")}}),
                    step(13, {{Value("URL"), url(outside)}, {Value("arg1"), Value(0755)}})}));
  EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
  EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(4));
  EXPECT_NE(reply[Value("error")].asString().find("outside the install roots"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat(outside.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Nothing of a refused script runs, not even the steps before.
  EXPECT_FALSE(fs::exists(applications_ / "first"));
}

TEST_F(QNCatalogHelperXPCTest, RefusesEveryOtherProgram) {
  blessForClientProgram();
  const Array steps = withPrologue({step(7, {{Value("URL"), url(applications_ / "x")}})});
  // This test program.
  platform::testing::LogCapture log;
  platform::Error error;
  auto request = QNPrivilegedScriptRequest::withSteps(steps, nullptr);
  EXPECT_FALSE(QNPrivilegedHelperClient::sendRequest(kQNPrivilegedHelperLabel, *request, &error));
  EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
  // A copy of the blessed client at another path: the same bytes, another file.
  const fs::path copy = root_ / "client-copy";
  fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT, copy);
  const pid_t pid = startClient(writeSteps(steps), "copy");
  ASSERT_GT(pid, 0);
  (void)copy;
  EXPECT_EQ(waitForExit(pid), 0);  // the blessed client itself is served
  EXPECT_TRUE(fs::exists(applications_ / "x"));
  fs::remove(applications_ / "x");
  platform::Error launchError;
  auto other = platform::Task::launch(
      copy,
      {(root_ / "sys").string(), writeSteps(steps).string(), (root_ / "other.result").string()}, -1,
      &launchError);
  ASSERT_TRUE(other);
  EXPECT_EQ(waitForExit(*other), 3);
  EXPECT_TRUE(result("other")[Value("failure")].isString());
  EXPECT_FALSE(fs::exists(applications_ / "x"));
}

// Blessed for a signed copy of the client that then changes at its path:
// its bytes (the signature no longer checks), or its signer (signed again by
// another signer with the same identifier). Either way it is refused.
TEST_F(QNCatalogHelperXPCTest, RefusesTheClientOnceItsProgramOrSignerChanged) {
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> changes = {
      {"bytes", [](const fs::path& client) { std::ofstream(client, std::ios::app) << "tampered"; }},
      {"signer",
       [](const fs::path& client) {
         platform::Error error;
         EXPECT_TRUE(platform::CodeSigner::sign(client.string(),
                                                "com.tarnwell.tests.PrivilegedToolClient", "",
                                                qnkittest::testSigner().identity(), &error))
             << error.description();
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const fs::path client = root_ / name;
    fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT, client);
    fs::copy_file(TARNWELL_PRIVILEGED_TOOL_CLIENT ".signature", root_ / (name + ".signature"));
    QNPrivilegedHelperManager::setAuthorizedClientPath(client);
    ASSERT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
        kQNPrivilegedHelperLabel, std::nullopt, nullptr));
    EXPECT_TRUE(toolIsInstalled());
    change(client);
    EXPECT_FALSE(toolIsInstalled());
    const fs::path steps =
        writeSteps(withPrologue({step(7, {{Value("URL"), url(applications_ / "x")}})}));
    auto pid = platform::Task::launch(
        client, {(root_ / "sys").string(), steps.string(), (root_ / (name + ".result")).string()},
        -1, nullptr);
    ASSERT_TRUE(pid);
    EXPECT_EQ(waitForExit(*pid), 3);
    EXPECT_FALSE(fs::exists(applications_ / "x"));
  }
}

TEST_F(QNCatalogHelperXPCTest, ExitsWhenItsLastClientHasEnded) {
  blessForClientProgram();
  platform::UniqueFd listening = listenForTool();
  const fs::path steps = touchingSteps("t");

  // A client that stays after its request...
  const fs::path fifo = root_ / "held.ready";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  const pid_t held = startClient(steps, "held", {"--hold", "--ready", fifo.string()}, hold[0]);
  ::close(hold[0]);
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  ASSERT_GT(tool, 0);
  {
    auto ready = std::async(std::launch::async, [&] {
      std::ifstream in(fifo);
      return in.get();
    });
    ASSERT_EQ(ready.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  }
  EXPECT_EQ(result("held")[Value("success")], Value(true));
  // ...and one with two requests that ends: the tool stays for the first.
  EXPECT_EQ(waitForExit(startClient(steps, "twice", {"--requests", "2"})), 0);
  EXPECT_EQ(waitForExit(startClient(steps, "third")), 0);
  EXPECT_EQ(::waitpid(tool, nullptr, WNOHANG), 0) << "the tool ended while a client lived";

  ::close(hold[1]);
  EXPECT_EQ(waitForExit(held), 0);
  EXPECT_EQ(waitForExit(tool), 0);
}

TEST_F(QNCatalogHelperXPCTest, ASenderGoneBeforeItsReplyIsCountedOut) {
  blessForClientProgram();
  platform::UniqueFd listening = listenForTool();
  const pid_t client = startClient(touchingSteps("t"), "gone", {"--no-wait"});
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  EXPECT_EQ(waitForExit(client), 0);
  EXPECT_EQ(waitForExit(tool), 0);
}

TEST_F(QNCatalogHelperXPCTest, RequestsOfAnotherTypeGetNoReply) {
  blessForClientProgram();
  platform::UniqueFd listening = listenForTool();
  const pid_t client = startClient(touchingSteps("t"), "other", {"--type", "somethingElse"});
  const pid_t tool = startToolOnceAClientWaits(std::move(listening));
  EXPECT_EQ(waitForExit(client), 3);
  EXPECT_FALSE(fs::exists(applications_ / "t"));
  EXPECT_EQ(waitForExit(tool), 0);
}

// Started on demand with no client waiting (the one that started it is gone,
// or connected to a tool another process started meanwhile), the tool does
// not stay for a client that never comes.
TEST_F(QNCatalogHelperXPCTest, EndsAtOnceWhenNoClientWaits) {
  blessForClientProgram();
  const pid_t tool = launchTool(listenForTool());
  ASSERT_GT(tool, 0);
  EXPECT_EQ(waitForExit(tool), 0);
}

TEST_F(QNCatalogHelperXPCTest, HelperSideExecutionBlessesAndHandsBackTheFailingStep) {
  // This program is the client: blessed on first use, as the helper application is.
  QNPrivilegedHelperManager::setAuthorizedClientPath(std::nullopt);
  const Array steps = withPrologue({step(7, {{Value("URL"), url(applications_ / "a")}}),
                                    step(2, {{Value("URL"), url(applications_ / "missing")}})});
  std::optional<platform::Error> error;
  Value failingStep;
  EXPECT_FALSE(QNPrivilegedHelperClient::executePriviledgedScript(kQNPrivilegedHelperLabel, steps,
                                                                  &error, &failingStep));
  ASSERT_TRUE(error);
  EXPECT_EQ(failingStep, steps[4]);
  EXPECT_TRUE(fs::exists(applications_ / "a"));
  EXPECT_TRUE(toolIsInstalled());

  // Refused authorisation: NO with the refusal, never a silent NO.
  QNPrivilegedHelperManager::removePriviledgedXCPHelperWithLabel(kQNPrivilegedHelperLabel,
                                                                 std::nullopt, nullptr);
  QNPrivilegedHelperManager::setAuthorizationHook(nullptr);
  EXPECT_FALSE(QNPrivilegedHelperClient::executePriviledgedScript(kQNPrivilegedHelperLabel, steps,
                                                                  &error, &failingStep));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kQNAuthorizationDeniedError);
  EXPECT_FALSE(failingStep);
}

// Refusals the tool makes whoever the peer is, through the real client and
// tool: a set-id mode, a foreign owner, a tool argument naming a relative
// path (the policy's own test has every case).
TEST_F(QNCatalogHelperXPCTest, RefusesSetIdModesForeignOwnersAndRelativeToolArguments) {
  QNPrivilegedHelperManager::setAllowedTools(std::vector<fs::path>{"/usr/bin/true"});
  blessForClientProgram();
  const fs::path file = applications_ / "tool";
  writeText(file, "#!/bin/sh\n");
  ::chmod(file.c_str(), 0755);
  auto tool = [](const char* argument) {
    return step(8, {{Value("arg1"), Value("/usr/bin/true")},
                    {Value("arg2"), Value(Array{Value(argument)})},
                    {Value("arg3"), Value(Array{Value(0)})}});
  };
  struct Case {
    const char* name;
    Value step;
  } cases[] = {
      {"set-user-id", step(13, {{Value("URL"), url(file)}, {Value("arg1"), Value(04755)}})},
      {"a foreign owner",
       step(12,
            {{Value("URL"), url(file)}, {Value("arg1"), Value(65534)}, {Value("arg2"), Value(0)}})},
      {"a relative tool argument", tool("etc/cron.d/x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value reply = runClient(withPrologue({c.step}));
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_EQ(reply[Value("errorScriptStepIndex")], Value(3));
    EXPECT_NE(reply[Value("error")].asString().find("Refused"), std::string::npos);
  }
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_gid, 0u);
  // A checked argument runs.
  EXPECT_EQ(runClient(withPrologue({tool(("--in=" + file.string()).c_str())}))[Value("success")],
            Value(true));
}

// A file of `size` bytes, its data only in [dataAt, dataAt + data) (the rest
// holes).
void writeSparse(const fs::path& p, off_t size, off_t dataAt, std::size_t data) {
  platform::UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd.isValid());
  ASSERT_EQ(::ftruncate(fd.get(), size), 0);
  const std::string bytes(data, 'x');
  ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), dataAt),
            static_cast<ssize_t>(bytes.size()));
}

Value copyStep(const fs::path& from, const fs::path& to) {
  return step(kQNCatalogScriptOperationCopy, {{Value("fromURL"), url(from)},
                                              {Value("toURL"), url(to)},
                                              {Value("arg1"), Value(false)},
                                              {Value("arg2"), Value(true)}});
}

// What one copy writes as root counts against the job's copy limit: a copy
// past it (one file, or files that add up) fails with its own words and
// leaves nothing; holes do not count, and copies below it run.
TEST_F(QNCatalogHelperXPCTest, ACopyWritesNoMoreThanTheJobsCopyLimit) {
  constexpr off_t kLimit = 1 << 20;
  QNPrivilegedHelperManager::setCopyByteLimit(kLimit);
  blessForClientProgram();
  QNPrivilegedHelperManager::setCopyByteLimit(std::nullopt);
  writeSparse(staging_ / "big", 2 * kLimit, 0, 2 * kLimit);
  fs::create_directories(staging_ / "folder");
  for (const char* name : {"a", "b", "c"}) {
    writeSparse(staging_ / "folder" / name, kLimit / 2, 0, kLimit / 2);
  }
  for (const char* name : {"big", "folder"}) {
    SCOPED_TRACE(name);
    const Value reply = runClient(withPrologue({copyStep(staging_ / name, applications_ / name)}));
    EXPECT_EQ(reply[Value("success")], Value(false)) << reply.description();
    EXPECT_NE(reply[Value("error")].asString().find("more than the 1048576 bytes"),
              std::string::npos)
        << reply.description();
    EXPECT_TRUE(fs::is_empty(applications_)) << "nothing half-copied stays, under any name";
  }
  writeSparse(staging_ / "small", kLimit / 2, 0, kLimit / 2);
  writeSparse(staging_ / "sparse", 64 * kLimit, 32 * kLimit, kLimit / 2);
  const Value reply =
      runClient(withPrologue({copyStep(staging_ / "small", applications_ / "small"),
                              copyStep(staging_ / "sparse", applications_ / "sparse")}));
  EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
  EXPECT_EQ(fs::file_size(applications_ / "small"), static_cast<std::uintmax_t>(kLimit / 2));
  EXPECT_EQ(fs::file_size(applications_ / "sparse"), static_cast<std::uintmax_t>(64 * kLimit));
}

// Blessed with the default roots, the tool acts in the staging folder but
// not in the temporary folder, where other users' files are.
TEST_F(QNCatalogHelperXPCTest, DefaultRootsLeaveOutTheTemporaryFolder) {
  QNPrivilegedHelperManager::setInstallRoots(std::nullopt);
  const std::optional<fs::path> staging = QNPrivilegedHelperManager::stagingFolder(nullptr);
  ASSERT_TRUE(staging);
  blessForClientProgram();
  const fs::path others = root_ / "someone-elses.socket";  // root_ lies in /tmp
  writeText(others, "x");
  ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  const Value refused = runClient(withPrologue({step(2, {{Value("URL"), url(others)}})}));
  EXPECT_EQ(refused[Value("errorScriptStepIndex")], Value(3)) << refused.description();
  EXPECT_TRUE(fs::exists(others));
  writeText(*staging / "staged", "x");
  EXPECT_EQ(runClient(withPrologue(
                {step(2, {{Value("URL"), url(*staging / "staged")}})}))[Value("success")],
            Value(true));
  EXPECT_FALSE(fs::exists(*staging / "staged"));
}

// The user owns the staging folder: between the tool's check of the list
// and a step's run it can swap a folder on the way for a link. The step is
// judged again when it runs, through the folders it then holds: the link is
// refused, never followed.
TEST_F(QNCatalogHelperXPCTest, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
  blessForClientProgram();
  fs::create_directories(staging_ / "dir");
  writeText(staging_ / "dir/file", "staged");
  const fs::path victim = root_ / "victim";
  fs::create_directories(victim);
  writeText(victim / "file", "keep");
  Holder holder = startHolder();
  const pid_t client =
      startClient(writeSteps(withPrologue({step(7, {{Value("URL"), url(staging_ / "checked")}}),
                                           step(0, {{Value("arg1"), Value(holder.pid)}}),
                                           step(2, {{Value("URL"), url(staging_ / "dir/file")}})})),
                  "swap");
  // The whole list was checked before its first step ran.
  ASSERT_TRUE(appears(staging_ / "checked"));
  fs::rename(staging_ / "dir", staging_ / "dir-moved");
  fs::create_directory_symlink(victim, staging_ / "dir");
  holder.release();
  EXPECT_EQ(waitForExit(client), 0);
  waitForExit(holder.pid);
  EXPECT_EQ(result("swap")[Value("success")], Value(false)) << result("swap").description();
  EXPECT_EQ(result("swap")[Value("errorScriptStepIndex")], Value(5));
  EXPECT_TRUE(fs::exists(victim / "file"));
  EXPECT_TRUE(fs::exists(staging_ / "dir-moved/file"));
}

// A step that waits (here for a process that lives on) holds no other
// client: the tool serves each connection on its own.
TEST_F(QNCatalogHelperXPCTest, AWaitingStepHoldsNoOtherClient) {
  blessForClientProgram();
  Holder holder = startHolder();
  const pid_t waiting = startClient(
      writeSteps(withPrologue({step(7, {{Value("URL"), url(applications_ / "waiting")}}),
                               step(0, {{Value("arg1"), Value(holder.pid)}})}),
                 "waiting.plist"),
      "waiting");
  ASSERT_TRUE(appears(applications_ / "waiting"));
  EXPECT_EQ(waitForExit(startClient(touchingSteps("other"), "other")), 0);
  EXPECT_TRUE(fs::exists(applications_ / "other"));
  EXPECT_FALSE(fs::exists(root_ / "waiting.result")) << "the waiting step ended early";
  holder.release();
  EXPECT_EQ(waitForExit(waiting), 0);
  waitForExit(holder.pid);
  EXPECT_EQ(result("waiting")[Value("success")], Value(true));
}

// The blessed client run with an injected library is refused: the peer
// check's second layer.
TEST_F(QNCatalogHelperXPCTest, RefusesTheClientRunWithAnInjectedLibrary) {
  blessForClientProgram();
  const std::string steps = touchingSteps("injected").string();
  const std::string sys = (root_ / "sys").string();
  const std::string resultPath = (root_ / "injected.result").string();
  std::vector<std::string> environment{"LD_PRELOAD=libm.so.6",
                                       // A sanitizer build insists on coming first.
                                       "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = TARNWELL_PRIVILEGED_TOOL_CLIENT;
  std::vector<char*> argv{program.data(), const_cast<char*>(sys.c_str()),
                          const_cast<char*>(steps.c_str()), const_cast<char*>(resultPath.c_str()),
                          nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  EXPECT_EQ(waitForExit(pid), 3);
  EXPECT_TRUE(result("injected")[Value("failure")].isString()) << result("injected").description();
  EXPECT_FALSE(fs::exists(applications_ / "injected"));
}

// How a client run by forkClient ended.
struct ForkedClient {
  int status = -1;     // its exit status (128 + signal when killed)
  int traceError = 0;  // errno of PTRACE_TRACEME when it could not be traced
};

// Runs the client as a child of this process, with the environment the
// launcher gives tools, its standard error (and so the log of a tool it
// starts) appended to `log`. When `traced`, the child asks to be traced by
// this process before it runs the client, and every stop is let go on with
// its signal. Waits at most a minute.
ForkedClient forkClient(const std::vector<std::string>& arguments, const fs::path& log,
                        bool traced) {
  std::vector<std::string> argvStorage{TARNWELL_PRIVILEGED_TOOL_CLIENT};
  argvStorage.insert(argvStorage.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = platform::Task::cleanEnvironment();
  // LeakSanitizer stops the world by tracing, which a traced process cannot.
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> argv, envp;
  for (std::string& argument : argvStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  platform::UniqueFd logFd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  int report[2];
  if (!logFd || ::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up the client: " << std::strerror(errno);
    return {};
  }
  // Between fork and exec only async-signal-safe calls.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(logFd.get(), STDERR_FILENO);
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      const int error = errno;
      (void)!::write(report[1], &error, sizeof error);
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  platform::UniqueFd reportEnd(report[0]);
  ForkedClient client;
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return client;
  }
  // Nothing to read once the client runs: the pipe closed on exec.
  while (::read(reportEnd.get(), &client.traceError, sizeof client.traceError) < 0 &&
         errno == EINTR) {
  }
  const auto end = platform::testing::outcomeWaitDeadline();
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited == pid && WIFSTOPPED(status)) {
      // The stop after exec is the tracer's own; other signals go on to the client.
      const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
      continue;
    }
    if (waited == pid) {
      client.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return client;
    }
    if (waited < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return client;
    }
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "the client " << pid << " did not end";
      return client;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The blessed client run under a tracer is refused, the same program in the
// same environment untraced is served: the peer check's second layer, met
// by a real traced process.
TEST_F(QNCatalogHelperXPCTest, RefusesTheClientWhileItIsTraced) {
  blessForClientProgram();
  const fs::path log = root_ / "clients.log";
  auto run = [&](const std::string& name, bool traced) {
    return forkClient({(root_ / "sys").string(), touchingSteps(name).string(),
                       (root_ / (name + ".result")).string()},
                      log, traced);
  };
  const ForkedClient traced = run("traced", true);
  if (traced.traceError != 0) {
    GTEST_SKIP() << "this machine does not let a process be traced (PTRACE_TRACEME: "
                 << std::strerror(traced.traceError) << ")";
  }
  EXPECT_EQ(traced.status, 3);
  EXPECT_TRUE(result("traced")[Value("failure")].isString()) << result("traced").description();
  EXPECT_FALSE(fs::exists(applications_ / "traced"));
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("it is being traced"), std::string::npos) << logged;

  const ForkedClient untraced = run("untraced", false);
  EXPECT_EQ(untraced.status, 0);
  EXPECT_EQ(result("untraced")[Value("success")], Value(true)) << result("untraced").description();
  EXPECT_TRUE(fs::exists(applications_ / "untraced"));
}

// One connection serves many requests; one the tool closed (it was killed)
// is opened again for the next request, starting the tool anew.
TEST_F(QNCatalogHelperXPCTest, AKeptConnectionServesRequestsAndReopensWhenClosed) {
  QNPrivilegedToolConnection connection(kQNPrivilegedHelperLabel);
  auto touch = [&](const char* name) { return touchOver(connection, name); };
  const pid_t tool = startToolForKeptConnection(touch);
  ASSERT_GT(tool, 0);
  EXPECT_TRUE(touch("b")) << (error_ ? error_->description() : "");
  ::kill(tool, SIGKILL);
  waitForExit(tool);
  EXPECT_TRUE(touch("c")) << (error_ ? error_->description() : "");
  EXPECT_TRUE(fs::exists(applications_ / "c"));
  connection.close();
}

// A connection that waits for a request longer than the idle limit is
// closed by the tool; a kept connection it closed so connects again for its
// next request.
TEST_F(QNCatalogHelperXPCTest, AnIdleConnectionIsClosedAndAKeptOneConnectsAgain) {
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::milliseconds(500));
  QNPrivilegedToolConnection connection(kQNPrivilegedHelperLabel);
  auto touch = [&](const char* name) { return touchOver(connection, name); };
  const pid_t tool = startToolForKeptConnection(touch);
  ASSERT_GT(tool, 0);

  platform::Error connectError;
  const platform::UniqueFd silent = QNPrivilegedToolConnection::connectToTool(
      kQNPrivilegedHelperLabel, platform::testing::outcomeWaitDeadline(), &connectError);
  ASSERT_TRUE(silent) << connectError.description();
  EXPECT_EQ(platform::waitReadable(silent.get(), platform::testing::outcomeWaitDeadline()),
            platform::SocketWait::Readable);
  char byte;
  EXPECT_EQ(::recv(silent.get(), &byte, 1, MSG_DONTWAIT), 0) << "the tool did not close it";

  EXPECT_TRUE(touch("b")) << (error_ ? error_->description() : "");
  EXPECT_TRUE(fs::exists(applications_ / "b"));
  connection.close();
  // This program, its client, lives on: the tool is ended here.
  ::kill(tool, SIGTERM);
  waitForExit(tool);
}

// A copy of the connected socket that process `pid` holds whose peer is the
// process `peer` (as root may take one, pidfd_getfd).
platform::UniqueFd socketOfPeer(pid_t pid, pid_t peer) {
  const platform::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process) return {};
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    if (fs::read_symlink(entry.path(), ec).string().rfind("socket:", 0) != 0) continue;
    const int number = std::stoi(entry.path().filename().string());
    platform::UniqueFd socket(
        static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), number, 0)));
    int listening = 0;
    ucred credentials{};
    socklen_t size = sizeof listening;
    if (!socket || ::getsockopt(socket.get(), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
        listening) {
      continue;
    }
    size = sizeof credentials;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        credentials.pid == peer) {
      return socket;
    }
  }
  return {};
}

// The tool shuts a kept connection for reading (it was idle, or made room
// for another user) and has not closed it yet when the next request is
// written: the frame is refused unsent, so the kept connection writes it
// again on a new connection, where it runs. The tool is held still
// (SIGSTOP) while its end of the connection is shut as it shuts it.
TEST_F(QNCatalogHelperXPCTest, ARequestTheToolShutUnsentIsSentAgain) {
  QNPrivilegedHelperManager::setIdleTimeLimitForTesting(std::chrono::hours(1));
  QNPrivilegedToolConnection connection(kQNPrivilegedHelperLabel);
  auto touch = [&](const char* name) { return touchOver(connection, name); };
  platform::UniqueFd listener;
  const pid_t tool = startToolForKeptConnection(touch, &listener);
  ASSERT_GT(tool, 0);
  ASSERT_EQ(::kill(tool, SIGSTOP), 0);
  struct Resume {
    pid_t tool;
    ~Resume() { ::kill(tool, SIGCONT); }
  } resume{tool};
  const platform::UniqueFd toolsEnd = socketOfPeer(tool, ::getpid());
  ASSERT_TRUE(toolsEnd) << "no connection of this program in the tool";
  ASSERT_EQ(::shutdown(toolsEnd.get(), SHUT_RD), 0);

  int done[2];
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  const platform::UniqueFd doneRead(done[0]), doneWrite(done[1]);
  auto sent = std::async(std::launch::async, [&] {
    const bool ran = touch("b");
    [[maybe_unused]] const ssize_t ignored = ::write(doneWrite.get(), "x", 1);
    return ran;
  });
  // It connects again (the stopped tool's queue holds the connection), or
  // it gives up.
  pollfd either[2]{{listener.get(), POLLIN, 0}, {doneRead.get(), POLLIN, 0}};
  EXPECT_GT(::poll(either, 2, platform::testing::outcomeWaitMilliseconds()), 0);
  ::kill(tool, SIGCONT);
  EXPECT_TRUE(sent.get()) << (error_ ? error_->description() : "");
  EXPECT_TRUE(fs::exists(applications_ / "b"));
  connection.close();
  // This program, its client, lives on: the tool is ended here.
  ::kill(tool, SIGTERM);
  waitForExit(tool);
}

}  // namespace
}  // namespace privilegedtest
