// Bundles: a folder with an information dictionary, resources and string
// tables. Two layouts are understood:
//   application   <path>/Contents/Info.plist, <path>/Contents/Resources/...
//   framework     <path>/Resources/Info.plist, <path>/Resources/...
// Localised resources and string tables live in <resources>/<language>.lproj/.
//
// The languages searched come from the host's locale ("de_DE" searches
// de_DE.lproj, then de.lproj), then the bundle's development localization
// (CFBundleDevelopmentRegion, "en" when absent), then Base.lproj, then the
// resources folder itself.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace platform {

class Bundle : public Object {
 public:
  // The running program's bundle: the *.app folder around the executable
  // (<name>.app/Contents/MacOS/<program>), else the executable's folder.
  static std::shared_ptr<Bundle> mainBundle();
  // Points the main bundle elsewhere (tests); nothing restores the default.
  static void setMainBundlePath(std::optional<std::filesystem::path> path);

  // The bundle at a folder (one object per folder); null when there is no folder.
  static std::shared_ptr<Bundle> bundleWithPath(const std::filesystem::path& path);

  // A framework's bundle (e.g. "QNKit"): an explicit path when set, else
  // <main bundle>/Contents/Frameworks/<name>.framework, else
  // <program folder>/../lib/<name>.framework, else <program folder>/<name>.framework;
  // the first that exists, or the second-to-last when none does.
  static std::shared_ptr<Bundle> frameworkBundle(std::string_view name);
  static void setFrameworkBundlePath(std::string name, std::optional<std::filesystem::path> path);

  const std::filesystem::path& bundlePath() const { return path_; }
  std::filesystem::path resourcePath() const;

  // The Info.plist dictionary (empty when missing, unreadable or larger than
  // 4 MiB: its owner could make it any size).
  Value infoDictionary() const;
  Value objectForInfoDictionaryKey(std::string_view key) const;
  std::string bundleIdentifier() const;    // CFBundleIdentifier
  std::string bundleVersion() const;       // CFBundleVersion
  std::string shortVersionString() const;  // CFBundleShortVersionString
  std::string developmentLocalization() const;
  // The languages of the bundle's *.lproj folders, sorted.
  std::vector<std::string> localizations() const;
  // The languages searched, in order (see above), including "Base".
  std::vector<std::string> searchedLocalizations() const;

  // The file <name>.<type> (type may be empty, or already in the name), in
  // the optional subdirectory, searched through the localizations and then
  // the resources folder. Names that climb out of the bundle ("..") answer
  // nothing.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subdirectory = {}) const;
  // The same in one localization only.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subdirectory,
                                                       std::string_view localization) const;

  // An image resource: the first of <name>.png, <name>.jpg and <name>.jpeg
  // (the types the image layer reads) that pathForResource finds; a name
  // that already ends in one of them is looked up as it is.
  std::optional<std::filesystem::path> pathForImageResource(std::string_view name) const;

  // The translation of `key` from the table (empty: "Localizable") of the
  // first searched language that has it; otherwise `value`, or the key when
  // `value` is empty.
  std::string localizedStringForKey(std::string_view key, std::string_view value,
                                    std::string_view table) const;

  std::string className() const override { return "Bundle"; }
  std::string description() const override;

  explicit Bundle(std::filesystem::path path);

  // Test-only.

  // Forgets cached bundles, tables and path overrides (between tests).
  static void resetForTesting();

 private:
  struct Cache;
  std::filesystem::path contentsPath() const;
  const std::filesystem::path path_;
  std::shared_ptr<Cache> cache_;
};

}  // namespace platform
