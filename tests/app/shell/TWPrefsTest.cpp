/*
 * Checks that settings stored in the user defaults reach the shared engine, at start and on later
 * changes, and that switches stay in step with their keys. A value written under the controller's
 * values path is heard by the connection of that key, which converts it and passes it to the
 * engine; a flipped switch writes the key first and then takes the same way. One fixture leaves
 * TWPrefs::init to each test, because stored values and the push observer must be in place before
 * it runs. The other watches a single connection to tell changes from echoes.
 */
#include "app/shell/TWPrefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../engine/EngineTestSupport.h"
#include "QNKit/controls/QNSwitchView.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/host/Event.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/testing/RunLoopPump.h"

namespace tarnwell::testing {
namespace {

using platform::Value;

std::shared_ptr<platform::UserDefaultsController> controller() {
  return platform::UserDefaultsController::sharedUserDefaultsController();
}

// Goes through the controller by key path, the way a bound control would write. Tests that need a
// value in place before the preferences start, or a change made behind the controller's back,
// write to its defaults object instead.
void writeKey(const std::string& key, const Value& value) {
  platform::setValueForKeyPath(*controller(), "values." + key, value);
}

// Counts the changes of one key as the defaults controller announces them.
class KeyChangeCounter : public platform::KeyValueObserver {
 public:
  // Ignores which key changed, so an instance has to be registered for one key path for its count
  // to mean anything.
  void observeValueForKeyPath(const std::string&, const std::shared_ptr<platform::Object>&,
                              const platform::KeyValueChange&, const void*) override {
    ++count;
  }
  int count = 0;
};

// Every setting of the engine set to a value no key registers, so a test
// sees which ones the preferences pushed.
void scrambleEngine(Tarnwell& engine) {
  // The flags are the opposite of what a fresh user gets, and the numbers differ from the fresh
  // values too: 77 against 0, 0.9 against 0.1, 4 against 0, and 9 against 3, 2, 4 and 5. A setting
  // missing here could pass the fresh-user test without having been pushed.
  engine.setControlSpacesWithHorizontalMouseWheel(true);
  engine.setMouseWheelInvertDirection(true);
  engine.setNavigatorEnabled(false);
  engine.setSensitivity(77);
  engine.setAppearDelay(0.9);
  engine.setPuckEnabled(false);
  engine.setPuckShowLabels(false);
  engine.setPuckBindToMouseButtonNumber(4);
  engine.setPuckActionLeft(9);
  engine.setPuckActionRight(9);
  engine.setPuckActionTop(9);
  engine.setPuckActionBottom(9);
}

// Leaves prefs empty after SetUp, so each test decides what is stored before it calls
// TWPrefs::init. The base SetUp runs before the engine is fetched and scrambled.
class TWPrefsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    shared = Tarnwell::sharedTarnwell();
    scrambleEngine(*shared);
  }
  void TearDown() override {
    // The observer is static and may hold a reference to a vector local to the test, which is gone
    // by now. It has to be cleared before anything else can push.
    TWPrefs::setEnginePushObserverForTesting(nullptr);
    prefs.reset();
    EngineTest::TearDown();
  }
  std::shared_ptr<Tarnwell> shared;
  std::shared_ptr<TWPrefs> prefs;
};

TEST_F(TWPrefsTest, AFreshUserStartsTheEngineWithTheRegisteredSettings) {
  // Nothing is stored here. The two wheel settings and the sensitivity have no registered value
  // either, so their false, false and 0.0 come from converting a missing value.
  prefs = TWPrefs::init();
  EXPECT_FALSE(shared->controlSpacesWithHorizontalMouseWheel());
  EXPECT_FALSE(shared->mouseWheelInvertDirection());
  EXPECT_TRUE(shared->navigatorEnabled());
  EXPECT_EQ(shared->sensitivity(), 0.0);
  // The delay passes through a float on its way to the engine. 0.1f widened to double is not equal
  // to 0.1, hence the cast in the expected value.
  EXPECT_EQ(shared->appearDelay(), static_cast<double>(0.1f));
  EXPECT_TRUE(shared->puckEnabled());
  EXPECT_TRUE(shared->puckShowLabels());
  EXPECT_EQ(shared->puckBindToMouseButtonNumber(), 0);
  EXPECT_EQ(shared->puckActionLeft(), 3);
  EXPECT_EQ(shared->puckActionRight(), 2);
  EXPECT_EQ(shared->puckActionTop(), 4);
  EXPECT_EQ(shared->puckActionBottom(), 5);

  std::vector<std::string> keys;
  // The order matters beyond this test: the switch test further down picks connections 1 and 6 by
  // position and expects the reverse direction and the puck labels there.
  for (const auto& connection : prefs->connections()) keys.push_back(connection->prefsKey());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "SwitchSpacesWithHorizontalMouseWheel", "ReverseMouseWheelSwitchingDirection",
                      "NavigatorEnabled", "BorderSensitivity", "NavigatorNearBorderDelay",
                      "PuckEnabled", "PuckShowLabels", "PuckBindToMouseButton", "PuckActionLeft",
                      "PuckActionRight", "PuckActionTop", "PuckActionBottom"}));
}

