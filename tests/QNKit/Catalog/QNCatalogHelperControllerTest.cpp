// The helper client against the QNCatalogHelper program this build made,
// started as a real child process over its standard input and output.
#include "QNKit/Catalog/QNCatalogHelperController.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "QNKit/Catalog/QNCatalogHelperAccess.h"
#include "QNKit/Catalog/QNCatalogHelperCommand.h"
#include "QNKit/Catalog/QNCatalogMessageHeader.h"
#include "QNKit/Catalog/QNCatalogScript.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperClient.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/ipc/Task.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestTimeLimit.h"
#include "tests/QNKit/Catalog/CatalogHelperFixture.h"
#include "tests/QNKit/Catalog/CatalogScriptFixtures.h"

namespace {

namespace fs = std::filesystem;
using platform::Array;
using platform::Value;

platform::URL fileURL(const fs::path& path) {
  return platform::URL::fileURLWithPath(path.string());
}

// A process that ends when the test closes its pipe: what a script's step 0
// waits for.
class Waitable {
 public:
  Waitable() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char byte;
      while (::read(fds[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    release_ = fds[1];
  }
  ~Waitable() {
    end();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  void end() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// Whether the process has ended, waiting up to the guard (a child of the
// controller is reaped by it, so a process descriptor tells).
bool endsSoon(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // already gone and reaped
  pollfd watch{fd, POLLIN, 0};
  const int ready = ::poll(
      &watch, 1,
      static_cast<int>(std::chrono::milliseconds(platform::testing::outcomeWaitLimit()).count()));
  ::close(fd);
  return ready == 1;
}

bool appearsSoon(const fs::path& path) {
  const auto until = platform::testing::outcomeWaitDeadline();
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class QNCatalogHelperControllerTest : public catalogtest::CatalogHelperFixture {
 protected:
  void SetUp() override {
    CatalogHelperFixture::SetUp();
    controller = std::make_shared<QNCatalogHelperController>();
    scratch = platform::testing::currentStateRoot() / "scratch";
    fs::create_directories(scratch);
  }
  void TearDown() override {
    // A helper still running is told to quit.
    while (controller->helperProcessIdentifier() != 0) {
      const pid_t pid = controller->helperProcessIdentifier();
      controller->endUsage();
      if (controller->helperProcessIdentifier() == pid) break;
    }
  }

  // A recording: the prologue, then what `steps` does.
  static Array record(const std::function<void(QNCatalogScript&)>& steps) {
    return catalogtest::recordSteps(false, steps);
  }

  std::shared_ptr<QNCatalogHelperController> controller;
  fs::path scratch;
};

TEST_F(QNCatalogHelperControllerTest, AScriptRunsInTheHelperAndItsResultComesBack) {
  controller->beginUsage();
  const pid_t helper = controller->helperProcessIdentifier();
  ASSERT_GT(helper, 0);
  EXPECT_NE(helper, ::getpid());
  const fs::path made = scratch / "made-by-the-helper";
  const Array steps = record([&](QNCatalogScript& s) { s.touchItemAtURL(fileURL(made)); });
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_TRUE(controller->executeScriptInHelper(steps, &error, &failing));
  EXPECT_FALSE(error) << error->description();
  EXPECT_TRUE(failing.isNone());
  EXPECT_TRUE(fs::exists(made));
  controller->endUsage();
  EXPECT_TRUE(endsSoon(helper));
}

// The fifth step (after the prologue and one more) fails with behaviour 0:
// NO, its error, and the very step of the list sent.
TEST_F(QNCatalogHelperControllerTest, TheFailingStepAndItsErrorComeBackByIndex) {
  controller->beginUsage();
  const fs::path first = scratch / "first";
  const fs::path never = scratch / "never";
  const Array steps = record([&](QNCatalogScript& s) {
    s.touchItemAtURL(fileURL(first));
    s.moveItemFromURL(fileURL(scratch / "missing"), fileURL(scratch / "moved"), false, false);
    s.touchItemAtURL(fileURL(never));
  });
  ASSERT_EQ(steps.size(), 6u);
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_FALSE(controller->executeScriptInHelper(steps, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT) << error->description();
  EXPECT_EQ(failing, steps[4]);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_FALSE(fs::exists(never));
  controller->endUsage();
}

TEST_F(QNCatalogHelperControllerTest, CommandOneIsAnsweredBeforeTheScriptRuns) {
  Waitable application;
  const fs::path after = scratch / "after-the-wait";
  const Array steps = record([&](QNCatalogScript& s) {
    s.waitForQuitOfApplicationWithPID(application.pid());
    s.touchItemAtURL(fileURL(after));
  });
  controller->beginUsage();
  // The call waits for the reply on a thread of its own, so a helper that
  // never answers fails the test instead of hanging it.
  auto outcome = std::async(std::launch::async, [&] {
    std::optional<platform::Error> error = platform::Error("stale", 1);
    const bool executed = controller->executeAsyncScriptInHelper(steps, &error);
    return std::make_pair(executed, error);
  });
  if (outcome.wait_for(platform::testing::outcomeWaitLimit()) != std::future_status::ready) {
    ::kill(controller->helperProcessIdentifier(), SIGKILL);  // ends the wait
    FAIL() << "command one was not answered within "
           << platform::testing::outcomeWaitLimit().count() << " s";
  }
  const auto [executed, error] = outcome.get();
  EXPECT_TRUE(executed);
  EXPECT_FALSE(error);
  EXPECT_FALSE(fs::exists(after));  // the script waits for the application
  application.end();
  EXPECT_TRUE(appearsSoon(after));
  controller->endUsage();
}

TEST_F(QNCatalogHelperControllerTest, CommandThreeQuitsAndTheNextUseStartsAFreshHelper) {
  controller->endUsage();  // without a begin: nothing happens
  EXPECT_EQ(controller->helperProcessIdentifier(), 0);
  controller->beginUsage();
  controller->beginUsage();
  const pid_t first = controller->helperProcessIdentifier();
  ASSERT_GT(first, 0);
  controller->endUsage();
  EXPECT_EQ(controller->helperProcessIdentifier(), first);  // still in use
  controller->endUsage();
  EXPECT_EQ(controller->helperProcessIdentifier(), 0);
  EXPECT_TRUE(endsSoon(first));
  controller->beginUsage();
  const pid_t second = controller->helperProcessIdentifier();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  controller->endUsage();
  EXPECT_TRUE(endsSoon(second));
}

// A use that begins while the quit is on its way reaches a new helper, not
// the quitting one.
TEST_F(QNCatalogHelperControllerTest, CommandsAfterAQuitReachANewHelper) {
  Waitable application;
  controller->beginUsage();
  const pid_t quitting = controller->helperProcessIdentifier();
  // The quitting helper is busy, so its quit is answered only later.
  const Array busy =
      record([&](QNCatalogScript& s) { s.waitForQuitOfApplicationWithPID(application.pid()); });
  std::optional<platform::Error> error;
  ASSERT_TRUE(controller->executeAsyncScriptInHelper(busy, &error));
  controller->endUsage();
  controller->beginUsage();
  const pid_t fresh = controller->helperProcessIdentifier();
  EXPECT_NE(fresh, quitting);
  const fs::path made = scratch / "made";
  Value failing;
  EXPECT_TRUE(controller->executeScriptInHelper(
      record([&](QNCatalogScript& s) { s.touchItemAtURL(fileURL(made)); }), &error, &failing));
  EXPECT_TRUE(fs::exists(made));
  controller->endUsage();
  application.end();
  EXPECT_TRUE(endsSoon(quitting));
}

TEST_F(QNCatalogHelperControllerTest, AHelperKilledMidScriptAnswersNoWithAnError) {
  Waitable application;
  controller->beginUsage();
  const pid_t helper = controller->helperProcessIdentifier();
  const Array steps =
      record([&](QNCatalogScript& s) { s.waitForQuitOfApplicationWithPID(application.pid()); });
  auto outcome = std::async(std::launch::async, [&] {
    std::optional<platform::Error> error;
    Value failing;
    const bool executed = controller->executeScriptInHelper(steps, &error, &failing);
    return std::make_tuple(executed, error, failing);
  });
  ASSERT_EQ(outcome.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  ::kill(helper, SIGKILL);
  ASSERT_EQ(outcome.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  auto [executed, error, failing] = outcome.get();
  EXPECT_FALSE(executed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kQNCatalogHelperControllerErrorDomain);
  EXPECT_EQ(error->code(), kQNCatalogHelperControllerErrorNoReply);
  EXPECT_TRUE(failing.isNone());
  // The ended helper is let go of: the next use starts another.
  controller->endUsage();
  controller->beginUsage();
  EXPECT_NE(controller->helperProcessIdentifier(), helper);
  controller->endUsage();
}

TEST_F(QNCatalogHelperControllerTest, AHelperThatDoesNotAnswerInTimeGivesUp) {
  controller->setReplyTimeLimit(60);
  controller->beginUsage();
  const pid_t helper = controller->helperProcessIdentifier();
  ::kill(helper, SIGSTOP);
  const platform::TimeInterval due = platform::Clock::awakeTime() + 60;
  auto outcome = std::async(std::launch::async, [&] {
    std::optional<platform::Error> error;
    Value failing;
    const bool executed = controller->executeScriptInHelper(Array{}, &error, &failing);
    return std::make_pair(executed, error);
  });
  // The call is waiting once its deadline is published.
  const auto until = platform::testing::outcomeWaitDeadline();
  while (platform::Clock::nextDeadline() != std::optional<platform::TimeInterval>(due)) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the call never waited";
      break;
    }
    std::this_thread::yield();
  }
  platform::Clock::advance(59);
  EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  platform::Clock::advance(2);
  ASSERT_EQ(outcome.wait_for(platform::testing::outcomeWaitLimit()), std::future_status::ready);
  auto [executed, error] = outcome.get();
  EXPECT_FALSE(executed);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kQNCatalogHelperControllerErrorTimedOut);
  ::kill(helper, SIGKILL);
  ::kill(helper, SIGCONT);
}

TEST_F(QNCatalogHelperControllerTest, WithoutTheHelperResourceCommandsAnswerNo) {
  platform::Bundle::setFrameworkBundlePath("QNKit", scratch / "Empty.framework");
  controller->beginUsage();
  EXPECT_EQ(controller->helperProcessIdentifier(), 0);
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_FALSE(controller->executeScriptInHelper(Array{}, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kQNCatalogHelperControllerErrorNoReply);
  controller->endUsage();
}

// The hand-over of the self-update: the helper accepts the script at once and
// runs it after the application (here a stand-in process) has quit.
TEST_F(QNCatalogHelperControllerTest, TheAsyncHandOverIsAcceptedAndRunsAfterTheQuit) {
  Waitable application;
  const fs::path after = scratch / "relaunched";
  const Array steps = record([&](QNCatalogScript& s) {
    s.waitForQuitOfApplicationWithPID(application.pid());
    s.touchItemAtURL(fileURL(after));
  });
  std::optional<platform::Error> error;
  EXPECT_TRUE(QNCatalogHelperAccess::executeAsyncScript(steps, &error));
  EXPECT_FALSE(error);
  // The usage ended with the answer: the helper quits once its script ran.
  EXPECT_EQ(QNCatalogHelperController::sharedHelperController()->helperProcessIdentifier(), 0);
  EXPECT_FALSE(fs::exists(after));
  application.end();
  EXPECT_TRUE(appearsSoon(after));
}

// The helper itself, driven over its pipes by hand.
class QNCatalogHelperProgramTest : public catalogtest::CatalogHelperFixture {};

TEST_F(QNCatalogHelperProgramTest, AnOversizedFrameEndsTheHelper) {
  platform::Error error;
  auto task = platform::Task::launchWithPipes(helperExecutable(), {}, &error);
  ASSERT_TRUE(task) << error.description();
  QNCatalogMessageHeader header{0, 1, ~std::uint64_t{0} - 8};
  ASSERT_EQ(::write(task->standardInput.get(), &header, sizeof header),
            static_cast<ssize_t>(sizeof header));
  const auto termination = platform::Task::waitUntilExit(task->pid);
  EXPECT_EQ(termination.reason, platform::TaskTerminationReason::Exit);
  EXPECT_EQ(termination.status, 0);
}

// Started from a parent that is not signed by the helper's signer (a shell):
// the helper exits with a failure and answers nothing.
TEST_F(QNCatalogHelperProgramTest, AnUnsignedParentIsRefused) {
  platform::Error error;
  auto task = platform::Task::launchWithPipes(
      "/bin/sh", {"-c", "\"$0\"; exit $?", helperExecutable().string()}, &error);
  ASSERT_TRUE(task) << error.description();
  const Value command =
      QNCatalogHelperCommand::command(kQNCatalogHelperCommandProcessIdentifier, {});
  auto payload = QNCatalogMessageHandler::serializedPayload(command);
  QNCatalogMessageHeader header{0, 1, payload->size()};
  [[maybe_unused]] ssize_t n = ::write(task->standardInput.get(), &header, sizeof header);
  n = ::write(task->standardInput.get(), payload->data(), payload->size());
  char byte;
  EXPECT_EQ(::read(task->standardOutput.get(), &byte, 1), 0);  // no answer, only the end
  const auto termination = platform::Task::waitUntilExit(task->pid);
  EXPECT_EQ(termination.reason, platform::TaskTerminationReason::Exit);
  EXPECT_EQ(termination.status, 1);
}

// The privileged chain end to end: a script of the application hands its
// privileged step to the helper (command 2), the helper hands it to the
// privileged tool over the tool's socket (started on demand), the tool runs
// it and the result comes back through both hops.
class QNCatalogHelperChainTest : public catalogtest::CatalogHelperFixture {
 protected:
  void SetUp() override {
    useHelper(Helper::ForTesting);
    // Socket addresses are short: the system domain sits in a short folder.
    char pattern[] = "/tmp/qnchain-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    root = pattern;
    applications = root / "Applications";
    staging = root / "staging";
    fs::create_directories(applications);
    fs::create_directories(staging);
    platform::ServiceJobRegistry::setSystemDomainRoot(root / "sys");
    std::ofstream(helperExecutable(Helper::ForTesting).parent_path() / "SystemDomainRoot")
        << (root / "sys").string() << "\n";
    signHelperApplication(helperApplication(Helper::ForTesting));
    // Installed as the installer would: the tool the helper carries, serving
    // the helper, acting in the test's Applications and staging folders.
    platform::Bundle::setMainBundlePath(helperApplication(Helper::ForTesting));
    QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{applications, staging});
    QNPrivilegedHelperManager::setAuthorizedClientPath(helperExecutable(Helper::ForTesting));
    QNPrivilegedHelperManager::setAuthorizationHook(
        [](std::string_view, const std::optional<std::string>&, platform::Error*) { return true; });
    platform::Error error;
    ASSERT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
        kQNPrivilegedHelperLabel, std::nullopt, &error))
        << error.description();
    controller = std::make_shared<QNCatalogHelperController>();
    controller->beginUsage();
  }
  void TearDown() override {
    // A set-up that failed before the controller was made ends here too.
    const pid_t helper = controller ? controller->helperProcessIdentifier() : 0;
    if (controller) controller->endUsage();
    if (helper > 0) {
      EXPECT_TRUE(endsSoon(helper));
    }
    QNPrivilegedHelperManager::setAuthorizationHook(nullptr);
    QNPrivilegedHelperManager::setInstallRoots(std::nullopt);
    QNPrivilegedHelperManager::setAuthorizedClientPath(std::nullopt);
    platform::ServiceJobRegistry::setSystemDomainRoot(std::nullopt);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Runs `steps` as the application does: privileged steps go to the helper.
  bool runInApplication(const Array& steps, std::optional<platform::Error>* error,
                        std::optional<std::size_t>* failingIndex) {
    auto script = QNCatalogScript::oneLineScript();
    script->setPriviledgedExecutionBlock(controller->priviledgedExecutionBlock());
    Value failing;
    return script->executeRecording(steps, error, &failing, failingIndex);
  }

  static Array adminScript(const std::function<void(QNCatalogScript&)>& steps) {
    return catalogtest::recordSteps(true, steps);
  }

  std::shared_ptr<QNCatalogHelperController> controller;
  fs::path root, applications, staging;
};

TEST_F(QNCatalogHelperChainTest, APrivilegedStepRunsInTheToolAndItsResultComesBack) {
  std::ofstream(staging / "New.txt") << "new";
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.copyItemFromURL(fileURL(staging / "New.txt"), fileURL(applications / "New.txt"), false,
                      false);
  });
  std::optional<platform::Error> error;
  std::optional<std::size_t> failing;
  EXPECT_TRUE(runInApplication(steps, &error, &failing)) << error->description();
  EXPECT_FALSE(failing);
  EXPECT_TRUE(fs::exists(applications / "New.txt"));
}

// The tool's failing step comes back through both hops as the application's
// own step, with the tool's error.
TEST_F(QNCatalogHelperChainTest, TheToolsFailingStepComesBackAsTheApplicationsStep) {
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(fileURL(applications / "touched"));
    s.removeItemAtURL(fileURL(applications / "missing"));
    s.touchItemAtURL(fileURL(applications / "never"));
  });
  std::optional<platform::Error> error;
  std::optional<std::size_t> failing;
  EXPECT_FALSE(runInApplication(steps, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT) << error->description();
  // The prologue (0-2), the admin flag (3), "touched" (4), the removal (5).
  EXPECT_EQ(failing, std::optional<std::size_t>(5));
  EXPECT_TRUE(fs::exists(applications / "touched"));
  EXPECT_FALSE(fs::exists(applications / "never"));
}

// A step the tool refuses (outside the install roots) fails with an error;
// it is never counted as done.
TEST_F(QNCatalogHelperChainTest, AStepTheToolRefusesIsAnError) {
  const fs::path outside = root / "outside";
  const Array steps = adminScript([&](QNCatalogScript& s) { s.touchItemAtURL(fileURL(outside)); });
  std::optional<platform::Error> error;
  std::optional<std::size_t> failing;
  EXPECT_FALSE(runInApplication(steps, &error, &failing));
  EXPECT_TRUE(error);
  EXPECT_EQ(failing, std::optional<std::size_t>(4));  // behind the prologue and the flag
  EXPECT_FALSE(fs::exists(outside));
}

// The whole return path of command 2: the helper's reply names the step of
// the list it was sent that the tool failed.
TEST_F(QNCatalogHelperChainTest, TheHelpersReplyNamesTheStepTheToolFailed) {
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.touchItemAtURL(fileURL(applications / "touched"));
    s.removeItemAtURL(fileURL(applications / "missing"));
  });
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_FALSE(controller->executeScriptInHelper(steps, &error, &failing));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ENOENT) << error->description();
  EXPECT_EQ(failing, steps[5]);
  EXPECT_TRUE(fs::exists(applications / "touched"));
}

