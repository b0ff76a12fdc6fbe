/*
 * Checks that an object's registered properties can be written to a keyed archive and read back.
 * Record registers its properties with getters and, except for one, setters; archive() encodes the
 * properties chosen by a name set, or all of them for nullopt, and unarchiver() opens a coder on
 * the resulting bytes. The tests decode into a different Record than the one encoded, so a value
 * found there came from the archive or was set on the target beforehand.
 */
#include "QNKit/Kernel/QNPropertyKeying.h"

#include <gtest/gtest.h>

#include "platform/core/ClassBuilder.h"

namespace {

using platform::Value;

// Archivable through its properties: text, number, list and dictionary.
class Record : public platform::Object {
 public:
  static const std::shared_ptr<platform::Class>& runtimeClass() {
    // The function-local static commits the class on the first call only; later calls hand back
    // the same one.
    static const std::shared_ptr<platform::Class> cls =
        platform::ClassBuilder<Record>("QNTestRecord", platform::Class::root())
            .property("title", "T@\"NSString\",C,N,V_title", &Record::title,
                      [](Record& r, const Value& v) { r.title = v; })
            .property("count", "T@\"NSNumber\",&,N,V_count", &Record::count,
                      [](Record& r, const Value& v) { r.count = v; })
            .property("tags", "T@\"NSArray\",C,N,V_tags", &Record::tags,
                      [](Record& r, const Value& v) { r.tags = v; })
            .property("kind", "T@\"NSString\",R,N,V_kind", &Record::kind)
            .commit();
    return cls;
  }
  // Constructing a record registers the class, so it exists before any property is looked up on an
  // instance.
  Record() { runtimeClass(); }
  // kind has no setter and starts as "fixed" in every record, so it still compares equal after a
  // decode that leaves it alone.
  Value title, count, tags, kind = Value("fixed");
};

// Uses EXPECT because ASSERT cannot return from a function with a result; on failure the caller
// gets empty data.
platform::Data archive(const Record& record, const QNPropertyNames& names) {
  platform::KeyedArchiver archiver;
  QNPropertyKeying::encodeProperties(archiver, names, record);
  platform::Error error;
  auto data = archiver.encodedData(&error);
  EXPECT_TRUE(data.has_value()) << error.description();
  return data.value_or(platform::Data());
}

// Returns null after recording a failure, so callers have to check before dereferencing.
std::unique_ptr<platform::KeyedUnarchiver> unarchiver(const platform::Data& data) {
  platform::Error error;
  auto coder = platform::KeyedUnarchiver::create(data, &error);
  EXPECT_TRUE(coder) << error.description();
  return coder;
}

TEST(QNPropertyKeyingTest, PropertiesRoundTripThroughAKeyedArchive) {
  Record source;
  source.title = "Desk";
  source.count = 3;
  source.tags = Value::array({"a", "b"});
  platform::Data data = archive(source, std::nullopt);

  Record target;
  auto coder = unarchiver(data);
  ASSERT_TRUE(coder);
  EXPECT_TRUE(coder->containsValueForKey("kind"));  // read-only properties are archived too
  QNPropertyKeying::decodeAndSetProperties(*coder, std::nullopt, target, false);
  EXPECT_EQ(target.title, Value("Desk"));
  EXPECT_EQ(target.count, Value(3));
  EXPECT_EQ(target.tags, Value::array({"a", "b"}));
  EXPECT_EQ(target.kind, Value("fixed"));
}

TEST(QNPropertyKeyingTest, NilValuesAreSkippedWhenEncodingAndSetOnlyWhenAsked) {
  Record source;
  source.title = "only the title";
  // count is selected but holds no value, so no key is written for it; title is the only key in
  // this archive.
  platform::Data data = archive(source, std::set<std::string>{"title", "count"});
  {
    auto coder = unarchiver(data);
    ASSERT_TRUE(coder);
    EXPECT_FALSE(coder->containsValueForKey("count"));
    EXPECT_FALSE(coder->containsValueForKey("tags"));  // not in the name set
  }
  Record keep;
  keep.count = 9;
  QNPropertyKeying::decodeAndSetProperties(*unarchiver(data), std::nullopt, keep, false);
  EXPECT_EQ(keep.title, Value("only the title"));
  EXPECT_EQ(keep.count, Value(9));

  Record clear;
  clear.count = 9;
  clear.tags = Value::array({"x"});
  // With the last argument true, a selected key missing from the archive clears the property:
  // count goes from 9 to none. title is in the archive but not selected, so it stays unset.
  QNPropertyKeying::decodeAndSetProperties(*unarchiver(data), std::set<std::string>{"count"}, clear,
                                           true);
  EXPECT_TRUE(clear.count.isNone());
  EXPECT_EQ(clear.tags, Value::array({"x"}));  // outside the name set
  EXPECT_TRUE(clear.title.isNone());
}

TEST(QNPropertyKeyingTest, DecodingAdmitsOnlyTheAllowedClasses) {
  Record source;
  source.title = "text";
  source.count = 5;
  platform::Data data = archive(source, std::nullopt);
  Record target;
  auto coder = unarchiver(data);
  ASSERT_TRUE(coder);
  QNPropertyKeying::decodeAndSetProperties(*coder, std::nullopt, target, false,
                                           platform::ClassNameSet{"NSString"});
  EXPECT_EQ(target.title, Value("text"));
  EXPECT_TRUE(target.count.isNone());
  EXPECT_TRUE(coder->error().has_value());  // the refused number fails the decoding
}

}  // namespace
