// Unpacking archives in this process with libarchive: ZIP and the tar family
// (plain, gzip, bzip2, xz, zstd). Entries keep their modes and dates, never
// owners recorded in the archive.
//
// Archives come from outside, so an entry that would land outside the
// destination refuses the whole archive: absolute paths, ".." components,
// links (symbolic or hard) whose target leaves the destination, and writes
// through a link that an earlier entry made. Entry count and unpacked size
// are bounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/core/Error.h"

namespace platform {

inline constexpr std::string_view kArchiveErrorDomain = "com.tarnwell.storage.archive";
enum ArchiveErrorCode : std::int64_t {
  kArchiveErrorUnreadable = 1,   // not an archive of a known kind, or damaged
  kArchiveErrorUnsafeEntry = 2,  // an entry that would leave the destination
  kArchiveErrorWriteFailed = 3,  // the destination could not be written
  kArchiveErrorTooLarge = 4,     // too many entries or bytes
};

class ArchiveExtractor {
 public:
  static constexpr std::uint64_t kMaxEntries = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 36;

  // Unpacks the archive read from `fd` (a ZIP is read through its central
  // directory, so the descriptor is positioned as the reader needs; it stays
  // the caller's) into the existing folder `destination`.
  // Entries already written stay when a later one fails.
  static bool extractFromDescriptor(int fd, const std::filesystem::path& destination, Error* error);
  // The same from a file, opened without following a final link.
  static bool extractFile(const std::filesystem::path& archive,
                          const std::filesystem::path& destination, Error* error);
};

}  // namespace platform
