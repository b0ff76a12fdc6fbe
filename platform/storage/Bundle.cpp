/*
 * Locates bundle folders and serves their resources, Info.plist values and localized strings.
 * Bundles that are found come from a process-wide registry keyed by normalized path, which also
 * holds the overrides for the main bundle and for frameworks. Resource lookups build on
 * contentsPath() and resourcePath(), and try the languages in the order searchedLocalizations()
 * gives. Info.plist and string tables are read on first use and kept in a cache with its own
 * mutex. Neither lock may be held while calling a method that takes the same one.
 */
#include "platform/storage/Bundle.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/core/LockedState.h"
#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/PropertyList.h"
#include "platform/storage/StorageErrors.h"
#include "platform/storage/StringsFile.h"
#include "platform/storage/WholeFiles.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxTableBytes = 16u << 20;
// An Info.plist is a few kilobytes: a bundle's owner may make it anything,
// and a reader with more rights than that owner (the privileged tool) must
// not be made to hold a file of any size.
constexpr std::uintmax_t kMaxInfoDictionaryBytes = 4u << 20;

// The registry owns its bundles, so a bundle and its cache stay alive until resetForTesting(),
// even when no caller holds them.
struct BundleRegistry {
  std::map<fs::path, std::shared_ptr<Bundle>> bundles;
  std::optional<fs::path> mainPath;
  std::map<std::string, fs::path, std::less<>> frameworkPaths;
};

LockedState<BundleRegistry>& bundleRegistry() {
  static NoDestructor<LockedState<BundleRegistry>> r;
  return *r;
}

// Asks the kernel for the running program's path, and falls back to the current directory if the
// link cannot be read.
fs::path programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// For a program in /opt/Foo.app/Contents/MacOS the result is /opt/Foo.app; outside such a layout
// it is the program's own folder.
fs::path defaultMainPath() {
  fs::path folder = programFolder();
  // <name>.app/Contents/MacOS/<program>
  if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents" &&
      folder.parent_path().parent_path().extension() == ".app") {
    return folder.parent_path().parent_path();
  }
  return folder;
}

// Gives different spellings of a folder, such as one through a symlink, the same registry key. It
// also works when the end of the path does not exist; on an error only the text of the path is
// tidied.
fs::path normalized(const fs::path& p) {
  std::error_code ec;
  fs::path n = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : n;
}

// File system errors count as "no" instead of throwing, as in isFile().
bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// An absolute part would replace the folder it is appended to, so it is refused like "..". Whole
// path elements are compared: "a..b" passes, "a/../b" does not.
bool climbsOut(std::string_view part) {
  fs::path p{std::string(part)};
  if (p.is_absolute()) return true;
  for (const auto& element : p) {
    if (element == "..") return true;
  }
  return false;
}

}  // namespace

// An empty `info` means not read yet. The tables are shared and constant, so a caller can go on
// searching one after releasing the mutex.
struct Bundle::Cache {
  std::mutex mutex;
  std::optional<Value> info;
  std::map<std::string, std::shared_ptr<const StringTable>, std::less<>>
      tables;  // "<lang>/<table>"
};

Bundle::Bundle(fs::path path) : path_(std::move(path)), cache_(std::make_shared<Cache>()) {}

namespace {

// One object per folder.
std::shared_ptr<Bundle> sharedBundleAt(const fs::path& path) {
  // Done before locking, so that the registry is not blocked by file system access.
  fs::path key = normalized(path);
  auto [r, lock] = bundleRegistry().lock();
  auto& slot = r.bundles[key];
  if (!slot) slot = std::make_shared<Bundle>(key);
  return slot;
}

}  // namespace

std::shared_ptr<Bundle> Bundle::bundleWithPath(const fs::path& path) {
  if (!isDirectory(path)) return nullptr;
  return sharedBundleAt(path);
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  // Copied out within its own scope, because sharedBundleAt() locks the registry again.
  fs::path path;
  {
    auto [r, lock] = bundleRegistry().lock();
    path = r.mainPath ? *r.mainPath : defaultMainPath();
  }
  // A main bundle always exists, even when its folder does not (yet).
  return sharedBundleAt(path);
}

// Affects later calls of mainBundle(); bundles already handed out keep their folder. Passing
// nullopt brings back the default.
void Bundle::setMainBundlePath(std::optional<fs::path> path) {
  auto [r, lock] = bundleRegistry().lock();
  r.mainPath = std::move(path);
}