// What installers are given reaches the real helper and the tool behind it,
// and lets go of the helper afterwards.
TEST_F(QNCatalogHelperChainTest, TheInstallersCallbackReachesTheHelperAndTheTool) {
  std::ofstream(staging / "Item.txt") << "item";
  const Array steps = adminScript([&](QNCatalogScript& s) {
    s.copyItemFromURL(fileURL(staging / "Item.txt"), fileURL(applications / "Item.txt"), false,
                      false);
  });
  auto script = QNCatalogScript::oneLineScript();
  script->setPriviledgedExecutionBlock(QNCatalogHelperAccess::priviledgedExecutionBlock());
  std::optional<platform::Error> error;
  Value failing;
  EXPECT_TRUE(script->executeRecording(steps, &error, &failing, nullptr))
      << (error ? error->description() : "");
  EXPECT_TRUE(fs::exists(applications / "Item.txt"));
  EXPECT_EQ(QNCatalogHelperController::sharedHelperController()->helperProcessIdentifier(), 0);
}

// Only the blessed helper is served: the same request from this process
// (another program) is refused, and nothing is done.
TEST_F(QNCatalogHelperChainTest, TheToolRefusesAProgramThatIsNotTheInstalledHelper) {
  // The helper reaches the tool first, so the tool is running and blessed.
  const Array first =
      adminScript([&](QNCatalogScript& s) { s.touchItemAtURL(fileURL(applications / "first")); });
  std::optional<platform::Error> error;
  Value failing;
  ASSERT_TRUE(controller->executeScriptInHelper(first, &error, &failing))
      << (error ? error->description() : "");
  platform::Error refusal;
  auto request = QNPrivilegedScriptRequest::withSteps(
      adminScript([&](QNCatalogScript& s) { s.touchItemAtURL(fileURL(applications / "theirs")); }),
      &refusal);
  ASSERT_TRUE(request);
  EXPECT_FALSE(QNPrivilegedHelperClient::sendRequest(kQNPrivilegedHelperLabel, *request, &refusal));
  EXPECT_FALSE(refusal.domain().empty());
  EXPECT_FALSE(fs::exists(applications / "theirs"));
}

}  // namespace
