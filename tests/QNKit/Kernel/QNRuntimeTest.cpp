/*
 * Checks the listing of a class's registered subclasses and the values that can be attached to an
 * object under a key. The subclass test builds a small tree of classes and compares whole lists,
 * order included. The association tests store values under the retained, assigned and copied
 * policies, then drop or change the originals to see which of them the receiver keeps.
 */
#include "QNKit/Kernel/QNRuntime.h"

#include <gtest/gtest.h>

#include "tests/QNKit/Kernel/KernelFixtures.h"

namespace {

using kernel_fixtures::Panel;
using kernel_fixtures::Widget;
using platform::Value;

// Two branches hang off Root: Middle with LeafA below it, and LeafB directly. LeafA is thus two
// levels down.
struct Root : platform::Object {};
struct Middle : Root {};
struct LeafA : Middle {};
struct LeafB : Root {};

std::shared_ptr<platform::Class> rootClass() {
  // The static keeps the registration to one per process, however often the helper is called.
  static auto cls =
      platform::ClassBuilder<Root>("QNTestRuntimeRoot", platform::Class::root()).commit();
  return cls;
}

TEST(QNRuntimeTest, SubclassesAtAnyDepthInClassListOrder) {
  auto root = rootClass();
  // The order of these registrations is the order expected in the result, so moving one means
  // changing the list below.
  static auto middle = platform::ClassBuilder<Middle>("QNTestRuntimeMiddle", root).commit();
  static auto leafA = platform::ClassBuilder<LeafA>("QNTestRuntimeLeafA", middle).commit();
  static auto leafB = platform::ClassBuilder<LeafB>("QNTestRuntimeLeafB", root).commit();

  auto subclasses = QNRuntime::arrayOfSubClasses(*root);
  ASSERT_TRUE(subclasses.has_value());
  EXPECT_EQ(*subclasses, (std::vector<std::shared_ptr<platform::Class>>{middle, leafA, leafB}));
  EXPECT_EQ(*QNRuntime::arrayOfSubClasses(*middle),
            (std::vector<std::shared_ptr<platform::Class>>{leafA}));
  // A class without subclasses answers nothing, not an empty list.
  EXPECT_FALSE(QNRuntime::arrayOfSubClasses(*leafA).has_value());
}

// A copyable object whose text can change after it was stored.
struct MutableText : platform::Object {
  std::string text;
  // Returns a separate object holding the text of this moment, so later changes to the source do
  // not reach it.
  std::shared_ptr<platform::Object> copy() const override {
    auto c = std::make_shared<MutableText>();
    c->text = text;
    return c;
  }
};

// Two arrays with equal text but distinct addresses. Pointers to equal literals would not do, as a
// compiler may merge those into one.
const char kKey[] = "QNRuntimeTestKey";
const char kSameText[] = "QNRuntimeTestKey";

TEST(QNRuntimeTest, AssociationsFollowTheirPolicy) {
  Widget receiver;
  auto retained = std::make_shared<Widget>();
  std::weak_ptr<Widget> watch = retained;
  QNRuntime::setRetainedAssociatedObject(receiver, Value(retained), kKey);
  // From here only the association can keep the widget alive, which the weak pointer shows.
  retained.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(QNRuntime::getAssociatedObjectForKey(receiver, kKey).asObject(), watch.lock());

  auto assigned = std::make_shared<Widget>();
  QNRuntime::setAssignedAssociatedObject(receiver, Value(assigned), kKey);
  EXPECT_TRUE(watch.expired());  // replacing released the retained one
  EXPECT_EQ(QNRuntime::getAssociatedObjectForKey(receiver, kKey).asObject(), assigned);
  // An assigned value is not owned: once its last owner is gone, the lookup gives none instead of
  // a dangling object.
  assigned.reset();
  EXPECT_TRUE(QNRuntime::getAssociatedObjectForKey(receiver, kKey).isNone());

  auto text = std::make_shared<MutableText>();
  text->text = "before";
  QNRuntime::setCopiedAssociatedObject(receiver, Value(text), kKey);
  text->text = "after";
  auto stored = QNRuntime::getAssociatedObjectForKey(receiver, kKey).asObject<MutableText>();
  ASSERT_TRUE(stored);
  // The stored object is another one than the original and still says "before", so the copy was
  // taken when it was set.
  EXPECT_NE(stored, text);
  EXPECT_EQ(stored->text, "before");
}

TEST(QNRuntimeTest, KeysAreAddressesAndNilRemoves) {
  Widget receiver;
  QNRuntime::setRetainedAssociatedObject(receiver, Value("a"), kKey);
  QNRuntime::setRetainedAssociatedObject(receiver, Value("b"), kSameText);
  EXPECT_EQ(QNRuntime::getAssociatedObjectForKey(receiver, kKey), Value("a"));
  EXPECT_EQ(QNRuntime::getAssociatedObjectForKey(receiver, kSameText), Value("b"));
  // Storing an empty value removes the entry for this key; the one under the other address stays
  // until all are removed.
  QNRuntime::setRetainedAssociatedObject(receiver, Value(), kKey);
  EXPECT_TRUE(QNRuntime::getAssociatedObjectForKey(receiver, kKey).isNone());
  QNRuntime::removeAssociatedObjects(receiver);
  EXPECT_TRUE(QNRuntime::getAssociatedObjectForKey(receiver, kSameText).isNone());
}

}  // namespace
