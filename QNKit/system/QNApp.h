// An application known by its bundle identifier and its bundle URL; the
// bundle, the localised name and the icon are found on first use and kept.
// Descriptors made from a URL can be shared through a process-wide cache;
// two descriptors are equal when their lower-cased bundle identifiers are.
// A descriptor is archived by its bundle identifier.
//
// The cache may be used from any thread; one descriptor's lazy fields are
// meant for one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/URL.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Coding.h"

// What a process action or a launch reports: nil, or the error.
using QNProcessCompletion = std::function<void(std::shared_ptr<platform::Error> error)>;

class QN_KIT_EXPORT QNApp : public platform::Object, public platform::Coding {
 public:
  static std::shared_ptr<QNApp> appWithURL(const platform::URL& url, bool cached);
  // The descriptor of the URL, its bundle identifier then set to the given
  // one (also on a shared cached descriptor).
  static std::shared_ptr<QNApp> appWithURL(const platform::URL& url,
                                           const std::optional<std::string>& bundleIdentifier,
                                           bool cached);
  // Null for no identifier. Cached: the shared descriptor of the installed
  // application's bundle when there is one.
  static std::shared_ptr<QNApp> appWithBundleIdentifier(
      const std::optional<std::string>& bundleIdentifier, bool cached);

  std::optional<std::string> bundleIdentifier() const;
  void setBundleIdentifier(std::optional<std::string> bundleIdentifier);
  std::optional<std::string> bundleIdentifierNormalized() const;
  std::optional<std::string> localizedName() const;
  std::optional<platform::URL> url() const;
  void setUrl(std::optional<platform::URL> url);
  std::shared_ptr<platform::Bundle> bundle() const;
  std::shared_ptr<platform::Object> icon() const;
  // Whether the workspace finds an application bundle for the identifier.
  bool installed() const;

  // Activates the running application of the identifier, or launches it
  // (to the front only when all windows are asked for).
  void launchIfNecessaryAndActivateAllWindows(bool allWindows, QNProcessCompletion completion);

  // Equal lower-cased identifiers; a descriptor without one equals nothing.
  bool isEqual(const platform::Object& other) const;
  std::size_t hash() const;

  static bool supportsSecureCoding() { return true; }
  std::string archiveClassName() const override { return "QNApp"; }
  // Writes the identifier, found first when it was never asked for.
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  // Registers the archive class (decoding answers the cached descriptor of
  // the archived identifier).
  static void registerArchiveClass();

  std::string className() const override { return "QNApp"; }

 private:
  QNApp() = default;

  mutable std::optional<std::string> bundleIdentifier_;
  mutable std::optional<std::string> bundleIdentifierNormalized_;
  mutable std::optional<std::string> localizedName_;
  mutable std::optional<platform::URL> url_;
  mutable std::shared_ptr<platform::Bundle> bundle_;
  mutable std::shared_ptr<platform::Object> icon_;
};
