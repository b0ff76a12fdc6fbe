// The system's user and group databases (passwd and group, through the
// name service), read with the reentrant readers; an entry larger than a
// bound is not read.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::UserDatabase {

struct User {
  uid_t uid = 0;
  gid_t gid = 0;  // the primary group
  std::string name;
  std::filesystem::path home;  // empty unless the database gives an absolute one
};

struct Group {
  gid_t gid = 0;
  std::string name;
  std::vector<std::string> members;  // those listed; users whose primary group it is are not
};

std::optional<User> user(uid_t uid);
std::optional<Group> group(gid_t gid);

// Whether a user other than `except` has `gid` as primary group; nothing
// when the database could not be read to its end. Walks every user (the
// enumeration is process-wide: not for threads that enumerate at once).
std::optional<bool> anotherUserHasPrimaryGroup(gid_t gid, uid_t except);

}  // namespace platform::UserDatabase
