/*
 * Answers process table queries from a map guarded by one mutex. Launches, lookups and signals
 * first call followProcessWorldLocked(), which brings the map in line with the running
 * applications, so changes there show at the next call. Processes end through endLocked(), which
 * makes their descriptors ready and erases the entry. Methods named Locked need the mutex held by
 * the caller.
 */
#include "platform/testing/FakeProcessTable.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>

#include "platform/host/ProcessWorld.h"

namespace platform::testing {

std::shared_ptr<FakeProcessTable> FakeProcessTable::install() {
  auto table = std::make_shared<FakeProcessTable>();
  ProcessTable::setSourceForTesting(table);
  return table;
}

std::shared_ptr<FakeProcessTable> FakeProcessTable::installEmpty() {
  auto table = std::make_shared<FakeProcessTable>();
  // Set before the table becomes the source, so that no query can list the applications first.
  table->followsProcessWorld_ = false;
  ProcessTable::setSourceForTesting(table);
  return table;
}

pid_t FakeProcessTable::launch(std::string name, std::filesystem::path executablePath, pid_t pid) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  if (pid <= 0) {
    while (processes_.count(nextPid_) != 0) ++nextPid_;
    // If 20000 is taken, this answers 20001 and leaves nextPid_ at 20002. The counter only grows,
    // so the pid of an ended process comes back only when a caller asks for it.
    pid = nextPid_++;
  } else if (processes_.count(pid) != 0) {
    return 0;
  }
  Process& process = processes_[pid];
  process.name = std::move(name);
  process.executablePath = std::move(executablePath);
  return pid;
}

void FakeProcessTable::exit(pid_t pid) {
  std::optional<ProcessSerialNumber> application;
  {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end()) return;
    // Copied out before endLocked() erases the entry that holds it.
    application = it->second.application;
    endLocked(pid);
  }
  // Called without the mutex, which is not recursive: a call from there back into this table would
  // otherwise deadlock.
  if (application) ProcessWorld::terminate(*application);
}

bool FakeProcessTable::isRunning(pid_t pid) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  return processes_.count(pid) != 0;
}

void FakeProcessTable::setSignalResult(pid_t pid, int error) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  // The result is kept in the entry, so it goes with the process, and a later one with the same
  // pid starts again at 0. An unknown pid is ignored.
  if (auto it = processes_.find(pid); it != processes_.end()) it->second.signalResult = error;
}

std::vector<std::pair<pid_t, int>> FakeProcessTable::deliveredSignals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

std::vector<pid_t> FakeProcessTable::processIdentifiers() {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  std::vector<pid_t> pids;
  for (const auto& [pid, process] : processes_) pids.push_back(pid);
  return pids;
}

std::optional<std::string> FakeProcessTable::processName(pid_t pid) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  auto it = processes_.find(pid);
  if (it == processes_.end() || it->second.name.empty()) return std::nullopt;
  return it->second.name;
}

std::optional<std::filesystem::path> FakeProcessTable::executablePath(pid_t pid) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  auto it = processes_.find(pid);
  if (it == processes_.end() || it->second.executablePath.empty()) return std::nullopt;
  return it->second.executablePath;
}

UniqueFd FakeProcessTable::openProcessDescriptor(pid_t pid) {
  std::lock_guard lock(mutex_);
  followProcessWorldLocked();
  auto it = processes_.find(pid);
  if (it == processes_.end()) {
    errno = ESRCH;
    return UniqueFd();
  }
  // An event counter stands in for the process descriptor: we keep a second
  // descriptor of it and count once when the process ends.
  UniqueFd handedOut(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!handedOut) return UniqueFd();
  // Both descriptors share one counter, so a write to ours makes the caller's readable, and ours
  // stays usable if the caller closes its own.
  UniqueFd kept(::fcntl(handedOut.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept) return UniqueFd();
  it->second.descriptors.push_back(std::move(kept));
  return handedOut;
}

int FakeProcessTable::sendSignal(int processDescriptor, pid_t pid, int signal) {
  std::optional<ProcessSerialNumber> application;
  {
    std::lock_guard lock(mutex_);
    followProcessWorldLocked();
    // A UniqueFd closes what it holds, so the check works on a duplicate and the caller's
    // descriptor stays open.
    UniqueFd probe(::fcntl(processDescriptor, F_DUPFD_CLOEXEC, 0));
    // Checked before the pid, which may by now belong to a newer process: a signal meant for the
    // ended one must not reach it.
    if (ProcessTable::hasEnded(probe)) return ESRCH;
    auto it = processes_.find(pid);
    if (it == processes_.end()) return ESRCH;
    // A signal that is made to fail is not recorded and ends nothing.
    if (it->second.signalResult != 0) return it->second.signalResult;
    signals_.emplace_back(pid, signal);
    if (signal != SIGKILL && signal != SIGTERM) return 0;
    application = it->second.application;
    endLocked(pid);
  }
  if (application) ProcessWorld::sendSignal(pid, signal);
  return 0;
}

void FakeProcessTable::followProcessWorldLocked() {
  if (!followsProcessWorld_) return;
  std::set<pid_t> running;
  for (const RunningApplication& application : ProcessWorld::runningApplications()) {
    const pid_t pid = application.processIdentifier;
    if (pid <= 0) continue;
    running.insert(pid);
    auto it = processes_.find(pid);
    if (it != processes_.end() && it->second.application == application.processSerialNumber)
      continue;
    // The pid belonged to a process the test launched or to an application with another serial
    // number. Ending it first makes its descriptors ready, so they are not carried over to the
    // newcomer.
    if (it != processes_.end()) endLocked(pid);
    Process& process = processes_[pid];
    process.executablePath = application.description.executablePath;
    process.name = process.executablePath.empty() ? application.description.visibleName()
                                                  : process.executablePath.filename().string();
    process.application = application.processSerialNumber;
  }
  // Gathered first, because endLocked() erases from the map this loop walks. Processes launched by
  // the test have no application and stay.
  std::vector<pid_t> gone;
  for (const auto& [pid, process] : processes_)
    if (process.application && running.count(pid) == 0) gone.push_back(pid);
  for (pid_t pid : gone) endLocked(pid);
}

void FakeProcessTable::endLocked(pid_t pid) {
  auto it = processes_.find(pid);
  if (it == processes_.end()) return;
  // An event counter takes writes of exactly eight bytes; adding one makes it readable until
  // somebody reads it.
  const std::uint64_t one = 1;
  for (const UniqueFd& descriptor : it->second.descriptors)
    [[maybe_unused]] auto written = ::write(descriptor.get(), &one, sizeof one);
  processes_.erase(it);
}

}  // namespace platform::testing
