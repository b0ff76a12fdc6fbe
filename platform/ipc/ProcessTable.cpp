/*
 * Lists, names and signals processes through a replaceable source, which reads /proc and uses
 * process descriptors unless a test has installed its own. The static calls that take a pid turn
 * away zero and negative ones before the source sees them. The current source is picked under a
 * mutex but used after the lock is dropped; the shared pointer keeps it alive if it is replaced
 * meanwhile. The checks for an ended process and the system limits ask the kernel directly, even
 * when a test source is installed.
 */
#include "platform/ipc/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/ipc/ProcessExit.h"

namespace platform {
namespace {

// The longest name the platform's own call hands out (a 32-byte buffer).
constexpr std::size_t kNameLimit = 31;
// A path longer than the platform's buffer is left out rather than cut.
constexpr std::size_t kPathLimit = 4096;

// The whole text must be a positive number that fits pid_t. "1234" gives 1234; "self" has no
// digits, "12a" leaves a rest and "0" is not positive, so they give nothing. This is what picks
// the process folders out of the other entries in /proc.
std::optional<pid_t> parseProcessIdentifier(std::string_view text) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string procPath(pid_t pid, std::string_view entry) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

class ProcFileSystemSource final : public ProcessTableSource {
 public:
  std::vector<pid_t> processIdentifiers() override {
    std::vector<pid_t> pids;
    DIR* directory = ::opendir("/proc");
    // An unreadable /proc gives an empty list, not an error.
    if (directory == nullptr) return pids;
    while (const dirent* entry = ::readdir(directory)) {
      if (pids.size() >= ProcessTable::kMaximumProcessCount) break;
      if (auto pid = parseProcessIdentifier(entry->d_name)) pids.push_back(*pid);
    }
    ::closedir(directory);
    // The source interface promises ascending order, which readdir does not.
    std::sort(pids.begin(), pids.end());
    return pids;
  }

  std::optional<std::string> processName(pid_t pid) override {
    UniqueFd file(::open(procPath(pid, "comm").c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    char buffer[64];
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    std::string name(buffer, static_cast<std::size_t>(count));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // The kernel keeps 15 bytes; the executable's file name gives the rest
    // when it begins with them.
    if (name.size() == 15) {
      if (auto path = executablePath(pid)) {
        const std::string file = path->filename().string();
        // For example, a kernel name "very-long-servi" with the executable "very-long-service"
        // becomes the latter, cut at 31 bytes if need be. A file name that begins otherwise, or is
        // no longer, leaves the kernel's name as it is.
        if (file.size() > name.size() && file.compare(0, name.size(), name) == 0)
          name = file.substr(0, kNameLimit);
      }
    }
    if (name.empty()) return std::nullopt;
    return name;
  }

  std::optional<std::filesystem::path> executablePath(pid_t pid) override {
    char buffer[kPathLimit];
    const ssize_t count = ::readlink(procPath(pid, "exe").c_str(), buffer, sizeof buffer);
    // readlink cuts a long target without an error, so a result that fills all 4096 bytes may be
    // incomplete and is refused; the longest path accepted has 4095 bytes.
    if (count <= 0 || static_cast<std::size_t>(count) >= sizeof buffer) return std::nullopt;
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(count)));
  }

  UniqueFd openProcessDescriptor(pid_t pid) override {
    return ProcessExit::openProcessDescriptor(pid);
  }

  // The descriptor alone picks the target, so the pid goes unused here. The null signal
  // information has the kernel fill it in as kill() would.
  int sendSignal(int processDescriptor, pid_t, int signal) override {
    if (::syscall(SYS_pidfd_send_signal, processDescriptor, signal, nullptr, 0) == 0) return 0;
    return errno;
  }
};

struct SourceSlot {
  std::mutex mutex;
  std::shared_ptr<ProcessTableSource> source;
  bool resetAdded = false;
};

SourceSlot& slot() {
  // Never destroyed, so calls made while the process shuts down still find a valid mutex.
  static NoDestructor<SourceSlot> slot;
  return *slot;
}

std::shared_ptr<ProcessTableSource> currentSource() {
  static const NoDestructor<std::shared_ptr<ProcessTableSource>> proc(
      std::make_shared<ProcFileSystemSource>());
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  // A null slot stands for /proc, so clearing the slot is all a reset has to do.
  return s.source ? s.source : *proc;
}

}  // namespace

std::vector<pid_t> ProcessTable::processIdentifiers() {
  return currentSource()->processIdentifiers();
}

std::optional<std::string> ProcessTable::processName(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return currentSource()->processName(pid);
}

std::optional<std::filesystem::path> ProcessTable::executablePath(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return currentSource()->executablePath(pid);
}

long ProcessTable::argumentMax() { return ::sysconf(_SC_ARG_MAX); }

UniqueFd ProcessTable::openProcessDescriptor(pid_t pid) {
  if (pid <= 0) {
    // Set by hand because callers learn the reason from errno, as after a failed open.
    errno = EINVAL;
    return UniqueFd();
  }
  return currentSource()->openProcessDescriptor(pid);
}

int ProcessTable::sendSignal(const UniqueFd& processDescriptor, pid_t pid, int signal) {
  if (pid <= 0) return EINVAL;
  if (!processDescriptor) return EBADF;
  return currentSource()->sendSignal(processDescriptor.get(), pid, signal);
}

bool ProcessTable::hasEnded(const UniqueFd& processDescriptor) {
  if (!processDescriptor) return true;
  pollfd entry{processDescriptor.get(), POLLIN, 0};
  // The zero timeout makes this a check that never blocks. A running process has no ready events
  // and gives false, as does a failed poll.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ProcessTable::allowDescriptorsForEveryProcess() {
  rlimit limit{};
  // Nothing is done when the limit cannot be read or already stands at the hard limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void ProcessTable::setSourceForTesting(std::shared_ptr<ProcessTableSource> source) {
  auto& s = slot();
  bool addReset = false;
  {
    std::lock_guard lock(s.mutex);
    s.source = std::move(source);
    // The exchange returns the old flag, so the first call alone registers the reset. The reset
    // calls this function again, finds the flag set and adds nothing.
    addReset = !std::exchange(s.resetAdded, true);
  }
  // Registered after the lock is released, so the registry is not entered with the slot's mutex
  // held.
  if (addReset) ResetRegistry::add(ResetStage::Host, [] { setSourceForTesting(nullptr); });
}

}  // namespace platform
