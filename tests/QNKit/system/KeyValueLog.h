// Records the new values a key of an object announces, through block observers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QNKit/Kernel/QNObjectBlockObserver.h"
#include "platform/core/KeyValueObserving.h"

namespace qnkit_testing {

// The object's address does double duty: the registered block captures it, and it is the owner
// under which the observer is later removed.
class KeyValueLog {
 public:
  KeyValueLog(const std::shared_ptr<platform::Object>& object, std::string key) : object_(object) {
    QNObjectBlockObserver::addObserverForKeyPath(
        *object, std::move(key), platform::kKeyValueObservingOptionNew, this,
        [this](const std::shared_ptr<platform::Object>&, const std::string&,
               const platform::KeyValueChange& change,
               const void*) { values.push_back(change.newValue.value_or(platform::Value())); });
  }
  // Removes what the constructor added, before the captured pointer goes stale. The weak pointer
  // lets the object die first, and then there is nothing to remove.
  ~KeyValueLog() {
    if (auto object = object_.lock())
      QNObjectBlockObserver::removeObjectBlockObserversWithOwner(*object, this, std::nullopt);
  }
  KeyValueLog(const KeyValueLog&) = delete;
  KeyValueLog& operator=(const KeyValueLog&) = delete;

  // Oldest change first; a change without a new value still adds an empty Value.
  std::vector<platform::Value> values;

 private:
  std::weak_ptr<platform::Object> object_;
};

}  // namespace qnkit_testing
