// The embedded information property list: synthetic Mach-O files (thin and
// universal, 32 and 64 bit, byte-swapped, truncated, with offsets and sizes
// that run past the data) and ELF files, and the programs this build made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QNKit/PrivilegedHelpers/QNPrivilegedHelperManager.h"
#include "platform/storage/PropertyList.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The payload is 76 bytes long, and the worked sizes below follow from that. Tests compare the
// whole string, so a result with one byte too many or too few fails.
const std::string kPlist =
    "<plist><dict><key>CFBundleVersion</key><string>1.0.2</string></dict></plist>";

// Writes the low `width` bytes of value at `at`, growing the buffer with zeros when needed but
// never shrinking it. With width 2, 0x1234 becomes 12 34 in big-endian order and 34 12 in
// little-endian. Fields that no caller writes therefore read as zero.
void put(Bytes& b, std::size_t at, std::uint64_t value, int width, bool bigEndian) {
  if (b.size() < at + width) b.resize(at + width);
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (bigEndian ? width - 1 - i : i);
    b[at + i] = static_cast<std::uint8_t>(value >> shift);
  }
}
// Fills a fixed 16-byte name field. The name must not exceed 16 bytes, since the copy isn't
// clipped; a shorter one relies on the bytes behind it still being zero.
void putName(Bytes& b, std::size_t at, const std::string& name) {
  if (b.size() < at + 16) b.resize(at + 16);
  std::memcpy(b.data() + at, name.data(), name.size());
}
void append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }

struct MachOOptions {
  bool is64 = true;
  std::string segment = "__TEXT";
  std::string section = "__info_plist";
  // Because 0 selects the default, a section of size zero can't be requested here; the same goes
  // for offsetOverride.
  std::uint64_t sizeOverride = 0;  // 0: the plist's size
  std::uint32_t offsetOverride = 0;
  // Changes only the number written in the command; a single section record is laid out whatever
  // the count says.
  std::uint32_t sectionCount = 1;
};

// A thin file in the host's (little-endian) order: a __LINKEDIT segment
// without sections, then the segment with the section, then the plist.
Bytes machO(const MachOOptions& o = {}) {
  Bytes b;
  const std::size_t header = o.is64 ? 32 : 28;
  const std::size_t segment = o.is64 ? 72 : 56;
  const std::size_t section = o.is64 ? 80 : 68;
  put(b, 0, o.is64 ? 0xFEEDFACF : 0xFEEDFACE, 4, false);
  put(b, 4, o.is64 ? 0x01000007 : 7, 4, false);
  // The next field, the total size of the commands at offset 20, stays zero, so the cases that
  // expect a plist also need a reader that doesn't bound its walk by it.
  put(b, 16, 2, 4, false);  // command count
  std::size_t at = header;
  // An empty segment first: the walk must go past it.
  put(b, at, o.is64 ? 25 : 1, 4, false);
  // The walk advances by this size: in the 64-bit file from 32 to 104, where the second command
  // starts.
  put(b, at + 4, segment, 4, false);
  putName(b, at + 8, "__LINKEDIT");
  at += segment;
  const std::size_t commandSize = segment + section;
  put(b, at, o.is64 ? 25 : 1, 4, false);
  put(b, at + 4, commandSize, 4, false);
  putName(b, at + 8, o.segment);
  put(b, at + (o.is64 ? 64 : 48), o.sectionCount, 4, false);
  const std::size_t record = at + segment;
  // Counted from the start of this Mach-O, not of any universal file around it. For 64 bits: 104 +
  // 152 = 256, giving a file of 332 bytes; for 32 bits: 84 + 124 = 208, giving 284.
  const std::size_t dataOffset = at + commandSize;
  putName(b, record, o.section);
  putName(b, record + 16, o.segment);
  const std::uint64_t size = o.sizeOverride ? o.sizeOverride : kPlist.size();
  const std::uint32_t offset = o.offsetOverride ? o.offsetOverride : dataOffset;
  if (o.is64) {
    put(b, record + 40, size, 8, false);
    put(b, record + 48, offset, 4, false);
  } else {
    put(b, record + 36, size, 4, false);
    put(b, record + 40, offset, 4, false);
  }
  // The last field written ends before the section record does, so pad to the full record;
  // otherwise the plist would start ahead of dataOffset.
  b.resize(dataOffset);
  append(b, kPlist);
  return b;
}

struct Slice {
  std::uint32_t cpuType;
  Bytes bytes;
};

