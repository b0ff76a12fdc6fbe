// The clip view: shows part of its document view, the part its bounds origin
// points at. Scrolling moves the bounds origin, kept within the document.
#pragma once

#include <memory>

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

class ClipView : public View {
 public:
  explicit ClipView(Rect frame = {});

  const std::shared_ptr<View>& documentView() const { return documentView_; }
  void setDocumentView(std::shared_ptr<View> view);
  // The document's frame, and the part of it that shows (in the clip view's
  // coordinates, which are the document's superview coordinates).
  Rect documentRect() const;
  Rect documentVisibleRect() const;
  // The bounds moved within the document as far as it reaches.
  virtual Rect constrainBoundsRect(const Rect& proposed) const;
  void scrollToPoint(Point point);
  // Space at the edges that other views cover (a bar above the content, say):
  // what shows unobstructed is the bounds inset by them. Stored only.
  const EdgeInsets& contentInsets() const { return contentInsets_; }
  void setContentInsets(const EdgeInsets& insets) { contentInsets_ = insets; }

  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  const std::shared_ptr<const Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<const Color> color) {
    backgroundColor_ = std::move(color);
  }

  void drawRect(const Rect& dirtyRect) override;

 private:
  std::shared_ptr<View> documentView_;
  bool drawsBackground_ = true;
  std::shared_ptr<const Color> backgroundColor_;
  EdgeInsets contentInsets_;
};

}  // namespace platform
