/*
 * Translates text, lengths and ranges between UTF-8 bytes and UTF-16 units. The operations that
 * read UTF-8 share one walker, which hands each character's byte span and code point to a
 * callback, so they agree on where characters begin and how ill-formed input counts. The range
 * functions check their bounds first, then walk from the start of the string, so their cost grows
 * with its length.
 */
#include "platform/core/Utf16.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace platform {
namespace {

// Calls visit(byteStart, byteEnd, codePoint) for each character; ill-formed
// sequences arrive as U+FFFD.
template <typename Visit>
void forEachCharacter(std::string_view utf8, Visit&& visit) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, size, c);
    // U8_NEXT reports an ill-formed sequence as a negative value, having already moved past it.
    if (c < 0) c = 0xFFFD;
    // A visitor ends the walk early by returning false.
    if (!visit(start, i, c)) return;
  }
}

bool fits(std::uint64_t location, std::uint64_t length, std::uint64_t limit) {
  // Subtracting instead of adding avoids wrap-around: a location of 2 with the largest 64-bit
  // length would otherwise sum to 1 and seem to fit.
  return location <= limit && length <= limit - location;
}

}  // namespace

std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  forEachCharacter(utf8, [&](std::size_t, std::size_t, UChar32 c) {
    units += U16_LENGTH(c);
    return true;
  });
  return units;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // The byte count is an upper bound on the units: one to three bytes make one unit, four bytes
  // make two.
  out.reserve(utf8.size());
  forEachCharacter(utf8, [&](std::size_t, std::size_t, UChar32 c) {
    if (U16_LENGTH(c) == 1) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    return true;
  });
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  const std::size_t size = utf16.size();
  std::size_t i = 0;
  while (i < size) {
    UChar32 c;
    U16_NEXT(utf16.data(), i, size, c);
    // A proper pair has already been joined into one code point, so a surrogate left here is
    // unpaired. It must be replaced before U8_APPEND_UNSAFE, which does no checking.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::size_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

std::optional<ByteRange> utf8RangeForUtf16Range(std::string_view utf8, Range range) {
  if (!fits(range.location, range.length, utf16Length(utf8))) return std::nullopt;
  const std::uint64_t end = range.location + range.length;
  std::size_t startByte = utf8.size();
  std::size_t endByte = utf8.size();
  bool startFound = false;
  std::uint64_t unit = 0;
  forEachCharacter(utf8, [&](std::size_t b0, std::size_t b1, UChar32 c) {
    const unsigned units = U16_LENGTH(c);
    // In "a😀b" the range {2, 1} begins in the middle of the pair. The emoji spans units 1 to 3,
    // and 1 + 2 > 2 picks its first byte, so the result is bytes {1, 4}. This test must precede
    // the stop below, or an empty range would end the walk without a start.
    if (!startFound && unit + units > range.location) {
      startByte = b0;
      startFound = true;
    }
    if (unit >= end) return false;
    endByte = b1;
    unit += units;
    return true;
  });
  // An empty range stays empty even inside a pair; the walk may have left the end past the start.
  if (range.length == 0 || endByte < startByte) endByte = startByte;
  return ByteRange{startByte, endByte - startByte};
}

std::optional<Range> utf16RangeForUtf8Range(std::string_view utf8, ByteRange bytes) {
  if (!fits(bytes.offset, bytes.length, utf8.size())) return std::nullopt;
  const std::size_t endByte = bytes.offset + bytes.length;
  std::uint64_t start = 0;  // units of the characters wholly before the bytes
  std::uint64_t end = 0;    // units of the characters that begin before the end
  forEachCharacter(utf8, [&](std::size_t b0, std::size_t b1, UChar32 c) {
    if (b0 >= endByte) return false;
    const unsigned units = U16_LENGTH(c);
    // A character cut by the start of the bytes is not counted before them, so it falls inside the
    // range. In "a😀b" the bytes {2, 1} give start 1 and end 3, that is {1, 2}.
    if (b1 <= bytes.offset) start += units;
    if (b0 < endByte) end += units;
    return true;
  });
  if (bytes.length == 0 || end < start) end = start;
  return Range{start, end - start};
}

std::optional<std::string> substringWithUtf16Range(std::string_view utf8, Range range) {
  const auto bytes = utf8RangeForUtf16Range(utf8, range);
  if (!bytes) return std::nullopt;
  return std::string(utf8.substr(bytes->offset, bytes->length));
}

}  // namespace platform