std::shared_ptr<Bundle> Bundle::frameworkBundle(std::string_view name) {
  std::string folderName = std::string(name) + ".framework";
  std::vector<fs::path> candidates;
  {
    auto [r, lock] = bundleRegistry().lock();
    auto it = r.frameworkPaths.find(name);
    if (it != r.frameworkPaths.end()) candidates.push_back(it->second);
  }
  // A registered path is the only candidate: if its folder is missing, the default places are not
  // tried.
  if (candidates.empty()) {
    candidates.push_back(mainBundle()->bundlePath() / "Contents" / "Frameworks" / folderName);
    candidates.push_back(programFolder().parent_path() / "lib" / folderName);
    candidates.push_back(programFolder() / folderName);
  }
  for (const fs::path& c : candidates) {
    if (auto bundle = bundleWithPath(c)) return bundle;
  }
  // With the three default places this picks the second, the lib folder; with a registered path,
  // that path. The bundle is made outside the registry, so the next call looks at the candidates
  // again and can find a folder created since.
  fs::path fallback =
      candidates.size() > 1 ? candidates[candidates.size() - 2] : candidates.front();
  return std::make_shared<Bundle>(normalized(fallback));
}

void Bundle::setFrameworkBundlePath(std::string name, std::optional<fs::path> path) {
  auto [r, lock] = bundleRegistry().lock();
  if (path) {
    r.frameworkPaths[std::move(name)] = *path;
  } else {
    r.frameworkPaths.erase(name);
  }
}

void Bundle::resetForTesting() {
  auto [r, lock] = bundleRegistry().lock();
  r.bundles.clear();
  r.mainPath.reset();
  r.frameworkPaths.clear();
}

fs::path Bundle::contentsPath() const {
  if (isDirectory(path_ / "Contents")) return path_ / "Contents";
  return path_;
}

// Once a Contents folder exists, its Resources folder is the answer even if missing; otherwise
// Resources sits directly in the bundle.
fs::path Bundle::resourcePath() const {
  fs::path resources = contentsPath() / "Resources";
  return isDirectory(resources) || isDirectory(path_ / "Contents") ? resources
                                                                   : path_ / "Resources";
}

Value Bundle::infoDictionary() const {
  // Held during the read, so that concurrent first callers read the file once. The path helpers
  // called below take no lock.
  std::lock_guard<std::mutex> lock(cache_->mutex);
  if (!cache_->info) {
    fs::path file = contentsPath() / "Info.plist";
    if (!isFile(file)) file = resourcePath() / "Info.plist";
    Value info(Dictionary{});
    if (isFile(file)) {
      Error error;
      const std::optional<Data> bytes = readFileBytes(file, &error, kMaxInfoDictionaryBytes);
      const std::optional<Value> read = bytes ? PropertyList::read(*bytes, &error) : std::nullopt;
      if (read && read->isDictionary()) {
        info = *read;
      } else {
        platform::log("Bundle: unreadable " + file.string() + ": " + error.localizedDescription());
      }
    }
    // A missing or unreadable file is cached as an empty dictionary, so it is neither tried nor
    // logged again.
    cache_->info = info;
  }
  return *cache_->info;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  return infoDictionary()[Value(key)];
}

std::string Bundle::bundleIdentifier() const {
  Value v = objectForInfoDictionaryKey("CFBundleIdentifier");
  return v.isString() ? v.asString() : std::string();
}

std::string Bundle::bundleVersion() const {
  Value v = objectForInfoDictionaryKey("CFBundleVersion");
  return v.isString() ? v.asString() : std::string();
}

std::string Bundle::shortVersionString() const {
  Value v = objectForInfoDictionaryKey("CFBundleShortVersionString");
  return v.isString() ? v.asString() : std::string();
}

