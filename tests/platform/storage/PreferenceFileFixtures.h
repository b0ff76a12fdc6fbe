// Small helpers for tests of preference files on disk: the files kept aside
// as unreadable, and a file or folder made to look changed long ago.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::testing {

// The files of `folder` kept aside as unreadable.
inline std::vector<std::filesystem::path> filesKeptAside(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos)
      found.push_back(entry.path());
  return found;
}

// Dates the last change of `path` an hour back: a change no save under way
// can still be making. False when it could not be dated.
inline bool changedAnHourAgo(const std::filesystem::path& path) {
  const timespec anHourAgo{::time(nullptr) - 60 * 60, 0};
  const timespec times[2] = {anHourAgo, anHourAgo};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace platform::testing
