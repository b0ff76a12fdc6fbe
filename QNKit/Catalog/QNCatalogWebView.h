// The updater window's web view: a view that holds the page host the page
// runs in. The page's own picture is not drawn here (scripts/gallery.sh
// renders the page with a browser for a person to look at).
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"
#include "platform/web/WebPageHost.h"

class QN_KIT_EXPORT QNCatalogWebView : public platform::View {
 public:
  explicit QNCatalogWebView(platform::Rect frame, std::unique_ptr<platform::WebPageHost> host =
                                                      platform::WebPageHost::make())
      : platform::View(frame), host_(std::move(host)) {}

  platform::WebPageHost& host() { return *host_; }

  std::string className() const override { return "QNCatalogWebView"; }

 private:
  std::unique_ptr<platform::WebPageHost> host_;
};
