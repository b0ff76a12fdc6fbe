#include "platform/storage/ActingUser.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

thread_local const UserCredentials* tActingUser = nullptr;

// Each answers the previous value; -1 only reads it.
uid_t setFileSystemUser(uid_t uid) { return static_cast<uid_t>(::syscall(SYS_setfsuid, uid)); }
gid_t setFileSystemGroup(gid_t gid) { return static_cast<gid_t>(::syscall(SYS_setfsgid, gid)); }
bool setThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

}  // namespace

ScopedActingUser::ScopedActingUser(const UserCredentials& user) {
  if (::geteuid() != 0) return;
  savedUser_ = setFileSystemUser(static_cast<uid_t>(-1));
  savedGroup_ = setFileSystemGroup(static_cast<gid_t>(-1));
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return;
  savedGroups_.resize(static_cast<std::size_t>(count));
  if (::getgroups(count, savedGroups_.data()) != count) return;
  // Groups and group first: once the user is set, root's capabilities are off.
  if (!setThreadGroups(user.groups)) return;
  setFileSystemGroup(user.gid);
  setFileSystemUser(user.uid);
  if (setFileSystemGroup(static_cast<gid_t>(-1)) != user.gid ||
      setFileSystemUser(static_cast<uid_t>(-1)) != user.uid) {
    restore();
    return;
  }
  acting_ = true;
  outer_ = tActingUser;
  tActingUser = &user;
}

ScopedActingUser::~ScopedActingUser() {
  if (!acting_) return;
  restore();
  tActingUser = outer_;
}

void ScopedActingUser::restore() {
  // The user first: back to root, the capabilities to change the rest return.
  setFileSystemUser(savedUser_);
  setFileSystemGroup(savedGroup_);
  setThreadGroups(savedGroups_);
}

const UserCredentials* ScopedActingUser::current() { return tActingUser; }

uid_t ScopedActingUser::fileSystemUser() { return setFileSystemUser(static_cast<uid_t>(-1)); }

}  // namespace platform
