// A key-value observer that keeps every change it hears.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/KeyValueObserving.h"

namespace platform::storage_testing {

class KeyValueRecorder : public KeyValueObserver {
 public:
  std::vector<KeyValueChange> changes;
  void observeValueForKeyPath(const std::string&, const std::shared_ptr<Object>&,
                              const KeyValueChange& change, const void*) override {
    changes.push_back(change);
  }
};

}  // namespace platform::storage_testing
