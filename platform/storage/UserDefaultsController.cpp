/*
 * Lets key paths read and write user defaults through a proxy object that answers any key. A read
 * goes from the proxy to its controller, which asks the defaults first and its own initial values
 * second; a write goes straight to the defaults. Changes return by a separate way: a listener on
 * the defaults announces them on the proxy, so the write path announces nothing itself.
 * Controllers have to come from create(), as the destructor counts on the proxy made there.
 */
#include "platform/storage/UserDefaultsController.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ClassBuilder.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/LockedState.h"
#include "platform/core/NoDestructor.h"

namespace platform {
namespace {

// The "values" object: answers and takes any key on behalf of its controller.
class UserDefaultsValues : public Object {
 public:
  explicit UserDefaultsValues(UserDefaultsController* controller) : controller_(controller) {}
  std::string className() const override { return "UserDefaultsValues"; }

  static const std::shared_ptr<Class>& runtimeClass() {
    static const std::shared_ptr<Class> cls =
        ClassBuilder<UserDefaultsValues>("UserDefaultsValues", Class::root())
            .undefinedKeys(
                [](const Object& o, std::string_view key) -> std::optional<Value> {
                  const auto& self = static_cast<const UserDefaultsValues&>(o);
                  // The proxy can outlive its controller, since values() hands out shared
                  // ownership. Reads then answer nil, and writes below are turned down with false.
                  return self.controller_ ? self.controller_->valueForPrefsKey(key) : Value();
                },
                [](Object& o, std::string_view key, const Value& value) {
                  auto& self = static_cast<UserDefaultsValues&>(o);
                  if (!self.controller_) return false;
                  // A nil value removes the key from the application's domain, so a later read may
                  // fall back to the initial value.
                  self.controller_->defaults()->setObject(value, key);
                  return true;
                })
            .commit();
    return cls;
  }

  // A plain pointer, because the controller owns the proxy and a shared pointer back would keep
  // both alive forever.
  UserDefaultsController* controller_;  // the owner; cleared when it goes away
};

struct SharedController {
  std::shared_ptr<UserDefaultsController> controller;
};

LockedState<SharedController>& sharedControllerState() {
  static NoDestructor<LockedState<SharedController>> s;
  return *s;
}

}  // namespace

struct UserDefaultsController::State {
  // Guards initialValues alone; the other two fields are set in create() and not reassigned
  // afterwards.
  mutable std::mutex mutex;
  Value initialValues;
  std::shared_ptr<UserDefaultsValues> values;
  // 0 means no listener was added, and the destructor then removes none.
  UserDefaults::ObserverToken listenerToken = 0;
};

const std::shared_ptr<Class>& UserDefaultsController::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<UserDefaultsController>("UserDefaultsController", Class::root())
          .property("values", "T@,R,N",
                    [](const UserDefaultsController& c) { return Value(c.values()); })
          .property(
              "initialValues", "T@\"NSDictionary\",C,N",
              [](const UserDefaultsController& c) { return c.initialValues(); },
              [](UserDefaultsController& c, const Value& v) { c.setInitialValues(v); }, false)
          .commit();
  return cls;
}

UserDefaultsController::UserDefaultsController(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)), state_(std::make_unique<State>()) {}

UserDefaultsController::~UserDefaultsController() {
  if (state_->listenerToken) defaults_->removeObserver(state_->listenerToken);
  state_->values->controller_ = nullptr;
}

std::shared_ptr<UserDefaultsController> UserDefaultsController::create(
    std::shared_ptr<UserDefaults> defaults, Value initialValues) {
  if (!defaults) return nullptr;
  runtimeClass();
  UserDefaultsValues::runtimeClass();
  std::shared_ptr<UserDefaultsController> controller(
      new UserDefaultsController(std::move(defaults)));
  // Anything but a dictionary is stored as nil, the same rule setInitialValues() applies.
  controller->state_->initialValues = initialValues.isDictionary() ? initialValues : Value();
  controller->state_->values = std::make_shared<UserDefaultsValues>(controller.get());
  // The proxy re-announces every change of the defaults as its own.
  std::weak_ptr<UserDefaultsValues> weakValues = controller->state_->values;
  controller->state_->listenerToken = controller->defaults_->addChangeListener(
      [weakValues](const std::string& key, UserDefaults::ChangePhase phase) {
        // The listener holds the proxy weakly, so it does not prolong its life; the lock keeps it
        // alive for the length of this call.
        auto values = weakValues.lock();
        if (!values) return;
        if (phase == UserDefaults::ChangePhase::WillChange) {
          KeyValueObserving::willChangeValueForKey(*values, key);
        } else {
          KeyValueObserving::didChangeValueForKey(*values, key);
        }
      });
  return controller;
}

std::shared_ptr<UserDefaultsController> UserDefaultsController::sharedUserDefaultsController() {
  // The lock is held while the controller is made, so threads racing for the first call get the
  // same one.
  auto [s, lock] = sharedControllerState().lock();
  if (!s.controller) s.controller = create(UserDefaults::standardUserDefaults());
  return s.controller;
}

void UserDefaultsController::resetForTesting() {
  // Declared before the lock so that it is destroyed after it: the controller's destructor then
  // runs with the lock released.
  std::shared_ptr<UserDefaultsController> old;
  auto [s, lock] = sharedControllerState().lock();
  old = std::move(s.controller);
}

Value UserDefaultsController::initialValues() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->initialValues;
}

void UserDefaultsController::setInitialValues(const Value& initialValues) {
  Value next = initialValues.isDictionary() ? initialValues : Value();
  Value previous = this->initialValues();
  // Keys whose initial value changes may change what "values.<key>" answers.
  std::set<std::string> keys;
  // Both dictionaries are walked so that added, dropped and changed keys are all found: going from
  // {a: 1, b: 2} to {b: 2, c: 3} announces a and c, not b.
  for (const Value* d : {&previous, &next}) {
    if (!d->isDictionary()) continue;
    for (const auto& [k, v] : d->asDictionary()) {
      Value other = (d == &previous ? next : previous)[k];
      if (k.isString() && (other != v || other.kind() != v.kind())) keys.insert(k.asString());
    }
  }
  KeyValueObserving::willChangeValueForKey(*this, "initialValues");
  for (const std::string& key : keys)
    KeyValueObserving::willChangeValueForKey(*state_->values, key);
  {
    // Held for the assignment alone: observers told before and after it may read back through
    // valueForPrefsKey(), which takes this same mutex.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->initialValues = next;
  }
  // Reverse order, so that the will and did calls nest.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    KeyValueObserving::didChangeValueForKey(*state_->values, *it);
  KeyValueObserving::didChangeValueForKey(*this, "initialValues");
}

std::shared_ptr<Object> UserDefaultsController::values() const { return state_->values; }

Value UserDefaultsController::valueForPrefsKey(std::string_view key) const {
  Value v = defaults_->objectForKey(key);
  // Any value found in the defaults' search list wins, registered defaults and values such as 0 or
  // false included.
  if (!v.isNone()) return v;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->initialValues[Value(key)];
}

}  // namespace platform
