/*
 * Keeps the engine's settings equal to the stored defaults. A fixed table pairs defaults keys with
 * engine setters, and init turns its rows into connections whose blocks convert a value and hand
 * it to the shared engine. The initial values must be registered before that, because a connection
 * reads its key as soon as it is made. Connections that mirror a switch watch this object's outlet
 * property, so the outlet setters announce their changes.
 */
#include "app/shell/TWPrefs.h"

#include <cstdint>
#include <functional>
#include <utility>

#include "QNKit/controls/QNSwitchView.h"
#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "platform/core/ClassBuilder.h"
#include "platform/core/Log.h"
#include "platform/storage/UserDefaultsController.h"

namespace {

// This name and the next serve as the registered property, the key announced by the setter and the
// key the connection observes; all three must agree.
constexpr char kMouseWheelReverseDirectionSwitchKey[] = "mouseWheelReverseDirectionSwitch";
constexpr char kPuckShowLabelsSwitchKey[] = "puckShowLabelsSwitch";
// The property of the switch that is read and written to mirror the setting.
constexpr char kSwitchOnKey[] = "on";

using EngineSetter = std::function<void(Tarnwell&, const platform::Value&)>;

// One engine setting: its key, the switch outlet that mirrors it (none for
// most) and the setter with the value's conversion.
struct EngineConnection {
  // Both pointers refer to constant strings that outlive the table; a null outlet means that no
  // switch mirrors the key.
  const char* key;
  const char* switchOutlet;
  EngineSetter set;
};

// Binds the setter alone; the engine is passed in at each push.
EngineSetter boolSetter(void (Tarnwell::*setter)(bool)) {
  return [setter](Tarnwell& engine, const platform::Value& value) {
    (engine.*setter)(value.boolValue());
  };
}

// Read as single precision, then widened.
EngineSetter floatSetter(void (Tarnwell::*setter)(double)) {
  // A stored 0.1 therefore reaches the engine as about 0.10000000149, not as the double 0.1.
  // Compare with a tolerance.
  return [setter](Tarnwell& engine, const platform::Value& value) {
    (engine.*setter)(static_cast<double>(static_cast<float>(value.doubleValue())));
  };
}

// Keeps the low 32 bits of the number before the cast: 3 stays 3, and 4294967299 also becomes 3.
EngineSetter actionSetter(void (Tarnwell::*setter)(TarnwellActionCode)) {
  return [setter](Tarnwell& engine, const platform::Value& value) {
    (engine.*
     setter)(static_cast<TarnwellActionCode>(static_cast<std::int32_t>(value.integerValue())));
  };
}

// In the order the connections are made.
const std::vector<EngineConnection>& engineConnections() {
  // Built once. The order of rows is also the order in which the settings first reach the engine.
  static const std::vector<EngineConnection> connections = {
      {kTarnwellPrefsMouseWheelSwitchingEnabled, nullptr,
       boolSetter(&Tarnwell::setControlSpacesWithHorizontalMouseWheel)},
      {kTarnwellPrefsMouseWheelSwitchingReverseDirection, kMouseWheelReverseDirectionSwitchKey,
       boolSetter(&Tarnwell::setMouseWheelInvertDirection)},
      {kTarnwellPrefsNavigatorEnabled, nullptr, boolSetter(&Tarnwell::setNavigatorEnabled)},
      {kTarnwellPrefsNavigatorScreenBorderSensitivity, nullptr,
       floatSetter(&Tarnwell::setSensitivity)},
      {kTarnwellPrefsNavigatorNearBorderDelay, nullptr, floatSetter(&Tarnwell::setAppearDelay)},
      {kTarnwellPrefsPuckEnabled, nullptr, boolSetter(&Tarnwell::setPuckEnabled)},
      {kTarnwellPrefsPuckShowLabels, kPuckShowLabelsSwitchKey,
       boolSetter(&Tarnwell::setPuckShowLabels)},
      {kTarnwellPrefsPuckBindToMouseButton, nullptr,
       [](Tarnwell& engine, const platform::Value& value) {
         engine.setPuckBindToMouseButtonNumber(value.integerValue());
       }},
      {kTarnwellPrefsPuckActionCodeLeft, nullptr, actionSetter(&Tarnwell::setPuckActionLeft)},
      {kTarnwellPrefsPuckActionCodeRight, nullptr, actionSetter(&Tarnwell::setPuckActionRight)},
      {kTarnwellPrefsPuckActionCodeTop, nullptr, actionSetter(&Tarnwell::setPuckActionTop)},
      {kTarnwellPrefsPuckActionCodeBottom, nullptr, actionSetter(&Tarnwell::setPuckActionBottom)},
  };
  return connections;
}

// A local static, so it exists whenever it is first asked for; it is empty until a test sets it.
TWPrefs::EnginePushObserver& enginePushObserver() {
  static TWPrefs::EnginePushObserver observer;
  return observer;
}

}  // namespace

// An empty function turns the observer off again. To hear the first pushes it must be set before
// init, which already makes them.
void TWPrefs::setEnginePushObserverForTesting(EnginePushObserver observer) {
  enginePushObserver() = std::move(observer);
}

// Registers the class first, so the outlet properties can be observed by name when the connections
// are made.
TWPrefs::TWPrefs(Private) { runtimeClass(); }

TWPrefs::~TWPrefs() {
  // Ended explicitly, since connections() lets others hold a connection beyond this object's life.
  // close follows while the presenter still exists.
  for (const auto& connection : connections_) connection->invalidate();
  connections_.clear();
  close();
}

