// Keeps a control of the preferences window and a defaults key in step
// through the shared defaults controller: the control shows the key's value
// (at once and on every change, wherever it comes from), and the control's
// action writes what it holds back into the key. The binding becomes the
// control's target; whoever holds the control must hold the binding too.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Class.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

class TWPrefsKeyBinding : public platform::Object, public platform::KeyValueObserver {
 public:
  // Shows a value of the key in the control (nil when the key has none).
  using Show = std::function<void(const platform::Value& value)>;
  // The control's value, as the key stores it.
  using Read = std::function<platform::Value()>;

  struct Private {};
  explicit TWPrefsKeyBinding(Private) {}
  static std::shared_ptr<TWPrefsKeyBinding> bind(std::string key, Show show, Read read);
  ~TWPrefsKeyBinding() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();
  // The action name a control sends to the binding.
  static constexpr const char* kAction = "controlChanged:";

  const std::string& key() const { return key_; }
  // Writes the control's value into the key.
  void controlChanged(const std::shared_ptr<platform::Object>& sender);

  void observeValueForKeyPath(const std::string& keyPath,
                              const std::shared_ptr<platform::Object>& object,
                              const platform::KeyValueChange& change, const void* context) override;

 private:
  std::string keyPath() const { return "values." + key_; }

  std::string key_;
  Show show_;
  Read read_;
  std::weak_ptr<platform::Object> controller_;
};
