#include "platform/storage/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform {
namespace {

// A process number and a newline fit in far less.
constexpr std::size_t kMaximumContents = 32;

std::optional<pid_t> readHolder(int descriptor) {
  char text[kMaximumContents] = {};
  const ssize_t n = ::pread(descriptor, text, sizeof text - 1, 0);
  if (n <= 0) return std::nullopt;
  long pid = 0;
  const auto [end, ec] = std::from_chars(text, text + n, pid);
  if (ec != std::errc() || end == text || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// The lock file's path as the system resolves it, so every way of naming the
// folder (through links, relative) gives one name; a path of any length fits
// an abstract socket's name once hashed (FNV-1a: stable across builds, so
// one version of the program finds another).
std::string socketName(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(file.parent_path(), ec);
  if (ec) folder = std::filesystem::absolute(file.parent_path(), ec).lexically_normal();
  const std::string identity = (folder / file.filename()).string();
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : identity) hash = (hash ^ c) * 0x100000001b3ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("platform-instance-lock-") + hex;
}

sockaddr_un abstractAddress(const std::string& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: the abstract namespace.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

enum class SocketHold { Held, HeldByUs, Unavailable };

// Binds the name, or finds the process of this user that holds it (from the
// credentials the system keeps for it, which its holder cannot fake). The
// holder never accepts: each later start asked leaves a connection in its
// queue, and once thousands have (SOMAXCONN) the name can no longer be
// asked and the file lock alone decides.
SocketHold holdSocket(const std::string& name, UniqueFd* held, std::optional<pid_t>* holder) {
  socklen_t length = 0;
  const sockaddr_un address = abstractAddress(name, &length);
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) return SocketHold::Unavailable;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    if (::listen(socket.get(), SOMAXCONN) != 0) return SocketHold::Unavailable;
    *held = std::move(socket);
    return SocketHold::Held;
  }
  if (errno != EADDRINUSE) return SocketHold::Unavailable;
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (!probe || ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      credentials.uid != ::geteuid())
    return SocketHold::Unavailable;
  if (holder) *holder = credentials.pid;
  return SocketHold::HeldByUs;
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file,
                                                    Outcome* outcome, std::optional<pid_t>* holder,
                                                    std::string* problem) {
  auto failed = [&](const std::string& what) -> std::unique_ptr<InstanceLock> {
    if (outcome) *outcome = Outcome::Failed;
    if (problem) *problem = what;
    return nullptr;
  };
  auto heldElsewhere = [&]() -> std::unique_ptr<InstanceLock> {
    if (outcome) *outcome = Outcome::HeldElsewhere;
    return nullptr;
  };
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return failed("cannot make " + file.parent_path().string() + ": " + ec.message());
  UniqueFd socket;
  if (holdSocket(socketName(file), &socket, holder) == SocketHold::HeldByUs) return heldElsewhere();
  UniqueFd descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!descriptor) return failed("cannot open " + file.string() + ": " + std::strerror(errno));
  if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK)
      return failed("cannot lock " + file.string() + ": " + std::strerror(error));
    if (holder) *holder = readHolder(descriptor.get());
    return heldElsewhere();
  }
  // Names this process for the next one that finds the file locked.
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const bool named =
      ::ftruncate(descriptor.get(), 0) == 0 &&
      ::pwrite(descriptor.get(), pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  if (outcome) *outcome = Outcome::Acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(std::move(socket), std::move(descriptor)));
}

InstanceLock::~InstanceLock() = default;

std::string InstanceLock::socketNameForTesting(const std::filesystem::path& file) {
  return socketName(file);
}

}  // namespace platform
