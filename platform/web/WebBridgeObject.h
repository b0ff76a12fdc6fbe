// A native object published to a page's script under a name: only the
// methods added here are callable, under their page names, and no property
// is visible. Calls are synchronous and answer at once. Arguments and
// results are property-list values (strings, numbers, booleans, null,
// arrays, dictionaries); a nil result is `undefined` in the page.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"

namespace platform {

class WebBridgeObject {
 public:
  using Method = std::function<Value(const std::vector<Value>& arguments)>;

  void addMethod(std::string pageName, Method method) {
    methods_[std::move(pageName)] = std::move(method);
  }
  const std::map<std::string, Method>& methods() const { return methods_; }

 private:
  std::map<std::string, Method> methods_;
};

}  // namespace platform
