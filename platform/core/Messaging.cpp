#include "platform/core/Messaging.h"

#include <fmt/format.h>

#include "platform/core/Class.h"

namespace platform {

bool respondsToSelector(const Object& object, std::string_view selector) {
  std::shared_ptr<Class> cls = Class::of(object);
  return cls && cls->respondsToSelector(selector);
}

Value sendMessage(Object& object, std::string_view selector, const std::vector<Value>& arguments,
                  Error* error) {
  std::shared_ptr<Class> cls = Class::of(object);
  std::shared_ptr<Method> method = cls ? cls->instanceMethod(selector) : nullptr;
  std::shared_ptr<const Method::Implementation> implementation =
      method ? method->implementation() : nullptr;
  if (!implementation || !*implementation) {
    if (error) {
      *error =
          Error(std::string(kRuntimeErrorDomain), kRuntimeErrorUnrecognizedSelector,
                Value::dictionary(
                    {{Value(kLocalizedDescriptionKey),
                      Value(fmt::format("{} does not answer {}", object.className(), selector))}}));
    }
    return {};
  }
  return (*implementation)(object, arguments);
}

}  // namespace platform
