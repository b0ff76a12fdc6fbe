/*
 * Answers questions about installed applications from one text argument. The two questions about
 * the host application are matched as whole texts and read from the main bundle. Other texts are
 * split at a dot into an operation and an application, and pathForApplication turns the latter
 * into a path on which the operation then works. The class keeps no state of its own between
 * calls.
 */
#include "QNKit/RuleChecker/QNRuleCheckerApplicationFunction.h"

#include <filesystem>

#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Workspace.h"

using platform::Value;

namespace {

constexpr std::string_view kAppNamePrefix = "AppName.";

// Climbs from the application's parent folder, so the application being a package itself does not
// count. "/Apps/A.app/Helpers/B.app" gives true once the climb reaches "/Apps/A.app", if that is a
// package. The climb ends with false at a volume root, at a path that is its own parent, or when a
// relative path runs out.
bool isBundledInPackage(const std::filesystem::path& application) {
  std::filesystem::path current = application.lexically_normal();
  for (;;) {
    std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) return false;
    if (platform::FileManager::isPackage(parent)) return true;
    if (platform::FileManager::isVolumeRoot(parent)) return false;
    current = std::move(parent);
  }
}

}  // namespace

std::shared_ptr<QNRuleCheckerApplicationFunction> QNRuleCheckerApplicationFunction::function() {
  return std::make_shared<QNRuleCheckerApplicationFunction>();
}

std::optional<std::string> QNRuleCheckerApplicationFunction::pathForApplication(
    std::string_view application) {
  std::optional<std::filesystem::path> path =
      application.starts_with(kAppNamePrefix)
          ? platform::Workspace::pathForApplicationNamed(application.substr(kAppNamePrefix.size()))
          : platform::Workspace::pathForApplicationWithBundleIdentifier(application);
  if (!path) return std::nullopt;
  return path->string();
}

QNRuleCheckerApplicationFunction::QNRuleCheckerApplicationFunction()
    : QNRuleCheckerFunction("application", "application", nullptr) {}

Value QNRuleCheckerApplicationFunction::resultFor(const Value& argument, bool returnString) {
  (void)returnString;
  if (!argument.isString()) return Value();
  const std::string& text = argument.asString();
  if (text == "hostApplicationPath" || text == "hostApplicationBundleID") {
    const std::shared_ptr<platform::Bundle> main = platform::Bundle::mainBundle();
    if (!main) return Value();
    if (text == "hostApplicationPath") return Value(main->bundlePath().string());
    const std::string identifier = main->bundleIdentifier();
    return identifier.empty() ? Value() : Value(identifier);
  }
  // The first dot is the separator because bundle identifiers hold dots too:
  // "installed.com.example.app" splits into "installed" and "com.example.app". A text without a
  // dot, or with nothing after it, gives nil.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos || dot + 1 == text.size()) return Value();
  const std::string operation = text.substr(0, dot);
  const std::optional<std::string> path =
      pathForApplication(std::string_view(text).substr(dot + 1));
  // For an application that is not installed, the two yes-or-no operations answer false while
  // "path" answers nil.
  if (operation == "installed") return Value(path.has_value());
  if (operation == "path") return path ? Value(*path) : Value();
  if (operation == "isBundledInPackage") return Value(path && isBundledInPackage(*path));
  return Value();
}
