/*
 * Turns bytes, integers and file sizes into text, measures encoded strings and hashes bytes. The
 * dump functions for standard output and for strings share one formatter, so their lines differ
 * only in the offset. Nothing is kept between calls.
 */
#include "QNKit/Kernel/KitTools.h"

#include <cstdio>

#include "platform/core/Format.h"

namespace {

constexpr std::size_t kDumpLineLength = 32;

// ASCII letters and digits and five signs; anything else, a space included, is shown as a dot.
bool isShownAsItself(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z') || byte == '%' || byte == '/' || byte == ':' || byte == '<' ||
         byte == '>';
}

// One dump for both outputs; only the offset column differs.
std::string dump(const std::uint8_t* bytes, std::size_t count, bool withOffsets) {
  std::string out;
  for (std::size_t start = 0; start < count; start += kDumpLineLength) {
    const std::size_t lineLength = std::min(kDumpLineLength, count - start);
    if (withOffsets) out += platform::format("%04d: ", static_cast<int>(start));
    for (std::size_t i = 0; i < lineLength; ++i)
      out += platform::format("%02hhx ", bytes[start + i]);
    // Three blanks for each missing byte keep the character column aligned. For 40 bytes the
    // second line holds 8 and gets 24 * 3 = 72 blanks.
    for (std::size_t i = lineLength; i < kDumpLineLength; ++i) out += "   ";
    out += "  ";
    for (std::size_t i = 0; i < lineLength; ++i) {
      const std::uint8_t byte = bytes[start + i];
      out.push_back(isShownAsItself(byte) ? static_cast<char>(byte) : '.');
    }
    out.push_back('\n');
  }
  // Ends each dump with a blank line; with a count of 0 it is the whole output.
  out.push_back('\n');
  return out;
}

}  // namespace

void KitToolsDumpNSData(const platform::Data* data) {
  if (!data) return;
  KitToolsDumpMemory(data->data(), static_cast<std::uint32_t>(data->size()));
}

void KitToolsDumpMemory(const std::uint8_t* bytes, std::size_t count) {
  const std::string text = dump(bytes, count, false);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string KitToolsDumpMemoryToNSString(const std::uint8_t* bytes, std::size_t count) {
  return dump(bytes, count, true);
}

std::string KitToolsIntegerToNSStringOfLength(std::int32_t value, std::int32_t length) {
  // Builds the format first: a length of 5 gives "%05d", which turns 42 into "00042" and -42 into
  // "-0042", the sign counting towards the length.
  const std::string format = platform::format("%@%dd", "%0", length);
  return platform::format(format, value);
}

std::uint32_t KitToolsGetNSStringLengthInEncoding(const std::string& text,
                                                  platform::StringEncoding encoding) {
  const auto bytes = platform::externalRepresentation(text, encoding, ' ');
  return bytes ? static_cast<std::uint32_t>(bytes->size()) : 0;
}

std::uint32_t KitToolsStopAtZero(const std::uint8_t* bytes, std::uint32_t maximum) {
  // Reads no byte past the first zero or the maximum, so the bytes need no terminator.
  for (std::uint32_t i = 0; i < maximum; ++i) {
    if (bytes[i] == 0) return i;
  }
  return maximum;
}

std::string KitToolsFilesizeToNSString(std::uint64_t size) {
  if (size < 1024) return platform::format("%lld bytes", static_cast<long long>(size));
  // Whole kilobytes, rounded down: 2047 gives "1 KByte" and 1048575 gives "1023 KByte", while
  // 1048576 is the first size shown as "1.00 MB".
  if (size <= 0xFFFFF) return platform::format("%lld KByte", static_cast<long long>(size / 1024));
  return platform::format("%.02lf MB", static_cast<double>(size) / 1048576.0);
}

std::uint32_t KitToolsHashData(const std::uint8_t* bytes, std::int32_t length) {
  if (!bytes || length <= 0) return 0;
  std::uint32_t h = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    h = (h << 4) + bytes[i];
    // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28 and
    // the next shift loses nothing. The bytes 0x61 and 0x62 give 0x610 + 0x62 = 0x672.
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}