// Starting pushes each setting into the engine exactly once, in the order of
// the connections, and nothing reaches the engine again until a key changes.
TEST_F(TWPrefsTest, EachSettingReachesTheEngineOnceInOrderWhileStarting) {
  std::vector<std::string> pushed;
  // Has to be installed before init, which pushes before it returns; the list is compared without
  // running the main loop in between.
  TWPrefs::setEnginePushObserverForTesting(
      [&pushed](const std::string& key) { pushed.push_back(key); });
  prefs = TWPrefs::init();
  EXPECT_EQ(pushed,
            (std::vector<std::string>{
                "SwitchSpacesWithHorizontalMouseWheel", "ReverseMouseWheelSwitchingDirection",
                "NavigatorEnabled", "BorderSensitivity", "NavigatorNearBorderDelay", "PuckEnabled",
                "PuckShowLabels", "PuckBindToMouseButton", "PuckActionLeft", "PuckActionRight",
                "PuckActionTop", "PuckActionBottom"}));
  pushed.clear();
  // Drains the main loop so that a second push scheduled for later would show up in the emptied
  // list.
  platform::testing::runMainUntilIdle();
  EXPECT_TRUE(pushed.empty());
  writeKey("PuckActionTop", std::int64_t{6});
  EXPECT_EQ(pushed, std::vector<std::string>{"PuckActionTop"});
}

TEST_F(TWPrefsTest, TheTenInitialValuesAreRegisteredWithoutWritingTheUsersDefaults) {
  // One foreign key and one that clashes with a registered key. Starting with two entries and
  // merging ten, one of them shared, gives 2 + 10 - 1 = 11; the foreign entry survives and the
  // clashing 8 is replaced by 3.
  controller()->setInitialValues(
      Value::dictionary({{"SomeoneElsesKey", "kept"}, {"PuckActionLeft", std::int64_t{8}}}));
  prefs = TWPrefs::init();
  const Value initial = controller()->initialValues();
  EXPECT_EQ(initial.count(), 11u);
  EXPECT_EQ(initial["SomeoneElsesKey"], Value("kept"));
  EXPECT_EQ(initial["PuckActionLeft"].integerValue(), 3);
  EXPECT_EQ(initial["AutoOpenGuidedTour"], Value(true));
  // The registered delay is still the double 0.1; narrowing to float happens later, on the way to
  // the engine.
  EXPECT_EQ(initial["NavigatorNearBorderDelay"].doubleValue(), 0.1);
  for (const char* unregistered : {"SwitchSpacesWithHorizontalMouseWheel",
                                   "ReverseMouseWheelSwitchingDirection", "BorderSensitivity"})
    EXPECT_FALSE(initial.contains(Value(unregistered))) << unregistered;
  const Value registered = TWPrefs::initialValues();
  // Looks in the defaults themselves, beneath the controller, where a registered value must not
  // appear as if the user had chosen it.
  for (const auto& [key, value] : registered.asDictionary())
    EXPECT_TRUE(controller()->defaults()->objectForKey(key.asString()).isNone()) << key.asString();
}

// Each key reaches the engine when the preferences start and on every later
// change: the stored value first, then a second one written through the
// defaults controller.
struct KeyCase {
  const char* key;
  Value atStart;
  Value changed;
  // Returns a double whatever the setting's type, so that one table can hold flags, codes and
  // delays; true reads as 1 and false as 0.
  std::function<double(const Tarnwell&)> read;
  double expectedAtStart;
  double expectedChanged;
};

