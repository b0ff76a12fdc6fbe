// Preference keys as binding key paths ("values." followed by the key) on the
// defaults controller: initial values registered in one call, and callbacks
// for changes of one preference key.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/storage/UserDefaultsController.h"

namespace QNUserDefaultsController {

// Called with (the observed controller, the preference key, the change
// dictionary, the current value at "values.<key>", the owner).
using PrefsKeyObserver =
    std::function<void(const std::shared_ptr<platform::UserDefaultsController>& controller,
                       const std::string& prefsKey, const platform::Value& change,
                       const platform::Value& currentValue, const void* owner)>;

// "values.<key>"; nothing for no key.
QN_KIT_EXPORT std::optional<std::string> keyPathForPrefsKey(const std::optional<std::string>& key);
// The part after "values."; nothing when the path does not start with it.
QN_KIT_EXPORT std::optional<std::string> prefsKeyForKeyPath(
    const std::optional<std::string>& keyPath);

// Register with the standard user defaults and add to the shared
// controller's initial values (new values win), whichever controller
// receives them. A value that is no dictionary is ignored.
QN_KIT_EXPORT void addInitialValue(platform::UserDefaultsController& receiver,
                                   const platform::Value& value, const std::string& key);
QN_KIT_EXPORT void addInitialValues(platform::UserDefaultsController& receiver,
                                    const platform::Value& dictionary);

// Observes "values.<key>" of the receiver (held by a shared pointer) with the
// options new and old, plus initial when `triggerInitial`. No key or no
// callback does nothing.
QN_KIT_EXPORT void addObserverForPrefsKey(platform::UserDefaultsController& receiver,
                                          const std::optional<std::string>& key, const void* owner,
                                          PrefsKeyObserver callback, bool triggerInitial);
// Ends the owner's observations of "values.<key>" on the receiver.
QN_KIT_EXPORT void removeObserverForPrefsKey(platform::UserDefaultsController& receiver,
                                             const std::optional<std::string>& key,
                                             const void* owner);

}  // namespace QNUserDefaultsController