const std::shared_ptr<platform::Class>& TWPrefs::runtimeClass() {
  // Automatic notification is off for both properties because their setters announce the change
  // themselves; with both, observers would hear a change twice.
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<TWPrefs>("TWPrefs", platform::Class::root())
          .property(
              kMouseWheelReverseDirectionSwitchKey, "T@\"QNSwitchView\",&,N",
              &TWPrefs::mouseWheelReverseDirectionSwitch,
              [](TWPrefs& self, const platform::Value& value) {
                self.setMouseWheelReverseDirectionSwitch(value.asObject<QNSwitchView>());
              },
              /*automaticNotification=*/false)
          .property(
              kPuckShowLabelsSwitchKey, "T@\"QNSwitchView\",&,N", &TWPrefs::puckShowLabelsSwitch,
              [](TWPrefs& self, const platform::Value& value) {
                self.setPuckShowLabelsSwitch(value.asObject<QNSwitchView>());
              },
              /*automaticNotification=*/false)
          .commit();
  return cls;
}

// Nine of these belong to engine settings, the tenth to the tour. The two mouse wheel keys and the
// border sensitivity get no initial value here.
platform::Value TWPrefs::initialValues() {
  return platform::Value::dictionary({
      {kTarnwellPrefsNavigatorEnabled, true},
      {kTarnwellPrefsNavigatorNearBorderDelay, 0.1},
      {kTarnwellPrefsPuckEnabled, true},
      {kTarnwellPrefsPuckShowLabels, true},
      {kTarnwellPrefsPuckBindToMouseButton, std::int64_t{0}},
      {kTarnwellPrefsPuckActionCodeLeft, std::int64_t{3}},
      {kTarnwellPrefsPuckActionCodeRight, std::int64_t{2}},
      {kTarnwellPrefsPuckActionCodeTop, std::int64_t{4}},
      {kTarnwellPrefsPuckActionCodeBottom, std::int64_t{5}},
      {kTarnwellPrefsAutoOpenGuidedTour, true},
  });
}

platform::Value TWPrefs::engineValueForKey(const std::string& key, const platform::Value& value) {
  // With an array stored under the near border delay, for example, the setter receives the 0.1
  // registered above.
  if (value.isNone() || value.isNull() || value.isNumber() || value.isString()) return value;
  return initialValues()[platform::Value(key)];
}

// The object must be owned by a shared pointer before makeConnections runs, because that calls
// shared_from_this; the constructor could not do this work.
std::shared_ptr<TWPrefs> TWPrefs::init() {
  auto prefs = std::make_shared<TWPrefs>(Private{});
  prefs->registerInitialValues();
  prefs->makeConnections();
  return prefs;
}

void TWPrefs::registerInitialValues() {
  auto controller = platform::UserDefaultsController::sharedUserDefaultsController();
  // Starts from what is registered already, so values set by others survive; on a shared key the
  // value from here wins.
  platform::Value merged = controller->initialValues();
  if (!merged.isDictionary()) merged = platform::Value::dictionary({});
  const platform::Value ours = initialValues();
  for (const auto& [key, value] : ours.asDictionary()) merged.set(key, value);
  controller->setInitialValues(merged);
}

void TWPrefs::makeConnections() {
  const auto self = std::static_pointer_cast<TWPrefs>(shared_from_this());
  for (const EngineConnection& entry : engineConnections()) {
    // Copied into a string of its own, because the block outlives this loop.
    const std::string key = entry.key;
    TWPrefsConnection::ActionBlock block = [key, set = entry.set](TWPrefsConnection&,
                                                                  const platform::Value& value) {
      set(*Tarnwell::sharedTarnwell(), engineValueForKey(key, value));
      // Looked up at each push, so an observer set later is heard by connections that exist
      // already.
      if (const EnginePushObserver& observer = enginePushObserver()) observer(key);
    };
    // A mirrored key passes this object and the outlet's name, since the switch may not exist yet;
    // the connection takes it up when the outlet is set. It observes the switch's property (true)
    // and does not become its target (false).
    if (entry.switchOutlet)
      connections_.push_back(TWPrefsConnection::prefsConnectionWithPrefsKey(
          key, self, entry.switchOutlet, kSwitchOnKey, false, true, std::move(block)));
    else
      connections_.push_back(TWPrefsConnection::prefsConnectionWithPrefsKey(key, std::move(block)));
  }
}

void TWPrefs::setMouseWheelReverseDirectionSwitch(std::shared_ptr<QNSwitchView> view) {
  // The scope spans the assignment, so observers are told when it ends and read the new switch.
  // The connection then lets go of the old switch and gives the new one the stored value.
  platform::KeyValueChangeScope change(*this, kMouseWheelReverseDirectionSwitchKey);
  mouseWheelReverseDirectionSwitch_ = std::move(view);
}

void TWPrefs::setPuckShowLabelsSwitch(std::shared_ptr<QNSwitchView> view) {
  platform::KeyValueChangeScope change(*this, kPuckShowLabelsSwitchKey);
  puckShowLabelsSwitch_ = std::move(view);
}

void TWPrefs::open() {
  if (!windowPresenter_) {
    platform::log("TWPrefs: the preferences window is not available in this build");
    return;
  }
  windowPresenter_->open(*this);
}

void TWPrefs::close() {
  // Also called by the destructor, where a missing presenter is normal.
  if (windowPresenter_) windowPresenter_->close(*this);
}

void TWPrefs::setWindowPresenter(std::unique_ptr<TWPrefsWindowPresenter> presenter) {
  windowPresenter_ = std::move(presenter);
}
