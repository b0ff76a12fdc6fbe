// Shared by the privileged-tool tests: a system domain under the test's
// state root, an application bundle that embeds the tool this build made,
// blessing granted by the test, and the client program run as a second
// process.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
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
#include "platform/testing/TestTimeLimit.h"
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

  // The status a child ended with; a child still running at the test's time
  // limit is killed and fails the test (the waits have a way out).
  static int waitForExit(pid_t pid) {
    auto done =
        std::async(std::launch::async, [pid] { return platform::Task::waitUntilExit(pid); });
    if (done.wait_for(platform::testing::outcomeWaitLimit()) != std::future_status::ready) {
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

  // Steps that create the file `name` in the applications folder.
  fs::path touchingSteps(const std::string& name);
  // Steps other users can read: creating `name` in the applications folder,
  // then waiting for the process `pid` to end.
  fs::path touchingThenWaitingSteps(const std::string& name, pid_t pid);

  // ---- The installed tool started by the test itself, as the launcher
  // starts it, so the test can see how it ends.

  // The job's socket, listening, for the tool the test starts.
  platform::UniqueFd listenForTool() {
    auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    EXPECT_TRUE(job);
    if (!job) return {};
    platform::Error error;
    platform::UniqueFd listening(platform::listenOnServiceSocket(job->socketPath, 0666, &error));
    EXPECT_TRUE(listening) << error.description();
    return listening;
  }

  // Starts the tool on `listening` once a client waits there (as the
  // launcher does: a tool started with nobody waiting ends at once) and lets
  // go of the socket. -1 when no client came within the test's time limit.
  pid_t startToolOnceAClientWaits(platform::UniqueFd listening,
                                  const std::vector<gid_t>& groups = {}) {
    pollfd waiting{listening.get(), POLLIN, 0};
    if (::poll(&waiting, 1, platform::testing::outcomeWaitMilliseconds()) != 1) {
      ADD_FAILURE() << "no client came to the tool";
      return -1;
    }
    return launchTool(listening, groups);
  }

  // With `groups`, the tool runs with these supplementary groups (setpriv)
  // in place of the test's.
  pid_t launchTool(const platform::UniqueFd& listening, const std::vector<gid_t>& groups = {}) {
    auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    if (!job) return -1;
    std::string program = job->programArguments.front();
    std::vector<std::string> arguments(job->programArguments.begin() + 1,
                                       job->programArguments.end());
    if (!groups.empty()) {
      arguments.insert(arguments.begin(), {"--groups=" + groupList(groups), "--", program});
      program = "/usr/bin/setpriv";
    }
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch(program, arguments, listening.get(), &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }
  static std::string groupList(const std::vector<gid_t>& groups) {
    std::string list;
    for (gid_t group : groups) list += (list.empty() ? "" : ",") + std::to_string(group);
    return list;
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
  // Starts the client program as `user_` (setpriv; no other groups than
  // `groups`); its result file is `home_/<name>.result`.
  pid_t startClientAsUser(const platform::Array& steps, const std::string& name,
                          const std::vector<gid_t>& groups = {}) {
    const fs::path stepsFile = writeSteps(steps, name + ".plist");
    ::chmod(stepsFile.c_str(), 0644);
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch(
        "/usr/bin/setpriv",
        {"--reuid=" + std::to_string(user_.uid), "--regid=" + std::to_string(user_.gid),
         groups.empty() ? "--clear-groups" : "--groups=" + groupList(groups),
         TARNWELL_PRIVILEGED_TOOL_CLIENT, (root_ / "sys").string(), stepsFile.string(),
         (home_ / (name + ".result")).string()},
        -1, &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }
  platform::Value resultOfUser(const std::string& name) const {
    return platform::PropertyList::readFile(home_ / (name + ".result"), nullptr)
        .value_or(platform::Value());
  }

  // The tool started as root (with `toolGroups` as its supplementary groups
  // when given), the steps sent by `user_`'s client (in `userGroups`); the
  // tool ends with its client. The client's result.
  platform::Value runToolForUser(const platform::Array& steps, const std::string& name,
                                 const std::vector<gid_t>& toolGroups = {},
                                 const std::vector<gid_t>& userGroups = {}) {
    platform::UniqueFd listening = listenForTool();
    const pid_t client = startClientAsUser(steps, name, userGroups);
    const pid_t tool = startToolOnceAClientWaits(std::move(listening), toolGroups);
    if (client > 0) waitForExit(client);
    if (tool > 0) {
      EXPECT_EQ(waitForExit(tool), 0);
    }
    return resultOfUser(name);
  }

  // Waits (at most the test's time limit) for `outcome` to hold.
  static bool comesTrue(const std::function<bool()>& outcome) {
    const auto end = platform::testing::outcomeWaitDeadline();
    while (!outcome()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Waits for a file a step of a running client makes.
  static bool appears(const fs::path& path) {
    return comesTrue([&] { return fs::exists(path); });
  }

  // ---- Clients of a second, ordinary user.

  static constexpr uid_t kOtherUser = 4242;

  // Lets other users reach the system domain and the steps, and gives them
  // `root_/user` for their results; false (the test skips) when not root.
  bool openToOtherUsers() {
    if (::geteuid() != 0) return false;
    fs::permissions(root_, fs::perms(0755));
    fs::create_directories(root_ / "user");
    fs::permissions(root_ / "user", fs::perms(0777));
    return true;
  }

  // Starts the client program as `uid` (setpriv, no groups), with
  // `environment` ("NAME=value") added; its result file is
  // `root_/user/<name>.result`.
  pid_t startClientAs(uid_t uid, const fs::path& steps, const std::string& name,
                      std::vector<std::string> options = {},
                      std::vector<std::string> environment = {}, int input = -1) {
    std::vector<std::string> arguments{"--reuid=" + std::to_string(uid),
                                       "--regid=" + std::to_string(uid), "--clear-groups", "--",
                                       "/usr/bin/env"};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.insert(arguments.end(),
                     {TARNWELL_PRIVILEGED_TOOL_CLIENT, (root_ / "sys").string(), steps.string(),
                      (root_ / "user" / (name + ".result")).string()});
    arguments.insert(arguments.end(), options.begin(), options.end());
    platform::Error error;
    std::optional<pid_t> pid = platform::Task::launch("/usr/bin/setpriv", arguments, input, &error);
    EXPECT_TRUE(pid) << error.description();
    return pid.value_or(-1);
  }

  platform::Value userResult(const std::string& name) {
    return platform::PropertyList::readFile(root_ / "user" / (name + ".result"), nullptr)
        .value_or(platform::Value());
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

// The prologue the helper application records before each step it hands over.
inline platform::Array prologue(int behaviour = 0) {
  return {step(21, {{platform::Value("arg1"), platform::Value(1)}}),
          step(20, {{platform::Value("arg1"), platform::Value(behaviour)}}),
          step(22, {{platform::Value("arg1"), platform::Value(platform::Dictionary{})}})};
}

inline platform::Array withPrologue(std::initializer_list<platform::Value> steps) {
  platform::Array out = prologue();
  out.insert(out.end(), steps.begin(), steps.end());
  return out;
}

inline fs::path PrivilegedToolFixture::touchingSteps(const std::string& name) {
  return writeSteps(withPrologue({step(7, {{platform::Value("URL"), url(applications_ / name)}})}),
                    name + ".steps.plist");
}

inline fs::path PrivilegedToolFixture::touchingThenWaitingSteps(const std::string& name,
                                                                pid_t pid) {
  const fs::path steps =
      writeSteps(withPrologue({step(7, {{platform::Value("URL"), url(applications_ / name)}}),
                               step(0, {{platform::Value("arg1"), platform::Value(pid)}})}),
                 name + ".steps.plist");
  fs::permissions(steps, fs::perms(0644));
  return steps;
}

}  // namespace privilegedtest
