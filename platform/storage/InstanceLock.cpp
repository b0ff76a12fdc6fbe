#include "platform/storage/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// Lines of the system's lock table read at most: it lists every lock on the
// machine, and the holder is named only when it is found before this.
constexpr int kMaximumLockLines = 100000;

// The processes that hold a flock on the item (device, inode), from the
// system's table; those waiting for one ("->") hold nothing.
std::vector<pid_t> flockHolders(dev_t device, ino_t inode) {
  char item[64];
  std::snprintf(item, sizeof item, "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(inode));
  std::vector<pid_t> holders;
  std::ifstream table("/proc/locks");
  std::string line;
  for (int n = 0; n < kMaximumLockLines && std::getline(table, line); ++n) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, where;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK" ||
        !(fields >> advisory >> access >> pid >> where) || where != item || pid <= 0)
      continue;
    holders.push_back(static_cast<pid_t>(pid));
  }
  return holders;
}

// The effective user of a process, from its status in /proc.
std::optional<uid_t> userOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    long real = -1, effective = -1;
    if (fields >> real >> effective && effective >= 0) return static_cast<uid_t>(effective);
    return std::nullopt;
  }
  return std::nullopt;
}

// Who holds the lock on the open folder: a process of this user (named in
// `holder` when the system tells) or of another (named in `problem`).
InstanceLock::Outcome describeHolder(int folder, const std::filesystem::path& path,
                                     std::optional<pid_t>* holder, std::string* problem) {
  struct stat status {};
  std::vector<pid_t> holders;
  if (::fstat(folder, &status) == 0) holders = flockHolders(status.st_dev, status.st_ino);
  std::optional<pid_t> otherUsers;
  for (pid_t pid : holders) {
    const std::optional<uid_t> user = userOf(pid);
    if (user && *user != ::geteuid()) {
      otherUsers = pid;
      continue;
    }
    if (holder && user) *holder = pid;
    return InstanceLock::Outcome::HeldElsewhere;
  }
  if (!otherUsers) {
    // The system did not say who; only a running process keeps the lock.
    return InstanceLock::Outcome::HeldElsewhere;
  }
  if (problem)
    *problem =
        "another user's process (" + std::to_string(*otherUsers) + ") holds " + path.string();
  return InstanceLock::Outcome::Failed;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder,
                                                    Outcome* outcome, std::optional<pid_t>* holder,
                                                    std::string* problem) {
  auto failed = [&](const std::string& what) -> std::unique_ptr<InstanceLock> {
    if (outcome) *outcome = Outcome::Failed;
    if (problem) *problem = what;
    return nullptr;
  };
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failed("cannot make " + folder.string() + ": " + ec.message());
  UniqueFd descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor) return failed("cannot open " + folder.string() + ": " + std::strerror(errno));
  int locked;
  while ((locked = ::flock(descriptor.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno != EWOULDBLOCK)
    return failed("cannot lock " + folder.string() + ": " + std::strerror(errno));
  const Outcome result =
      locked == 0 ? Outcome::Acquired : describeHolder(descriptor.get(), folder, holder, problem);
  if (outcome) *outcome = result;
  if (result != Outcome::Acquired) return nullptr;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(descriptor)));
}

InstanceLock::~InstanceLock() = default;

}  // namespace platform
