// The defaults controller: user defaults seen through key paths. "values" is a
// proxy object whose key <key> is the defaults' value for <key>, or the
// controller's initial value for it when the defaults have none. Setting
// "values.<key>" writes the defaults at once. Key-value observers of
// "values.<key>" on the controller hear every change of the key (old and new
// values), whether made through the controller or directly in the defaults,
// and changes of the key's initial value.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Class.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/storage/UserDefaults.h"

namespace platform {

class UserDefaultsController : public Object {
 public:
  // The controller of the standard user defaults.
  static std::shared_ptr<UserDefaultsController> sharedUserDefaultsController();

  static std::shared_ptr<UserDefaultsController> create(std::shared_ptr<UserDefaults> defaults,
                                                        Value initialValues = {});
  ~UserDefaultsController() override;

  const std::shared_ptr<UserDefaults>& defaults() const { return defaults_; }
  // A dictionary, or nil when none was set.
  Value initialValues() const;
  void setInitialValues(const Value& initialValues);

  // The proxy ("values" in key paths).
  std::shared_ptr<Object> values() const;
  // What "values.<key>" answers.
  Value valueForPrefsKey(std::string_view key) const;

  std::string className() const override { return "UserDefaultsController"; }
  static const std::shared_ptr<Class>& runtimeClass();

  // Test-only.

  // Forgets the shared controller (tests).
  static void resetForTesting();

 private:
  struct State;
  UserDefaultsController(std::shared_ptr<UserDefaults> defaults);
  const std::shared_ptr<UserDefaults> defaults_;
  std::unique_ptr<State> state_;
};

}  // namespace platform