std::string Bundle::developmentLocalization() const {
  Value v = objectForInfoDictionaryKey("CFBundleDevelopmentRegion");
  // A missing, empty or non-string entry yields "en", so the result is never empty.
  return v.isString() && !v.asString().empty() ? v.asString() : "en";
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  std::error_code ec;
  // An error when opening or advancing ends the loop, so a missing folder gives an empty list.
  for (fs::directory_iterator it(resourcePath(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".lproj" && isDirectory(it->path()))
      out.push_back(it->path().stem().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// From most to least specific, without duplicates: the locale de_AT with development language en
// gives de_AT, de, en, Base, while en_US gives en_US, en, Base. It reads the info dictionary,
// which locks the cache mutex, so it must not be called with that mutex held.
std::vector<std::string> Bundle::searchedLocalizations() const {
  std::vector<std::string> order;
  auto add = [&](std::string language) {
    if (!language.empty() && std::find(order.begin(), order.end(), language) == order.end()) {
      order.push_back(std::move(language));
    }
  };
  std::string locale = HostConfiguration::localeIdentifier();
  add(locale);
  add(locale.substr(0, locale.find_first_of("_-")));
  add(developmentLocalization());
  add("Base");
  return order;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory,
                                                std::string_view localization) const {
  if (name.empty() || climbsOut(name) || climbsOut(type) || climbsOut(subdirectory) ||
      climbsOut(localization)) {
    return std::nullopt;
  }
  std::string file(name);
  if (!type.empty()) {
    // The type may come with or without its dot, and is not added twice: "a" and "a.png" with type
    // "png" both give "a.png".
    std::string suffix = "." + std::string(type);
    if (type.front() == '.') suffix = std::string(type);
    if (file.size() < suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      file += suffix;
    }
  }
  fs::path folder = resourcePath();
  if (!localization.empty()) folder /= std::string(localization) + ".lproj";
  if (!subdirectory.empty()) folder /= std::string(subdirectory);
  fs::path candidate = folder / file;
  // Directories count as resources too.
  if (isFile(candidate) || isDirectory(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
  // A localized copy wins over the unlocalized one, which is tried last.
  for (const std::string& language : searchedLocalizations()) {
    if (auto path = pathForResource(name, type, subdirectory, language)) return path;
  }
  return pathForResource(name, type, subdirectory, {});
}

std::optional<fs::path> Bundle::pathForImageResource(std::string_view name) const {
  static constexpr std::string_view kImageTypes[] = {"png", "jpg", "jpeg"};
  // Only the copy used for comparing is lowercased; "Photo.PNG" is recognised as an image but
  // looked up under its own spelling. A name like "logo.v2" has no image extension, so
  // "logo.v2.png" is tried first.
  std::string extension = fs::path(std::string(name)).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view type : kImageTypes) {
    if (extension.size() > 1 && std::string_view(extension).substr(1) == type) {
      return pathForResource(name, {});
    }
  }
  for (std::string_view type : kImageTypes) {
    if (auto path = pathForResource(name, type)) return path;
  }
  return std::nullopt;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
  std::string tableName = table.empty() ? "Localizable" : std::string(table);
  if (!climbsOut(tableName)) {
    for (const std::string& language : searchedLocalizations()) {
      std::string cacheKey = language + "/" + tableName;
      std::shared_ptr<const StringTable> strings;
      {
        std::lock_guard<std::mutex> lock(cache_->mutex);
        auto it = cache_->tables.find(cacheKey);
        if (it != cache_->tables.end()) strings = it->second;
      }
      if (!strings) {
        // Stays empty when there is no such table or it cannot be read. Caching the empty table
        // spares later calls the search.
        auto entries = std::make_shared<StringTable>();
        if (auto path = pathForResource(tableName, "strings", {}, language)) {
          Error error;
          auto bytes = readFileBytes(*path, &error, kMaxTableBytes);
          auto parsed = bytes ? parseStringsFile(*bytes, &error) : std::nullopt;
          if (parsed) {
            *entries = std::move(*parsed);
          } else {
            platform::log("Bundle: unreadable string table " + path->string() + ": " +
                          error.localizedDescription());
          }
        }
        std::lock_guard<std::mutex> lock(cache_->mutex);
        // If another thread stored the table meanwhile, emplace() keeps that one and the copy just
        // parsed is dropped.
        strings = cache_->tables.emplace(cacheKey, std::move(entries)).first->second;
      }
      auto found = strings->find(key);
      if (found != strings->end()) return found->second;
    }
  }
  // With no translation found, the caller's default is returned, or the key itself when the
  // default is empty.
  return value.empty() ? std::string(key) : std::string(value);
}

std::string Bundle::description() const {
  return "Bundle <" + path_.string() + ">" +
         (bundleIdentifier().empty() ? "" : " (" + bundleIdentifier() + ")");
}

}  // namespace platform
