/*
 * Checks that values survive a trip through property list bytes and files, and that unsuitable
 * values and damaged input come back as errors with a fixed code. sample() is the value that the
 * format, damage and file tests share. For the binary form, binaryList lays out a list by hand
 * from encoded objects, which tests the reader without the writer, while topObjectOffset finds the
 * top object in written bytes, which tests the writer's encoding without the reader. The rows of
 * kCountedKinds feed both directions.
 */
#include "platform/storage/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/storage/StorageErrors.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

// One dictionary with the kinds the formats must carry, picked at their edges. The unsigned entry
// is 2^64-1, which no signed 64-bit integer can hold, so it must come back as its own kind. The
// string mixes non-ASCII letters with quotes, angle brackets and an ampersand, which XML text has
// to escape.
Value sample() {
  Dictionary nested;
  nested[Value("inner")] = Value::array({Value(1), Value("two"), Value(3.5)});
  return Value::dictionary({
      {Value("bool"), Value(true)},
      {Value("false"), Value(false)},
      {Value("int"), Value(-42)},
      {Value("big"), Value(std::numeric_limits<std::int64_t>::max())},
      {Value("min"), Value(std::numeric_limits<std::int64_t>::min())},
      {Value("unsigned"), Value(std::numeric_limits<std::uint64_t>::max())},
      {Value("real"), Value(2.25)},
      {Value("string"), Value("grüße \"<&>\"")},
      {Value("data"), Value(Data{0, 1, 2, 255})},
      {Value("date"), Value(Date{794134800.0})},
      {Value("empty"), Value(Array{})},
      {Value("nested"), Value(nested)},
  });
}

class PropertyListFormats : public ::testing::TestWithParam<PropertyListFormat> {};

