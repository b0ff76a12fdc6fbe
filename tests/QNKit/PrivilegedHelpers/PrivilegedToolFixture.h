// Shared by the privileged-tool tests: a system domain under the test's
// state root, an application bundle that embeds the tool this build made,
// blessing granted by the test, and the client program run as a second
// process.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "platform/core/URL.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/Value.h"
#include "platform/ipc/NamedServiceSocket.h"
#include "platform/ipc/ServiceJobRegistry.h"
#include "platform/ipc/Task.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/PropertyList.h"
#include "platform/testing/TestEnvironment.h"
#include "tests/QNKit/TestCodeSigning.h"

namespace privilegedtest {

namespace fs = std::filesystem;

class PrivilegedToolFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Blessing records what the client's signature meets; this program is
    // the client of some tests.
    qnkittest::signThisTestProgram();
    // Socket addresses are short: the system domain sits in a short folder.
    char pattern[] = "/tmp/qnpriv-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    root_ = pattern;
    platform::ServiceJobRegistry::setSystemDomainRoot(root_ / "sys");
    bundle_ = root_ / "Tarnwell.app";
    const fs::path embedded =
        bundle_ / "Contents/Library/LaunchServices" / kQNPrivilegedHelperLabel;
    fs::create_directories(embedded.parent_path());
    fs::copy_file(TARNWELL_PRIVILEGED_TOOL, embedded);
    platform::Bundle::setMainBundlePath(bundle_);
    applications_ = root_ / "Applications";
    staging_ = root_ / "staging";
    fs::create_directories(applications_);
    fs::create_directories(staging_);
    QNPrivilegedHelperManager::setInstallRoots(std::vector<fs::path>{applications_, staging_});
    QNPrivilegedHelperManager::setAuthorizationHook(
        [](std::string_view, const std::optional<std::string>&, platform::Error*) { return true; });
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Blesses with the client program as the tool's one client.
  void blessForClientProgram() {
    QNPrivilegedHelperManager::setAuthorizedClientPath(fs::path(TARNWELL_PRIVILEGED_TOOL_CLIENT));
    platform::Error error;
    ASSERT_TRUE(QNPrivilegedHelperManager::blessPriviledgedXCPHelperWithLabel(
        kQNPrivilegedHelperLabel, std::nullopt, &error))
        << error.description();
  }

  static bool toolIsInstalled() {
    return QNPrivilegedHelperManager::isPriviledgedHelperInstalledWithLabel(
        kQNPrivilegedHelperLabel);
  }

  fs::path writeSteps(const platform::Array& steps, const std::string& name = "steps.plist") {
    const fs::path path = root_ / name;
    EXPECT_TRUE(platform::PropertyList::writeFile(platform::Value(steps), path,
                                                  platform::PropertyListFormat::Xml, nullptr));
    return path;
  }

  // Starts the client program; its result file is `root_/<name>.result`.
  pid_t startClient(const fs::path& steps, const std::string& name,
                    std::vector<std::string> options = {}, int input = -1) {
    std::vector<std::string> arguments{(root_ / "sys").string(), steps.string(),
                                       (root_ / (name + ".result")).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    platform::Error error;
    std::optional<pid_t> pid =
        platform::Task::launch(TARNWELL_PRIVILEGED_TOOL_CLIENT, arguments, input, &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }

  // The status a child ended with; a child still running after a minute is
  // killed and fails the test (the waits have a way out).
  static int waitForExit(pid_t pid) {
    auto done =
        std::async(std::launch::async, [pid] { return platform::Task::waitUntilExit(pid); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "process " << pid << " did not end";
    }
    const platform::TaskTermination end = done.get();
    return end.reason == platform::TaskTerminationReason::Exit ? end.status : 128 + end.status;
  }

  platform::Value result(const std::string& name) {
    return platform::PropertyList::readFile(root_ / (name + ".result"), nullptr)
        .value_or(platform::Value());
  }

  // Runs the client to its end; its result.
  platform::Value runClient(const platform::Array& steps, std::vector<std::string> options = {}) {
    const pid_t pid = startClient(writeSteps(steps), "run", std::move(options));
    waitForExit(pid);
    return result("run");
  }

  // The installed tool started by the test itself (as root when the test
  // is), as the launcher starts it: on a listening socket made for it, so
  // the test can see how it ends and a client of another user finds it.
  pid_t startTool() {
    auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    EXPECT_TRUE(job);
    if (!job) return -1;
    platform::Error error;
    platform::UniqueFd listening(platform::listenOnServiceSocket(job->socketPath, 0666, &error));
    EXPECT_TRUE(listening) << error.description();
    std::optional<pid_t> pid = platform::Task::launch(
        job->programArguments.front(),
        {job->programArguments.begin() + 1, job->programArguments.end()}, listening.get(), &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }

  // A process that lives until release(): the one a step waits for.
  struct Holder {
    pid_t pid = -1;
    int input = -1;
    void release() {
      if (input >= 0) ::close(std::exchange(input, -1));
    }
  };
  Holder startHolder() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch("/bin/cat", {}, fds[0], &error);
    ::close(fds[0]);
    EXPECT_TRUE(pid) << error.description();
    return {pid.value_or(-1), fds[1]};
  }

  // ---- A second, ordinary user: the one who installs.
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
  };
  // A user and group nobody has, from `from` upwards.
  static User unusedUser(uid_t from) {
    for (uid_t id = from;; ++id) {
      if (!::getpwuid(id) && !::getgrgid(id)) return {id, id};
    }
  }
  // Makes `user_` the installing user: the staging folder is theirs, as is
  // a folder of their own (`home_`) for the client's files; the test's
  // folder opens for them to pass through.
  void becomeInstallingUser() {
    user_ = unusedUser(47000);
    ::chmod(root_.c_str(), 0755);
    home_ = root_ / "home";
    fs::create_directories(home_);
    for (const fs::path& p : {home_, staging_}) giveToUser(p);
  }
  void giveToUser(const fs::path& p) const {
    EXPECT_EQ(::lchown(p.c_str(), user_.uid, user_.gid), 0) << p;
  }
  // Runs the client program as `user_` (setpriv, no other groups) to its
  // end; its result.
  platform::Value runClientAsUser(const platform::Array& steps, const std::string& name = "user") {
    const fs::path stepsFile = writeSteps(steps, name + ".plist");
    ::chmod(stepsFile.c_str(), 0644);
    const fs::path resultFile = home_ / (name + ".result");
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(user_.uid), "--regid=" + std::to_string(user_.gid),
         "--clear-groups", TARNWELL_PRIVILEGED_TOOL_CLIENT, (root_ / "sys").string(),
         stepsFile.string(), resultFile.string()},
        -1, &error);
    EXPECT_TRUE(pid) << error.description();
    if (pid) waitForExit(*pid);
    return platform::PropertyList::readFile(resultFile, nullptr).value_or(platform::Value());
  }

  fs::path root_, bundle_, applications_, staging_, home_;
  User user_;
};

inline platform::Value url(const fs::path& p) {
  return platform::Value(platform::URL::fileURLWithPath(p.string()).absoluteString());
}

inline platform::Value step(
    std::int64_t operation,
    std::initializer_list<std::pair<const platform::Value, platform::Value>> entries) {
  platform::Dictionary d(entries);
  d[platform::Value("operation")] = platform::Value(operation);
  return platform::Value(std::move(d));
}

}  // namespace privilegedtest
