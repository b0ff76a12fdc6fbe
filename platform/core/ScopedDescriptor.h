// An open file descriptor owned by a scope: closed when the owner goes, handed
// on by moving or released to a new owner.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform {

class ScopedDescriptor {
 public:
  ScopedDescriptor() = default;
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ~ScopedDescriptor() { reset(); }
  ScopedDescriptor(ScopedDescriptor&& other) noexcept : fd_(other.release()) {}
  ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