TEST_F(TWPrefsTest, EveryKeyReachesTheEngineAtStartAndOnEveryChange) {
  // In each row the changed value differs from the starting one, so the second check cannot pass
  // on a leftover. The delay 0.3 is expected as a widened float, while 1.25 is exact in a float
  // and needs no cast.
  const std::vector<KeyCase> cases = {
      {"SwitchSpacesWithHorizontalMouseWheel", true, false,
       [](const Tarnwell& e) { return e.controlSpacesWithHorizontalMouseWheel(); }, 1, 0},
      {"ReverseMouseWheelSwitchingDirection", true, false,
       [](const Tarnwell& e) { return e.mouseWheelInvertDirection(); }, 1, 0},
      {"NavigatorEnabled", false, true, [](const Tarnwell& e) { return e.navigatorEnabled(); }, 0,
       1},
      {"BorderSensitivity", -40.0, 55.5, [](const Tarnwell& e) { return e.sensitivity(); }, -40,
       55.5},
      {"NavigatorNearBorderDelay", 0.3, 1.25, [](const Tarnwell& e) { return e.appearDelay(); },
       static_cast<double>(0.3f), 1.25},
      {"PuckEnabled", false, true, [](const Tarnwell& e) { return e.puckEnabled(); }, 0, 1},
      {"PuckShowLabels", false, true, [](const Tarnwell& e) { return e.puckShowLabels(); }, 0, 1},
      {"PuckBindToMouseButton", std::int64_t{3}, std::int64_t{6},
       [](const Tarnwell& e) { return e.puckBindToMouseButtonNumber(); }, 3, 6},
      {"PuckActionLeft", std::int64_t{7}, std::int64_t{0},
       [](const Tarnwell& e) { return e.puckActionLeft(); }, 7, 0},
      {"PuckActionRight", std::int64_t{8}, std::int64_t{6},
       [](const Tarnwell& e) { return e.puckActionRight(); }, 8, 6},
      {"PuckActionTop", std::int64_t{9}, std::int64_t{2},
       [](const Tarnwell& e) { return e.puckActionTop(); }, 9, 2},
      {"PuckActionBottom", std::int64_t{6}, std::int64_t{7},
       [](const Tarnwell& e) { return e.puckActionBottom(); }, 6, 7},
  };
  auto defaults = controller()->defaults();
  // Stored before init, so that the starting push has to prefer these over the registered values.
  for (const KeyCase& c : cases) defaults->setObject(c.atStart, c.key);
  prefs = TWPrefs::init();
  for (const KeyCase& c : cases) EXPECT_EQ(c.read(*shared), c.expectedAtStart) << c.key;
  for (const KeyCase& c : cases) {
    writeKey(c.key, c.changed);
    EXPECT_EQ(c.read(*shared), c.expectedChanged) << c.key;
  }
  // A change made in the defaults directly, not through the controller.
  defaults->setObject(Value(std::int64_t{1}), "PuckActionTop");
  // The key held 2 after the loop. Reading 1 shows that the controller hears writes to its
  // defaults and passes them on at once.
  EXPECT_EQ(shared->puckActionTop(), 1);
}

TEST_F(TWPrefsTest, AValueWithoutAConversionReachesTheEngineAsTheKeysDefault) {
  auto defaults = controller()->defaults();
  // Data, a dictionary, an array and a date have no reading as a flag or number. The engine must
  // then get the key's own default, such as 3 for the left action, and not a plain zero.
  defaults->setObject(Value(platform::Data{1, 2}), "NavigatorEnabled");
  defaults->setObject(Value::dictionary({{"a", 1}}), "PuckActionLeft");
  defaults->setObject(Value(platform::Array{Value(3)}), "BorderSensitivity");
  defaults->setObject(Value(platform::Date(5)), "NavigatorNearBorderDelay");
  // Strings convert as the platform's numbers read them.
  defaults->setObject(Value("4"), "PuckActionRight");
  prefs = TWPrefs::init();
  EXPECT_TRUE(shared->navigatorEnabled());
  EXPECT_EQ(shared->puckActionLeft(), 3);
  EXPECT_EQ(shared->sensitivity(), 0.0);
  EXPECT_EQ(shared->appearDelay(), static_cast<double>(0.1f));
  EXPECT_EQ(shared->puckActionRight(), 4);
  // The same fallback after starting: an empty array leaves the labels on instead of counting as
  // false.
  writeKey("PuckShowLabels", Value(platform::Array{}));
  EXPECT_TRUE(shared->puckShowLabels());
}

