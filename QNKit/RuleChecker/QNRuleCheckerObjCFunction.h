// The "objc" function (no key-path prefix): whether a class is known to the
// runtime's class registry and whether it answers a selector. The parameter
// dictionary names "do" ("classExists", "hasClassSelector",
// "hasInstanceSelector"), "class" and "selector"; answers are booleans, nil
// for another "do".
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerObjCFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerObjCFunction> function();

  QNRuleCheckerObjCFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;
};
