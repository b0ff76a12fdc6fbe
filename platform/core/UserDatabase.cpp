#include "platform/core/UserDatabase.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::UserDatabase {
namespace {

// Past this, an entry of the user or group database is not read.
constexpr std::size_t kMaximumEntryBytes = std::size_t{1} << 20;
// Users walked at most when looking for the primary groups of all.
constexpr int kMaximumUsers = 1 << 20;

std::size_t suggestedBufferSize() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  return suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
}

// An entry through its _r reader, the buffer grown while it is too small.
template <typename Entry, typename Key, typename Reader>
std::optional<Entry> lookUp(Key key, Reader reader, std::vector<char>& buffer) {
  buffer.resize(suggestedBufferSize());
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = reader(key, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaximumEntryBytes) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found) return std::nullopt;
    return entry;
  }
}

// Ends the enumeration however the walk ends.
struct UserEnumeration {
  UserEnumeration() { ::setpwent(); }
  ~UserEnumeration() { ::endpwent(); }
  UserEnumeration(const UserEnumeration&) = delete;
  UserEnumeration& operator=(const UserEnumeration&) = delete;
};

}  // namespace

std::optional<User> user(uid_t uid) {
  std::vector<char> buffer;
  const std::optional<passwd> entry = lookUp<passwd>(uid, ::getpwuid_r, buffer);
  if (!entry) return std::nullopt;
  User found{uid, entry->pw_gid, entry->pw_name ? entry->pw_name : "", {}};
  if (entry->pw_dir && entry->pw_dir[0] == '/') found.home = entry->pw_dir;
  return found;
}

std::optional<Group> group(gid_t gid) {
  std::vector<char> buffer;
  const std::optional<struct group> entry = lookUp<struct group>(gid, ::getgrgid_r, buffer);
  if (!entry) return std::nullopt;
  Group found{gid, entry->gr_name ? entry->gr_name : "", {}};
  for (char** member = entry->gr_mem; member && *member; ++member)
    found.members.emplace_back(*member);
  return found;
}

std::optional<bool> anotherUserHasPrimaryGroup(gid_t gid, uid_t except) {
  UserEnumeration enumeration;
  std::vector<char> buffer(suggestedBufferSize());
  for (int users = 0; users < kMaximumUsers;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaximumEntryBytes) {
      // The same entry again, with room for it.
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error == ENOENT) return false;
    if (error != 0 || !found) return std::nullopt;
    if (entry.pw_gid == gid && entry.pw_uid != except) return true;
    ++users;
  }
  return std::nullopt;
}

}  // namespace platform::UserDatabase
