// POSIX ACLs for tests, set as the kernel keeps them
// ("system.posix_acl_access", "system.posix_acl_default"), so no tool is
// needed.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform::testing {

enum class AccessListSubject { User, Group };

// Gives `item` an access ACL with one entry for the named user or group
// `id`, which may write when `mayWrite` (and read and search either way);
// the owner may do anything, the owning group and others read and search,
// and the mask lets every entry have its way. False when it cannot be set.
bool setAccessListEntry(const std::filesystem::path& item, AccessListSubject subject,
                        std::uint32_t id, bool mayWrite);

// The same list as the folder's default ACL, which what is made in it
// inherits.
bool setDefaultAccessListEntry(const std::filesystem::path& folder, AccessListSubject subject,
                               std::uint32_t id, bool mayWrite);

}  // namespace platform::testing
