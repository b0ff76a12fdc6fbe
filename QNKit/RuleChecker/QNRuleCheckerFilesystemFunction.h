// The "filesystem" function (no key-path prefix): facts about one file and
// about other applications' preferences. The parameter dictionary names
// "do" and the file: "absPath", or "bundlePath" inside the application with
// "bundleID" (or inside the host application). "do" is "exists", "size",
// "date", "sha1sum", "md5sum", or, with "bundleID" and "key",
// "prefsExists" and "prefsValue".
//
// Rule texts choose the file and the preference domain: rules are only
// evaluated from the signature-checked catalog.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerFilesystemFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerFilesystemFunction> function();

  QNRuleCheckerFilesystemFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;
};
