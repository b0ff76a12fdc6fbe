/*
 * Answers questions about the runtime's classes from a parameter dictionary. The class name is
 * resolved once through the registry, and each known "do" then tests the class itself or one of
 * its selectors. Nothing is instantiated and no selector is sent.
 */
#include "QNKit/RuleChecker/QNRuleCheckerObjCFunction.h"

#include "platform/core/Class.h"
#include "platform/core/Messaging.h"

using platform::Value;

std::shared_ptr<QNRuleCheckerObjCFunction> QNRuleCheckerObjCFunction::function() {
  return std::make_shared<QNRuleCheckerObjCFunction>();
}

QNRuleCheckerObjCFunction::QNRuleCheckerObjCFunction()
    : QNRuleCheckerFunction("objc", std::nullopt, nullptr) {}

Value QNRuleCheckerObjCFunction::resultFor(const Value& argument, bool returnString) {
  (void)returnString;
  if (!argument.isDictionary()) return Value();
  const Value what = argument["do"];
  const Value className = argument["class"];
  const Value selector = argument["selector"];
  // A missing, non-text or unknown class name leaves this null, which makes all three questions
  // answer false instead of nil.
  const std::shared_ptr<platform::Class> cls =
      className.isString() ? platform::Class::named(className.asString()) : nullptr;
  if (what == Value("classExists")) return Value(cls != nullptr);
  if (what == Value("hasClassSelector")) {
    // Class operations are answered by the class object itself.
    return Value(cls && selector.isString() &&
                 platform::respondsToSelector(*cls, selector.asString()));
  }
  // Asks the class about its instances, whereas the branch above asks whether the class object
  // itself responds.
  if (what == Value("hasInstanceSelector"))
    return Value(cls && selector.isString() && cls->respondsToSelector(selector.asString()));
  return Value();
}
