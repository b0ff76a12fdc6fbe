// An action method of a registered class (one argument: the sender) as the
// class builder's method body, for the shell's targets.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

template <class T>
auto TWSenderAction(void (T::*action)(const std::shared_ptr<platform::Object>& sender)) {
  return [action](T& self, const std::vector<platform::Value>& args) {
    (self.*action)(args.empty() ? nullptr : args[0].asObject());
    return platform::Value();
  };
}
