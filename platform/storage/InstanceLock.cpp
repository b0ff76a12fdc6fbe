#include "platform/storage/InstanceLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/Error.h"
#include "platform/storage/PrivateFolders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kLockFileName[] = ".instance.lock";
// Lines of a system table read at most (the lock table and the Unix socket
// table list every lock and socket on the machine); a holder is named only
// when it is found before this.
constexpr int kMaximumTableLines = 100000;
// Processes and descriptors looked at at most for the holder of the name.
constexpr int kMaximumProcesses = 1 << 16;
constexpr int kMaximumDescriptors = 1 << 20;

// The processes that hold a flock on the item (device, inode), from the
// system's table; those waiting for one ("->") hold nothing.
std::vector<pid_t> flockHolders(dev_t device, ino_t inode) {
  char item[64];
  std::snprintf(item, sizeof item, "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(inode));
  std::vector<pid_t> holders;
  std::ifstream table("/proc/locks");
  std::string line;
  for (int n = 0; n < kMaximumTableLines && std::getline(table, line); ++n) {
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

// Who holds the lock on the open lock file: a process of this user (named
// in `holder` when the system tells) or of another (named in `problem`).
InstanceLock::Outcome describeHolder(int file, const fs::path& path, std::optional<pid_t>* holder,
                                     std::string* problem) {
  struct stat status {};
  std::vector<pid_t> holders;
  if (::fstat(file, &status) == 0) holders = flockHolders(status.st_dev, status.st_ino);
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

// The name of this user's instance on the folder at `canonical` (FNV-1a of
// the path: two folders of one user that share a name is a chance of one in
// 2^64).
std::string nameFor(const fs::path& canonical) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : canonical.string()) hash = (hash ^ c) * 0x100000001b3ULL;
  char name[80];
  std::snprintf(name, sizeof name, "platform-instance-%u-%016llx",
                static_cast<unsigned>(::geteuid()), static_cast<unsigned long long>(hash));
  return name;
}

// The address of a socket file at `path`, or of the abstract `name`
// (written with a leading NUL) when there is no path.
sockaddr_un addressFor(const std::string& name, const std::optional<fs::path>& path,
                       socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path) {
    std::memcpy(address.sun_path, path->c_str(), path->native().size());
    *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->native().size() + 1);
    return address;
  }
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// The inode of the socket bound to `address` (a path, or "@" and an abstract
// name), from the system's table ("Num RefCount Protocol Flags Type St Inode
// Path").
std::optional<ino_t> socketBoundTo(const std::string& address) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  for (int n = 0; n < kMaximumTableLines && std::getline(table, line); ++n) {
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state, path;
    unsigned long long inode = 0;
    if (fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path &&
        path == address)
      return static_cast<ino_t>(inode);
  }
  return std::nullopt;
}

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

Directory openDirectoryAt(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!directory && fd >= 0) ::close(fd);
  return Directory(directory, ::closedir);
}

// A process of this user that has the socket `inode` open; the system shows
// a process's descriptors only to its own user (and root).
std::optional<pid_t> processHolding(ino_t inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  Directory processes = openDirectoryAt(AT_FDCWD, "/proc");
  if (!processes) return std::nullopt;
  int processesLooked = 0, descriptorsLooked = 0;
  while (const dirent* process = ::readdir(processes.get())) {
    char* end = nullptr;
    const long pid = std::strtol(process->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (++processesLooked > kMaximumProcesses) break;
    if (userOf(static_cast<pid_t>(pid)) != ::geteuid()) continue;
    const std::string folder = "/proc/" + std::string(process->d_name) + "/fd";
    Directory descriptors = openDirectoryAt(AT_FDCWD, folder.c_str());
    if (!descriptors) continue;
    while (const dirent* descriptor = ::readdir(descriptors.get())) {
      if (++descriptorsLooked > kMaximumDescriptors) return std::nullopt;
      std::array<char, 64> target{};
      const ssize_t length = ::readlinkat(::dirfd(descriptors.get()), descriptor->d_name,
                                          target.data(), target.size());
      if (length > 0 && std::string_view(target.data(), static_cast<std::size_t>(length)) == wanted)
        return static_cast<pid_t>(pid);
    }
  }
  return std::nullopt;
}

// What binding the name came to.
struct NameHold {
  UniqueFd socket;              // bound; none when another user holds the name
  std::optional<pid_t> holder;  // this user's process that holds it
  std::string problem;          // why the name could not be tried
};

// Removes the socket file at `path` that no process of this user holds
// any longer (its instance ended); only a socket of this user's.
void removeLeftSocket(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
      status.st_uid == ::geteuid())
    ::unlink(path.c_str());
}

