// Internal to platform_storage: the names of the keyed-archive layout shared
// by the archiver and the unarchiver (see docs/platform.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::archive {

inline constexpr const char* kArchiverKey = "$archiver";
inline constexpr const char* kArchiverName = "NSKeyedArchiver";
inline constexpr const char* kVersionKey = "$version";
inline constexpr std::uint64_t kVersion = 100000;
inline constexpr const char* kTopKey = "$top";
inline constexpr const char* kObjectsArrayKey = "$objects";
inline constexpr const char* kNullString = "$null";
inline constexpr const char* kClassKey = "$class";
inline constexpr const char* kClassNameKey = "$classname";
inline constexpr const char* kClassesKey = "$classes";
inline constexpr const char* kRootKey = "root";

// Fields of the built-in classes' records.
inline constexpr const char* kObjectsKey = "NS.objects";
inline constexpr const char* kKeysKey = "NS.keys";
inline constexpr const char* kTimeKey = "NS.time";
inline constexpr const char* kStringKey = "NS.string";
inline constexpr const char* kDataKey = "NS.data";

// Keys of a class's own fields never collide with the layout's "$" names:
// a leading "$" is doubled.
inline std::string escapeKey(std::string_view key) {
  std::string out;
  if (!key.empty() && key.front() == '$') out.push_back('$');
  out.append(key);
  return out;
}

}  // namespace platform::archive