// Builds the big-endian table, 8 bytes plus 20 per slice, and then the slices back to back without
// alignment. The CPU type comes from Slice and may differ from the one in the slice's own header,
// which lets tests show that the table entry decides.
Bytes universal(const std::vector<Slice>& slices) {
  Bytes b;
  put(b, 0, 0xCAFEBABE, 4, true);
  put(b, 4, slices.size(), 4, true);
  std::size_t offset = 8 + 20 * slices.size();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const std::size_t entry = 8 + 20 * i;
    put(b, entry, slices[i].cpuType, 4, true);
    put(b, entry + 8, offset, 4, true);
    put(b, entry + 12, slices[i].bytes.size(), 4, true);
    offset += slices[i].bytes.size();
  }
  // The final 4 bytes of the last entry are never written, so without this the slices would sit 4
  // bytes before their recorded offsets.
  b.resize(8 + 20 * slices.size());
  for (const Slice& s : slices) b.insert(b.end(), s.bytes.begin(), s.bytes.end());
  return b;
}

// An ELF file: a null section, the names, an ".info_plist" section.
Bytes elf(bool is64, bool bigEndian, const std::string& name = ".info_plist") {
  Bytes b{0x7f,
          'E',
          'L',
          'F',
          static_cast<std::uint8_t>(is64 ? 2 : 1),
          static_cast<std::uint8_t>(bigEndian ? 2 : 1),
          1};
  const std::size_t header = is64 ? 64 : 52;
  const std::size_t entry = is64 ? 64 : 40;
  b.resize(header);
  // The explicit length 11 keeps the leading NUL, which would otherwise end the literal at once.
  // It also puts `name` at index 11, the name offset given to section 2 below.
  const std::string names = std::string("\0.shstrtab\0", 11) + name + '\0';
  const std::size_t namesOffset = header;
  append(b, names);
  const std::size_t plistOffset = b.size();
  append(b, kPlist);
  const std::size_t table = b.size();
  b.resize(table + 3 * entry);
  // Fills one record of the table; index 0 is never passed, so the null section stays all zero.
  auto section = [&](int index, std::uint32_t nameAt, std::uint32_t type, std::uint64_t offset,
                     std::uint64_t size) {
    const std::size_t at = table + index * entry;
    put(b, at, nameAt, 4, bigEndian);
    put(b, at + 4, type, 4, bigEndian);
    put(b, at + (is64 ? 24 : 16), offset, is64 ? 8 : 4, bigEndian);
    put(b, at + (is64 ? 32 : 20), size, is64 ? 8 : 4, bigEndian);
  };
  section(1, 1, 3, namesOffset, names.size());
  section(2, 11, 1, plistOffset, kPlist.size());
  put(b, is64 ? 0x28 : 0x20, table, is64 ? 8 : 4, bigEndian);
  put(b, is64 ? 0x3A : 0x2E, entry, 2, bigEndian);
  put(b, is64 ? 0x3C : 0x30, 3, 2, bigEndian);
  put(b, is64 ? 0x3E : 0x32, 1, 2, bigEndian);
  return b;
}

// Turns the bytes into a string for comparison with kPlist, keeping "nothing found" distinct from
// an empty result.
std::optional<std::string> extract(const Bytes& b) {
  auto found = QNPrivilegedHelperManager::extractInfoPlistFromData(b);
  if (!found) return std::nullopt;
  return std::string(found->begin(), found->end());
}

// Reverses only the four magic bytes and leaves the other fields little-endian, so these cases
// test that the magic itself is refused. Needs at least 4 bytes.
Bytes byteSwapped(Bytes b) {
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
  return b;
}

