// Layout guides: rectangles in a view's coordinates that take part in its
// layout like invisible subviews (spacers, placeholders). A guide belongs to
// the view it was added to; the layout pass sets its frame.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutItem.h"

namespace platform {

class View;

class LayoutGuide : public Object, public LayoutItem, public LayoutAnchors {
 public:
  LayoutGuide() = default;

  // Null until the guide is added to a view (View::addLayoutGuide).
  View* owningView() const { return owningView_; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  // In the owning view's coordinates, as the last layout pass left it.
  Rect frame() const { return frame_; }

  View* layoutItemView() override { return owningView_; }
  std::string layoutItemDescription() const override;

  // Internal: set by the owning view and the layout pass.
  void setOwningView(View* view) { owningView_ = view; }
  void setFrame(const Rect& frame) { frame_ = frame; }

 protected:
  std::shared_ptr<LayoutItem> anchorItem() override;

 private:
  View* owningView_ = nullptr;  // the view owns its guides
  std::string identifier_;
  Rect frame_;
};

}  // namespace platform
