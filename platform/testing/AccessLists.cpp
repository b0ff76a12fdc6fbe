/*
 * Builds a five-entry POSIX ACL in memory and writes it straight to an extended attribute of a
 * path. Both public functions go through setList and differ only in the attribute they name.
 */
#include "platform/testing/AccessLists.h"

#include <sys/xattr.h>

namespace platform::testing {

namespace {

bool setList(const char* attribute, const std::filesystem::path& item, AccessListSubject subject,
             std::uint32_t id, bool mayWrite) {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  const std::uint16_t tag = subject == AccessListSubject::User ? 0x02 : 0x08;
  // Entries in the kernel's order: owner, named users, owning group, named
  // groups, mask, others.
  const Entry named{tag, static_cast<std::uint16_t>(mayWrite ? 7 : 5), id};
  const Entry owner{0x01, 7, kNoId}, group{0x04, 5, kNoId}, mask{0x10, 7, kNoId},
      others{0x20, 5, kNoId};
  // The kernel reads these bytes as they lie: 4 for the version, then five entries of 8, 44 in all
  // without padding, so field widths and order must stay.
  struct {
    std::uint32_t version = 2;
    Entry entries[5];
  } list{2,
         {owner, subject == AccessListSubject::User ? named : group,
          subject == AccessListSubject::User ? group : named, mask, others}};
  // Flags of 0 create or replace the attribute, so a second call drops the first call's named
  // entry.
  return ::setxattr(item.c_str(), attribute, &list, sizeof list, 0) == 0;
}

}  // namespace

bool setAccessListEntry(const std::filesystem::path& item, AccessListSubject subject,
                        std::uint32_t id, bool mayWrite) {
  return setList("system.posix_acl_access", item, subject, id, mayWrite);
}

bool setDefaultAccessListEntry(const std::filesystem::path& folder, AccessListSubject subject,
                               std::uint32_t id, bool mayWrite) {
  return setList("system.posix_acl_default", folder, subject, id, mayWrite);
}

}  // namespace platform::testing
