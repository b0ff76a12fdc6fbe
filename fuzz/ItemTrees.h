// The privileged harness's own view of an item: every entry below it, read
// with lstat, readlink and a SHA-256 of each file, so what it says of an
// item shares nothing with the seal or the tree survey of the code it checks.
// Times are left out: a touch may set an item's times and changes nothing
// anyone runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace itemtrees {

struct Entry {
  mode_t mode = 0;  // kind and permission bits
  uid_t uid = 0;
  gid_t gid = 0;
  std::string content;  // a file's SHA-256, a link's target; empty for a folder
  bool operator==(const Entry&) const = default;
};

// Entries by their path below the item ("" is the item itself); empty when
// nothing is there.
using Tree = std::map<std::string, Entry>;

// Files larger than this are no copy of anything the harness placed and are
// not read whole (a sparse file could be huge).
constexpr std::uint64_t kMaxFileBytes = 1 << 22;

// The tree at `path`, links not followed. Files larger than kMaxFileBytes
// are digested by their size alone.
Tree treeAt(const std::filesystem::path& path);

// The first difference between the entries of two trees, owners aside
// (a signed bundle staged by one user is installed as root's), empty when
// none.
std::string differenceButOwners(const Tree& expected, const Tree& found);

// Every entry's owner is `uid`.
bool ownedWhollyBy(const Tree& tree, uid_t uid);

}  // namespace itemtrees
