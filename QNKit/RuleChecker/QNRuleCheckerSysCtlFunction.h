// The "sysctl" function (key-path prefix "sysctl"): one kernel value by name,
// as "integer.<name>", "unsignedInteger.<name>" or "string.<name>"; a text
// with any other first part reads the whole text as a string's name
// ("hw.model"). With `returnString` numbers answer their decimal text.
#pragma once

#include <memory>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerSysCtlFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerSysCtlFunction> function();

  // The value's bytes up to their terminating zero as UTF-8 text; nil when
  // the name is unknown or the bytes are no UTF-8.
  static platform::Value sysCtlStringValueForName(std::string_view name);
  // A signed (or unsigned) integer of the value's width, 1, 2, 4 or 8 bytes;
  // nil for an unknown name and for any other width.
  static platform::Value sysCtlIntegerValueForName(std::string_view name, bool useUnsignedInt);

  QNRuleCheckerSysCtlFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;
};
