// The updater window's web view: a view that holds the page host the page
// runs in and draws a plain picture of the page's text (QNCatalogPageDrawing),
// redrawn whenever the page's document changes. The page's own look is
// rendered by a browser for the gallery (scripts/gallery.sh).
//
// A person uses the picture as a page: a click on a drawn button or link
// (pressed and released on it) is a click on its element, which the page's
// own listeners hear through the document tree; buttons and links look
// hovered and pressed; Tab and Shift-Tab move the focus among them and
// Return or Space clicks the focused one; the wheel scrolls a page taller
// than the view.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QNKit/Catalog/QNCatalogPageDrawing.h"
#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNHoverTracking.h"
#include "platform/ui/View.h"
#include "platform/web/WebPageHost.h"

class QN_KIT_EXPORT QNCatalogWebView : public QNHoverTracking::HoverTrackingView<platform::View> {
 public:
  explicit QNCatalogWebView(platform::Rect frame, std::unique_ptr<platform::WebPageHost> host =
                                                      platform::WebPageHost::make());

  platform::WebPageHost& host() { return *host_; }
  // The page host's delegate calls it when the main frame's document changed.
  void pageDidChange();

  // Where the element with the id is drawn now, in the view's coordinates
  // (scrolling counted); none when it is not drawn as a button or link.
  std::optional<platform::Rect> frameOfElementWithId(std::string_view id);
  // The button or link Return and Space click; null for none.
  std::shared_ptr<platform::DocumentNode> focusedElement() const;
  // How far the page is scrolled up, in points.
  double scrollOffset() const { return scrollOffset_; }
  // The height of the whole page as drawn.
  double pageHeight();

  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return true; }
  void drawRect(const platform::Rect& dirtyRect) override;
  void setFrame(const platform::Rect& frame) override;

  bool acceptsFirstResponder() const override { return true; }
  bool respondsToIsFirstResponder() const override { return true; }
  bool isFirstResponder() const override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void mouseMoved(const platform::UIEvent& event) override;
  void setIsHovered(bool hovered) override;
  void scrollWheel(const platform::UIEvent& event) override;
  void keyDown(const platform::UIEvent& event) override;

  std::string className() const override { return "QNCatalogWebView"; }

 protected:
  const char* trackingAreaKey() const override { return "QNCatalogWebView"; }

 private:
  const QNCatalogPageDrawing::PageLayout& pageLayout();
  // The button or link drawn under the point (view coordinates).
  std::shared_ptr<platform::DocumentNode> elementAtPoint(platform::Point point);
  platform::Point pointOf(const platform::UIEvent& event) const;
  void setHoveredElement(const std::shared_ptr<platform::DocumentNode>& element);
  // Moves the focus to the next (or previous) control in page order.
  void moveFocus(bool forward);
  void scrollTo(double offset);
  void scrollToShow(const platform::DocumentNode& element);
  // Null when the element has left the page.
  std::shared_ptr<platform::DocumentNode> liveElement(
      const std::weak_ptr<platform::DocumentNode>& element) const;

  std::unique_ptr<platform::WebPageHost> host_;
  std::optional<QNCatalogPageDrawing::PageLayout> layout_;
  double scrollOffset_ = 0;
  std::weak_ptr<platform::DocumentNode> hovered_;
  std::weak_ptr<platform::DocumentNode> pressed_;
  bool pressedInside_ = false;
  std::weak_ptr<platform::DocumentNode> focused_;
};
