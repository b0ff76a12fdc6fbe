/*
 * Tests observing a property by key path: who is told of a change, with which values, in what
 * order and on which thread. An observer is registered on an object for a path, with options that
 * choose the notices and their contents. A change is announced by a setter, by a write through
 * key-value coding, or by a willChange and didChange pair. Recorder stores each notice, and
 * summary turns it into a short string to compare. SetUp registers the fixture classes, without
 * which writes by key would fail.
 */
#include "platform/core/KeyValueObserving.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "platform/core/KeyValueCoding.h"
#include "tests/platform/core/ReflectionFixtures.h"

namespace {

using fixtures::Controller;
using fixtures::Shape;
using fixtures::Square;
using fixtures::ValuesProxy;
using platform::KeyValueChange;
using platform::KeyValueObserving;
using platform::Value;
constexpr auto kNew = platform::kKeyValueObservingOptionNew;
constexpr auto kOld = platform::kKeyValueObservingOptionOld;
constexpr auto kInitial = platform::kKeyValueObservingOptionInitial;
constexpr auto kPrior = platform::kKeyValueObservingOptionPrior;

// An observer that keeps what it was told. A test can hang extra work on a notice through onCall,
// such as changing the registrations in the middle of a delivery.
struct Recorder : platform::KeyValueObserver {
  struct Call {
    std::string keyPath;
    std::shared_ptr<platform::Object> object;
    KeyValueChange change;
    const void* context;
    // The thread that ran the callback, kept for comparison with the thread that made the change.
    std::thread::id thread;
  };
  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const KeyValueChange& change, const void* context) override {
    calls.push_back(Call{keyPath, object, change, context, std::this_thread::get_id()});
    // onCall is optional. It takes its argument by value, so the callback works on a copy that
    // stays valid even if calls grows meanwhile.
    if (onCall) onCall(calls.back());
  }
  std::vector<Call> calls;
  std::function<void(Call)> onCall;
};

// "n:<new>" / "o:<old>" / "p" parts of one change, for compact expectations.
std::string summary(const KeyValueChange& c) {
  std::string s;
  if (c.notificationIsPrior) s += "p ";
  // Tests whether a new value is present, not whether it is nil: a change to nil is summed up as
  // n:(null).
  if (c.newValue) s += "n:" + c.newValue->description() + " ";
  if (c.oldValue) s += "o:" + c.oldValue->description() + " ";
  // Drops the trailing space. A notice without values gives an empty string, which still counts as
  // one entry in summaries.
  return s.empty() ? s : s.substr(0, s.size() - 1);
}
std::vector<std::string> summaries(const Recorder& r) {
  std::vector<std::string> out;
  for (const auto& call : r.calls) out.push_back(summary(call.change));
  return out;
}

// Starts each test with a square titled a whose child is a shape titled inner, and with a recorder
// not yet registered for anything.
class KeyValueObservingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::registerAll();
    square->title_ = "a";
    square->child_ = inner;
    inner->title_ = "inner";
  }
  std::shared_ptr<Square> square = std::make_shared<Square>();
  std::shared_ptr<Shape> inner = std::make_shared<Shape>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  // Its address serves as a registration context; the number itself does not matter.
  int context = 0;
};

