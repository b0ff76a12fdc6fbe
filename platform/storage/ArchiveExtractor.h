// Unpacking archives in this process with libarchive: ZIP and the tar family
// (plain, or with one of gzip, bzip2, xz, zstd). Entries keep their
// permission bits and dates, never owners recorded in the archive, nor
// set-user-id, set-group-id or sticky bits.
//
// Archives come from outside, so an entry that would land outside the
// destination refuses the whole archive: absolute paths, ".." components,
// symbolic links whose target, resolved against what is already unpacked,
// leaves the destination (or climbs out of a folder not unpacked yet), hard
// links to anything outside, and writes through a link that an earlier entry
// made. Devices, FIFOs and sockets are refused. A leading "./" (the archives
// `tar -C dir .` and the common archiving libraries make) is the destination
// itself.
//
// Everything is written relative to one open descriptor of the destination,
// each folder opened without following links, so no path is walked twice.
//
// Entry count, folder depth and the bytes unpacked are bounded; a file counts
// with the size it declares (a sparse entry of a few stored bytes counts with
// its whole length), and more than one compression filter (a compressed
// archive compressed again) is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/core/Error.h"

namespace platform {

inline constexpr std::string_view kArchiveErrorDomain = "com.tarnwell.storage.archive";
enum ArchiveErrorCode : std::int64_t {
  kArchiveErrorUnreadable = 1,   // not an archive of a known kind, or damaged
  kArchiveErrorUnsafeEntry = 2,  // an entry that would leave the destination, or a special file
  kArchiveErrorWriteFailed =
      3,                      // the destination could not be written (the system's error beneath)
  kArchiveErrorTooLarge = 4,  // too many entries or bytes, or folders nested too deep
};

struct ArchiveExtractionLimits {
  static constexpr std::uint64_t kDefaultMaxEntries = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kDefaultMaxBytes = std::uint64_t{1} << 36;

  std::uint64_t maxEntries = kDefaultMaxEntries;
  // The total of the unpacked files' sizes.
  std::uint64_t maxBytes = kDefaultMaxBytes;
};

class ArchiveExtractor {
 public:
  // Folders deeper than this below the destination refuse the archive.
  static constexpr std::size_t kMaxDepth = 256;

  // Unpacks the archive read from `fd` (a ZIP is read through its central
  // directory, so the descriptor is positioned as the reader needs; it stays
  // the caller's) into the existing folder `destination`.
  // Entries already written stay when a later one fails.
  static bool extractFromDescriptor(int fd, const std::filesystem::path& destination, Error* error,
                                    const ArchiveExtractionLimits& limits = {});
  // The same from a file, opened without following a final link.
  static bool extractFile(const std::filesystem::path& archive,
                          const std::filesystem::path& destination, Error* error,
                          const ArchiveExtractionLimits& limits = {});
};

}  // namespace platform
