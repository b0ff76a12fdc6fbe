// A test that needs a machine of its own in one respect runs in a child
// test program with a namespace of its own: a mount namespace for a file
// system it mounts (a small tmpfs that fills up, say), which no other
// process sees and which goes with the child, even when it crashes; a
// network namespace, where the only interface, the loopback, is down, so
// every address is unreachable without a packet leaving the machine.
//
//   TEST(Volume, AFullDiskSaysSo) {
//     if (!platform::testing::runsInOwnNamespace(platform::testing::Namespace::Mount)) return;
//     platform::testing::ScopedTmpfs disk(folder, 64 << 10);
//     …
//   }
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::testing {

enum class Namespace { Mount, Network };

// In the child: true, and the test goes on there. In the test program: runs
// the current test again in a child with a namespace of its own (`unshare`),
// adds the child's output as a failure when its test failed, skips when no
// such namespace can be made here, and answers false: the test ends.
bool runsInOwnNamespace(Namespace kind);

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
