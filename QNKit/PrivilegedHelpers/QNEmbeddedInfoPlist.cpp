/*
 * Finds the property list embedded in an executable held in memory and returns it as a view into
 * the caller's bytes, which must therefore outlive the result. The leading bytes decide between
 * ELF and Mach-O; a universal file is tried slice by slice, each going back through fromMachO as a
 * file of its own. Offsets and sizes come from the file, so they are checked with inside before
 * Reader or subspan uses them, and new reads need the same check. Failure is a plain nullopt
 * without a reason.
 */
#include "QNKit/PrivilegedHelpers/QNEmbeddedInfoPlist.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace QNEmbeddedInfoPlist {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;  // stored big-endian
constexpr std::uint32_t kMachMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
// A flag joined to the CPU type: x86 is 7, and its 64-bit form is 0x01000007.
constexpr std::uint32_t kCpuArch64 = 0x01000000;
constexpr std::uint32_t kCpuTypeX86 = 7;
constexpr std::uint32_t kCpuTypePowerPC = 18;
constexpr std::uint32_t kLoadCommandSegment32 = 1;
constexpr std::uint32_t kLoadCommandSegment64 = 25;
constexpr std::size_t kFatArchSize = 20;
constexpr std::size_t kSegment32Size = 56;
constexpr std::size_t kSegment64Size = 72;
constexpr std::size_t kSection32Size = 68;
constexpr std::size_t kSection64Size = 80;
constexpr std::string_view kMachSection = "__info_plist";
constexpr std::string_view kMachSegment = "__TEXT";
constexpr std::string_view kElfSection = ".info_plist";

