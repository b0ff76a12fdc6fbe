/*
 * Checks that a key path starting with "values." on the shared controller and the standard user
 * defaults are two views of the same settings. Values written through the controller, the defaults
 * or the preference domain must show up in the others and reach observers of the path. Initial
 * values set on the controller act as a fallback for keys that have no stored value. The fixture
 * holds the shared controller, the standard defaults and a recorder that collects the observed
 * changes.
 */
#include "platform/storage/UserDefaultsController.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/KeyValueCoding.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/storage/PreferenceDomains.h"
#include "tests/platform/storage/KeyValueRecorder.h"

namespace platform {
namespace {

using Recorder = storage_testing::KeyValueRecorder;

class UserDefaultsControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<UserDefaultsController> controller =
      UserDefaultsController::sharedUserDefaultsController();
  std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

  // Old and new values are always requested, because the tests dereference both in the recorded
  // changes; extra adds further options to these.
  void observe(const char* keyPath, KeyValueObservingOptions extra = 0) {
    KeyValueObserving::addObserver(
        controller, recorder, keyPath,
        kKeyValueObservingOptionNew | kKeyValueObservingOptionOld | extra, nullptr);
  }
  // Runs after every test, whether or not it observed, and covers this one path only: a test that
  // observes another path has to remove that observer itself.
  void TearDown() override {
    KeyValueObserving::removeObserver(*controller, recorder.get(), "values.Speed");
  }
};

TEST_F(UserDefaultsControllerTest, ValuesKeyPathReadsAndWritesTheDefaults) {
  EXPECT_EQ(controller->defaults(), defaults);
  EXPECT_TRUE(valueForKeyPath(*controller, "values.Speed").isNone());
  // The initial value 1 answers only until the defaults hold a value of their own, here the 4 set
  // next.
  controller->setInitialValues(Value::dictionary({{Value("Speed"), Value(1)}}));
  EXPECT_EQ(valueForKeyPath(*controller, "values.Speed"), Value(1));
  defaults->setInteger(4, "Speed");
  EXPECT_EQ(valueForKeyPath(*controller, "values.Speed"), Value(4));
  Error error;
  ASSERT_TRUE(setValueForKeyPath(*controller, "values.Speed", Value(6), &error))
      << error.description();
  EXPECT_EQ(defaults->integerForKey("Speed"), 6);
  EXPECT_EQ(PreferenceDomains::valueForKey("Speed", defaults->applicationIdentifier()), Value(6));
}

TEST_F(UserDefaultsControllerTest, ObserversOfValuesKeyHearEveryPath) {
  observe("values.Speed");
  controller->setInitialValues(Value::dictionary({{Value("Speed"), Value(1)}}));
  defaults->setInteger(2, "Speed");                           // directly in the defaults
  setValueForKeyPath(*controller, "values.Speed", Value(3));  // through the controller
  PreferenceDomains::setValueForKey("Speed", Value(4),
                                    defaults->applicationIdentifier());  // the domain itself
  defaults->removeObjectForKey("Speed");  // back to the initial value
  defaults->setInteger(9, "Other");       // another key: not heard

  // Each pair is the old and the new value, and each new value is the next pair's old one. The
  // last pair ends at 1 rather than at nothing, since removing the stored 4 uncovers the initial
  // value.
  std::vector<std::pair<Value, Value>> expected = {{Value(), Value(1)},
                                                   {Value(1), Value(2)},
                                                   {Value(2), Value(3)},
                                                   {Value(3), Value(4)},
                                                   {Value(4), Value(1)}};
  ASSERT_EQ(recorder->changes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(*recorder->changes[i].oldValue, expected[i].first);
    EXPECT_EQ(*recorder->changes[i].newValue, expected[i].second);
  }
}

TEST_F(UserDefaultsControllerTest, InitialOptionAnswersTheCurrentValue) {
  defaults->setBool(true, "Speed");
  // The initial option reports during registration, so one change is recorded although nothing is
  // written afterwards.
  observe("values.Speed", kKeyValueObservingOptionInitial);
  ASSERT_EQ(recorder->changes.size(), 1u);
  EXPECT_EQ(*recorder->changes[0].newValue, Value(true));
}

TEST_F(UserDefaultsControllerTest, SharedControllerComesBackAfterReset) {
  // The fixture's own pointer keeps the earlier controller alive past the reset, which lets the
  // two be compared and the old one still be used.
  UserDefaultsController::resetForTesting();
  auto fresh = UserDefaultsController::sharedUserDefaultsController();
  EXPECT_NE(fresh, controller);
  EXPECT_TRUE(fresh->initialValues().isNone());
  // The old controller still works on its own defaults.
  defaults->setInteger(5, "Speed");
  EXPECT_EQ(controller->valueForPrefsKey("Speed"), Value(5));
}

}  // namespace
}  // namespace platform