// Runs one change from a to b under each set of options. Initial adds a notice at registration,
// which carries the current value as new and never an old one. Prior adds a notice before the
// change, which can carry the old value but no new one, even when new values were asked for.
TEST_F(KeyValueObservingTest, OptionsShapeTheNotifications) {
  struct Case {
    platform::KeyValueObservingOptions options;
    std::vector<std::string> expected;  // after setting the title from "a" to "b"
  };
  const Case cases[] = {
      {0, {""}},
      {kNew, {"n:b"}},
      {kOld, {"o:a"}},
      {kNew | kOld, {"n:b o:a"}},
      {kInitial, {"", ""}},
      {kInitial | kNew | kOld, {"n:a", "n:b o:a"}},
      {kPrior, {"p", ""}},
      {kPrior | kNew | kOld, {"p o:a", "n:b o:a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Written straight to the field and before the observer is added, so the reset is not heard.
    square->title_ = "a";
    // A fresh recorder keeps the calls of earlier cases out of the comparison.
    auto r = std::make_shared<Recorder>();
    KeyValueObserving::addObserver(square, r, "title", c.options, &context);
    ASSERT_TRUE(platform::setValueForKey(*square, "title", Value("b")));
    EXPECT_EQ(summaries(*r), c.expected);
    for (const auto& call : r->calls) {
      EXPECT_EQ(call.keyPath, "title");
      EXPECT_EQ(call.object, square);
      EXPECT_EQ(call.context, &context);
      EXPECT_EQ(call.change.kind, platform::KeyValueChangeKind::Setting);
    }
    // Ends this registration before the next case uses the same square. Observer, path and context
    // must match the ones given to addObserver.
    EXPECT_TRUE(KeyValueObserving::removeObserver(*square, r.get(), "title", &context));
  }
}

TEST_F(KeyValueObservingTest, ChangeDictionaryUsesThePlatformKeys) {
  KeyValueChange change;
  // A new value that is present but nil becomes an explicit null in the dictionary, whereas an
  // absent one leaves its key out.
  change.newValue = Value();
  change.oldValue = Value(3);
  change.notificationIsPrior = true;
  EXPECT_EQ(change.dictionary(),
            Value::dictionary(
                {{"kind", 1}, {"new", Value::null()}, {"old", 3}, {"notificationIsPrior", true}}));
  // The kind is there even in an empty change; the prior flag appears when it is true.
  EXPECT_EQ(KeyValueChange().dictionary(), Value::dictionary({{"kind", 1}}));
}

// The setter announces its own change. Setting by key goes through it and must not announce a
// second time, so each of the two writes gives one notice.
TEST_F(KeyValueObservingTest, SelfAnnouncingSetterIsHeardOnceEitherWay) {
  KeyValueObserving::addObserver(square, recorder, "side", kNew | kOld, nullptr);
  square->setSide(2);
  platform::setValueForKey(*square, "side", Value(3));
  EXPECT_EQ(summaries(*recorder), (std::vector<std::string>{"n:2 o:0", "n:3 o:2"}));
}

// Pending announcements behave like a stack. The first will remembers a and the second b; the
// first did takes b and the next one a. Both report c, since the new value is read when did is
// called.
TEST_F(KeyValueObservingTest, NestedAnnouncementsPairUp) {
  KeyValueObserving::addObserver(square, recorder, "title", kNew | kOld, nullptr);
  KeyValueObserving::willChangeValueForKey(*square, "title");
  square->title_ = "b";
  KeyValueObserving::willChangeValueForKey(*square, "title");
  square->title_ = "c";
  KeyValueObserving::didChangeValueForKey(*square, "title");
  KeyValueObserving::didChangeValueForKey(*square, "title");
  // A did without a will is heard without an old value.
  KeyValueObserving::didChangeValueForKey(*square, "title");
  EXPECT_EQ(summaries(*recorder), (std::vector<std::string>{"n:c o:b", "n:c o:a", "n:c"}));
}

TEST_F(KeyValueObservingTest, ContextsTellRegistrationsApart) {
  int other = 0;
  // Observer and path are the same in both registrations, so the context alone tells them apart.
  KeyValueObserving::addObserver(square, recorder, "title", 0, &context);
  KeyValueObserving::addObserver(square, recorder, "title", 0, &other);
  EXPECT_EQ(KeyValueObserving::observationCount(*square), 2u);
  EXPECT_TRUE(KeyValueObserving::removeObserver(*square, recorder.get(), "title", &context));
  platform::setValueForKey(*square, "title", Value("b"));
  // Must stop on failure, because the next line indexes into calls.
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(recorder->calls[0].context, &other);
  // Wrong context, wrong key path, wrong observer: nothing is removed.
  Recorder stranger;
  EXPECT_FALSE(KeyValueObserving::removeObserver(*square, recorder.get(), "title", &context));
  EXPECT_FALSE(KeyValueObserving::removeObserver(*square, recorder.get(), "child"));
  EXPECT_FALSE(KeyValueObserving::removeObserver(*square, &stranger, "title"));
  // Without a context, the call removes the registration still left, which was made with the
  // address of other.
  EXPECT_TRUE(KeyValueObserving::removeObserver(*square, recorder.get(), "title"));
  EXPECT_FALSE(KeyValueObserving::removeObserver(*square, recorder.get(), "title"));
  EXPECT_EQ(KeyValueObserving::observationCount(*square), 0u);
}

// Watches a title through child. Replacing the child counts as a change of the path's value, and
// the watch moves to the new object, so later changes to the old one are silent.
TEST_F(KeyValueObservingTest, KeyPathFollowsReplacedObjects) {
  KeyValueObserving::addObserver(square, recorder, "child.title", kNew | kOld, nullptr);
  platform::setValueForKey(*inner, "title", Value("renamed"));
  auto replacement = std::make_shared<Shape>();
  replacement->title_ = "replacement";
  // One notice comes from this swap: its old value is the last title of inner, renamed, and its
  // new one is the title of the replacement.
  platform::setValueForKey(*square, "child", Value(replacement));
  platform::setValueForKey(*inner, "title", Value("no longer watched"));
  platform::setValueForKey(*replacement, "title", Value("watched"));
  // With no child the path answers nil, which is reported as the new value. The replacement is
  // then no longer watched either.
  platform::setValueForKey(*square, "child", Value());
  platform::setValueForKey(*replacement, "title", Value("dropped"));
  EXPECT_EQ(summaries(*recorder),
            (std::vector<std::string>{"n:renamed o:inner", "n:replacement o:renamed",
                                      "n:watched o:replacement", "n:(null) o:watched"}));
  // The checks below index the first call, so the test ends here if there is none.
  ASSERT_FALSE(recorder->calls.empty());
  EXPECT_EQ(recorder->calls[0].object, square);  // the registered object, not the inner one
  EXPECT_EQ(recorder->calls[0].keyPath, "child.title");
}

// The proxy takes keys that no class declares. Booleans are described as 0 and 1, so the initial
// notice reads n:0 and the first change n:1 o:0.
TEST_F(KeyValueObservingTest, ValuesProxyServesPathsOfArbitraryKeys) {
  auto controller = std::make_shared<Controller>();
  controller->values_->values_["Navigator"] = Value(false);
  KeyValueObserving::addObserver(controller, recorder, "values.Navigator", kNew | kOld | kInitial,
                                 nullptr);
  // Holds on to the first proxy, so it can still be changed after the controller has let go of it.
  std::shared_ptr<ValuesProxy> first = controller->values_;
  first->set("Navigator", Value(true));
  first->set("Other", Value(1));  // another key: not heard
  auto second = std::make_shared<ValuesProxy>();
  second->values_["Navigator"] = Value(2);
  // Swapping the proxy is heard as a change of the value at the end of the path, here from 1 to 2.
  controller->replaceValues(second);
  first->set("Navigator", Value(3));  // the old proxy is no longer watched
  second->set("Navigator", Value(4));
  EXPECT_EQ(summaries(*recorder),
            (std::vector<std::string>{"n:0", "n:1 o:0", "n:2 o:1", "n:4 o:2"}));
}

// The first callback removes both registrations and adds a new one while the change is still being
// delivered. The change to b reaches the recorder alone, and the change to c reaches added alone.
TEST_F(KeyValueObservingTest, CallbacksMayAddAndRemoveRegistrations) {
  auto later = std::make_shared<Recorder>();
  auto added = std::make_shared<Recorder>();
  KeyValueObserving::addObserver(square, recorder, "title", kNew, nullptr);
  KeyValueObserving::addObserver(square, later, "title", kNew, nullptr);
  recorder->onCall = [&](const Recorder::Call&) {
    EXPECT_TRUE(KeyValueObserving::removeObserver(*square, later.get(), "title"));
    // The recorder ends its own registration from within its own callback.
    EXPECT_TRUE(KeyValueObserving::removeObserver(*square, recorder.get(), "title"));
    KeyValueObserving::addObserver(square, added, "title", kNew, nullptr);
  };
  platform::setValueForKey(*square, "title", Value("b"));
  platform::setValueForKey(*square, "title", Value("c"));
  EXPECT_EQ(summaries(*recorder), (std::vector<std::string>{"n:b"}));
  EXPECT_TRUE(later->calls.empty());                                // removed before its turn
  EXPECT_EQ(summaries(*added), (std::vector<std::string>{"n:c"}));  // joined after that change
}

TEST_F(KeyValueObservingTest, InitialNoticeComesAfterRegistration) {
  recorder->onCall = [&](const Recorder::Call&) {
    // The count is already 1 during the initial notice, so the callback can find and remove its
    // own registration. The later change to b is therefore not heard, and one call remains.
    EXPECT_EQ(KeyValueObserving::observationCount(*square), 1u);
    EXPECT_TRUE(KeyValueObserving::removeObserver(*square, recorder.get(), "title"));
  };
  KeyValueObserving::addObserver(square, recorder, "title", kInitial, nullptr);
  platform::setValueForKey(*square, "title", Value("b"));
  EXPECT_EQ(recorder->calls.size(), 1u);
}

TEST_F(KeyValueObservingTest, GoneObserversAreSkipped) {
  KeyValueObserving::addObserver(square, recorder, "title", kNew, nullptr);
  // Once the recorder is gone, its address still names the registration for removal.
  const Recorder* address = recorder.get();
  recorder.reset();
  platform::setValueForKey(*square, "title", Value("b"));  // no call, no crash
  // The registration was skipped during delivery but not dropped, so removing it still succeeds.
  EXPECT_TRUE(KeyValueObserving::removeObserver(*square, address, "title"));
}

// The path reaches into inner, which outlives the square. Once the square is gone, a change to
// inner must no longer lead to a notice.
TEST_F(KeyValueObservingTest, GoneObservedObjectEndsItsRegistrations) {
  KeyValueObserving::addObserver(square, recorder, "child.title", kNew, nullptr);
  square.reset();
  platform::setValueForKey(*inner, "title", Value("after"));
  EXPECT_TRUE(recorder->calls.empty());

  // A fresh object starts without registrations even at a reused address.
  auto fresh = std::make_shared<Square>();
  // Registrations belong to the object's lifetime, not to its address, which the allocator may
  // hand out again.
  EXPECT_EQ(KeyValueObserving::observationCount(*fresh), 0u);
}

TEST_F(KeyValueObservingTest, DeliveryIsOnTheChangingThread) {
  KeyValueObserving::addObserver(square, recorder, "title", kNew, nullptr);
  std::thread::id changer;
  std::thread worker([&] {
    changer = std::this_thread::get_id();
    platform::setValueForKey(*square, "title", Value("from worker"));
  });
  // The worker writes changer and the recorder's calls without a lock. Joining first makes it
  // sound to read them on this thread.
  worker.join();
  ASSERT_EQ(recorder->calls.size(), 1u);
  EXPECT_EQ(recorder->calls[0].thread, changer);
  // Rules out a delivery that was passed on to the test's own thread.
  EXPECT_NE(changer, std::this_thread::get_id());
}

// Asks for the initial notice each time, so a registration wrongly accepted would show up at once
// as a call.
TEST_F(KeyValueObservingTest, IgnoresEmptyRegistrations) {
  KeyValueObserving::addObserver(nullptr, recorder, "title", kInitial, nullptr);
  KeyValueObserving::addObserver(square, nullptr, "title", kInitial, nullptr);
  KeyValueObserving::addObserver(square, recorder, "", kInitial, nullptr);
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_EQ(KeyValueObserving::observationCount(*square), 0u);
}

}  // namespace
