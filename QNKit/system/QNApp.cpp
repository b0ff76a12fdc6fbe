/*
 * Describes an application starting from either its URL or its bundle identifier and works out the
 * rest on demand. The lookups lean on each other: the identifier can come from the bundle, the
 * bundle from the URL, and the URL from a stored identifier through the workspace. What is found
 * is kept in mutable fields, while a failed lookup leaves its field empty and is tried again at
 * the next call. Shared descriptors live in one locked map, whose lock guards the map but not the
 * fields of the descriptors in it.
 */
#include "QNKit/system/QNApp.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "QNFoundation/Lock/QNLock.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/NoDestructor.h"
#include "platform/core/ResetRegistry.h"
#include "platform/core/Value.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/storage/KeyedUnarchiver.h"
#include "platform/storage/Workspace.h"

namespace {

constexpr const char* kBundleIdentifierKey = "bundleIdentifier";

// Descriptors by URL, shared for the life of the process (tests forget them).
struct DescriptorCache {
  qn_lock_t lock;
  std::map<std::string, std::shared_ptr<QNApp>> byURL;

  DescriptorCache() {
    qn_lock_init(&lock, qn_lock_type_unfair);
    platform::ResetRegistry::add(platform::ResetStage::SharedInstances, [this] {
      // Declared outside the locked part, so the descriptors are released after the lock is given
      // up. Those still held elsewhere live on but are no longer handed out.
      std::map<std::string, std::shared_ptr<QNApp>> forgotten;
      if (qn_lock_lock(&lock)) {
        forgotten.swap(byURL);
        qn_lock_unlock(&lock);
      }
    });
  }
};

DescriptorCache& descriptorCache() {
  // Never destroyed, so the reset hook's captured pointer stays valid until the process ends.
  static platform::NoDestructor<DescriptorCache> cache;
  return *cache;
}

// The last dot-separated part ("com.example.Mail" → "Mail").
std::string pathExtension(const std::string& identifier) {
  const auto dot = identifier.rfind('.');
  return dot == std::string::npos ? std::string() : identifier.substr(dot + 1);
}

std::string deletingPathExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  // "Mail.app" becomes "Mail" and "My.Tool.app" becomes "My.Tool". A name whose only dot comes
  // first, or whose last dot is followed by a slash, has no extension and stays whole.
  if (dot == std::string::npos || dot == 0 || name.find('/', dot) != std::string::npos) return name;
  return name.substr(0, dot);
}

}  // namespace

std::shared_ptr<QNApp> QNApp::appWithURL(const platform::URL& url, bool cached) {
  if (!cached) {
    std::shared_ptr<QNApp> app(new QNApp);
    app->url_ = url;
    return app;
  }
  auto& cache = descriptorCache();
  // A lock that cannot be taken gives null, so callers of the cached form must check the result.
  if (!qn_lock_lock(&cache.lock)) return nullptr;
  // A miss creates an empty slot, filled below under the same lock, so no other thread sees it
  // empty. The key is the URL's text, so two spellings of one location get two descriptors.
  std::shared_ptr<QNApp>& slot = cache.byURL[url.absoluteString()];
  if (!slot) {
    slot.reset(new QNApp);
    slot->url_ = url;
  }
  // Copied while the lock is held, because a reset may empty the map, and the slot with it, right
  // after the unlock.
  std::shared_ptr<QNApp> app = slot;
  qn_lock_unlock(&cache.lock);
  return app;
}

std::shared_ptr<QNApp> QNApp::appWithURL(const platform::URL& url,
                                         const std::optional<std::string>& bundleIdentifier,
                                         bool cached) {
  std::shared_ptr<QNApp> app = appWithURL(url, cached);
  // Passing no identifier clears the stored one, and the next request reads it from the bundle
  // again.
  if (app) app->setBundleIdentifier(bundleIdentifier);
  return app;
}

std::shared_ptr<QNApp> QNApp::appWithBundleIdentifier(
    const std::optional<std::string>& bundleIdentifier, bool cached) {
  if (!bundleIdentifier) return nullptr;
  if (cached) {
    // The identifier is not copied to the shared descriptor, which reads its own from the bundle.
    // When the application is not found, the call falls through to a new, unshared descriptor
    // holding just the identifier.
    if (auto path = platform::Workspace::pathForApplicationWithBundleIdentifier(*bundleIdentifier))
      return appWithURL(platform::URL::fileURLWithPath(path->string()), true);
  }
  std::shared_ptr<QNApp> app(new QNApp);
  app->bundleIdentifier_ = bundleIdentifier;
  return app;
}

std::optional<std::string> QNApp::bundleIdentifier() const {
  if (!bundleIdentifier_) {
    if (auto found = bundle()) {
      std::string identifier = found->bundleIdentifier();
      if (!identifier.empty()) bundleIdentifier_ = std::move(identifier);
    }
  }
  return bundleIdentifier_;
}

