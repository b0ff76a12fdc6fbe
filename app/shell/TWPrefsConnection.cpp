/*
 * Ties one defaults key to a block and, if wanted, to a property of a target object. A change of
 * the key goes through pushValueFromKey to the target and the block; a change of the target goes
 * through updateFromTargetValue to the defaults and the block. The target itself can come from a
 * property of a third object, which is observed so that a new target is taken up when it appears.
 * Both paths raise ignoreNotification_ while they write, so a write does not come back as a new
 * change.
 */
#include "app/shell/TWPrefsConnection.h"

#include <utility>

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/core/Messaging.h"
#include "platform/storage/UserDefaultsController.h"

namespace {

// Tell the three kinds of observation apart.
const char kPrefsKeyContext = 0;
// The addresses matter, not the values: given again on removal, each takes off its own
// registration and leaves the others.
const char kSyncContext = 0;
const char kTargetContext = 0;

constexpr std::string_view kValuesPrefix = "values.";

// The initial option calls the observer during registration, which is how a new connection
// delivers the stored value without waiting for a change. Fields the handler reads must therefore
// be set before observing starts.
constexpr platform::KeyValueObservingOptions kObserveAll =
    platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld |
    platform::kKeyValueObservingOptionInitial;

std::string valuesKeyPath(const std::string& key) { return std::string(kValuesPrefix) + key; }

std::shared_ptr<platform::UserDefaultsController> sharedController() {
  return platform::UserDefaultsController::sharedUserDefaultsController();
}

// Sets a flag for the length of a scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  // Lowers the flag on every way out of the scope, exceptions included, and to false rather than
  // to its former value.
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::shared_ptr<TWPrefsConnection> TWPrefsConnection::prefsConnectionWithPrefsKey(
    const std::string& prefsKey, const std::shared_ptr<platform::Object>& syncObject,
    const std::string& syncObjectKey, const std::string& targetPropertyName,
    bool setConnectionAsTargetAction, bool targetPropertyObserve, ActionBlock actionBlock) {
  // Made first and set up afterwards, because adding an observer needs shared_from_this, which
  // does not work inside a constructor.
  auto connection = std::make_shared<TWPrefsConnection>();
  connection->initWithPrefsKey(prefsKey, syncObject, syncObjectKey, targetPropertyName,
                               setConnectionAsTargetAction, targetPropertyObserve,
                               std::move(actionBlock));
  return connection;
}

std::shared_ptr<TWPrefsConnection> TWPrefsConnection::prefsConnectionWithPrefsKey(
    const std::string& prefsKey, ActionBlock actionBlock) {
  // Without a sync object and a property name there is never a target from here; the block alone
  // hears the key.
  return prefsConnectionWithPrefsKey(prefsKey, nullptr, "", "", false, false,
                                     std::move(actionBlock));
}

TWPrefsConnection::TWPrefsConnection() { runtimeClass(); }

// Works this late because invalidate only removes observations, which takes the plain pointer;
// shared_from_this is needed just for adding them.
TWPrefsConnection::~TWPrefsConnection() { invalidate(); }

const std::shared_ptr<platform::Class>& TWPrefsConnection::runtimeClass() {
  static const std::shared_ptr<platform::Class> cls =
      platform::ClassBuilder<TWPrefsConnection>("TWPrefsConnection", platform::Class::root())
          .method(
              "updateFromTargetValue", "v@:@",
              [](TWPrefsConnection& self, const std::vector<platform::Value>& arguments) {
                self.updateFromTargetValue(arguments.empty() ? nullptr : arguments[0].asObject());
                return platform::Value();
              })
          .commit();
  return cls;
}

void TWPrefsConnection::initWithPrefsKey(const std::string& prefsKey,
                                         const std::shared_ptr<platform::Object>& syncObject,
                                         const std::string& syncObjectKey,
                                         const std::string& targetPropertyName,
                                         bool setConnectionAsTargetAction,
                                         bool targetPropertyObserve, ActionBlock actionBlock) {
  // The block and options go in before setPrefsKey, whose initial notification already calls the
  // block. The target comes last and is given the value without the block, so the block hears the
  // starting value once.
  setConnectionAsTargetAction_ = setConnectionAsTargetAction;
  targetPropertyObserve_ = targetPropertyObserve;
  targetPropertyName_ = targetPropertyName;
  actionBlock_ = std::move(actionBlock);
  setPrefsKey(prefsKey);
  startSyncOfTargetObjectFromObject(syncObject, syncObjectKey);
}

// Moves the observation from the old key to the new one; an empty key just ends it.
void TWPrefsConnection::setPrefsKey(const std::string& prefsKey) {
  auto controller = sharedController();
  if (!prefsKey_.empty() && controller)
    platform::KeyValueObserving::removeObserver(*controller, this, valuesKeyPath(prefsKey_),
                                                &kPrefsKeyContext);
  // Stored before observing, as the initial notification is compared with it and would otherwise
  // be dropped.
  prefsKey_ = prefsKey;
  if (!prefsKey_.empty() && controller)
    platform::KeyValueObserving::addObserver(
        controller, std::static_pointer_cast<TWPrefsConnection>(shared_from_this()),
        valuesKeyPath(prefsKey_), kObserveAll, &kPrefsKeyContext);
}

void TWPrefsConnection::startSyncOfTargetObjectFromObject(
    const std::shared_ptr<platform::Object>& object, const std::string& key) {
  stopSyncOfTargetObjectFromObject();
  // Reached after the old sync has been stopped, so a null object or an empty key amounts to a
  // stop.
  if (!object || key.empty()) return;
  syncTargetFromObject_ = object;
  syncTargetFromObjectKey_ = key;
  platform::KeyValueObserving::addObserver(
      object, std::static_pointer_cast<TWPrefsConnection>(shared_from_this()), key, kObserveAll,
      &kSyncContext);
}

void TWPrefsConnection::stopSyncOfTargetObjectFromObject() {
  // The object is held weakly, so a connection does not keep its own owner alive. If it has gone,
  // there is no observer to remove and the fields are just cleared.
  auto object = syncTargetFromObject_.lock();
  if (object && !syncTargetFromObjectKey_.empty())
    platform::KeyValueObserving::removeObserver(*object, this, syncTargetFromObjectKey_,
                                                &kSyncContext);
  syncTargetFromObject_.reset();
  syncTargetFromObjectKey_.clear();
}

void TWPrefsConnection::setTargetObject(const std::shared_ptr<platform::Object>& object) {
  // A copy of its own, so the new target survives the reset below even if the caller passed a
  // reference to the stored one.
  std::shared_ptr<platform::Object> newTarget = object;
  if (targetObject_) {
    // The two did-flags record what was really set up on the old target, so exactly that is
    // undone. Clearing its target stops it from sending actions to this connection.
    if (didSetConnectionAsTargetAction_) {
      platform::sendMessage(*targetObject_, "setTarget", {platform::Value()});
      didSetConnectionAsTargetAction_ = false;
    }
    if (didTargetPropertyObserve_) {
      platform::KeyValueObserving::removeObserver(*targetObject_, this, targetPropertyName_,
                                                  &kTargetContext);
      didTargetPropertyObserve_ = false;
    }
    targetObject_.reset();
  }
  if (newTarget) {
    if (setConnectionAsTargetAction_) {
      // Sent by name, so the target can be of any class with these methods. The action's name must
      // match the method registered in runtimeClass.
      platform::sendMessage(*newTarget, "setTarget", {platform::Value(shared_from_this())});
      platform::sendMessage(*newTarget, "setAction",
                            {platform::Value(std::string("updateFromTargetValue"))});
      didSetConnectionAsTargetAction_ = true;
    }
    if (targetPropertyObserve_ && !targetPropertyName_.empty()) {
      platform::KeyValueObserving::addObserver(
          newTarget, std::static_pointer_cast<TWPrefsConnection>(shared_from_this()),
          targetPropertyName_, kObserveAll, &kTargetContext);
      didTargetPropertyObserve_ = true;
    }
  }
  // Stored last: the new observation's initial notification names an object
  // that is not the target yet, so it is not taken for a change.
  targetObject_ = std::move(newTarget);
}

// Passes the value through in both directions. The flag is true on the way from the target to the
// defaults and false on the way back.
platform::Value TWPrefsConnection::translateValue(const platform::Value& value, bool) {
  return value;
}

void TWPrefsConnection::updateFromTargetValue(const std::shared_ptr<platform::Object>&) {
  // The guard is up when pushValueFromKey has just written the property; stopping here keeps that
  // write from going back to the defaults.
  if (ignoreNotification_ || !targetObject_) return;
  const platform::Value value =
      translateValue(platform::valueForKey(*targetObject_, targetPropertyName_), true);
  // The key's own notification arrives while the guard is up: the callback
  // hears the new value once, from here.
  FlagScope guard(ignoreNotification_);
  // The defaults are written before the block runs, so a block that reads the key finds the new
  // value.
  if (auto controller = sharedController(); controller && !prefsKey_.empty())
    platform::setValueForKeyPath(*controller, valuesKeyPath(prefsKey_), value);
  if (actionBlock_) actionBlock_(*this, value);
}

void TWPrefsConnection::observeValueForKeyPath(const std::string& keyPath,
                                               const std::shared_ptr<platform::Object>& object,
                                               const platform::KeyValueChange&, const void*) {
  if (keyPath.empty()) return;
  std::string_view key = keyPath;
  // The controller reports "values." plus the key, while prefsKey_ holds the bare key; other paths
  // stay as they are.
  if (key.starts_with(kValuesPrefix)) key.remove_prefix(kValuesPrefix.size());
  // Worked out before the branches below, which raise and lower the guard themselves.
  const bool keyMatch = !prefsKey_.empty() && !ignoreNotification_ && key == prefsKey_;

  if (object && object == targetObject_ && !ignoreNotification_ && targetPropertyObserve_ &&
      keyPath == targetPropertyName_)
    updateFromTargetValue(object);

  auto syncObject = syncTargetFromObject_.lock();
  if (object && object == syncObject && !syncTargetFromObjectKey_.empty() &&
      keyPath == syncTargetFromObjectKey_) {
    // Reads the property afresh instead of using the change record. A cleared outlet gives null,
    // which releases the old target. This branch does not look at the guard, so a new target is
    // taken up even during a push.
    setTargetObject(platform::valueForKey(*syncObject, syncTargetFromObjectKey_).asObject());
    // The new target gets the stored value but the block is not called, since the setting itself
    // has not changed.
    pushValueFromKey(false);
    return;
  }
  if (!keyMatch) return;
  pushValueFromKey(true);
}

// Reads the key again and gives the value to the target, then to the block if asked. Without a
// controller or a key an empty value is passed on.
void TWPrefsConnection::pushValueFromKey(bool callBlock) {
  auto controller = sharedController();
  const platform::Value value =
      translateValue(controller && !prefsKey_.empty() ? controller->valueForPrefsKey(prefsKey_)
                                                      : platform::Value(),
                     false);
  // Stays up through the block as well, so a block that writes the same key does not start another
  // push.
  FlagScope guard(ignoreNotification_);
  if (targetObject_ && !targetPropertyName_.empty())
    platform::setValueForKey(*targetObject_, targetPropertyName_, value);
  if (callBlock && actionBlock_) actionBlock_(*this, value);
}

// The sync stops first, so no outlet change can bring in a new target. The property name is
// cleared after setTargetObject, which needs it to remove its observer. A second call finds
// nothing left to undo.
void TWPrefsConnection::invalidate() {
  stopSyncOfTargetObjectFromObject();
  setPrefsKey("");
  setTargetObject(nullptr);
  targetPropertyName_.clear();
  actionBlock_ = nullptr;
}
