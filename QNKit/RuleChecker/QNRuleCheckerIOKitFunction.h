// The "iokit" function (no key-path prefix): device-registry services. Keys
// of the parameter dictionary that begin with "matchStr" / "matchInt" make
// the matching dictionary (the rest of the key → the text / a signed 64-bit
// number), keys that begin with "meetStr" / "meetInt" the properties a
// service must hold. "do" is "exists" or "propertyValue" (of the property
// "propertyName").
#pragma once

#include <memory>

#include "QNKit/Kernel/QNIOService.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerIOKitFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerIOKitFunction> function();

  // The first service matching `matching` whose registry properties equal
  // every entry of `meeting` (nil or empty: any); null when none does.
  static std::shared_ptr<QNIOService> firstServiceMatching(const platform::Value& matching,
                                                           const platform::Value& meeting);

  QNRuleCheckerIOKitFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;
};