TEST_F(TWPrefsTest, TheEnginesLearnedButtonComesBackThroughTheDefaults) {
  prefs = TWPrefs::init();
  writeKey(kTarnwellPrefsPuckBindToMouseButton, std::int64_t{6});
  ASSERT_EQ(shared->puckBindToMouseButtonNumber(), 6);
  // With 6 stored as the button setting, the release of button 4 makes the engine write 2 to the
  // key.
  platform::Event release(platform::kEventOtherMouseUp, platform::Point{300, 300});
  release.setIntegerValueField(platform::kMouseEventButtonNumber, 4);
  shared->handlePuckButtonEvent(platform::kEventOtherMouseUp, release);
  EXPECT_EQ(controller()->valueForPrefsKey(kTarnwellPrefsPuckBindToMouseButton).integerValue(), 2);
  // The stored default is read as well as the controller's value, and the engine last, which shows
  // the whole round trip from the engine to the key and back.
  EXPECT_EQ(controller()->defaults()->integerForKey(kTarnwellPrefsPuckBindToMouseButton), 2);
  EXPECT_EQ(shared->puckBindToMouseButtonNumber(), 2);
}

TEST_F(TWPrefsTest, LoadedSwitchesShowTheStoredValuesWithoutCallingTheEngine) {
  controller()->defaults()->setBool(true, kTarnwellPrefsMouseWheelSwitchingReverseDirection);
  prefs = TWPrefs::init();
  shared->setMouseWheelInvertDirection(false);  // marks a call that should not come
  shared->setPuckShowLabels(false);
  auto reverse = std::make_shared<QNSwitchView>();
  auto labels = std::make_shared<QNSwitchView>();
  // Switched off first, so that finding it on afterwards proves the outlet setter copied the key's
  // value into it.
  labels->setOn(false);
  prefs->setMouseWheelReverseDirectionSwitch(reverse);
  prefs->setPuckShowLabelsSwitch(labels);
  EXPECT_TRUE(reverse->on());
  EXPECT_TRUE(labels->on());  // registered YES
  EXPECT_FALSE(shared->mouseWheelInvertDirection());
  EXPECT_FALSE(shared->puckShowLabels());
  EXPECT_EQ(prefs->connections()[1]->targetObject(), reverse);
  EXPECT_EQ(prefs->connections()[6]->targetObject(), labels);

  // A switch flipped by the user reaches the key and the engine.
  reverse->setOn(false);
  EXPECT_FALSE(
      controller()->defaults()->boolForKey(kTarnwellPrefsMouseWheelSwitchingReverseDirection));
  labels->setOn(false);
  EXPECT_FALSE(shared->puckShowLabels());
  // Compares the stored object itself, because a missing key would also read as false through a
  // boolean getter.
  EXPECT_EQ(controller()->defaults()->objectForKey(kTarnwellPrefsPuckShowLabels), Value(false));
  // A key written elsewhere moves its switch.
  writeKey(kTarnwellPrefsMouseWheelSwitchingReverseDirection, true);
  EXPECT_TRUE(reverse->on());
  EXPECT_TRUE(shared->mouseWheelInvertDirection());
  // A replaced outlet hands the connection its new switch; the old one is let go.
  auto second = std::make_shared<QNSwitchView>();
  prefs->setMouseWheelReverseDirectionSwitch(second);
  EXPECT_TRUE(second->on());
  // The key is true at this point. If the connection still listened to the old switch, this would
  // turn the key false.
  reverse->setOn(false);
  EXPECT_TRUE(
      controller()->defaults()->boolForKey(kTarnwellPrefsMouseWheelSwitchingReverseDirection));
}

// The echo guard, seen on one connection with a counting callback.
class TWPrefsConnectionTest : public EngineTest {
 protected:
  // Nothing is stored or registered for this key, so the first value the callback receives is an
  // empty Value.
  static constexpr char kKey[] = "TestConnectionKey";

