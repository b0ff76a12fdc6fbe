/*
 * Covers what the Object base class offers its subclasses: a class name and description, values
 * associated by key address, callbacks at destruction, and a recursive lock. Associations differ
 * in whether they retain, merely refer to, or copy an object. Several tests watch lifetimes
 * through weak pointers or a journal of destructor calls. The order at the end of an object's life
 * is fixed: the callbacks run first, and the associated values are released after them.
 */
#include "platform/core/Object.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::AssociationPolicy;
using platform::Object;
using platform::Value;

// Does not override copy, and writes its name to a journal when destroyed. The journal is not
// owned and must outlive the widget; with none given, destruction goes unrecorded.
class Widget : public Object {
 public:
  explicit Widget(std::vector<std::string>* journal = nullptr, std::string name = {})
      : journal_(journal), name_(std::move(name)) {}
  ~Widget() override {
    if (journal_) journal_->push_back("~" + name_);
  }

 private:
  std::vector<std::string>* journal_;
  std::string name_;
};

// Supports copy through its copy constructor, so the copying policy has something to duplicate.
class Note : public Object {
 public:
  explicit Note(std::string text) : text(std::move(text)) {}
  std::shared_ptr<Object> copy() const override { return std::make_shared<Note>(*this); }
  std::string text;
};

// Keys are told apart by address. Both hold 0, so comparing contents would mix them up.
const char kKey = 0;
const char kOtherKey = 0;

TEST(ObjectTest, ClassNameAndDescription) {
  const auto widget = std::make_shared<Widget>();
  EXPECT_EQ(widget->className(), "Widget");
  EXPECT_TRUE(std::regex_match(widget->description(), std::regex("<Widget: 0x[0-9a-f]+>")))
      << widget->description();
  // rfind from position 0 tests for a prefix, so the template arguments, which vary between
  // standard libraries, do not matter.
  EXPECT_EQ(
      platform::demangledClassName(typeid(std::vector<std::string>).name()).rfind("vector<", 0),
      0u);
}

TEST(ObjectTest, RetainedAssociationKeepsTheValueAlive) {
  std::vector<std::string> journal;
  const auto owner = std::make_shared<Widget>();
  auto held = std::make_shared<Widget>(&journal, "held");
  std::weak_ptr<Widget> watch = held;
  owner->setAssociatedObject(&kKey, held, AssociationPolicy::Retain);
  owner->setAssociatedObject(&kOtherKey, "text", AssociationPolicy::Retain);
  // Drops the test's own reference, leaving the association to keep the widget alive.
  held.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(owner->associatedObject(&kKey).asObject().get(), watch.lock().get());
  EXPECT_EQ(owner->associatedObject(&kOtherKey), Value("text"));

  owner->setAssociatedObject(&kKey, Value(), AssociationPolicy::Retain);  // nil removes
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(owner->associatedObject(&kKey).isNone());
  // Clears whatever is left, here the text under the second key.
  owner->removeAssociatedObjects();
  EXPECT_TRUE(owner->associatedObject(&kOtherKey).isNone());
}

TEST(ObjectTest, AssignedAssociationIsNotRetained) {
  const auto owner = std::make_shared<Widget>();
  auto target = std::make_shared<Widget>();
  owner->setAssociatedObject(&kKey, target, AssociationPolicy::Assign);
  EXPECT_EQ(owner->associatedObject(&kKey).asObject(), target);
  target.reset();
  // The owner did not keep the target alive, and its entry answers none instead of a dangling
  // pointer.
  EXPECT_TRUE(owner->associatedObject(&kKey).isNone());
}

TEST(ObjectTest, CopiedAssociationStoresACopyWhenTheObjectCanCopy) {
  const auto owner = std::make_shared<Widget>();
  const auto note = std::make_shared<Note>("hello");
  owner->setAssociatedObject(&kKey, note, AssociationPolicy::Copy);
  const auto stored = owner->associatedObject(&kKey).asObject<Note>();
  ASSERT_TRUE(stored);
  // The stored note must be a different object with the same text.
  EXPECT_NE(stored, note);
  EXPECT_EQ(stored->text, "hello");

  // Without copy support the object itself is kept.
  const auto widget = std::make_shared<Widget>();
  owner->setAssociatedObject(&kOtherKey, widget, AssociationPolicy::Copy);
  EXPECT_EQ(owner->associatedObject(&kOtherKey).asObject(), widget);
}

