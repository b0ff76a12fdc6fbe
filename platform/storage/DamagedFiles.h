// What the preference store does with a file it cannot read: the file is kept
// next to where it was, under a name that says so and when, e.g.
//
//   com.quenlark.Tarnwell.plist.unreadable-20261216-083500
//
// and one log line names both files. The reader then starts from its
// defaults, and its next write replaces nothing a person had set.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/runtime/Clock.h"

namespace platform::DamagedFiles {

// The name `file` is kept under when it is found unreadable at `date` (UTC).
std::filesystem::path keptAsideName(const std::filesystem::path& file, AbsoluteTime date);

// Moves `file` aside (the name above, with "-2", "-3", … when that is taken)
// and logs it with `reason`. None, also logged, when it could not be moved:
// then nobody may write over it.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file,
                                               std::string_view reason);

}  // namespace platform::DamagedFiles
