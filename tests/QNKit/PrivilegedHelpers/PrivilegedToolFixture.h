// Shared by the privileged-tool tests: a system domain under the test's
// state root, an application bundle that embeds the tool this build made,
// blessing granted by the test, and the client program run as a second
// process.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedScriptMessages.h"
#include "platform/core/URL.h"
#include "platform/core/Value.h"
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

  fs::path root_, bundle_, applications_, staging_;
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
