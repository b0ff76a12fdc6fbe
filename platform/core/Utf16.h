// Strings are kept as UTF-8 std::string everywhere. Where the system counts in
// UTF-16 units (lengths, ranges and indexes handed across interfaces), these
// operations translate between the two, using ICU's code-point rules.
//
// Ill-formed UTF-8 reads as U+FFFD, one unit per maximal ill-formed
// subsequence, as ICU converts it. A UTF-16 range whose ends fall inside a
// surrogate pair is widened to the whole character, since half a character has
// no UTF-8 form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace platform {

// The number of UTF-16 units of the string.
std::size_t utf16Length(std::string_view utf8);

std::u16string toUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD.
std::string fromUtf16(std::u16string_view utf16);

struct ByteRange {
  std::size_t offset = 0, length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The UTF-8 bytes that hold a UTF-16 range; nullopt when the range reaches
// beyond the string.
std::optional<ByteRange> utf8RangeForUtf16Range(std::string_view utf8, Range utf16Range);
// The UTF-16 range of some bytes, their ends taken out to character
// boundaries; nullopt when the bytes reach beyond the string.
std::optional<Range> utf16RangeForUtf8Range(std::string_view utf8, ByteRange bytes);
// The substring for a UTF-16 range; nullopt when the range reaches beyond the string.
std::optional<std::string> substringWithUtf16Range(std::string_view utf8, Range utf16Range);

}  // namespace platform