void QNApp::setBundleIdentifier(std::optional<std::string> bundleIdentifier) {
  bundleIdentifier_ = std::move(bundleIdentifier);
  // The lower-cased copy is derived from the identifier and would otherwise keep answering for the
  // old one, in isEqual and hash too.
  bundleIdentifierNormalized_.reset();
}

std::optional<std::string> QNApp::bundleIdentifierNormalized() const {
  if (!bundleIdentifierNormalized_) {
    if (auto identifier = bundleIdentifier())
      bundleIdentifierNormalized_ = platform::asciiLowercase(*identifier);
  }
  return bundleIdentifierNormalized_;
}

std::optional<platform::URL> QNApp::url() const {
  // Reads the field, not bundleIdentifier(): that method asks bundle(), which asks url(), and the
  // calls would never end.
  if (!url_ && bundleIdentifier_) {
    if (auto path = platform::Workspace::pathForApplicationWithBundleIdentifier(*bundleIdentifier_))
      url_ = platform::URL::fileURLWithPath(path->string());
  }
  return url_;
}

void QNApp::setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }

std::shared_ptr<platform::Bundle> QNApp::bundle() const {
  if (!bundle_) {
    if (auto location = url(); location && location->isFileURL()) {
      std::error_code ec;
      // The error-code form answers false instead of throwing when the path is missing or cannot
      // be read.
      if (std::filesystem::is_directory(location->path(), ec))
        bundle_ = platform::Bundle::bundleWithPath(location->path());
    }
  }
  return bundle_;
}

std::optional<std::string> QNApp::localizedName() const {
  if (localizedName_) return localizedName_;
  if (auto found = bundle()) {
    // The localised information dictionary: the bundle's InfoPlist table.
    static const std::string kMissing = "\x01";
    // The marker is handed back when the table has no such key, which tells a missing entry from a
    // real name.
    std::string name = found->localizedStringForKey("CFBundleDisplayName", kMissing, "InfoPlist");
    if (name != kMissing && !name.empty()) localizedName_ = std::move(name);
  }
  if (!localizedName_) {
    // Second choice: the name the workspace shows for the file, without its extension.
    if (auto location = url()) {
      std::string name =
          deletingPathExtension(platform::Workspace::displayNameAtPath(location->path()));
      if (!name.empty()) localizedName_ = std::move(name);
    }
  }
  if (!localizedName_) {
    // Last choice: with "com.example.Mail" and no application found, the name is "Mail".
    if (auto identifier = bundleIdentifier()) localizedName_ = pathExtension(*identifier);
  }
  return localizedName_;
}

std::shared_ptr<platform::Object> QNApp::icon() const {
  if (!icon_) {
    // Checked first so that no icon is kept for a missing file; once the file appears, a later
    // call can still find its icon.
    if (auto location = url(); location && platform::Workspace::isPresentAtPath(location->path()))
      icon_ = platform::Workspace::iconForFile(location->path());
  }
  return icon_;
}

bool QNApp::installed() const {
  // The workspace is asked on every call, so the answer follows installs and removals.
  auto identifier = bundleIdentifier();
  return identifier && platform::Workspace::pathForApplicationWithBundleIdentifier(*identifier);
}

bool QNApp::isEqual(const platform::Object& other) const {
  const auto* app = dynamic_cast<const QNApp*>(&other);
  if (app == nullptr) return false;
  const auto mine = bundleIdentifierNormalized();
  const auto theirs = app->bundleIdentifierNormalized();
  // The URL plays no part, so two copies of one application are equal. Without an identifier a
  // descriptor does not even equal itself.
  return mine && theirs && *mine == *theirs;
}

std::size_t QNApp::hash() const {
  const auto normalized = bundleIdentifierNormalized();
  // Built from the same lower-cased identifier as isEqual, so equal descriptors hash alike; all
  // those without one share a single hash. Setting another identifier changes the hash, so do not
  // do that while the descriptor is a key in a hashed container.
  return ~std::hash<std::string>()(normalized.value_or(std::string()));
}

void QNApp::encodeWithCoder(platform::KeyedArchiver& coder) const {
  // Asked for first, so a descriptor made from a URL keeps its identifier.
  if (auto identifier = bundleIdentifier())
    coder.encodeObject(platform::Value(*identifier), kBundleIdentifierKey);
}

void QNApp::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ArchiveClassRegistry::registerClass(
        "QNApp", "", [](platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Object> {
          const platform::Value identifier =
              coder.decodeObjectOfClass(kBundleIdentifierKey, "NSString");
          // An archive written without an identifier has no string here and decodes to null.
          if (!identifier.isString()) return nullptr;
          return appWithBundleIdentifier(identifier.asString(), true);
        });
  });
}
