#include "platform/storage/PropertyList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "platform/storage/StorageErrors.h"
#include "platform/testing/TestEnvironment.h"

namespace platform {
namespace {

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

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
  Value text(std::string("a\0b", 3));
  Value list = Value::dictionary({{text, text}});
  auto bytes = PropertyList::write(list, PropertyListFormat::Binary, nullptr);
  ASSERT_TRUE(bytes);
  auto back = PropertyList::read(*bytes, nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);
  Error error;
  EXPECT_FALSE(PropertyList::write(list, PropertyListFormat::Xml, &error));
  EXPECT_EQ(error.code(), kPropertyListWriteInvalidError);
  EXPECT_NE(error.localizedDescription().find("U+0000"), std::string::npos);
}

TEST(PropertyList, RefusesValuesThatAreNoPropertyList) {
  struct Case {
    const char* name;
    Value value;
  };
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
    EXPECT_FALSE(PropertyList::isPropertyList(c.value));
  }
  EXPECT_TRUE(PropertyList::isPropertyList(sample()));
}

TEST(PropertyList, MalformedInputIsAnError) {
  auto binary = PropertyList::write(sample(), PropertyListFormat::Binary, nullptr);
  ASSERT_TRUE(binary);
  Data truncated(binary->begin(), binary->end() - 9);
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

// A binary list whose arrays each refer twice to the one before: 2^n values
// when expanded, in a few hundred bytes.
Data exponentialBinaryList(int levels) {
  Data b = bytesOf("bplist00");
  std::vector<std::uint32_t> offsets;
  offsets.push_back(b.size());
  b.push_back(0xA0);
  for (int i = 1; i < levels; ++i) {
    offsets.push_back(b.size());
    b.insert(b.end(), {0xA2, std::uint8_t((i - 1) >> 8), std::uint8_t(i - 1),
                       std::uint8_t((i - 1) >> 8), std::uint8_t(i - 1)});
  }
  std::uint64_t table = b.size();
  for (std::uint32_t o : offsets) {
    b.insert(b.end(),
             {std::uint8_t(o >> 24), std::uint8_t(o >> 16), std::uint8_t(o >> 8), std::uint8_t(o)});
  }
  Data trailer(32, 0);
  trailer[6] = 4;
  trailer[7] = 2;
  auto put = [&](int at, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) trailer[at + k] = std::uint8_t(v >> (56 - 8 * k));
  };
  put(8, offsets.size());
  put(16, offsets.size() - 1);
  put(24, table);
  b.insert(b.end(), trailer.begin(), trailer.end());
  return b;
}

TEST(PropertyList, SharedReferencesAreReadWhenSmallAndRefusedWhenTheyExplode) {
  auto small = PropertyList::read(exponentialBinaryList(5), nullptr);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->count(), 2u);
  Error error;
  EXPECT_FALSE(PropertyList::read(exponentialBinaryList(40), &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
}

TEST(PropertyList, DeepNestingIsRefused) {
  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  for (int i = 0; i < 100000; ++i) deep += "</array>";
  deep += "</plist>";
  Error error;
  EXPECT_FALSE(PropertyList::read(bytesOf(deep), &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);

  std::string fine = "<plist version=\"1.0\"><array><array/><dict></dict></array></plist>";
  auto value = PropertyList::read(bytesOf(fine), nullptr);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->count(), 2u);
}

// The writers take exactly the nesting the readers take, in both forms.
TEST(PropertyList, NestingLimitIsTheSameForWritingAndReading) {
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
    EXPECT_FALSE(PropertyList::write(nested(kPropertyListMaxDepth + 1), format, &error));
    EXPECT_NE(error.localizedDescription().find("(the nesting limit)"), std::string::npos);
  }
}

TEST(PropertyList, FilesAreWrittenWholeAndReportMissingFiles) {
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

  std::ofstream(path, std::ios::trunc) << "<plist><dict><key>";
  EXPECT_FALSE(PropertyList::readFile(path, &error));
  EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
  EXPECT_EQ(error.userInfo()[Value(kFilePathErrorKey)], Value(path.string()));
}

}  // namespace
}  // namespace platform