// Two cases target overflow. A size of 2^64 - 9 added to offset 256 wraps to 247, which looks
// inside the 332-byte file. A count of 0x10000000 times 80 bytes is zero in 32 bits; the command
// must be refused even though its first record is good.
TEST(QNEmbeddedInfoPlist, FindsTheSectionInThinAndUniversalFiles) {
  const Bytes arm64Only = universal({{0x0100000C, machO()}});
  struct Case {
    const char* name;
    Bytes bytes;
    bool found;
  } cases[] = {
      {"thin 64", machO({.is64 = true}), true},
      {"thin 32", machO({.is64 = false}), true},
      {"universal x86_64", universal({{0x01000007, machO()}}), true},
      {"universal i386", universal({{7, machO({.is64 = false})}}), true},
      {"universal ppc", universal({{18, machO({.is64 = false})}}), true},
      {"universal ppc64", universal({{0x01000012, machO()}}), true},
      {"universal, arm64 slice skipped for x86_64",
       universal({{0x0100000C, Bytes(64, 0)}, {0x01000007, machO()}}), true},
      {"universal with only arm64", arm64Only, false},
      {"universal inside universal", universal({{0x01000007, universal({{7, machO()}})}}), false},
      {"byte-swapped 64", byteSwapped(machO({.is64 = true})), false},
      {"byte-swapped 32", byteSwapped(machO({.is64 = false})), false},
      {"section of another segment", machO({.segment = "__DATA"}), false},
      {"another section", machO({.section = "__launchd_plist"}), false},
      {"section past the end", machO({.sizeOverride = 4096}), false},
      {"size that wraps the offset", machO({.sizeOverride = ~std::uint64_t{0} - 8}), false},
      {"32-bit size that wraps", machO({.is64 = false, .sizeOverride = 0xFFFFFFF0}), false},
      {"offset past the end", machO({.offsetOverride = 0x7FFFFFF0}), false},
      {"more sections than the command holds", machO({.sectionCount = 0x10000000}), false},
      {"empty", Bytes{}, false},
      {"text", Bytes{'#', '!', '/', 'b'}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> found = extract(c.bytes);
    EXPECT_EQ(found.has_value(), c.found);
    if (found && c.found) {
      EXPECT_EQ(*found, kPlist);
    }
  }
}

TEST(QNEmbeddedInfoPlist, UniversalSliceOutsideTheFileIsSkipped) {
  Bytes b = universal({{0x01000007, machO()}, {7, machO({.is64 = false})}});
  // In 32 bits, 0xFFFFFF00 plus the slice's 332 bytes wraps to 76, so a plain sum would seem to
  // fit.
  put(b, 8 + 8, 0xFFFFFF00, 4, true);  // the first slice's offset runs past the end
  EXPECT_EQ(extract(b), kPlist);       // the second still counts
  put(b, 4, 0x7FFFFFFF, 4, true);      // a count the header cannot hold
  EXPECT_EQ(extract(b), kPlist);       // entries stop at the data's end, after the good ones
  // With both real entries spoiled, the huge count leads the walk into slice bytes read as
  // entries, and none of those may produce a result.
  put(b, 8 + 20 + 8, 0xFFFFFF00, 4, true);
  EXPECT_FALSE(extract(b));
}

TEST(QNEmbeddedInfoPlist, EveryTruncationAnswersNothing) {
  const std::vector<Bytes> files = {machO({.is64 = true}), machO({.is64 = false}),
                                    universal({{0x01000007, machO()}}), elf(true, false),
                                    elf(false, true)};
  for (const Bytes& file : files) {
    // What the section needs ends each file (the plist, or ELF's section
    // table), so every cut loses it: never a partial plist, never a read past the cut.
    for (std::size_t length = 0; length < file.size(); ++length) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(extract(cut)) << "cut at " << length;
    }
    EXPECT_EQ(extract(file), kPlist);
  }
}

TEST(QNEmbeddedInfoPlist, FindsTheSectionOfElfFiles) {
  for (bool is64 : {true, false}) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::to_string(is64) + std::to_string(bigEndian));
      EXPECT_EQ(extract(elf(is64, bigEndian)), kPlist);
      // A shorter and a longer name around the right one: the match must be exact, not by prefix.
      EXPECT_FALSE(extract(elf(is64, bigEndian, ".info_plis")));
      EXPECT_FALSE(extract(elf(is64, bigEndian, ".info_plist2")));
    }
  }
  Bytes b = elf(true, false);
  put(b, 0x3C, 0xFFFF, 2, false);  // more sections than the file holds
  EXPECT_FALSE(extract(b));
  b = elf(true, false);
  // 2^64 - 17 plus the table's 192 bytes wraps to 175, within the 355-byte file.
  put(b, 0x28, ~std::uint64_t{0} - 16, 8, false);  // a table offset that wraps
  EXPECT_FALSE(extract(b));
  b = elf(true, false);
  // Three entries of 8 bytes do fit in the file, so a bounds check on the table alone wouldn't
  // refuse this.
  put(b, 0x3A, 8, 2, false);  // entries too small to be section headers
  EXPECT_FALSE(extract(b));
  b = elf(true, false);
  put(b, 0x3E, 7, 2, false);  // a names section that does not exist
  EXPECT_FALSE(extract(b));
}

#ifdef TARNWELL_PRIVILEGED_TOOL
// Compiled only when the build defines the tool's path. The expected values must change together
// with the tool's own property list.
TEST(QNEmbeddedInfoPlist, ReadsTheBuiltTool) {
  std::optional<platform::Data> bytes = platform::readFileBytes(TARNWELL_PRIVILEGED_TOOL, nullptr);
  ASSERT_TRUE(bytes);
  std::optional<platform::Data> plist = QNPrivilegedHelperManager::extractInfoPlistFromData(*bytes);
  ASSERT_TRUE(plist);
  std::optional<platform::Value> info = platform::PropertyList::read(*plist, nullptr);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)[platform::Value("CFBundleVersion")], platform::Value("1.0.2"));
  EXPECT_EQ((*info)[platform::Value("CFBundleIdentifier")],
            platform::Value("com.quenlark.qncatalog.helper"));
  EXPECT_EQ((*info)[platform::Value("CFBundleName")], platform::Value("QNCatalogHelperXPC"));
  EXPECT_TRUE((*info)[platform::Value("SMAuthorizedClients")].isArray());

  // A program built without the section has none.
  bytes = platform::readFileBytes(TARNWELL_FAKE_DISK_IMAGE_TOOL, nullptr);
  // Without this stop, an unreadable file would be dereferenced below instead of failing the test
  // clearly.
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(QNPrivilegedHelperManager::extractInfoPlistFromData(*bytes));
}
#endif

}  // namespace
