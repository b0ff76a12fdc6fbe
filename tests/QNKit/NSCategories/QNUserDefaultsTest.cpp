/*
 * Checks the helpers around user defaults: key paths for bindings, initial values, observers and a
 * block that runs a limited number of times. Initial values are collected in the shared controller
 * and registered with the standard defaults, where they serve as fallbacks. Observers are told of
 * changes made through the defaults object or directly in the preference domain. The run counter
 * is itself a stored preference, so it survives a relaunch.
 */
#include "QNKit/NSCategories/QNUserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QNKit/NSCategories/QNUserDefaultsController.h"
#include "platform/storage/PreferenceDomains.h"
#include "platform/storage/UserDefaultsController.h"

namespace {

using platform::Value;

TEST(QNUserDefaultsController, KeyPathsOfPrefsKeys) {
  // A key path is the key behind the prefix "values."; a path without the prefix has no key, but
  // the bare prefix yields an empty key and not nullopt.
  EXPECT_EQ(QNUserDefaultsController::keyPathForPrefsKey("NavigatorEnabled"),
            "values.NavigatorEnabled");
  EXPECT_EQ(QNUserDefaultsController::keyPathForPrefsKey(std::nullopt), std::nullopt);
  EXPECT_EQ(QNUserDefaultsController::prefsKeyForKeyPath("values.NavigatorEnabled"),
            "NavigatorEnabled");
  EXPECT_EQ(QNUserDefaultsController::prefsKeyForKeyPath("NavigatorEnabled"), std::nullopt);
  EXPECT_EQ(QNUserDefaultsController::prefsKeyForKeyPath("values."), "");
  EXPECT_EQ(QNUserDefaultsController::prefsKeyForKeyPath(std::nullopt), std::nullopt);
}

TEST(QNUserDefaultsController, InitialValuesAccumulateAndRegister) {
  auto shared = platform::UserDefaultsController::sharedUserDefaultsController();
  auto other =
      platform::UserDefaultsController::create(platform::UserDefaults::create("com.example.Other"));
  // Whichever controller receives them, they go to the shared one.
  QNUserDefaultsController::addInitialValues(
      *other, Value::dictionary({{Value("A"), Value(1)}, {Value("B"), Value(2)}}));
  // B is already 2 from the call before; a later value replaces an earlier one under the same key,
  // while A stays.
  QNUserDefaultsController::addInitialValue(*shared, Value(20), "B");
  QNUserDefaults::addInitialValue(*platform::UserDefaults::standardUserDefaults(), Value("c"), "C");
  QNUserDefaultsController::addInitialValues(*shared, Value());  // ignored

  EXPECT_EQ(shared->initialValues(),
            Value::dictionary(
                {{Value("A"), Value(1)}, {Value("B"), Value(20)}, {Value("C"), Value("c")}}));
  EXPECT_TRUE(other->initialValues().isNone());
  auto standard = platform::UserDefaults::standardUserDefaults();
  // Nothing was stored under B, so the lookup falls through to the registration domain.
  EXPECT_EQ(standard->objectForKey("B"), Value(20));
  EXPECT_EQ(standard->volatileDomainForName(platform::kRegistrationDomain)[Value("A")], Value(1));
}

// Records one observer callback. The owner is kept as a bare address for comparison and is never
// dereferenced.
struct Call {
  std::string key;
  Value change;
  Value current;
  const void* owner;
};

TEST(QNUserDefaultsController, ObserverOfPrefsKeyHearsInitialAndLaterChanges) {
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  auto defaults = platform::UserDefaults::standardUserDefaults();
  defaults->setInteger(1, "NavigatorEnabled");
  std::vector<Call> calls;
  int owner = 0;
  // The address of owner identifies the registration and has to be passed again on removal. The
  // final true asks for a call right away with the present value, so one call is recorded before
  // anything changes.
  QNUserDefaultsController::addObserverForPrefsKey(
      *controller, "NavigatorEnabled", &owner,
      [&](const std::shared_ptr<platform::UserDefaultsController>& c, const std::string& key,
          const Value& change, const Value& current, const void* who) {
        EXPECT_EQ(c, controller);
        calls.push_back({key, change, current, who});
      },
      true);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].current, Value(1));
  EXPECT_EQ(calls[0].owner, &owner);

  defaults->setInteger(2, "NavigatorEnabled");
  // Writes past the defaults object, into the domain it reads from; the observer must hear of this
  // as well.
  platform::PreferenceDomains::setValueForKey("NavigatorEnabled", Value(3),
                                              defaults->applicationIdentifier());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].key, "NavigatorEnabled");
  EXPECT_EQ(calls[1].change[Value("old")], Value(1));
  EXPECT_EQ(calls[1].change[Value("new")], Value(2));
  EXPECT_EQ(calls[2].current, Value(3));

  // The callback captures locals by reference, so it must be removed before they go out of scope.
  // The write that follows adds no fourth call.
  QNUserDefaultsController::removeObserverForPrefsKey(*controller, "NavigatorEnabled", &owner);
  defaults->setInteger(4, "NavigatorEnabled");
  EXPECT_EQ(calls.size(), 3u);
}

TEST(QNUserDefaultsController, NoKeyOrNoCallbackDoesNothing) {
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  int calls = 0;
  QNUserDefaultsController::addObserverForPrefsKey(
      *controller, std::nullopt, &calls, [&](auto&&...) { ++calls; }, true);
  // A missing callback is ignored like a missing key, even though an initial call was asked for.
  QNUserDefaultsController::addObserverForPrefsKey(*controller, "K", &calls, nullptr, true);
  platform::UserDefaults::standardUserDefaults()->setInteger(1, "K");
  EXPECT_EQ(calls, 0);
  QNUserDefaultsController::removeObserverForPrefsKey(*controller, std::nullopt, &calls);
}

// Two runs before the relaunch and three attempts after it give three runs in total. The counter
// then stays at 3, as calls beyond the maximum do not count.
TEST(QNUserDefaults, RunBlockRunsAtMostMaxTimesAcrossLaunches) {
  int runs = 0;
  auto run = [&] {
    QNUserDefaults::runBlock(
        *platform::UserDefaults::standardUserDefaults(), [&] { ++runs; }, 3, "TipShown",
        "TipSuppressed");
  };
  run();
  run();
  // A new launch: the counter comes from the disk.
  platform::UserDefaults::resetForTesting();
  platform::PreferenceDomains::resetForTesting();
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->integerForKey("TipShown"), 2);
  run();
  run();
  run();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->integerForKey("TipShown"), 3);
}

TEST(QNUserDefaults, RunBlockEdgeCases) {
  auto defaults = platform::UserDefaults::standardUserDefaults();
  int runs = 0;
  // When the suppression key is true the block is skipped and the counter is not even created, so
  // suppressed calls use up none of the allowed runs.
  defaults->setBool(true, "Suppressed");
  QNUserDefaults::runBlock(
      *defaults, [&] { ++runs; }, 3, "Counter", "Suppressed");
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(defaults->objectForKey("Counter").isNone());

  // A negative counter reads as a huge unsigned number: never below the maximum.
  defaults->setInteger(-1, "Negative");
  QNUserDefaults::runBlock(
      *defaults, [&] { ++runs; }, 3, "Negative", "Nothing");
  EXPECT_EQ(runs, 0);

  // With no block to run, no run is counted.
  QNUserDefaults::runBlock(*defaults, nullptr, 3, "Counter", "Nothing");
  EXPECT_TRUE(defaults->objectForKey("Counter").isNone());
}

}  // namespace
