/*
 * Answers version questions for rules. The constructor reads the system, kernel and host
 * application versions into members, while application and computer model values are looked up on
 * each request. resultFor takes the subject from the argument, subjectVersion turns it into a
 * value by testing names in a fixed order, and a text answer to a dictionary argument then goes
 * through the comparison entries. Nil stands for a version that cannot be found.
 */
#include "QNKit/RuleChecker/QNRuleCheckerVersionFunction.h"

#include <span>

#include "QNKit/Kernel/QNIOService.h"
#include "QNKit/Kernel/QNOSVersion.h"
#include "QNKit/NSCategories/QNStringTools.h"
#include "QNKit/RuleChecker/QNRuleCheckerApplicationFunction.h"
#include "QNKit/RuleChecker/QNRuleCheckerSysCtlFunction.h"
#include "platform/core/Format.h"
#include "platform/core/StringEncoding.h"
#include "platform/storage/Bundle.h"

using platform::Value;

namespace {

Value valueOf(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The platform expert's "model", zero-terminated bytes in Mac OS Roman.
std::optional<std::string> computerModel() {
  // Only a missing service gives nullopt, which makes resultFor answer plain nil. A property of
  // another type, or bytes that do not decode, ends as empty text instead.
  std::optional<QNIOService::Services> experts =
      QNIOService::servicesForMatchingClass("IOPlatformExpertDevice");
  if (!experts || experts->empty()) return std::nullopt;
  const Value model = experts->front()->valueForProperty("model");
  platform::Data bytes;
  if (model.isData()) {
    bytes = model.asData();
  } else if (model.isString()) {
    bytes.assign(model.asString().begin(), model.asString().end());
  }
  // Cuts at the first zero: the bytes of "Mac" followed by two zeros shrink to 3. Without this the
  // terminator would stay in the text.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) {
      bytes.resize(i);
      break;
    }
  }
  return platform::decodeString(std::span<const std::uint8_t>(bytes),
                                platform::StringEncoding::MacOSRoman)
      .value_or(std::string());
}

