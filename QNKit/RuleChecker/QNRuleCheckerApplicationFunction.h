// The "application" function (key-path prefix "application"): installed
// applications by "<operation>.<application>", the application being a
// bundle identifier or "AppName." and an application name. Operations:
// "installed", "path", "isBundledInPackage", and, as the whole argument,
// "hostApplicationPath" and "hostApplicationBundleID".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerApplicationFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerApplicationFunction> function();

  // The path of an installed application: "AppName.<name>" by name, anything
  // else by bundle identifier; nil when it is not installed.
  static std::optional<std::string> pathForApplication(std::string_view application);

  QNRuleCheckerApplicationFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;
};
