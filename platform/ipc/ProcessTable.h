// The kernel's table of processes: every process identifier it lists, each
// process's name and executable path, and process descriptors through which
// a process is signalled, so a signal never reaches a later process that
// took over the same identifier.
//
// By default the facts come from /proc. A test installs a source of its own
// (platform/testing/FakeProcessTable.h) and scripts launches and exits; the
// per-test reset puts /proc back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/UniqueFd.h"

namespace platform {

// Where the table's facts come from.
class ProcessTableSource {
 public:
  virtual ~ProcessTableSource() = default;
  // Every process, in ascending order.
  virtual std::vector<pid_t> processIdentifiers() = 0;
  virtual std::optional<std::string> processName(pid_t pid) = 0;
  virtual std::optional<std::filesystem::path> executablePath(pid_t pid) = 0;
  // A descriptor that reads as ready once the process has ended; none, with
  // errno set, when the process cannot be held (ESRCH: gone).
  virtual UniqueFd openProcessDescriptor(pid_t pid) = 0;
  // Sends the signal to the process the descriptor holds: 0, or the error
  // number (ESRCH once that process has ended).
  virtual int sendSignal(int processDescriptor, pid_t pid, int signal) = 0;
};

class ProcessTable {
 public:
  // At most this many identifiers are read from the kernel's list.
  static constexpr std::size_t kMaximumProcessCount = 1 << 22;

  static std::vector<pid_t> processIdentifiers();
  // The kernel's short name of the process (its command name); nothing when
  // it cannot be read.
  static std::optional<std::string> processName(pid_t pid);
  // The path of the file the process runs; nothing when it cannot be read
  // (another user's process, a kernel thread).
  static std::optional<std::filesystem::path> executablePath(pid_t pid);
  // The largest argument area of a process (the kernel's ARG_MAX).
  static long argumentMax();

  // Nothing with EINVAL for pid <= 0 (process groups, every process).
  static UniqueFd openProcessDescriptor(pid_t pid);
  // 0 or an error number; EBADF without a descriptor, EINVAL for pid <= 0.
  static int sendSignal(const UniqueFd& processDescriptor, pid_t pid, int signal);
  // Whether the process the descriptor holds has ended (a ready descriptor).
  static bool hasEnded(const UniqueFd& processDescriptor);
  // Raises the process's soft limit of open descriptors to its hard limit,
  // for holders of one descriptor per process of the machine.
  static void allowDescriptorsForEveryProcess();

  // Test-only.

  // Installs a source until the next reset (null: /proc again).
  static void setSourceForTesting(std::shared_ptr<ProcessTableSource> source);
};

}  // namespace platform
