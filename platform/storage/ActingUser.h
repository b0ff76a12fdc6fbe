// Acting with another user's file rights on one thread: a process running as
// root that works in a place the user controls (the user's own folders and
// volume) sets this thread's file-system user, group and supplementary groups
// to the user's, so the kernel checks every open, rename and change as it
// would for the user, and root's file capabilities are off meanwhile. Only
// the calling thread changes (raw system calls: the C library would change
// the groups of every thread); the scope puts root's identity back.
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform {

struct UserCredentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups
};

class ScopedActingUser {
 public:
  // Acts as `user` until destroyed; `isActing()` false (nothing changed) when
  // the identity could not be taken, as for a process that is not root.
  explicit ScopedActingUser(const UserCredentials& user);
  ~ScopedActingUser();
  ScopedActingUser(const ScopedActingUser&) = delete;
  ScopedActingUser& operator=(const ScopedActingUser&) = delete;

  bool isActing() const { return acting_; }

  // The user this thread acts as inside a scope; nullptr outside any.
  static const UserCredentials* current();
  // The user this thread's file accesses are checked as now.
  static uid_t fileSystemUser();

 private:
  void restore();

  bool acting_ = false;
  uid_t savedUser_ = 0;
  gid_t savedGroup_ = 0;
  const UserCredentials* outer_ = nullptr;
  std::vector<gid_t> savedGroups_;
};

}  // namespace platform
