// Shared by the tests that run the privileged tool as root for the installing
// user with a third user beside it, who has an install root of its own and
// installs through the same tool: the fixture, a tool kept running while
// clients come and go, and where it prepares what it installs.
#pragma once

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PrivilegedToolAsUser.h"
#include "QNKit/PrivilegedHelpers/QNPrivilegedDeploy.h"

namespace privilegedtest::asuser {

class PrivilegedToolBesideThirdUser : public QNPrivilegedToolAsUserTest {
 protected:
  void SetUp() override {
    QNPrivilegedToolAsUserTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(openToOtherUsers());
    third_ = unusedUser(user_.uid + 1);
    thirdStaging_ = root_ / "staging-third";
    fs::create_directories(thirdStaging_);
    ASSERT_EQ(::chown(thirdStaging_.c_str(), third_.uid, third_.gid), 0);
    ::chmod(thirdStaging_.c_str(), 0700);
    QNPrivilegedHelperManager::setInstallRoots(
        std::vector<fs::path>{applications_, staging_, thirdStaging_});
  }

  // The steps in a file the third user can read.
  fs::path stepsFile(const Array& steps, const std::string& name) {
    const fs::path file = writeSteps(steps, name + ".plist");
    ::chmod(file.c_str(), 0644);
    return file;
  }

  // The tool started for the third user's client alone; its result.
  Value runAsThird(const Array& steps, const std::string& name) {
    platform::UniqueFd listening = listenForTool();
    const pid_t client = startClientAs(third_.uid, stepsFile(steps, name), name);
    const pid_t tool = startToolOnceAClientWaits(std::move(listening));
    if (client > 0) waitForExit(client);
    if (tool > 0) waitForExit(tool);
    return userResult(name);
  }
  // The third user's client on the running tool, to its end; its result.
  Value thirdClient(const Array& steps, const std::string& name) {
    waitForExit(startClientAs(third_.uid, stepsFile(steps, name), name));
    return userResult(name);
  }
  // The requester's client on the running tool, to its end; its result.
  Value requesterClient(const Array& steps, const std::string& name) {
    waitForExit(startClientAsUser(steps, name));
    return resultOfUser(name);
  }

  // A folder item `name` in `folder`, holding one file, Contents/file, with
  // `words`; all of it `whose`.
  fs::path stagedItem(const fs::path& folder, const std::string& name, const std::string& words,
                      const User& whose) {
    const fs::path item = folder / name;
    fs::create_directories(item / "Contents");
    writeFile(item / "Contents/file", words);
    giveTreeTo(item, whose.uid, whose.gid);
    return item;
  }

  // `name`, made in the third user's staging folder by `make`, installed by
  // the tool for the third user in the Applications folder.
  fs::path installForThird(const std::string& name,
                           const std::function<void(const fs::path&)>& make) {
    const fs::path staged = thirdStaging_ / name;
    make(staged);
    giveTreeTo(staged, third_.uid, third_.gid);
    const fs::path app = applications_ / name;
    const Value reply = runAsThird(withPrologue({copyStep(staged, app)}), "install-" + name);
    EXPECT_EQ(reply[Value("success")], Value(true)) << reply.description();
    return app;
  }

  // The tool, kept by a request of the third user's that waits (once it has
  // made "kept") while other clients come and go; `tool` -1 when it did not
  // start or the request did not come.
  struct KeptTool {
    Holder holder;
    pid_t keeping = -1;
    pid_t tool = -1;
  };
  KeptTool startKeptTool() {
    KeptTool kept{startHolder()};
    platform::UniqueFd listening = listenForTool();
    kept.keeping =
        startClientAs(third_.uid, touchingThenWaitingSteps("kept", kept.holder.pid), "keeping");
    kept.tool = startToolOnceAClientWaits(std::move(listening));
    if (kept.tool > 0 && !appears(applications_ / "kept")) {
      ADD_FAILURE() << "the keeping request did not come";
      kept.tool = -1;
    }
    return kept;
  }
  // The waiting request let go; the tool ends with it.
  void endKeptTool(KeptTool& kept) {
    kept.holder.release();
    EXPECT_EQ(waitForExit(kept.keeping), 0);
    waitForExit(kept.holder.pid);
    EXPECT_EQ(waitForExit(kept.tool), 0);
  }

  // The tool's peak resident memory so far, in KiB.
  static long peakMemoryOf(pid_t tool) {
    std::ifstream status("/proc/" + std::to_string(tool) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    ADD_FAILURE() << "no VmHWM for " << tool;
    return 0;
  }

  // A command run with `user`'s rights (setpriv), to its end; its status.
  int runAs(const User& user, std::vector<std::string> command) {
    command.insert(command.begin(), {"--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--clear-groups"});
    platform::Error error;
    const auto pid = platform::Task::launch("/usr/bin/setpriv", command, -1, &error);
    EXPECT_TRUE(pid) << error.description();
    return pid ? waitForExit(*pid) : -1;
  }

  // The folder where the tool prepares what it installs.
  fs::path deployFolder() const {
    const auto job = platform::ServiceJobRegistry::jobWithLabel(kQNPrivilegedHelperLabel, nullptr);
    if (!job) return {};
    return QNPrivilegedDeploy::folderForRecords(
        job->properties.at(Value(kQNPrivilegedHelperInstallRecordsKey)).asString());
  }
  // What the deploy folder holds (nothing when it is not there).
  std::vector<std::string> deployFolderEntries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(deployFolder(), ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  User third_;
  fs::path thirdStaging_;
};

}  // namespace privilegedtest::asuser
