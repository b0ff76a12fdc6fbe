// The updater window's web view: a view that holds the page host the page
// runs in and draws a plain picture of the page's text (QNCatalogPageDrawing),
// redrawn whenever the page's document changes. The page's own look is
// rendered by a browser for the gallery (scripts/gallery.sh).
#pragma once

#include <memory>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/ui/View.h"
#include "platform/web/WebPageHost.h"

class QN_KIT_EXPORT QNCatalogWebView : public platform::View {
 public:
  explicit QNCatalogWebView(platform::Rect frame, std::unique_ptr<platform::WebPageHost> host =
                                                      platform::WebPageHost::make())
      : platform::View(frame), host_(std::move(host)) {}

  platform::WebPageHost& host() { return *host_; }
  // The page host's delegate calls it when the main frame's document changed.
  void pageDidChange() { setNeedsDisplay(true); }

  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override;

  std::string className() const override { return "QNCatalogWebView"; }

 private:
  std::unique_ptr<platform::WebPageHost> host_;
};
