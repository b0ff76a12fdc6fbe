// Property-list files and bytes in the platform's XML and binary formats,
// read and written through libplist.
//
// Property-list values are: bool, signed and unsigned integers, reals,
// strings, data, dates, arrays and dictionaries with string keys. Booleans
// stay booleans (never the integers 0 and 1). An unsigned integer above the
// signed range is written in the binary format's 128-bit form and reads back
// as unsigned; smaller integers read back as signed integers (the format has
// one integer type). Dates keep microseconds in binary and whole seconds in
// XML.
//
// Input is checked before libplist sees it: nesting deeper than
// kPropertyListMaxDepth, and binary lists whose shared references would
// expand to more than kPropertyListMaxNodes values, are refused as corrupt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/core/Value.h"

namespace platform {

enum class PropertyListFormat { Xml, Binary };

inline constexpr int kPropertyListMaxDepth = 512;
inline constexpr std::size_t kPropertyListMaxNodes = std::size_t{1} << 20;

class PropertyList {
 public:
  // Whether every part of the value can be written as a property list.
  static bool isPropertyList(const Value& value);

  // Parses XML or binary bytes (the format is detected and reported when
  // `format` is given). Malformed input answers std::nullopt and a
  // kPropertyListReadCorruptError.
  static std::optional<Value> read(std::span<const std::uint8_t> bytes, Error* error,
                                   PropertyListFormat* format = nullptr);
  // Serialises; a value that is no property list answers std::nullopt and a
  // kPropertyListWriteInvalidError.
  static std::optional<Data> write(const Value& value, PropertyListFormat format, Error* error);

  // Files. A missing file answers kFileReadNoSuchFileError. Writing goes to a
  // temporary file beside the target that then replaces it, so readers never
  // see half a file; missing parent folders are created.
  static std::optional<Value> readFile(const std::filesystem::path& path, Error* error,
                                       PropertyListFormat* format = nullptr);
  static bool writeFile(const Value& value, const std::filesystem::path& path,
                        PropertyListFormat format, Error* error);
};

// Reads and replaces whole files (used for property lists and string tables).
// Files above `maxBytes` are refused with kFileReadTooLargeError.
std::optional<Data> readFileBytes(const std::filesystem::path& path, Error* error,
                                  std::uintmax_t maxBytes = std::uintmax_t{1} << 30);
bool writeFileBytesAtomically(const std::filesystem::path& path,
                              std::span<const std::uint8_t> bytes, Error* error);

}  // namespace platform