  void SetUp() override {
    EngineTest::SetUp();
    // Built directly and not through init, so that the connection made below is the one that
    // watches the outlet.
    syncObject = std::make_shared<TWPrefs>(TWPrefs::Private{});
    // The connection takes the outlet's property name and not a view, which lets it pick up a
    // switch that is set or replaced later. The callback already runs once during this call.
    connection = TWPrefsConnection::prefsConnectionWithPrefsKey(
        kKey, syncObject, "puckShowLabelsSwitch", "on", false, true,
        [this](TWPrefsConnection&, const Value& value) { received.push_back(value); });
    counter = std::make_shared<KeyChangeCounter>();
    // Added after the connection is made and without asking for the initial value, so the count
    // starts at zero and covers later changes alone.
    platform::KeyValueObserving::addObserver(controller(), counter, std::string("values.") + kKey,
                                             platform::kKeyValueObservingOptionNew, nullptr);
  }
  void TearDown() override {
    // The controller is shared and outlives the test, so the registration has to be taken back
    // while the counter still exists.
    platform::KeyValueObserving::removeObserver(*controller(), counter.get(),
                                                std::string("values.") + kKey);
    // The callback writes to received, which is declared last and therefore destroyed first.
    // Dropping the connection here keeps it from calling into a dead vector.
    connection.reset();
    EngineTest::TearDown();
  }

  std::shared_ptr<TWPrefs> syncObject;
  std::shared_ptr<TWPrefsConnection> connection;
  std::shared_ptr<KeyChangeCounter> counter;
  std::vector<Value> received;
};

TEST_F(TWPrefsConnectionTest, TheKeysValueIsPushedOnceWhenTheConnectionIsMade) {
  EXPECT_EQ(received, (std::vector<Value>{Value()}));
  EXPECT_EQ(connection->targetObject(), nullptr);
}

TEST_F(TWPrefsConnectionTest, FlippingTheSwitchWritesTheKeyOnceAndCallsBackOnce) {
  auto view = std::make_shared<QNSwitchView>();
  syncObject->setPuckShowLabelsSwitch(view);
  EXPECT_EQ(received.size(), 1u);  // the outlet set the switch, no callback
  // The switch writes the key, and the controller's announcement comes back to the connection.
  // Without the guard that echo could add a second key change or a second callback.
  view->setOn(true);
  EXPECT_EQ(counter->count, 1);
  EXPECT_EQ(received, (std::vector<Value>{Value(), Value(true)}));
  EXPECT_EQ(controller()->defaults()->objectForKey(kKey), Value(true));
}

TEST_F(TWPrefsConnectionTest, AKeyWrittenElsewhereMovesTheSwitchAndCallsBackOnce) {
  auto view = std::make_shared<QNSwitchView>();
  syncObject->setPuckShowLabelsSwitch(view);
  // The opposite direction: the key moves the switch, and the switch's own change must not be
  // written back, or the counter would reach 2.
  writeKey(kKey, true);
  EXPECT_TRUE(view->on());
  EXPECT_EQ(counter->count, 1);  // the switch's echo wrote nothing
  EXPECT_EQ(received, (std::vector<Value>{Value(), Value(true)}));
  // A nil value switches it off.
  writeKey(kKey, Value());
  EXPECT_FALSE(view->on());
}

TEST_F(TWPrefsConnectionTest, AnInvalidatedConnectionHearsAndCallsNothing) {
  auto view = std::make_shared<QNSwitchView>();
  syncObject->setPuckShowLabelsSwitch(view);
  // The single received value dates from the making of the connection, and the single key change
  // counted below is the test's own write. Neither the flips nor the new outlet may add to them.
  connection->invalidate();
  EXPECT_EQ(connection->targetObject(), nullptr);
  writeKey(kKey, true);
  // Off and then on, so that at least one of the two calls is a real change whatever state the
  // switch was in.
  view->setOn(false);
  view->setOn(true);
  syncObject->setPuckShowLabelsSwitch(std::make_shared<QNSwitchView>());
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(counter->count, 1);
  EXPECT_EQ(platform::KeyValueObserving::observationCount(*view), 0u);
}

}  // namespace
}  // namespace tarnwell::testing
