/*
 * Registers initial values for preferences and observes single preference keys through their key
 * paths. Initial values go both to the standard defaults and to the shared controller, while
 * observers are attached to the receiver itself. Observation runs through QNObjectBlockObserver,
 * and an observer is removed by its owner and key path, so the same owner pointer and key must be
 * given when adding and when removing.
 */
#include "QNKit/NSCategories/QNUserDefaultsController.h"

#include <string_view>
#include <utility>

#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/storage/UserDefaults.h"

namespace QNUserDefaultsController {
namespace {
constexpr std::string_view kValuesPrefix = "values.";
}  // namespace

std::optional<std::string> keyPathForPrefsKey(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  return std::string(kValuesPrefix) + *key;
}

std::optional<std::string> prefsKeyForKeyPath(const std::optional<std::string>& keyPath) {
  // The comparison covers at most the text's own length, so a path shorter than the prefix is
  // simply unequal. The path "values." alone passes and gives an empty key.
  if (!keyPath || keyPath->compare(0, kValuesPrefix.size(), kValuesPrefix) != 0)
    return std::nullopt;
  return keyPath->substr(kValuesPrefix.size());
}

void addInitialValue(platform::UserDefaultsController& receiver, const platform::Value& value,
                     const std::string& key) {
  addInitialValues(receiver, platform::Value::dictionary({{platform::Value(key), value}}));
}

void addInitialValues(platform::UserDefaultsController&, const platform::Value& dictionary) {
  if (!dictionary.isDictionary()) return;
  platform::UserDefaults::standardUserDefaults()->registerDefaults(dictionary);
  auto shared = platform::UserDefaultsController::sharedUserDefaultsController();
  platform::Value initial = shared->initialValues();
  // The new pairs are merged into what the controller already has, or into an empty dictionary if
  // it has none. With {a: 1, c: 4} present, adding {a: 2} leaves {a: 2, c: 4}.
  if (!initial.isDictionary()) initial = platform::Value(platform::Dictionary{});
  for (const auto& [key, value] : dictionary.asDictionary()) initial.set(key, value);
  shared->setInitialValues(initial);
}

void addObserverForPrefsKey(platform::UserDefaultsController& receiver,
                            const std::optional<std::string>& key, const void* owner,
                            PrefsKeyObserver callback, bool triggerInitial) {
  if (!key || !callback) return;
  std::string keyPath = *keyPathForPrefsKey(key);
  std::uint64_t options =
      platform::kKeyValueObservingOptionNew | platform::kKeyValueObservingOptionOld;
  if (triggerInitial) options |= platform::kKeyValueObservingOptionInitial;
  // The lambda holds the callback and its own copy of the key because it outlives this call. The
  // owner is a bare pointer that nothing here keeps alive.
  QNObjectBlockObserver::addObserverForKeyPath(
      receiver, keyPath, options, owner,
      [callback = std::move(callback), prefsKey = *key](
          const std::shared_ptr<platform::Object>& observed, const std::string& observedPath,
          const platform::KeyValueChange& change, const void* who) {
        auto controller = std::dynamic_pointer_cast<platform::UserDefaultsController>(observed);
        if (!controller) return;
        // Read from the controller when the callback runs, so the observer gets the value of that
        // moment beside the change dictionary.
        platform::Value current = platform::valueForKeyPath(*controller, observedPath);
        callback(controller, prefsKey, change.dictionary(), current, who);
      });
}

void removeObserverForPrefsKey(platform::UserDefaultsController& receiver,
                               const std::optional<std::string>& key, const void* owner) {
  if (!key) return;
  std::string keyPath = *keyPathForPrefsKey(key);
  QNObjectBlockObserver::removeObjectBlockObserversWithOwner(receiver, owner, keyPath);
}

}  // namespace QNUserDefaultsController
