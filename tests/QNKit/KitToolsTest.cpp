/*
 * Checks a set of free helper functions for formatting sizes and numbers, dumping memory as hex
 * and text, hashing bytes and measuring encoded strings, together with a bounds-checked array
 * access and the library's version. Most cases sit at a boundary, such as the last byte before a
 * new unit or a dump line that is just exceeded. Dump texts are compared character by character,
 * so padding and line ends are part of what is fixed here.
 */
#include "QNKit/Kernel/KitTools.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "QNKit/Kernel/QNKit.h"
#include "QNKit/NSCategories/NSArrayTools.h"

namespace {

using platform::StringEncoding;

// Units change at 1024 and 1048576. KByte values are cut, not rounded, so 1048575 gives 1023; MB
// values have two decimals, 1572864 / 1048576 = 1.50, and no larger unit follows.
TEST(KitTools, FilesizeText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KByte"},
      {1048575, "1023 KByte"},
      {1048576, "1.00 MB"},
      {1572864, "1.50 MB"},
      {1ULL << 40, "1048576.00 MB"},
  };
  for (const auto& [size, text] : cases) EXPECT_EQ(KitToolsFilesizeToNSString(size), text) << size;
}

TEST(KitTools, IntegerPadding) {
  EXPECT_EQ(KitToolsIntegerToNSStringOfLength(42, 5), "00042");
  EXPECT_EQ(KitToolsIntegerToNSStringOfLength(123456, 3), "123456");
  // The minus sign counts towards the length: -7 in four places is "-007". A number that is too
  // long is kept whole.
  EXPECT_EQ(KitToolsIntegerToNSStringOfLength(-7, 4), "-007");
  EXPECT_EQ(KitToolsIntegerToNSStringOfLength(5, 0), "5");
}

TEST(KitTools, DumpOfAShortLine) {
  const std::uint8_t bytes[] = {0x41, 0x00, 0x2F};
  std::string expected = "0000: 41 00 2f ";
  // A line has room for 32 bytes at three characters each, so 3 bytes leave 29 blank columns
  // before the text part. The zero byte is shown there as a dot.
  for (int i = 0; i < 29; ++i) expected += "   ";
  expected += "  A./\n\n";
  EXPECT_EQ(KitToolsDumpMemoryToNSString(bytes, 3), expected);
}

TEST(KitTools, DumpOfNothingIsOneLineFeed) {
  EXPECT_EQ(KitToolsDumpMemoryToNSString(nullptr, 0), "\n");
}

TEST(KitTools, DumpBreaksLinesEvery32BytesWithOffsets) {
  std::vector<std::uint8_t> bytes(33);
  // The letters repeat after 26, so the byte at index 32, alone on the second line, is 'a' + 6 =
  // 'g', or 67 in hex.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  bytes[5] = '%';
  bytes[6] = '<';
  bytes[7] = ' ';
  const std::string text = KitToolsDumpMemoryToNSString(bytes.data(), bytes.size());
  const std::size_t firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string first = text.substr(0, firstEnd);
  EXPECT_EQ(first.substr(0, 6), "0000: ");
  // Offset, hex columns, gap and text add up to 6 + 96 + 2 + 32 = 136 characters.
  EXPECT_EQ(first.size(), 6 + 32 * 3 + 2 + 32u);
  // The blank at index 7 is shown as a dot, while '%' and '<' appear as they are.
  EXPECT_EQ(first.substr(6 + 32 * 3 + 2, 8), "abcde%<.");
  // The offset is decimal: the second line starts at 0032, not 0020.
  EXPECT_EQ(text.substr(firstEnd + 1, 9), "0032: 67 ");
  EXPECT_TRUE(text.ends_with("g\n\n"));
}

