// The "qncatalog" URL scheme the updater page loads icons through:
// "qncatalog:///icon/app?bundleID=<identifier>" answers a PNG of the
// installed application's icon (128 by 128 points), or of the generic
// application icon when no such application or icon exists. Any other URL
// answers an empty response. Nothing is cached.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Value.h"
#include "platform/web/URLSchemeHandler.h"

class QN_KIT_EXPORT QNCatalogURLProtocol : public platform::URLSchemeHandler {
 public:
  static std::string urlSchemeName() { return "qncatalog"; }
  // Registers the scheme with the page hosts' URL loading, once per process.
  static void registerProtocol();

  // Whether the URL's scheme is ours, ignoring case.
  bool canHandleURL(const platform::URL& url) const override;
  void startLoading(const platform::URL& url, platform::URLSchemeTask& task) override;
  void stopLoading() override {}

  // The PNG data of the icon of the application with the identifier.
  static std::optional<platform::Data> applicationIconPNG(const std::string& bundleIdentifier);
};
