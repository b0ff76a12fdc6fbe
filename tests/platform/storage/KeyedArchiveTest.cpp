/*
 * Round-trips values and a small test object through KeyedArchiver and KeyedUnarchiver, and checks
 * what each refuses. Most tests go through the one-call forms, archivedData and unarchivedObject,
 * where the caller passes the class names it will accept; one drives an archiver and an unarchiver
 * key by key. Custom objects come back through a factory in ArchiveClassRegistry, so the fixture
 * registers Fingerprint before a test body runs. Failures are told apart by error code, and by
 * message text where one code covers several causes. The later tests read stored archive files
 * instead of bytes made on the spot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/storage/Coding.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"

namespace platform {
namespace {

// An archivable object with a scalar, a nested object and a property-list value.
class Fingerprint : public Object, public Coding {
 public:
  std::int64_t entryID = 0;
  Value attributes;
  std::shared_ptr<Fingerprint> parent;

  // Has to match the name given to registerClass below: the archive stores this string, and
  // decoding looks the factory up by it.
  std::string archiveClassName() const override { return "TestFingerprint"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeInt64(entryID, "entryID");
    coder.encodeObject(attributes, "attributes");
    coder.encodeObject(Value(parent), "parent");
    // The key begins with a dollar sign, as the format's own "$top" and "$objects" do, so this
    // shows that such a key from a caller survives encoding.
    coder.encodeBool(true, "$flag");
  }

  static void registerClass() {
    ArchiveClassRegistry::registerClass("TestFingerprint", "", [](KeyedUnarchiver& coder) {
      auto f = std::make_shared<Fingerprint>();
      f->entryID = coder.decodeInt64("entryID");
      // The class expected for each field is named here by the factory, so a caller that allows
      // TestFingerprint need not list NSDictionary for the attributes.
      f->attributes = coder.decodeObjectOfClass("attributes", "NSDictionary");
      f->parent = coder.decodeObjectOfClass("parent", "TestFingerprint").asObject<Fingerprint>();
      // The encoder writes true, so a lost or misread flag yields a null object and the tests that
      // cast the result to Fingerprint fail.
      if (!coder.decodeBool("$flag")) return std::shared_ptr<Object>();
      return std::shared_ptr<Object>(f);
    });
  }
};

// Derives from Object but not from Coding, so it offers neither a class name nor an encoding
// method.
class NotArchivable : public Object {};

class KeyedArchive : public ::testing::Test {
 protected:
  // Runs before each test, so the registry has to accept the same name repeatedly when the tests
  // share a process.
  void SetUp() override { Fingerprint::registerClass(); }

  // Picked for edge cases: an integer too large for a signed 64-bit type, a boolean next to
  // numbers, an explicit null, a key that is not a string, and the text "$null", which the format
  // itself uses to mark nil.
  static Value plistValue() {
    return Value::dictionary({
        {Value("name"), Value("Display")},
        {Value("size"), Value::array({Value(1440), Value(900.5)})},
        {Value("flag"), Value(false)},
        {Value("huge"), Value(std::numeric_limits<std::uint64_t>::max())},
        {Value("when"), Value(Date{12345.5})},
        {Value("blob"), Value(Data{1, 2, 3})},
        {Value("none"), Value::null()},
        {Value("$null"), Value("$null")},
        {Value(7), Value("number key")},
    });
  }
};

TEST_F(KeyedArchive, LayoutIsTheKeyedArchiveFormat) {
  auto data = KeyedArchiver::archivedData(Value("hello"), nullptr);
  ASSERT_TRUE(data);
  PropertyListFormat format{};
  // UIDs are no property-list values; look at the layout through the XML form instead.
  auto parsed = PropertyList::read(*data, nullptr, &format);
  EXPECT_FALSE(parsed);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
  std::string text(data->begin(), data->end());
  // Binary property lists store ASCII strings byte for byte, so the names can be searched for in
  // the raw data without parsing it.
  for (const char* name :
       {"$archiver", "NSKeyedArchiver", "$version", "$top", "$objects", "$null", "root"}) {
    EXPECT_NE(text.find(name), std::string::npos) << name;
  }
}

TEST_F(KeyedArchive, PropertyListValuesRoundTripInsideAnAllowedCollection) {
  Error error;
  auto data = KeyedArchiver::archivedData(plistValue(), &error);
  ASSERT_TRUE(data) << error.description();
  // Only the dictionary class is listed, yet the nested array, numbers, date and data are
  // accepted: property-list values inside an allowed collection need no entry of their own.
  auto back = KeyedUnarchiver::unarchivedObject(*data, {"NSDictionary"}, &error);
  ASSERT_TRUE(back) << error.description();
  EXPECT_EQ(*back, plistValue());
  // Kinds are asserted besides equality, so the test does not rest on how equality treats a
  // boolean or an unsigned number against other numeric kinds.
  EXPECT_TRUE((*back)[Value("flag")].isBool());
  EXPECT_EQ((*back)[Value("huge")].kind(), Value::Kind::Unsigned);
  EXPECT_TRUE((*back)[Value("none")].isNull());
  EXPECT_EQ((*back)[Value("$null")], Value("$null"));

  // Mutable and immutable property-list classes admit each other.
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObject(*data, {"NSMutableDictionary"}, nullptr));
}

TEST_F(KeyedArchive, TopLevelClassMustBeAllowed) {
  struct Case {
    const char* name;
    Value root;
    ClassNameSet allowed;
    bool ok;
  };
  // Besides exact matches, an array passes under its superclass NSObject, while an empty set
  // refuses even an empty array.
  const Case cases[] = {
      {"string as string", Value("s"), {"NSString"}, true},
      {"string as array", Value("s"), {"NSArray"}, false},
      {"number", Value(3), {"NSNumber"}, true},
      {"boolean as string", Value(true), {"NSString"}, false},
      {"data", Value(Data{9}), {"NSData"}, true},
      {"date", Value(Date{1}), {"NSDate"}, true},
      {"array as dictionary", Value::array({Value(1)}), {"NSDictionary"}, false},
      {"array by superclass", Value::array({Value(1)}), {"NSObject"}, true},
      {"nothing allowed", Value::array({}), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = KeyedArchiver::archivedData(c.root, nullptr);
    ASSERT_TRUE(data);
    Error error;
    auto back = KeyedUnarchiver::unarchivedObject(*data, c.allowed, &error);
    EXPECT_EQ(back.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*back, c.root);
    } else {
      EXPECT_EQ(error.code(), kCoderReadCorruptError);
    }
  }
}

TEST_F(KeyedArchive, ObjectsRoundTripAndKeepIdentity) {
  auto parent = std::make_shared<Fingerprint>();
  parent->entryID = -5;
  auto child = std::make_shared<Fingerprint>();
  // Just past 32 bits: 4294968000 is 2^32 + 704, so a value cut to 32 bits would come back as 704.
  child->entryID = 4294968000;
  child->attributes = Value::dictionary({{Value("vendor"), Value(1552)}});
  child->parent = parent;
  // The parent is reached twice, first through the child's field and then as the second element,
  // which makes the identity check below meaningful.
  Value root = Value::array({Value(child), Value(parent)});

  Error error;
  auto data = KeyedArchiver::archivedData(root, &error);
  ASSERT_TRUE(data) << error.description();
  auto back = KeyedUnarchiver::unarchivedObject(*data, {"NSArray", "TestFingerprint"}, &error);
  ASSERT_TRUE(back) << error.description();
  auto child2 = back->at(0).asObject<Fingerprint>();
  auto parent2 = back->at(1).asObject<Fingerprint>();
  ASSERT_TRUE(child2 && parent2);
  EXPECT_EQ(child2->entryID, 4294968000);
  EXPECT_EQ(child2->attributes, child->attributes);
  EXPECT_EQ(parent2->entryID, -5);
  // Compares pointers, not contents: two equal copies of the parent would fail here.
  EXPECT_EQ(child2->parent, parent2);  // stored once, decoded once
}

// Allowing NSArray covers property-list elements only; a custom class inside must be listed too,
// and the error names the one refused.
TEST_F(KeyedArchive, ClassInsideCollectionMustBeAllowedToo) {
  auto data =
      KeyedArchiver::archivedData(Value::array({Value(std::make_shared<Fingerprint>())}), nullptr);
  ASSERT_TRUE(data);
  Error error;
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(*data, {"NSArray"}, &error));
  EXPECT_EQ(error.code(), kCoderReadCorruptError);
  EXPECT_NE(error.localizedDescription().find("TestFingerprint"), std::string::npos);
}

TEST_F(KeyedArchive, UnknownClassIsRefusedEvenIfListed) {
  // Archiving needs just the Coding methods, so writing succeeds; reading also needs a registered
  // factory, which listing the name does not replace.
  class Stranger : public Object, public Coding {
    std::string archiveClassName() const override { return "NeverRegistered"; }
    void encodeWithCoder(KeyedArchiver&) const override {}
  };
  auto data = KeyedArchiver::archivedData(Value(std::make_shared<Stranger>()), nullptr);
  ASSERT_TRUE(data);
  Error error;
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(*data, {"NeverRegistered"}, &error));
  EXPECT_EQ(error.code(), kCoderReadCorruptError);
}

TEST_F(KeyedArchive, ValuesThatCannotBeArchivedFail) {
  // The last case hides the unsupported value inside an array: one bad element fails the whole
  // archive.
  for (const Value& v : {Value(std::make_shared<NotArchivable>()), Value(Point{1, 2}),
                         Value::array({Value(Rect{})})}) {
    Error error;
    EXPECT_FALSE(KeyedArchiver::archivedData(v, &error));
    EXPECT_EQ(error.code(), kCoderInvalidValueError);
  }
}

TEST_F(KeyedArchive, DamagedArchivesFailCleanly) {
  auto good = KeyedArchiver::archivedData(plistValue(), nullptr);
  ASSERT_TRUE(good);
  // Every truncation and a sweep of single-byte corruptions must fail or
  // decode, never crash or hang.
  for (std::size_t n = 0; n < good->size(); n += 7) {
    // Starts with empty input and always lacks at least the last byte. A binary property list ends
    // with the trailer that locates its objects, so no prefix can decode.
    Data cut(good->begin(), good->begin() + n);
    Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(cut, {"NSDictionary"}, &error)) << n;
    EXPECT_EQ(error.code(), kCoderReadCorruptError);
  }
  // Skips the eight-byte "bplist00" signature, so the damage reaches the binary parser instead of
  // stopping at format detection.
  for (std::size_t i = 8; i < good->size(); ++i) {
    // In an object marker the high four bits give the type and the low four the size. Flipping
    // 0x10 turns 0x55, a five-character string, into 0x45, five bytes of data; 0x01 alters the
    // size.
    for (std::uint8_t x : {0x01, 0x10, 0xff}) {
      Data bad = *good;
      bad[i] ^= x;
      (void)KeyedUnarchiver::unarchivedObject(bad, {"NSDictionary"}, nullptr);
    }
  }
}

TEST_F(KeyedArchive, PlainPropertyListIsNoArchive) {
  // A valid property list with a "root" key, but without the archive's "$top" and "$objects", so
  // parsing alone is not enough.
  auto data = PropertyList::write(Value::dictionary({{Value("root"), Value(1)}}),
                                  PropertyListFormat::Binary, nullptr);
  Error error;
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(*data, {"NSNumber"}, &error));
  EXPECT_EQ(error.code(), kCoderReadCorruptError);
}

TEST_F(KeyedArchive, TopLevelKeysAndScalars) {
  KeyedArchiver archiver;
  archiver.encodeInt64(-3, "count");
  archiver.encodeDouble(0.5, "ratio");
  archiver.encodeBytes(Data{7, 8}, "bytes");
  archiver.encodeObject(Value("text"), "text");
  auto data = archiver.encodedData(nullptr);
  ASSERT_TRUE(data);

  auto unarchiver = KeyedUnarchiver::create(*data, nullptr);
  ASSERT_TRUE(unarchiver);
  EXPECT_EQ(unarchiver->decodeInt64("count"), -3);
  EXPECT_EQ(unarchiver->decodeDouble("ratio"), 0.5);
  EXPECT_EQ(unarchiver->decodeBytes("bytes"), (Data{7, 8}));
  EXPECT_EQ(unarchiver->decodeObjectOfClass("text", "NSString"), Value("text"));
  EXPECT_FALSE(unarchiver->containsValueForKey("missing"));
  EXPECT_TRUE(unarchiver->decodeObjectOfClass("missing", "NSString").isNone());
  // A missing key is not an error. This must stay ahead of the mismatched read below, which sets
  // one.
  EXPECT_FALSE(unarchiver->error());
  // A scalar of the wrong type fails the decoding.
  EXPECT_EQ(unarchiver->decodeBytes("count"), Data());
  // The failed read returns empty data, which could also be a real value, so error() is what tells
  // the two apart.
  EXPECT_TRUE(unarchiver->error());
}

const std::filesystem::path kArchiveDataDir =
    std::filesystem::path(TARNWELL_TEST_DATA_DIR) / "plist";

// An unreadable file gives empty data, which fails to decode, so the test reports a failure
// instead of dereferencing an empty optional.
Data archiveFile(const std::string& name) {
  auto bytes = readFileBytes(kArchiveDataDir / name, nullptr);
  return bytes ? *bytes : Data();
}

// Archives as another archiver writes them: mutable strings and data in
// records of their own, a string shared by two elements; in XML the
// references are {"CF$UID": n} dictionaries. Both forms decode alike.
TEST_F(KeyedArchive, ArchiversMutableFormsDecodeFromXmlAndBinary) {
  const Value expected = Value::dictionary({
      {Value("name"), Value("Display")},
      {Value("blob"), Value(Data{1, 2})},
      {Value("list"), Value::array({Value("unused"), Value("unused")})},
  });
  for (const char* file : {"archives/mutable-forms.xml.plist", "archives/mutable-forms.bplist"}) {
    SCOPED_TRACE(file);
    Error error;
    auto value = KeyedUnarchiver::unarchivedObject(archiveFile(file), {"NSDictionary"}, &error);
    ASSERT_TRUE(value) << error.localizedDescription();
    EXPECT_EQ(*value, expected);
    // Not allowed is still refused, before anything is made.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(archiveFile(file), {"NSArray"}, &error));
    // The message gives the class as stored in the archive, the mutable one, although the
    // immutable name admits it above.
    EXPECT_NE(error.localizedDescription().find("unexpected class 'NSMutableDictionary'"),
              std::string::npos);
  }
}

TEST_F(KeyedArchive, SharedTextIsCountedAtEachReference) {
  Error error;
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(
      archiveFile("archives/shared-text-expansion.bplist"), {"NSArray"}, &error));
  EXPECT_EQ(error.code(), kCoderReadCorruptError);
  // Empty or damaged input gives the same error code, so only the message shows that the size
  // limit was what stopped the decoding.
  EXPECT_NE(error.localizedDescription().find("(the size limit)"), std::string::npos)
      << error.localizedDescription();
}

// An archive the earlier writer (over libplist) made stays readable.
TEST_F(KeyedArchive, ArchivesWrittenBeforeStayReadable) {
  Error error;
  auto value = KeyedUnarchiver::unarchivedObject(archiveFile("legacy/archive.bplist"),
                                                 {"NSDictionary", "TestFingerprint"}, &error);
  ASSERT_TRUE(value) << error.localizedDescription();
  auto fingerprint = (*value)[Value("fingerprint")].asObject<Fingerprint>();
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(fingerprint->entryID, 42);
  EXPECT_EQ(fingerprint->attributes,
            Value::dictionary({{Value("IODisplayName"), Value("Built-in Retina")}}));
  EXPECT_FALSE(fingerprint->parent);
  EXPECT_EQ((*value)[Value("none")], Value::null());
  EXPECT_EQ((*value)[Value("$null")], Value("$null"));
  const Value& values = (*value)[Value("values")];
  // A quarter of a second is exact in binary floating point, so the date can be compared without a
  // tolerance.
  EXPECT_EQ(values[Value("date")], Value(Date{599184000.25}));
  // Mixes two-, three- and four-byte UTF-8 characters; the last needs a surrogate pair in the
  // UTF-16 form binary property lists use.
  EXPECT_EQ(values[Value("unicode")], Value("caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80"));
  EXPECT_EQ(values[Value("int64min")], Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(values[Value("data")], Value(Data{0, 1, 2, 0xfe, 0xff}));
  // Four entries are checked by value; the count catches the loss of one of the others.
  EXPECT_EQ(values.count(), 14u);
}

TEST_F(KeyedArchive, ArchivedNilIsNil) {
  // Value() is nil, unlike Value::null(), which round-trips as a dictionary entry above. Writing
  // it succeeds, and reading reports a value not found, not a corrupt archive.
  auto data = KeyedArchiver::archivedData(Value(), nullptr);
  ASSERT_TRUE(data);
  Error error;
  auto back = KeyedUnarchiver::unarchivedObject(*data, {"NSString"}, &error);
  EXPECT_FALSE(back);
  EXPECT_EQ(error.code(), kCoderValueNotFoundError);
}

}  // namespace
}  // namespace platform
