// Calling operations by name: the few operations that are probed ("does the
// object answer setTarget?") or dispatched by name (actions sent to targets)
// go through the method table of the object's registered class.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

// True when the object's registered class (or a superclass) has the method.
// Objects of unregistered types answer nothing.
bool respondsToSelector(const Object& object, std::string_view selector);

// Runs the method's current implementation with the object and arguments and
// answers its result. An object that does not answer the selector gets nil and
// a kRuntimeErrorUnrecognizedSelector error.
Value sendMessage(Object& object, std::string_view selector,
                  const std::vector<Value>& arguments = {}, Error* error = nullptr);

}  // namespace platform
