// A split view: its subviews side by side (vertical dividers) or stacked
// top down (horizontal dividers), one divider between neighbours, drawn in
// the divider colour. adjustSubviews shares the length along the split
// between the subviews in proportion to their sizes and gives each the
// whole breadth across it. Dragging a divider is not modelled.
#pragma once

#include <memory>

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

namespace platform {

// The platform's numbers.
enum class SplitViewDividerStyle : int { Thick = 1, Thin = 2, PaneSplitter = 3 };

class SplitView : public View {
 public:
  explicit SplitView(Rect frame = {});

  bool isFlipped() const override { return true; }

  // Vertical dividers: the subviews side by side.
  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical);
  SplitViewDividerStyle dividerStyle() const { return dividerStyle_; }
  void setDividerStyle(SplitViewDividerStyle style);
  // 1 point for the thin style, 9 for the others.
  virtual double dividerThickness() const;
  // Grey for the thin style's line, a lighter grey for the others.
  virtual std::shared_ptr<const Color> dividerColor() const;
  // Fills the rect with the divider colour.
  virtual void drawDividerInRect(const Rect& rect);

  // Places the subviews along the split (see above).
  void adjustSubviews();
  // The rect of the divider after subview `index`; empty when there is none.
  Rect dividerRectAtIndex(std::size_t index) const;

  void drawRect(const Rect& dirtyRect) override;

 private:
  bool vertical_ = false;
  SplitViewDividerStyle dividerStyle_ = SplitViewDividerStyle::Thick;
};

}  // namespace platform