NameHold holdName(const fs::path& folder, const std::optional<fs::path>& nameFolder) {
  NameHold hold;
  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) {
    hold.problem = "cannot find " + folder.string() + ": " + ec.message();
    return hold;
  }
  const std::string name = nameFor(canonical);
  std::optional<fs::path> file;
  if (nameFolder) {
    Error error;
    if (!makePrivateFolders(*nameFolder, &error)) {
      hold.problem = "cannot make " + nameFolder->string() + ": " + error.localizedDescription();
      return hold;
    }
    file = *nameFolder / name;
    // A path longer than a socket address holds: the abstract name after all.
    if (file->native().size() >= sizeof(sockaddr_un{}.sun_path)) file.reset();
  }
  socklen_t length = 0;
  const sockaddr_un address = addressFor(name, file, &length);
  // Twice: a holder that ended between the bind and the look left it free.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
      hold.problem = std::string("cannot make a socket: ") + std::strerror(errno);
      return hold;
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      hold.socket = std::move(socket);
      return hold;
    }
    if (errno != EADDRINUSE) {
      hold.problem = "cannot bind the instance's name: " + std::string(std::strerror(errno));
      return hold;
    }
    const std::optional<ino_t> inode = socketBoundTo(file ? file->string() : "@" + name);
    if (inode && (hold.holder = processHolding(*inode))) return hold;
    // A file of this user's that nothing holds was left by an instance
    // that ended.
    if (file && !inode) removeLeftSocket(*file);
  }
  if (file) hold.problem = "cannot bind " + file->string() + ": it is taken";
  // Otherwise another user's abstract name: passed over.
  return hold;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const fs::path& folder, Outcome* outcome,
                                                    std::optional<pid_t>* holder,
                                                    std::string* problem,
                                                    const std::optional<fs::path>& nameFolder) {
  auto failed = [&](const std::string& what) -> std::unique_ptr<InstanceLock> {
    if (outcome) *outcome = Outcome::Failed;
    if (problem) *problem = what;
    return nullptr;
  };
  Error error;
  if (!makePrivateFolders(folder, &error))
    return failed("cannot make " + folder.string() + ": " + error.localizedDescription());
  const fs::path path = folder / kLockFileName;
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return failed("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    return failed(path.string() + " is not a file of this user's");
  // Loosened by hand: the user's alone again from now on.
  if ((status.st_mode & 0077) != 0 && ::fchmod(file.get(), 0600) != 0)
    return failed("cannot make " + path.string() + " private: " + std::strerror(errno));
  int locked;
  while ((locked = ::flock(file.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno != EWOULDBLOCK)
    return failed("cannot lock " + path.string() + ": " + std::strerror(errno));
  if (locked != 0) {
    const Outcome result = describeHolder(file.get(), path, holder, problem);
    if (outcome) *outcome = result;
    return nullptr;
  }
  NameHold name = holdName(folder, nameFolder);
  if (!name.problem.empty()) return failed(name.problem);
  if (name.holder) {
    if (holder) *holder = name.holder;
    if (outcome) *outcome = Outcome::HeldElsewhere;
    return nullptr;
  }
  if (outcome) *outcome = Outcome::Acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(file), std::move(name.socket)));
}

InstanceLock::~InstanceLock() = default;

std::string InstanceLock::nameForTesting(const fs::path& folder) {
  return nameFor(fs::canonical(folder));
}

}  // namespace platform
