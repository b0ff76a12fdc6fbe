/*
 * Swaps what two selectors run. Both methods are looked up before anything changes, so an unknown
 * one leaves the classes untouched. The attempt to add the target selector to the class then
 * decides between overriding an inherited method and exchanging two existing ones.
 */
#include "QNKit/Kernel/QNMethodSwizzle.h"

#include <string>

namespace QNMethodSwizzle {

void isExchangeImplementationsForClass(const std::shared_ptr<platform::Class>& cls,
                                       std::string_view targetSelector,
                                       std::string_view replacementSelector) {
  isExchangeImplementationsForClass(cls, targetSelector, replacementSelector, cls);
}

void isExchangeImplementationsForClass(const std::shared_ptr<platform::Class>& cls,
                                       std::string_view targetSelector,
                                       std::string_view replacementSelector,
                                       const std::shared_ptr<platform::Class>& secondClass) {
  if (!cls || !secondClass) return;
  std::shared_ptr<platform::Method> target = cls->instanceMethod(targetSelector);
  if (!target) return;
  std::shared_ptr<platform::Method> replacement = secondClass->instanceMethod(replacementSelector);
  if (!replacement) return;

  // Both implementations are fetched before the first change, because the target's former one is
  // still needed after its selector has been overridden.
  auto targetImplementation = target->implementation();
  auto replacementImplementation = replacement->implementation();
  // Adding succeeds only when the class has no method of its own under this selector, which is how
  // an inherited target is recognised.
  if (cls->addMethod(std::string(targetSelector), *replacementImplementation,
                     replacement->typeEncoding())) {
    cls->replaceMethod(std::string(replacementSelector), *targetImplementation,
                       target->typeEncoding());
  } else {
    platform::Method::exchangeImplementations(*target, *replacement);
  }
}

}  // namespace QNMethodSwizzle
