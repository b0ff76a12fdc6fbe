// Property-list files and bytes in the platform's XML and binary formats.
//
// Property-list values are: bool, signed and unsigned integers, reals,
// strings, data, dates, arrays and dictionaries with string keys. Every value
// reads back as it was written, in both forms: booleans stay booleans (never
// the integers 0 and 1); an unsigned integer above the signed range stays
// unsigned (the binary form's 128-bit integer), smaller integers read back
// signed (the formats have one integer type); dates keep every bit of their
// seconds since 2001 (any finite date in binary; in XML, the years whose
// whole seconds fit 64 bits, with as many fraction digits as it takes).
// Strings must be well-formed UTF-8: ill-formed text is refused when writing
// and when reading, never repaired. A NUL inside a string is kept by the
// binary form; XML cannot carry it (nor most other control characters), so
// writing such a string as XML is refused.
//
// Input from outside is bounded: nesting deeper than kPropertyListMaxDepth,
// more than kPropertyListMaxNodes values or more than
// kPropertyListMaxExpandedBytes bytes of text and data, counting each shared
// reference of the binary form as often as it is referred to, are refused as
// corrupt with an error naming the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/storage/WholeFiles.h"

namespace platform {

enum class PropertyListFormat { Xml, Binary };

// Levels of nested arrays and dictionaries a property list may have.
inline constexpr int kPropertyListMaxDepth = 512;
// Values one property list may hold, shared references expanded.
inline constexpr std::uint64_t kPropertyListMaxNodes = std::uint64_t{1} << 20;
// Bytes of text and data one property list may hold, shared references
// expanded: a small binary list that refers to one string many times would
// otherwise grow to gigabytes once its values are copied out.
inline constexpr std::uint64_t kPropertyListMaxExpandedBytes = std::uint64_t{1} << 26;

class PropertyList {
 public:
  // Whether every part of the value can be written as a property list (in
  // the binary form; XML also refuses control characters, see above).
  static bool isPropertyList(const Value& value);

  // Parses XML (UTF-8 with or without a byte-order mark, UTF-16 in either
  // order, or an encoding the declaration names) or binary bytes; the format
  // is detected and reported when `format` is given. Malformed input answers
  // std::nullopt and a kPropertyListReadCorruptError that says what and,
  // for XML, which element on which line.
  static std::optional<Value> read(std::span<const std::uint8_t> bytes, Error* error,
                                   PropertyListFormat* format = nullptr);
  // Serialises; a value that is no property list answers std::nullopt and a
  // kPropertyListWriteInvalidError.
  static std::optional<Data> write(const Value& value, PropertyListFormat format, Error* error);

  // Files, read and replaced whole (see WholeFiles.h: a write is synced,
  // goes through a link to its target and keeps the file's mode). A missing
  // file answers kFileReadNoSuchFileError; missing parent folders are made.
  // `version` is the version of the file read.
  static std::optional<Value> readFile(const std::filesystem::path& path, Error* error,
                                       PropertyListFormat* format = nullptr,
                                       FileVersion* version = nullptr);
  static bool writeFile(const Value& value, const std::filesystem::path& path,
                        PropertyListFormat format, Error* error);
};

}  // namespace platform