TEST(ObjectTest, CopyIsANewIdentityWithoutAssociations) {
  Note original("x");
  original.setAssociatedObject(&kKey, 1, AssociationPolicy::Retain);
  bool called = false;
  {
    // The copy constructor takes over the text but not the associations, while the original keeps
    // its own, as the last check shows.
    Note copied(original);
    EXPECT_TRUE(copied.associatedObject(&kKey).isNone());
    // Runs when the block ends and the copy dies, which shows that callbacks also work for an
    // object on the stack.
    copied.addDeallocCallback([&](Object*) { called = true; });
  }
  EXPECT_TRUE(called);
  EXPECT_EQ(original.associatedObject(&kKey), Value(1));
}

// The journal shows the whole order. The destructor body of Widget writes first, then the
// callbacks run in the order they were added, and the associated widget is released last.
// Callbacks therefore meet an object whose Widget part is already gone.
TEST(ObjectTest, DeallocCallbacksRunInOrderBeforeAssociationsAreReleased) {
  std::vector<std::string> journal;
  auto owner = std::make_shared<Widget>(&journal, "owner");
  const Object* address = owner.get();
  owner->setAssociatedObject(&kKey, std::make_shared<Widget>(&journal, "associated"),
                             AssociationPolicy::Retain);
  owner->addDeallocCallback([&](Object* o) {
    journal.push_back(o == address ? "first" : "wrong address");
    // The associations are still readable here.
    if (o->associatedObject(&kKey)) journal.push_back("still associated");
  });
  // The returned token is what identifies this callback for removal; it must leave no entry in the
  // journal.
  const auto removed = owner->addDeallocCallback([&](Object*) { journal.push_back("removed"); });
  owner->addDeallocCallback([&](Object* o) {
    journal.push_back("second");
    // A callback added while the others are running still gets its turn, after them.
    o->addDeallocCallback([&](Object*) { journal.push_back("added while dying"); });
  });
  owner->removeDeallocCallback(removed);
  owner.reset();
  EXPECT_EQ(journal, (std::vector<std::string>{"~owner", "first", "still associated", "second",
                                               "added while dying", "~associated"}));
}

TEST(ObjectTest, MonitorIsRecursiveAndStable) {
  const auto widget = std::make_shared<Widget>();
  std::recursive_mutex& monitor = widget->monitor();
  EXPECT_EQ(&monitor, &widget->monitor());
  std::lock_guard<std::recursive_mutex> outer(monitor);
  // Taking the lock again on the same thread would deadlock with a plain mutex.
  std::lock_guard<std::recursive_mutex> inner(widget->monitor());
}

// Eight threads work on one owner, each under its own key, so a thread must read back exactly what
// it has just written.
TEST(ObjectTest, ConcurrentUseFromManyThreads) {
  const auto owner = std::make_shared<Widget>();
  // Static, so that the addresses stay fixed; the eight elements give eight different keys.
  static const char kKeys[8] = {};
  std::vector<std::thread> threads;
  std::atomic<int> callbacks{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        owner->setAssociatedObject(&kKeys[t], i, AssociationPolicy::Retain);
        EXPECT_EQ(owner->associatedObject(&kKeys[t]), Value(i));
        // Adds a callback and removes it at once, which makes the threads compete for the same
        // list.
        owner->removeDeallocCallback(owner->addDeallocCallback([&](Object*) { ++callbacks; }));
        std::lock_guard<std::recursive_mutex> lock(owner->monitor());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The owner is still alive here, so a count above 0 would mean that a callback ran too early.
  EXPECT_EQ(callbacks.load(), 0);
  // The last pass of each thread stored 199 under its key.
  for (int t = 0; t < 8; ++t) EXPECT_EQ(owner->associatedObject(&kKeys[t]), Value(199));
}

}  // namespace
