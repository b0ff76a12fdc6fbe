/*
 * Moves an unreadable preference file to a free name beside it, or leaves it in place, and logs
 * which happened. keepAside builds a dated name, then tries it and its numbered variants with a
 * rename meant not to replace anything, until one succeeds, an error other than a taken name comes
 * up, or the tries run out. An empty result is the caller's only sign that the file was not moved
 * and must not be written over; nothing here enforces that.
 */
#include "platform/storage/DamagedFiles.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/core/ReferenceDate.h"

namespace platform::DamagedFiles {
namespace {

// Enough for any folder a person keeps; past it the file stays where it is.
constexpr int kMaximumSuffix = 100;

// Renames without replacing a file of the new name; EEXIST when there is one.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so a file that turns up under the new name
  // meanwhile is not replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: look first.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return EEXIST;
  std::filesystem::rename(from, to, ec);
  return ec.value();
}

// One log line: a parser's message may span several.
std::string oneLine(std::string_view text) {
  // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from being taken for
  // control characters.
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return line;
}

std::string_view wordsFor(Then then) {
  return then == Then::StartsFromDefaults ? "started from the defaults"
                                          : "went on with the values held";
}

}  // namespace

std::filesystem::path keptAsideName(const std::filesystem::path& file, AbsoluteTime date) {
  // Rounds down before 1970 too: -0.5 becomes -1, where a plain cast would give 0.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(date + kUnixToReferenceDate));
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::filesystem::path aside = file;
  aside += std::string(".unreadable-") + stamp;
  return aside;
}

std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file,
                                               std::string_view why, Then then,
                                               std::string* failureSaid) {
  const std::string reason = oneLine(why);
  auto logFailure = [&](const std::string& line) -> std::optional<std::filesystem::path> {
    // The line carries no time, so a retry that fails the same way builds the same text and stays
    // quiet.
    if (!failureSaid || *failureSaid != line) log(line);
    if (failureSaid) *failureSaid = line;
    return std::nullopt;
  };
  const std::filesystem::path base = keptAsideName(file, Clock::now());
  // Stamps are whole seconds, so the same file set aside twice within one second finds its name
  // taken: the tries go base, base-2, up to base-100.
  for (int suffix = 1; suffix <= kMaximumSuffix; ++suffix) {
    std::filesystem::path aside = base;
    if (suffix > 1) aside += "-" + std::to_string(suffix);
    const int error = renameNoReplace(file, aside);
    if (error == EEXIST) continue;
    if (error != 0)
      return logFailure("Preferences: could not read " + file.string() + " (" + reason +
                        ") nor keep it aside (" + std::generic_category().message(error) +
                        "); left it as it is, will write no file over it, and " +
                        std::string(wordsFor(then)));
    log("Preferences: could not read " + file.string() + " (" + reason + "); kept it as " +
        aside.string() + " and " + std::string(wordsFor(then)));
    return aside;
  }
  return logFailure("Preferences: could not read " + file.string() + " (" + reason +
                    ") nor find a free name to keep it under; left it as it is, will write no "
                    "file over it, and " +
                    std::string(wordsFor(then)));
}

void logLeftInPlace(const std::filesystem::path& file, std::string_view reason, Then then) {
  log("Preferences: could not read " + file.string() + " (" + oneLine(reason) +
      "); left it as it is, will write no file over it until it can be read, and " +
      std::string(wordsFor(then)));
}

}  // namespace platform::DamagedFiles