TEST(KitTools, DumpToStandardOutputHasNoOffsets) {
  const std::uint8_t bytes[] = {'h', 'i'};
  ::testing::internal::CaptureStdout();
  KitToolsDumpMemory(bytes, 2);
  const platform::Data data{'o', 'k'};
  KitToolsDumpNSData(&data);
  // Null data prints nothing, so the output below holds two dumps only.
  KitToolsDumpNSData(nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::string padding;
  for (int i = 0; i < 30; ++i) padding += "   ";
  EXPECT_EQ(out, "68 69 " + padding + "  hi\n\n" + "6f 6b " + padding + "  ok\n\n");
}

TEST(KitTools, StopAtZero) {
  const std::uint8_t bytes[] = {0x61, 0x62, 0x00, 0x63};
  // The zero at index 2 ends the count before the given limit of 10 is reached; in the next case
  // the limit of 1 comes first.
  EXPECT_EQ(KitToolsStopAtZero(bytes, 10), 2u);
  EXPECT_EQ(KitToolsStopAtZero(bytes, 1), 1u);
  EXPECT_EQ(KitToolsStopAtZero(bytes, 0), 0u);
}

TEST(KitTools, HashData) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  // The value agrees with shifting by four bits and adding each byte: 0x61, then 0x610 + 0x62 =
  // 0x672, then 0x6720 + 0x63 = 0x6783.
  EXPECT_EQ(KitToolsHashData(abc, 3), 0x6783u);
  EXPECT_EQ(KitToolsHashData(nullptr, 3), 0u);
  EXPECT_EQ(KitToolsHashData(abc, 0), 0u);
  EXPECT_EQ(KitToolsHashData(abc, -1), 0u);
  // Long input exercises the high-nibble folding; the value never uses the top nibble.
  std::vector<std::uint8_t> many(1000, 0xFF);
  EXPECT_EQ(KitToolsHashData(many.data(), 1000) & 0xF0000000u, 0u);
}

TEST(KitTools, LengthInEncoding) {
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("abc", StringEncoding::ASCII), 3u);
  // The accented letter takes two bytes in UTF-8, so 2 + 1 + 2 = 5, but one in Latin-1, giving 3.
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("\xC3\xA9t\xC3\xA9", StringEncoding::UTF8), 5u);
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("\xC3\xA9t\xC3\xA9", StringEncoding::ISOLatin1),
            3u);
  // A character the encoding cannot hold still counts (as a blank).
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("a\xE2\x82\xACz", StringEncoding::ASCII), 3u);
  // The UTF-16 external representation carries a byte-order mark.
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("ab", StringEncoding::Unicode), 6u);
  // With the byte order named there is no mark: 2 * 2 = 4 bytes, against 2 + 4 = 6 above. An
  // unknown encoding gives 0.
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("ab", StringEncoding::UTF16BigEndian), 4u);
  EXPECT_EQ(KitToolsGetNSStringLengthInEncoding("ab", static_cast<StringEncoding>(0x7777)), 0u);
}

TEST(NSArrayTools, SafeObjectAtIndex) {
  const platform::Array items{platform::Value("a"), platform::Value("b")};
  EXPECT_EQ(NSArrayTools::safeObjectAtIndex(items, 1), platform::Value("b"));
  EXPECT_TRUE(NSArrayTools::safeObjectAtIndex(items, -1).isNone());
  // 2 equals the size and is the first index past the end.
  EXPECT_TRUE(NSArrayTools::safeObjectAtIndex(items, 2).isNone());
  EXPECT_TRUE(NSArrayTools::safeObjectAtIndex({}, 0).isNone());
}

// The framework reports the version its library was built as (libQNKit.so.<version>).
TEST(QNKit, VersionIsTheLibrarysVersion) {
  Dl_info info{};
  // dladdr() returns 0 on failure; otherwise it names the loaded file that contains the function.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&QNKit::version), &info), 0);
  // Resolves symbolic links, so that a load through an unversioned name still ends at the
  // versioned file.
  const std::string file = std::filesystem::canonical(info.dli_fname).filename().string();
  EXPECT_EQ(file, "libQNKit.so." + QNKit::version());
  EXPECT_EQ(QNKit::version(), "1.0");
}

}  // namespace
