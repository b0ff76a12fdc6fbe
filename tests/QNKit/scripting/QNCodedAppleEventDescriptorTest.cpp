#include "QNKit/scripting/QNCodedAppleEventDescriptor.h"

#include <gtest/gtest.h>

#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/StorageErrors.h"

namespace {

using platform::AppleEventDescriptor;
using platform::Value;

// A list descriptor archived as a peer could write it: both items are one
// shared object, so each level doubles what a decoder that copies would make.
class SharedItemsDescriptor : public platform::Object, public platform::Coding {
 public:
  explicit SharedItemsDescriptor(std::shared_ptr<SharedItemsDescriptor> below)
      : below_(std::move(below)) {}
  std::string archiveClassName() const override { return "NSAppleEventDescriptor"; }
  // Writes the keys of a list descriptor by hand. The lowest level has nothing below it and leaves
  // out the items, so it reads back as an empty list.
  void encodeWithCoder(platform::KeyedArchiver& coder) const override {
    coder.encodeInt64(platform::kDescTypeList, "type");
    coder.encodeBytes({}, "data");
    if (below_)
      coder.encodeObject(Value::array({Value(0), Value(below_), Value(0), Value(below_)}), "items");
  }

 private:
  std::shared_ptr<SharedItemsDescriptor> below_;
};

// Builds a chain from the bottom up, in which each new level refers twice to the one before. The
// archive grows by one object per level, but full copies would need 2^levels - 1 descriptors: 255
// for 8 levels and about 10^12 for 40.
platform::Data sharedLevels(int levels) {
  std::shared_ptr<SharedItemsDescriptor> top;
  for (int i = 0; i < levels; ++i) top = std::make_shared<SharedItemsDescriptor>(top);
  auto data = platform::KeyedArchiver::archivedData(Value(top), nullptr);
  return data ? *data : platform::Data();
}

TEST(QNCodedAppleEventDescriptorTest, NestedDescriptorsRoundTrip) {
  QNCodedAppleEventDescriptor::registerArchiveClass();
  auto list = AppleEventDescriptor::listDescriptor();
  list->insertDescriptor(*AppleEventDescriptor::descriptorWithString("a"), 0);
  // The record inside the list makes the round trip cover nesting as well as plain items.
  list->insertDescriptor(*AppleEventDescriptor::recordWithUserFields(
                             {{"n", AppleEventDescriptor::descriptorWithInt32(7)}}),
                         0);
  auto data = platform::KeyedArchiver::archivedData(
      QNCodedAppleEventDescriptor::archivable(Value(list)), nullptr);
  ASSERT_TRUE(data);
  platform::Error error;
  auto back =
      platform::KeyedUnarchiver::unarchivedObject(*data, {"NSAppleEventDescriptor"}, &error);
  ASSERT_TRUE(back) << error.localizedDescription();
  auto descriptor = QNCodedAppleEventDescriptor::unarchived(*back).asObject<AppleEventDescriptor>();
  ASSERT_TRUE(descriptor);
  EXPECT_TRUE(descriptor->isEqualToDescriptor(*list));
}

// Shared items are copied at each insertion: 40 doubling levels are refused
// at the descriptor limit, not built.
TEST(QNCodedAppleEventDescriptorTest, SharedItemsCannotExpandWithoutBound) {
  QNCodedAppleEventDescriptor::registerArchiveClass();
  platform::Error error;
  // Sharing alone is no reason to refuse: 8 levels stay under the limit and decode normally.
  auto small = platform::KeyedUnarchiver::unarchivedObject(sharedLevels(8),
                                                           {"NSAppleEventDescriptor"}, &error);
  ASSERT_TRUE(small) << error.localizedDescription();
  auto descriptor =
      QNCodedAppleEventDescriptor::unarchived(*small).asObject<AppleEventDescriptor>();
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->numberOfItems(), 2u);

  EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObject(sharedLevels(40),
                                                           {"NSAppleEventDescriptor"}, &error));
  EXPECT_EQ(error.code(), platform::kCoderReadCorruptError);
  // The same error code could come from other damage, so the message is checked to show that the
  // limit was the cause.
  EXPECT_NE(error.localizedDescription().find("(the descriptor limit)"), std::string::npos)
      << error.localizedDescription();
}

}  // namespace
