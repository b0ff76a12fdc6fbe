// What the preference store does with a file it cannot read. A damaged one
// (read whole, it is no property-list dictionary) is kept next to where it
// was, under a name that says so and when, e.g.
//
//   com.quenlark.Tarnwell.plist.unreadable-20261216-083500
//
// and one log line names both files and says what the reader goes on with:
// its defaults when it held nothing yet, else the values it held. Its next
// write replaces nothing a person had set. A file that could not be read at
// all (no descriptor left, no permission, an I/O error) is no damage: it
// stays where it is, and one log line says why and that it is not written
// over.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/runtime/Clock.h"

namespace platform::DamagedFiles {

// What the reader goes on with after a file it could not take in.
enum class Then { StartsFromDefaults, KeepsValuesHeld };

// The name `file` is kept under when it is found unreadable at `date` (UTC).
std::filesystem::path keptAsideName(const std::filesystem::path& file, AbsoluteTime date);

// Moves `file` aside (the name above, with "-2", "-3", … when that is taken)
// and logs it with `reason`. None, also logged, when it could not be moved:
// then nobody may write over it. With `failureSaid`, a failure in the same
// words as it holds is not logged again, and it holds the last one logged.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file,
                                               std::string_view reason, Then then,
                                               std::string* failureSaid = nullptr);

// Logs that `file` could not be read (`reason`) and is left as it is.
void logLeftInPlace(const std::filesystem::path& file, std::string_view reason, Then then);

}  // namespace platform::DamagedFiles
