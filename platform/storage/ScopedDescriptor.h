// A file descriptor owned by a scope, and the walk from an open folder down
// to a folder below it one name at a time, never through a link: the file
// layers that write where others could plant links (archive extraction, tree
// copies made as root) work from such descriptors, never by path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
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

// Opens the folder `name` inside the open folder `parent`; a link there is
// refused (ELOOP or ENOTDIR), never followed.
inline ScopedDescriptor openDirectoryBeneath(int parent, const char* name) {
  return ScopedDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Opens the folder reached from `root` through `names`, each a folder; an
// empty list opens `root` again. Invalid with errno set on failure.
inline ScopedDescriptor openDirectoryChain(int root, std::span<const std::string> names) {
  ScopedDescriptor current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& name : names) {
    if (!current.valid()) break;
    current = openDirectoryBeneath(current.get(), name.c_str());
  }
  return current;
}

}  // namespace platform