// Runs once per format. The reader is not told which format it gets: it has to recognise it from
// the bytes and report it through the third argument.
TEST_P(PropertyListFormats, RoundTripKeepsEveryKind) {
  Error error;
  auto bytes = PropertyList::write(sample(), GetParam(), &error);
  ASSERT_TRUE(bytes) << error.description();
  PropertyListFormat format{};
  auto back = PropertyList::read(*bytes, &error, &format);
  ASSERT_TRUE(back) << error.description();
  EXPECT_EQ(format, GetParam());
  EXPECT_EQ(*back, sample());
  // Equality of values crosses number kinds; the kinds themselves must survive too.
  EXPECT_TRUE((*back)[Value("bool")].isBool());
  EXPECT_TRUE((*back)[Value("false")].isBool());
  EXPECT_EQ((*back)[Value("int")].kind(), Value::Kind::Integer);
  EXPECT_EQ((*back)[Value("min")].kind(), Value::Kind::Integer);
  EXPECT_EQ((*back)[Value("unsigned")].kind(), Value::Kind::Unsigned);
  EXPECT_EQ((*back)[Value("unsigned")].unsignedIntegerValue(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE((*back)[Value("real")].isReal());
  EXPECT_TRUE((*back)[Value("date")].isDate());
}

INSTANTIATE_TEST_SUITE_P(Both, PropertyListFormats,
                         ::testing::Values(PropertyListFormat::Xml, PropertyListFormat::Binary));

TEST(PropertyList, NulInsideAStringIsKeptInBinaryAndRefusedInXml) {
  // The length 3 is needed: built from the bare literal, the string would end at the NUL and hold
  // just "a".
  Value text(std::string("a\0b", 3));
  // The same text serves as key and as value, so both places must keep the NUL.
  Value list = Value::dictionary({{text, text}});
  auto bytes = PropertyList::write(list, PropertyListFormat::Binary, nullptr);
  ASSERT_TRUE(bytes);
  auto back = PropertyList::read(*bytes, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  Error error;
  // XML 1.0 has no way to write U+0000, not even as a character reference, so the writer must
  // refuse and name the character in its message.
  EXPECT_FALSE(PropertyList::write(list, PropertyListFormat::Xml, &error));
  EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
  EXPECT_NE(error.localizedDescription().find("U+0000"), std::string::npos);
}

TEST(PropertyList, RefusesValuesThatAreNoPropertyList) {
  struct Case {
    const char* name;
    Value value;
  };
  // The faults sit at different places: the top value itself, a key, and a null two arrays down,
  // so a check of the outermost value would not be enough. "caf\xc3" ends in the first byte of a
  // two-byte UTF-8 sequence, and 0xff occurs nowhere in UTF-8.
  const Case cases[] = {
      {"nil", Value()},
      {"null marker", Value::null()},
      {"number key", Value::dictionary({{Value(1), Value("x")}})},
      {"nested null", Value::array({Value("a"), Value::array({Value::null()})})},
      {"point", Value(Point{1, 2})},
      {"ill-formed UTF-8", Value(std::string("caf\xc3"))},
      {"ill-formed key", Value::dictionary({{Value(std::string("\xff")), Value(1)}})},
      {"infinite date", Value(Date{std::numeric_limits<double>::infinity()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(PropertyList::write(c.value, PropertyListFormat::Binary, &error));
    EXPECT_EQ(error.domain(), kCocoaErrorDomain);
    EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
    // isPropertyList has to agree with the writer: what write refuses, it must deny as well.
    EXPECT_FALSE(PropertyList::isPropertyList(c.value));
  }
  EXPECT_TRUE(PropertyList::isPropertyList(sample()));
}

TEST(PropertyList, MalformedInputIsAnError) {
  auto binary = PropertyList::write(sample(), PropertyListFormat::Binary, nullptr);
  ASSERT_TRUE(binary);
  // The trailer is the last 32 bytes of a binary list. With nine bytes cut off, the last 32 start
  // nine bytes too early, so its fields are read from the wrong places.
  Data truncated(binary->begin(), binary->end() - 9);
  // The trailer ends with the position of the offset table, high byte first, so changing the final
  // byte changes the low byte of that position.
  Data badTrailer = *binary;
  badTrailer[badTrailer.size() - 1] = 0xff;  // offset table outside the file
  struct Case {
    const char* name;
    Data bytes;
  };
  const Case cases[] = {
      {"empty", Data()},
      {"garbage", bytesOf("not a property list at all")},
      {"unclosed XML", bytesOf("<plist version=\"1.0\"><dict><key>a</key><integer>1</integer>")},
      {"mismatched tags",
       bytesOf("<plist version=\"1.0\"><array><string>a</array></string></plist>")},
      {"truncated binary", truncated},
      {"bad trailer", badTrailer},
      {"magic only", bytesOf("bplist00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(PropertyList::read(c.bytes, &error));
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
  }
}

// A binary list of `objects` (each one's encoded bytes) whose top object is
// `top`: references `refSize` bytes wide, offsets four.
Data binaryList(const std::vector<Data>& objects, std::uint8_t refSize, std::uint64_t top) {
  Data b = bytesOf("bplist00");
  std::vector<std::uint32_t> offsets;
  for (const Data& object : objects) {
    // Taken before the object is appended, so it is the object's first byte. The first object
    // starts at 8, right after the eight bytes of "bplist00".
    offsets.push_back(b.size());
    b.insert(b.end(), object.begin(), object.end());
  }
  std::uint64_t table = b.size();
  for (std::uint32_t o : offsets) {
    // High byte first: offset 300 is 0x12C and becomes 00 00 01 2C.
    b.insert(b.end(),
             {std::uint8_t(o >> 24), std::uint8_t(o >> 16), std::uint8_t(o >> 8), std::uint8_t(o)});
  }
  // Bytes left unset stay zero. Byte 6 is the width of an offset and must match the four bytes
  // written per offset above; byte 7 is the width of a reference and must match how the caller
  // encoded its arrays and dictionaries.
  Data trailer(32, 0);
  trailer[6] = 4;
  trailer[7] = refSize;
  // Stores eight bytes, high byte first: k = 0 shifts by 56 and k = 7 by 0.
  auto put = [&](int at, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) trailer[at + k] = std::uint8_t(v >> (56 - 8 * k));
  };
  put(8, offsets.size());
  put(16, top);
  put(24, table);
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

// A binary list whose arrays each refer twice to the one before: 2^n values
// when expanded, in a few hundred bytes.
Data exponentialBinaryList(int levels) {
  // Object 0 is an empty array, the end of the chain.
  std::vector<Data> objects{{0xA0}};
  for (int i = 1; i < levels; ++i) {
    // 0xA2 is an array of two, followed by two references of two bytes each, both to object i - 1.
    // Object i therefore expands to 2^(i+1) - 1 arrays: 1, 3, 7 and so on.
    objects.push_back({0xA2, std::uint8_t((i - 1) >> 8), std::uint8_t(i - 1),
                       std::uint8_t((i - 1) >> 8), std::uint8_t(i - 1)});
  }
  return binaryList(objects, 2, objects.size() - 1);
}

// Five levels expand to 31 arrays and are read. Forty levels take 396 bytes but would expand to
// 2^40 - 1 arrays, so the reader has to give up instead of building them.
TEST(PropertyList, SharedReferencesAreReadWhenSmallAndRefusedWhenTheyExplode) {
  auto small = PropertyList::read(exponentialBinaryList(5), nullptr);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->count(), 2u);
  Error error;
  EXPECT_FALSE(PropertyList::read(exponentialBinaryList(40), &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
}

// The marker byte and the count of a string, data, array or dictionary: the
// count inside the marker below 15, else the marker's nibble full and the
// count following as a one-byte integer object.
Data markerAndCount(std::uint8_t marker, std::uint8_t count) {
  // With marker 0x50, a count of 14 gives the single byte 5E, and a count of 15 gives 5F 10 0F.
  if (count < 15) return {std::uint8_t(marker | count)};
  return {std::uint8_t(marker | 0xF), 0x10, count};
}

// Starting at 100 keeps the number at three digits for i below 900, so a key is four bytes long,
// as the dictionary row below assumes when it encodes its keys.
std::string key(std::size_t i) { return "k" + std::to_string(100 + i); }

// One kind of object that carries a count. value and objects must describe the same content for a
// given count, since the test compares what is read from one with the other.
struct CountedKind {
  const char* name;
  std::uint8_t marker;
  // The value of `count` members, and its objects with the top one first.
  Value (*value)(std::size_t count);
  std::vector<Data> (*objects)(std::size_t count);
};

const CountedKind kCountedKinds[] = {
    {"ASCII string", 0x50, [](std::size_t n) { return Value(std::string(n, 'a')); },
     [](std::size_t n) {
       Data top = markerAndCount(0x50, n);
       top.insert(top.end(), n, 'a');
       return std::vector<Data>{top};
     }},
    // U+00E9 per letter: the count is of UTF-16 units, not of UTF-8 bytes.
    {"UTF-16 string", 0x60,
     [](std::size_t n) {
       std::string text;
       // Two UTF-8 bytes but one UTF-16 unit: 15 letters are 30 bytes here, and the encoded count
       // must still be 15.
       for (std::size_t i = 0; i < n; ++i) text += "\xc3\xa9";
       return Value(text);
     },
     [](std::size_t n) {
       Data top = markerAndCount(0x60, n);
       for (std::size_t i = 0; i < n; ++i) top.insert(top.end(), {0x00, 0xE9});
       return std::vector<Data>{top};
     }},
    {"data", 0x40, [](std::size_t n) { return Value(Data(n, 0x5A)); },
     [](std::size_t n) {
       Data top = markerAndCount(0x40, n);
       top.insert(top.end(), n, 0x5A);
       return std::vector<Data>{top};
     }},
    {"array", 0xA0, [](std::size_t n) { return Value(Array(n, Value(7))); },
     [](std::size_t n) {
       Data top = markerAndCount(0xA0, n);
       top.insert(top.end(), n, 1);  // each member is object 1
       return std::vector<Data>{top, {0x10, 7}};
     }},
    {"dictionary", 0xD0,
     [](std::size_t n) {
       Dictionary members;
       for (std::size_t i = 0; i < n; ++i) members[Value(key(i))] = Value(7);
       return Value(members);
     },
     [](std::size_t n) {
       Data top = markerAndCount(0xD0, n);
       // The empty entry holds place 0 for the top object, so the keys pushed below land at 1 to
       // n. It is filled in once the references are complete.
       std::vector<Data> objects{{}};
       for (std::size_t i = 0; i < n; ++i) {
         top.push_back(std::uint8_t(1 + i));  // the keys are objects 1…n
         Data keyObject = markerAndCount(0x50, 4);
         const std::string text = key(i);
         keyObject.insert(keyObject.end(), text.begin(), text.end());
         objects.push_back(keyObject);
       }
       // A dictionary lists its key references first and its value references after them. For n =
       // 15 that is 1 to 15, then 16 fifteen times, with object 16 being the integer 7.
       top.insert(top.end(), n, std::uint8_t(1 + n));  // every value is object n+1
       objects.push_back({0x10, 7});
       objects[0] = top;
       return objects;
     }},
};

// Where the top object of a binary list starts, from its trailer.
std::size_t topObjectOffset(const Data& list) {
  // Reads a number of the given width, high byte first. The width varies because the writer
  // chooses how wide its offsets are.
  auto number = [&](std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = (v << 8) | list[at + k];
    return v;
  };
  const std::size_t trailer = list.size() - 32;
  const std::size_t offsetSize = list[trailer + 6];
  const std::uint64_t top = number(trailer + 16, 8);
  const std::uint64_t table = number(trailer + 24, 8);
  // The table has one entry of offsetSize bytes per object, so with a table at 100, two-byte
  // offsets and top object 3, the entry is at 106.
  return number(table + top * offsetSize, offsetSize);
}

TEST(PropertyList, BinaryCountsMoveOutOfTheMarkerFromFifteenOn) {
  for (const CountedKind& kind : kCountedKinds) {
    // 14 is the last count that fits in the marker, and 15 the first that does not, because a
    // nibble of 15 announces a separate count.
    for (std::uint8_t count : {14, 15, 16}) {
      SCOPED_TRACE(std::string(kind.name) + " of " + std::to_string(count));
      const Value value = kind.value(count);
      const std::vector<Data> objects = kind.objects(count);

      Error error;
      // A failed read becomes a nil value, so the comparison below reports it with the error text
      // and the writer's half still runs.
      Value read = PropertyList::read(binaryList(objects, 1, 0), &error).value_or(Value());
      EXPECT_EQ(read, value) << error.localizedDescription();

      auto written = PropertyList::write(value, PropertyListFormat::Binary, &error);
      ASSERT_TRUE(written) << error.localizedDescription();
      const Data expected = markerAndCount(kind.marker, count);
      const std::size_t at = topObjectOffset(*written);
      // Must hold before the slice below is taken, or its end would lie past the written bytes.
      ASSERT_LE(at + expected.size(), written->size());
      EXPECT_EQ(Data(written->begin() + at, written->begin() + at + expected.size()), expected);
      EXPECT_EQ(PropertyList::read(*written, nullptr), value);
    }
  }
}

TEST(PropertyList, DeepNestingIsRefused) {
  // Far beyond the nesting limit, though the tags are balanced, so the depth is the one reason to
  // refuse it.
  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  deep += "</plist>";
  Error error;
  EXPECT_FALSE(PropertyList::read(bytesOf(deep), &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);

  // The two inner elements are the two spellings of an empty container, self-closed and as a pair
  // of tags.
  std::string fine = "<plist version=\"1.0\"><array><array/><dict></dict></array></plist>";
  auto value = PropertyList::read(bytesOf(fine), nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->count(), 2u);
}

// The writers take exactly the nesting the readers take, in both forms.
TEST(PropertyList, NestingLimitIsTheSameForWritingAndReading) {
  // Wraps a string in the given number of arrays: nested(2) is [["leaf"]].
  auto nested = [](int levels) {
    Value v("leaf");
    for (int i = 0; i < levels; ++i) v = Value::array({v});
    return v;
  };
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    Error error;
    auto bytes = PropertyList::write(nested(kPropertyListMaxDepth), format, &error);
    ASSERT_TRUE(bytes) << error.localizedDescription();
    auto back = PropertyList::read(*bytes, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    EXPECT_EQ(*back, nested(kPropertyListMaxDepth));
    // One array more than the depth just accepted, so an off-by-one in the writer's limit shows
    // here or above.
    EXPECT_FALSE(PropertyList::write(nested(kPropertyListMaxDepth + 1), format, &error));
    EXPECT_NE(error.localizedDescription().find("(the nesting limit)"), std::string::npos);
  }
}

TEST(PropertyList, FilesAreWrittenWholeAndReportMissingFiles) {
  // The test never makes "sub/folder": the first read must report a missing file, and writeFile
  // must then create the folders itself.
  auto path = testing::currentStateRoot() / "sub" / "folder" / "list.plist";
  Error error;
  EXPECT_FALSE(PropertyList::readFile(path, &error));
  EXPECT_EQ(error.code(), kFileReadNoSuchFileError);

  ASSERT_TRUE(PropertyList::writeFile(sample(), path, PropertyListFormat::Binary, &error));
  PropertyListFormat format{};
  auto back = PropertyList::readFile(path, &error, &format);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample());
  EXPECT_EQ(format, PropertyListFormat::Binary);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()),
                          std::filesystem::directory_iterator()),
            1);

  // The stream is a temporary, closed at the end of this statement, so the broken text is on disk
  // before it is read.
  std::ofstream(path, std::ios::trunc) << "<plist><dict><key>";
  EXPECT_FALSE(PropertyList::readFile(path, &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
  // An error from a file must also say which file, under kFilePathErrorKey.
  EXPECT_EQ(error.userInfo()[Value(kFilePathErrorKey)], Value(path.string()));
}

}  // namespace
}  // namespace platform