// "MacBookPro11,1" splits into "MacBookPro" and "11,1".
bool splitModel(const std::string& model, std::string* name, std::string* version) {
  const std::size_t comma = model.find(',');
  if (comma == std::string::npos || comma == 0) return false;
  // Walks left from the comma to the last character that is no digit. In "MacBookPro11,1" the
  // comma is at 12, the walk skips 11 and 10 and stops at the "o" at 9, so the name is the first
  // 10 characters. Index 0 is not examined, so "A1,2" does not split. The check for a comma at 0
  // keeps the unsigned start from wrapping.
  for (std::size_t i = comma - 1; i >= 1; --i) {
    const char c = model[i];
    if ((c >= '0' && c <= '9') || c == ',') continue;
    *name = model.substr(0, i + 1);
    *version = model.substr(i + 1);
    return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<QNRuleCheckerVersionFunction> QNRuleCheckerVersionFunction::function() {
  return std::make_shared<QNRuleCheckerVersionFunction>();
}

Value QNRuleCheckerVersionFunction::plistResourceDictionaryForFile(
    const std::filesystem::path& path) {
  (void)path;
  return Value();
}

QNRuleCheckerVersionFunction::QNRuleCheckerVersionFunction()
    : QNRuleCheckerFunction("version", "version", nullptr) {
  const QNOperatingSystemVersion os = QNGetOSVersion();
  // A major version of 0 counts as unreadable and leaves osRelease_ unset, so "os" answers nil.
  if (os.majorVersion != 0)
    osRelease_ = platform::format("%d.%d.%d", os.majorVersion, os.minorVersion, os.patchVersion);
  kernelRelease_ =
      QNRuleCheckerSysCtlFunction::sysCtlStringValueForName("kern.osrelease").stringIfString();
  const std::shared_ptr<platform::Bundle> main = platform::Bundle::mainBundle();
  if (main) {
    hostApplicationVersion_ = main->objectForInfoDictionaryKey("CFBundleVersion").stringIfString();
    hostApplicationVersionShort_ =
        main->objectForInfoDictionaryKey("CFBundleShortVersionString").stringIfString();
  }
}

Value QNRuleCheckerVersionFunction::subjectVersion(const std::string& subject,
                                                   const Value& argument,
                                                   bool* answerAtOnce) const {
  const bool withDictionary = argument.isDictionary();
  if (subject == "os") return valueOf(osRelease_);
  if (subject == "kernel") return valueOf(kernelRelease_);
  // A plain text that is neither "os" nor "kernel" is tried as an application first, and reaches
  // the host and computer names below only when no path is found. A dictionary comes here only for
  // "application" and names the application in "bundleID".
  if (!withDictionary || subject == "application") {
    const std::optional<std::string> name =
        withDictionary ? argument["bundleID"].stringIfString() : subject;
    const std::optional<std::string> path =
        name ? QNRuleCheckerApplicationFunction::pathForApplication(*name) : std::nullopt;
    // Once a path is found the answer is final, even when it is nil. The presence of
    // "useShortVersion" decides the key; its value is not read.
    if (path) {
      const std::string key = withDictionary && argument.contains(Value("useShortVersion"))
                                  ? "CFBundleShortVersionString"
                                  : "CFBundleVersion";
      Value version;
      if (std::shared_ptr<platform::Bundle> bundle = platform::Bundle::bundleWithPath(*path))
        version = bundle->objectForInfoDictionaryKey(key);
      if (!version) version = plistResourceDictionaryForFile(*path)[Value(key)];
      return version;
    }
  }
  if (subject == "hostApplication") return valueOf(hostApplicationVersion_);
  if (subject == "hostApplicationShort") return valueOf(hostApplicationVersionShort_);
  // The prefix test keeps other subjects from querying the I/O services. An unlisted name such as
  // "computerFoo" falls through to nil.
  if (subject.starts_with("computer")) {
    const std::optional<std::string> model = computerModel();
    if (!model) {
      *answerAtOnce = true;
      return Value();
    }
    if (subject == "computerIdentifier") return Value(*model);
    std::string name, version;
    if (!splitModel(*model, &name, &version)) return Value();
    // splitModel leaves the first comma in the version, so "11,1" gives major "11" and minor "1".
    const std::size_t comma = version.find(',');
    if (subject == "computerModel") return Value(name);
    if (subject == "computerVersion") return Value(version);
    if (subject == "computerVersionMajor")
      return comma == std::string::npos ? Value() : Value(version.substr(0, comma));
    if (subject == "computerVersionMinor")
      return comma == std::string::npos ? Value() : Value(version.substr(comma + 1));
  }
  return Value();
}

Value QNRuleCheckerVersionFunction::resultFor(const Value& argument, bool returnString) {
  std::optional<std::string> subject;
  if (argument.isDictionary()) {
    subject = argument["of"].stringIfString();
  } else if (argument.isString()) {
    subject = argument.asString();
  }
  Value result;
  if (subject) {
    bool answerAtOnce = false;
    result = subjectVersion(*subject, argument, &answerAtOnce);
    // Returns before the formatting below, so a missing computer model stays nil even with
    // returnString.
    if (answerAtOnce) return Value();
  }
  if (argument.isDictionary() && result.isString()) {
    // Kept apart from result, which a match overwrites with true: later entries must still compare
    // the version text. One match is enough, and entries that are not text are skipped.
    const std::string version = result.asString();
    static constexpr std::pair<const char*, int> kComparisons[] = {
        {"greaterThan", 1}, {"equalTo", 0}, {"lessThan", -1}};
    for (const auto& [key, wanted] : kComparisons) {
      const std::optional<std::string> other = argument[key].stringIfString();
      if (other && QNStringTools::compareVersionTo(version, other) == wanted) result = Value(true);
    }
  }
  if (returnString) return Value(platform::format("%@", result));
  return result;
}
