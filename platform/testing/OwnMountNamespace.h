// A test that mounts a file system of its own (a small tmpfs that fills up,
// say) runs in a child test program with a mount namespace of its own, so
// that nothing it mounts is seen by other processes or outlives it, even
// when it crashes:
//
//   TEST(Volume, AFullDiskSaysSo) {
//     if (!platform::testing::runsInOwnMountNamespace()) return;
//     platform::testing::ScopedTmpfs disk(folder, 64 << 10);
//     …
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::testing {

// In the child: true, and the test goes on there. In the test program: runs
// the current test again in a child with a mount namespace of its own
// (`unshare --mount`), adds the child's output as a failure when its test
// failed, skips when no such namespace can be made here, and answers false:
// the test ends.
bool runsInOwnMountNamespace();

// A tmpfs of `bytes` mounted at `path` (made when missing) while the scope
// lasts.
class ScopedTmpfs {
 public:
  ScopedTmpfs(std::filesystem::path path, std::size_t bytes);
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

  bool isMounted() const { return mounted_; }
  // Why it is not, in the system's words.
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace platform::testing