// `size` bytes at `offset` lie inside `bytes` (no overflow on the way).
bool inside(Bytes bytes, std::uint64_t offset, std::uint64_t size) {
  // Written as a subtraction because offset + size can wrap. In 10 bytes, offset 8 with size 2^64
  // - 4 would add up to 4 and seem to fit; here the size is compared with 2 and refused. The first
  // test keeps the subtraction from going below zero.
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Reads fixed-width integers in one byte order; only after `inside` said so.
struct Reader {
  Bytes bytes;
  bool bigEndian;
  std::uint64_t read(std::size_t offset, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Takes the most significant byte first in either order, so the host's own order plays no
      // part: bytes 01 02 give 0x0102 as big-endian and 0x0201 as little-endian.
      const std::uint8_t byte = bytes[offset + (bigEndian ? i : width - 1 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }
  std::uint32_t u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(read(offset, 4));
  }
  std::uint16_t u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(read(offset, 2));
  }
  std::uint64_t u64(std::size_t offset) const { return read(offset, 8); }
};

// A fixed, NUL-padded name field equals `name`.
bool nameIs(Bytes field, std::string_view name) {
  // The scan also stops at the field's end, since a name that fills its field has no NUL.
  std::size_t length = 0;
  while (length < field.size() && field[length] != 0) ++length;
  return std::string_view(reinterpret_cast<const char*>(field.data()), length) == name;
}

std::optional<Bytes> section(Bytes bytes, std::uint64_t offset, std::uint64_t size) {
  // Offset 0 would point at the file's own header, so it counts as having no contents.
  if (size == 0 || offset == 0 || !inside(bytes, offset, size)) return std::nullopt;
  return bytes.subspan(offset, size);
}

std::optional<Bytes> fromThinMachO(Bytes bytes, bool is64) {
  // fromMachO lets through only a magic number that reads correctly in the host's order, so the
  // rest of the image is in that order too.
  const Reader in{bytes, std::endian::native == std::endian::big};
  const std::size_t headerSize = is64 ? 32 : 28;
  if (!inside(bytes, 0, headerSize)) return std::nullopt;
  const std::uint32_t commandCount = in.u32(16);
  const std::uint32_t segmentCommand = is64 ? kLoadCommandSegment64 : kLoadCommandSegment32;
  const std::size_t segmentSize = is64 ? kSegment64Size : kSegment32Size;
  const std::size_t sectionSize = is64 ? kSection64Size : kSection32Size;
  std::uint64_t at = headerSize;
  for (std::uint32_t i = 0; i < commandCount && inside(bytes, at, 8); ++i) {
    const std::uint32_t command = in.u32(at);
    const std::uint32_t commandSize = in.u32(at + 4);
    // A size of 0 would leave the walk standing on the same command. Without a usable size the
    // next command cannot be found, so the whole image is given up.
    if (commandSize < 8 || !inside(bytes, at, commandSize)) return std::nullopt;
    // The size test also guarantees that the section count lies inside the command and that the
    // subtraction below does not wrap.
    if (command == segmentCommand && commandSize >= segmentSize) {
      // A 64-bit segment command of 232 bytes has room for (232 - 72) / 80 = 2 sections, so a
      // count of 3 is refused.
      const std::uint32_t sectionCount = in.u32(at + (is64 ? 64 : 48));
      // The sections lie inside the command: counted against its size.
      if (sectionCount > (commandSize - segmentSize) / sectionSize) return std::nullopt;
      for (std::uint32_t s = 0; s < sectionCount; ++s) {
        const std::uint64_t record = at + segmentSize + std::uint64_t{s} * sectionSize;
        // A record opens with the section name and then the segment name, 16 bytes each, and both
        // have to match.
        if (!nameIs(bytes.subspan(record, 16), kMachSection) ||
            !nameIs(bytes.subspan(record + 16, 16), kMachSegment)) {
          continue;
        }
        const std::uint64_t size = is64 ? in.u64(record + 40) : in.u32(record + 36);
        // The file offset is 32 bits wide in both formats, unlike the size; only its place in the
        // record differs.
        const std::uint64_t offset = in.u32(record + (is64 ? 48 : 40));
        // A match that is empty or out of range does not end the search; later sections are still
        // tried.
        if (auto found = section(bytes, offset, size)) return found;
      }
    }
    at += commandSize;
  }
  return std::nullopt;
}

// Applies to the slices of a universal file only; a thin file is searched whatever its CPU type.
bool wantedSlice(std::uint32_t cpuType) {
  return cpuType == kCpuTypeX86 || cpuType == (kCpuTypeX86 | kCpuArch64) ||
         cpuType == kCpuTypePowerPC || cpuType == (kCpuTypePowerPC | kCpuArch64);
}

std::optional<Bytes> fromMachO(Bytes bytes, bool insideUniversal);

std::optional<Bytes> fromUniversal(Bytes bytes) {
  // The universal header is big-endian on any host, whatever order its slices use.
  const Reader in{bytes, true};
  if (!inside(bytes, 0, 8)) return std::nullopt;
  const std::uint32_t count = in.u32(4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = 8 + std::uint64_t{i} * kFatArchSize;
    // Entry 2 starts at 8 + 2 * 20 = 48. Stopping at the first entry outside the file bounds the
    // loop by the file's length, however large the stated count is.
    if (!inside(bytes, entry, kFatArchSize)) return std::nullopt;
    if (!wantedSlice(in.u32(entry))) continue;
    const std::uint32_t offset = in.u32(entry + 8);
    const std::uint32_t size = in.u32(entry + 12);
    if (!inside(bytes, offset, size)) continue;
    // Offsets in a slice count from the slice's start, so it is cut out before being searched. The
    // first slice that yields a list wins.
    if (auto found = fromMachO(bytes.subspan(offset, size), true)) return found;
  }
  return std::nullopt;
}

std::optional<Bytes> fromMachO(Bytes bytes, bool insideUniversal) {
  if (!inside(bytes, 0, 4)) return std::nullopt;
  if (Reader{bytes, true}.u32(0) == kFatMagic) {
    // A universal file holds thin files only.
    return insideUniversal ? std::nullopt : fromUniversal(bytes);
  }
  std::uint32_t magic;
  // Copied in the host's order and without regard to alignment. A 64-bit image of the other byte
  // order reads as 0xCFFAEDFE and matches neither constant.
  std::memcpy(&magic, bytes.data(), 4);
  if (magic == kMachMagic32) return fromThinMachO(bytes, false);
  if (magic == kMachMagic64) return fromThinMachO(bytes, true);
  return std::nullopt;  // byte-swapped and everything else
}

std::optional<Bytes> fromElf(Bytes bytes) {
  constexpr std::uint8_t kElfClass32 = 1, kElfClass64 = 2;
  constexpr std::uint8_t kElfDataLittle = 1, kElfDataBig = 2;
  constexpr std::uint32_t kSectionNoBits = 8;
  if (!inside(bytes, 0, 16)) return std::nullopt;
  // These two single bytes give the field widths and the byte order, so they are read before any
  // wider field.
  const std::uint8_t elfClass = bytes[4];
  const std::uint8_t data = bytes[5];
  if ((elfClass != kElfClass32 && elfClass != kElfClass64) ||
      (data != kElfDataLittle && data != kElfDataBig)) {
    return std::nullopt;
  }
  const bool is64 = elfClass == kElfClass64;
  const Reader in{bytes, data == kElfDataBig};
  if (!inside(bytes, 0, is64 ? 64 : 52)) return std::nullopt;
  const std::uint64_t tableOffset = is64 ? in.u64(0x28) : in.u32(0x20);
  const std::uint16_t entrySize = in.u16(is64 ? 0x3A : 0x2E);
  const std::uint16_t count = in.u16(is64 ? 0x3C : 0x30);
  const std::uint16_t namesIndex = in.u16(is64 ? 0x3E : 0x32);
  // Only a lower limit: entries may be longer than the fields read here, and the file's own entry
  // size is the stride.
  const std::size_t neededEntry = is64 ? 64 : 40;
  // An extended section count (0 here) is not used by our programs.
  if (count == 0 || entrySize < neededEntry || namesIndex >= count ||
      !inside(bytes, tableOffset, std::uint64_t{count} * entrySize)) {
    return std::nullopt;
  }
  struct Header {
    std::uint32_t name, type;
    std::uint64_t offset, size;
  };
  auto header = [&](std::uint16_t index) {
    // Needs an index below count; the table was checked as a whole, so the fields read here lie
    // inside it.
    const std::uint64_t at = tableOffset + std::uint64_t{index} * entrySize;
    return is64 ? Header{in.u32(at), in.u32(at + 4), in.u64(at + 24), in.u64(at + 32)}
                : Header{in.u32(at), in.u32(at + 4), in.u32(at + 16), in.u32(at + 20)};
  };
  const Header names = header(namesIndex);
  // A section of this type occupies no space in the file, so its offset leads to no names.
  if (names.type == kSectionNoBits || !inside(bytes, names.offset, names.size)) {
    return std::nullopt;
  }
  const Bytes table = bytes.subspan(names.offset, names.size);
  for (std::uint16_t i = 0; i < count; ++i) {
    const Header h = header(i);
    if (h.name >= table.size() || h.type == kSectionNoBits) continue;
    if (!nameIs(table.subspan(h.name), kElfSection)) continue;
    // A name that runs to the table's end without its NUL is no name.
    if (table.size() - h.name <= kElfSection.size()) continue;
    // The first section of this name settles the result, even when it is empty or out of range,
    // whereas the Mach-O search would go on.
    return section(bytes, h.offset, h.size);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> find(Bytes executable) {
  // The length test comes first because indexing a span past its end is undefined.
  if (inside(executable, 0, 4) && executable[0] == 0x7f && executable[1] == 'E' &&
      executable[2] == 'L' && executable[3] == 'F') {
    return fromElf(executable);
  }
  return fromMachO(executable, false);
}

}  // namespace QNEmbeddedInfoPlist
