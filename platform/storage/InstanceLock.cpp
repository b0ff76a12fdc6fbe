#include "platform/storage/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file,
                                                    Outcome* outcome, std::optional<pid_t>* holder,
                                                    std::string* problem) {
  auto failed = [&](const std::string& what) -> std::unique_ptr<InstanceLock> {
    if (outcome) *outcome = Outcome::Failed;
    if (problem) *problem = what;
    return nullptr;
  };
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return failed("cannot make " + file.parent_path().string() + ": " + ec.message());
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return failed("cannot open " + file.string() + ": " + std::strerror(errno));
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      if (outcome) *outcome = Outcome::HeldElsewhere;
      if (holder) *holder = readHolder(descriptor);
      ::close(descriptor);
      return nullptr;
    }
    ::close(descriptor);
    return failed("cannot lock " + file.string() + ": " + std::strerror(error));
  }
  // Names this process for the next one that finds the lock taken; the lock
  // holds without the name too.
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const bool named =
      ::ftruncate(descriptor, 0) == 0 &&
      ::pwrite(descriptor, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  if (outcome) *outcome = Outcome::Acquired;
  return std::unique_ptr<InstanceLock>(new InstanceLock(descriptor));
}

InstanceLock::~InstanceLock() { ::close(descriptor_); }

}  // namespace platform
