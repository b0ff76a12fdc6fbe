/*
 * Checks a walk over an object's registered properties and a bulk release of the values they hold.
 * Each enumeration test passes a Walk's callback to the walk and then compares the collected names
 * with a literal list. Those lists spell out what the Panel fixture registers, two names of its
 * own and five from above it, so a property added there or moved changes the expected results
 * here.
 */
#include "QNKit/Kernel/QNPropertyTools.h"

#include <gtest/gtest.h>

#include "tests/QNKit/Kernel/KernelFixtures.h"

namespace {

using kernel_fixtures::Panel;
using kernel_fixtures::Widget;

// Collects what the callback is handed, in call order. The callback captures this, so the Walk
// must stay in place for as long as the callback may run.
struct Walk {
  std::vector<std::string> names;
  std::vector<platform::Object*> objects;
  QNPropertyCallback callback(int stopAfter = -1) {
    return [this, stopAfter](platform::Object& o, const std::string& name,
                             const platform::Property& p, bool* stop) {
      EXPECT_EQ(name, p.name());
      names.push_back(name);
      objects.push_back(&o);
      // The test is for equality, so the flag is raised at one call only and later calls go on
      // recording. The default of -1 equals no size and never stops the walk.
      if (static_cast<int>(names.size()) == stopAfter) *stop = true;
    };
  }
};

TEST(QNPropertyToolsTest, WalksOwnPropertiesThenSuperclassesInDeclarationOrder) {
  auto panel = std::make_shared<Panel>();
  Walk recursive, flat;
  QNPropertyTools::enumerateProperties(*panel, std::nullopt, true, recursive.callback());
  QNPropertyTools::enumerateProperties(*panel, std::nullopt, false, flat.callback());
  EXPECT_EQ(recursive.names, (std::vector<std::string>{"caption", "level", "title", "child",
                                                       "delegate", "frame", "state"}));
  EXPECT_EQ(flat.names, (std::vector<std::string>{"caption", "level"}));
  for (auto* o : recursive.objects) EXPECT_EQ(o, panel.get());
}

// title is registered above Panel, so the flat walk, which sees only caption and level, finds
// nothing to select.
TEST(QNPropertyToolsTest, NameSetSelectsAlsoInSuperclasses) {
  Panel panel;
  Walk withRecursion, withoutRecursion;
  QNPropertyTools::enumerateProperties(panel, std::set<std::string>{"title"}, true,
                                       withRecursion.callback());
  QNPropertyTools::enumerateProperties(panel, std::set<std::string>{"title"}, false,
                                       withoutRecursion.callback());
  EXPECT_EQ(withRecursion.names, (std::vector<std::string>{"title"}));
  EXPECT_TRUE(withoutRecursion.names.empty());
}

TEST(QNPropertyToolsTest, StopFlagEndsOnlyTheCurrentClass) {
  Panel panel;
  Walk walk;
  // The stop after caption skips level, yet the five names of the superclass still follow: 1 + 5 =
  // 6.
  QNPropertyTools::enumerateProperties(panel, std::nullopt, true, walk.callback(/*stopAfter=*/1));
  EXPECT_EQ(walk.names,
            (std::vector<std::string>{"caption", "title", "child", "delegate", "frame", "state"}));
}

TEST(QNPropertyToolsTest, ClassFormHandsTheClass) {
  // Registers the class first, so that the lookup by name can find it.
  Panel::runtimeClass();
  auto cls = platform::Class::named("QNTestPanel");
  Walk walk;
  QNPropertyTools::enumerateProperties(*cls, std::nullopt, false, walk.callback());
  EXPECT_EQ(walk.names, (std::vector<std::string>{"caption", "level"}));
  ASSERT_FALSE(walk.objects.empty());
  // There is no instance in this form, so the callback receives the class object itself as its
  // object.
  EXPECT_EQ(walk.objects[0], cls.get());
  // The walk itself, given a class object, starts at that class too.
  Walk direct;
  QNPropertyTools::qn_enumerateProperties(std::nullopt, *cls, direct.callback(), false);
  EXPECT_EQ(direct.names, walk.names);
}

TEST(QNPropertyToolsTest, UnregisteredObjectsHaveNoProperties) {
  // Plain commits no class of its own, so both calls must cope with an object that has nothing
  // registered.
  struct Plain : platform::Object {};
  Plain plain;
  Walk walk;
  QNPropertyTools::enumerateProperties(plain, std::nullopt, true, walk.callback());
  QNPropertyTools::releaseAndNilAllPropertiesRecursive(plain, true);
  EXPECT_TRUE(walk.names.empty());
}

TEST(QNPropertyToolsTest, ReleaseAndNilClearsCopiedAndRetainedOnly) {
  auto delegate = std::make_shared<Widget>();
  // Builds a fresh, fully filled panel for each call, because the release changes the one it is
  // given. The child is owned by the panel alone, while the test keeps the delegate alive so that
  // the weak reference can still be locked afterwards.
  auto make = [&] {
    auto panel = std::make_shared<Panel>();
    panel->title_ = "title";
    panel->child_ = std::make_shared<Widget>();
    panel->delegate_ = delegate;
    panel->caption_ = "caption";
    panel->state_ = 3;
    panel->frame_ = {{1, 2}, {3, 4}};
    return panel;
  };
  auto flat = make();
  QNPropertyTools::releaseAndNilAllPropertiesRecursive(*flat, false);
  EXPECT_EQ(flat->caption_, "");
  EXPECT_EQ(flat->title_, "title");  // the superclass's are left without recursion

  auto deep = make();
  QNPropertyTools::releaseAndNilAllPropertiesRecursive(*deep, true);
  // Cleared means an empty string for the text properties and a null pointer for the child.
  EXPECT_EQ(deep->caption_, "");
  EXPECT_EQ(deep->title_, "");
  EXPECT_EQ(deep->child_, nullptr);
  EXPECT_EQ(deep->delegate_.lock(), delegate);  // weak: left alone
  EXPECT_EQ(deep->state_, 3);                   // assigned: left alone
  EXPECT_EQ(deep->frame_.size.height, 4);
}

}  // namespace
