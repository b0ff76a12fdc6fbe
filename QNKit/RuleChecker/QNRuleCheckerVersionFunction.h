// The "version" function (key-path prefix "version"): versions of the
// operating system ("os"), the kernel ("kernel"), installed applications
// (a bundle identifier, or "AppName." and an application name), the host
// application ("hostApplication", "hostApplicationShort") and the computer
// model ("computerIdentifier", "computerModel", "computerVersion",
// "computerVersionMajor", "computerVersionMinor").
//
// With a parameter dictionary the subject is its "of" entry; "bundleID" and
// "useShortVersion" choose an application's version, and "greaterThan",
// "equalTo" and "lessThan" turn the answer into true when any of them holds
// (otherwise it stays the version text, so rules test "== 1").
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "QNKit/RuleChecker/QNRuleCheckerFunction.h"
#include "platform/core/Value.h"

class QN_KIT_EXPORT QNRuleCheckerVersionFunction : public QNRuleCheckerFunction {
 public:
  static std::shared_ptr<QNRuleCheckerVersionFunction> function();

  // The property list kept as the first 'plst' resource in the file's
  // resource fork. This platform has no resource forks: always nil.
  static platform::Value plistResourceDictionaryForFile(const std::filesystem::path& path);

  // Reads the operating-system, kernel and host-application versions once.
  QNRuleCheckerVersionFunction();

  platform::Value resultFor(const platform::Value& argument, bool returnString) override;

  // "major.minor.patch" (the patch always written); nil when the version
  // cannot be read.
  const std::optional<std::string>& osRelease() const { return osRelease_; }
  const std::optional<std::string>& kernelRelease() const { return kernelRelease_; }
  const std::optional<std::string>& hostApplicationVersion() const {
    return hostApplicationVersion_;
  }
  const std::optional<std::string>& hostApplicationVersionShort() const {
    return hostApplicationVersionShort_;
  }

 private:
  platform::Value subjectVersion(const std::string& subject, const platform::Value& argument,
                                 bool* answerAtOnce) const;

  std::optional<std::string> osRelease_;
  std::optional<std::string> kernelRelease_;
  std::optional<std::string> hostApplicationVersion_;
  std::optional<std::string> hostApplicationVersionShort_;
};
