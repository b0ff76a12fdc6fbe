// A segmented control: a row of segments, each with a label, an image or
// both, of which at most one is selected (the select-one tracking mode, the
// only one its users need). A click on a segment selects it and sends the
// control's action to its target through the application; selecting from
// code sends nothing.
//
// Segments are as wide as their content (image plus label, padded) unless a
// width is set; sizeToFit makes the frame the row's width and the standard
// height. The control draws a rounded outline split by separators, the
// selected segment filled with the accent colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Class.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

namespace platform {

class SegmentedControl : public Control {
 public:
  // No segment selected.
  static constexpr std::int64_t kNoSegment = -1;
  // The height sizeToFit gives.
  static constexpr double kStandardHeight = 24;

  explicit SegmentedControl(Rect frame = {});
  static const std::shared_ptr<Class>& runtimeClass();

  std::int64_t segmentCount() const { return static_cast<std::int64_t>(segments_.size()); }
  // New segments are empty; a selection beyond the new count is cleared.
  void setSegmentCount(std::int64_t count);

  // Out-of-range indexes read as empty and are ignored when set.
  std::string labelForSegment(std::int64_t segment) const;
  void setLabel(std::string label, std::int64_t segment);
  std::shared_ptr<Image> imageForSegment(std::int64_t segment) const;
  void setImage(std::shared_ptr<Image> image, std::int64_t segment);
  ImageScaling imageScalingForSegment(std::int64_t segment) const;
  void setImageScaling(ImageScaling scaling, std::int64_t segment);
  // Zero: as wide as the content.
  double widthForSegment(std::int64_t segment) const;
  void setWidth(double width, std::int64_t segment);

  std::int64_t selectedSegment() const { return selectedSegment_; }
  // kNoSegment (or any index outside the segments) clears the selection.
  void setSelectedSegment(std::int64_t segment);

  // The segment's rect in the bounds (the segments laid left to right).
  Rect rectForSegment(std::int64_t segment) const;
  // The segment under a point of the bounds; kNoSegment for none.
  std::int64_t segmentAtPoint(Point point) const;

  Size sizeThatFits(Size size) const override;
  void sizeToFit() override;
  Size intrinsicContentSize() const override { return sizeThatFits({}); }

  void drawRect(const Rect& dirtyRect) override;
  // Selects the segment under the mouse and sends the action.
  void mouseDown(const UIEvent& event) override;
  std::string className() const override { return "SegmentedControl"; }

 private:
  struct Segment {
    std::string label;
    std::shared_ptr<Image> image;
    ImageScaling imageScaling = ImageScaling::ProportionallyDown;
    double width = 0;
  };

  const Segment* segmentAt(std::int64_t segment) const;
  Segment* segmentAt(std::int64_t segment);
  // The width the segment takes: its set width, else its content's.
  double contentWidth(const Segment& segment) const;
  Value labelAttributes(bool selected) const;

  std::vector<Segment> segments_;
  std::int64_t selectedSegment_ = kNoSegment;
};

}  // namespace platform
