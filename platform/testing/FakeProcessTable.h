// A kernel process table that the test scripts: processes launched and ended
// at will, with names and executable paths, and process descriptors that
// become ready when their process ends. The process world's applications
// that have a pid are listed too (named after their executable), and leave
// the table when they stop running there.
//
// SIGKILL and SIGTERM end a process (an application through the process
// world); other signals are only recorded. A test can make signals to a
// process fail, as for another user's process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ipc/ProcessTable.h"

namespace platform::testing {

class FakeProcessTable final : public ProcessTableSource {
 public:
  // A fresh table, the kernel's until the next per-test reset.
  static std::shared_ptr<FakeProcessTable> install();
  // A fresh table that lists only the processes the test launches: not the
  // process world's applications, this program among them, so it can start
  // empty.
  static std::shared_ptr<FakeProcessTable> installEmpty();

  // Starts a process; without a pid the next free one from 20000 on. A pid
  // that is in use is refused (answers 0).
  pid_t launch(std::string name, std::filesystem::path executablePath = {}, pid_t pid = 0);
  // The process ends; its descriptors become ready and its pid is free.
  void exit(pid_t pid);
  bool isRunning(pid_t pid);
  // Signals to the process answer this error number (0: delivered again).
  void setSignalResult(pid_t pid, int error);
  // Delivered signals, in order: {pid, signal}.
  std::vector<std::pair<pid_t, int>> deliveredSignals() const;

  std::vector<pid_t> processIdentifiers() override;
  std::optional<std::string> processName(pid_t pid) override;
  std::optional<std::filesystem::path> executablePath(pid_t pid) override;
  UniqueFd openProcessDescriptor(pid_t pid) override;
  int sendSignal(int processDescriptor, pid_t pid, int signal) override;

 private:
  struct Process {
    std::string name;
    std::filesystem::path executablePath;
    std::optional<ProcessSerialNumber> application;  // a process-world application
    int signalResult = 0;
    std::vector<UniqueFd> descriptors;  // our ends of the descriptors handed out
  };
  void followProcessWorldLocked();
  void endLocked(pid_t pid);

  mutable std::mutex mutex_;
  std::map<pid_t, Process> processes_;
  std::vector<std::pair<pid_t, int>> signals_;
  pid_t nextPid_ = 20000;
  bool followsProcessWorld_ = true;
};

}  // namespace platform::testing
