// Text encodings: converting UTF-8 text to and from the byte forms the
// platform's string-encoding numbers name. ICU does the conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's string-encoding numbers (the values callers store and pass).
enum class StringEncoding : std::uint32_t {
  ASCII = 1,
  JapaneseEUC = 3,
  UTF8 = 4,
  ISOLatin1 = 5,
  ShiftJIS = 8,
  ISOLatin2 = 9,
  Unicode = 10,  // UTF-16 with a byte-order mark
  WindowsCP1251 = 11,
  WindowsCP1252 = 12,
  WindowsCP1253 = 13,
  WindowsCP1254 = 14,
  WindowsCP1250 = 15,
  MacOSRoman = 30,
  UTF16BigEndian = 0x90000100,
  UTF16LittleEndian = 0x94000100,
  UTF32 = 0x8c000100,  // UTF-32 with a byte-order mark
  UTF32BigEndian = 0x98000100,
  UTF32LittleEndian = 0x9c000100,
};

// The text's bytes in the encoding. Without a loss byte a character that the
// encoding cannot hold fails the conversion; with one, each such character
// becomes that byte. An encoding we do not know fails.
std::optional<std::vector<std::uint8_t>> encodeString(std::string_view utf8,
                                                      StringEncoding encoding,
                                                      std::optional<char> lossByte = std::nullopt);

// As encodeString, but the two forms without a fixed byte order (Unicode and
// UTF32) are written little-endian after a byte-order mark: the platform's
// "external representation" of a string.
std::optional<std::vector<std::uint8_t>> externalRepresentation(std::string_view utf8,
                                                                StringEncoding encoding,
                                                                std::optional<char> lossByte);

// The bytes read in the encoding as UTF-8 text; fails on a byte sequence that
// is not valid in the encoding.
std::optional<std::string> decodeString(std::span<const std::uint8_t> bytes,
                                        StringEncoding encoding);

}  // namespace platform
