/*
 * Lays out, draws and tracks a row of segments of which at most one is selected. A single width
 * rule feeds the segment rects, the hit test and the fitting size, so what is drawn, clicked and
 * measured agrees. Nothing of the layout is stored: positions are summed from the left each time,
 * and a setter needs only to change its segment and ask for a redraw. Index checks go through one
 * lookup that answers null outside the row. A click selects first and then sends the action.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace platform {

namespace {

// Padding on each side of a segment's content, the gap between its image
// and label, and the largest image side.
constexpr double kSegmentPadding = 8;
constexpr double kImageLabelGap = 4;
constexpr double kImageSide = 16;
constexpr double kCornerRadius = 4;
constexpr double kFontSize = 13;

}  // namespace

SegmentedControl::SegmentedControl(Rect frame) : Control(frame, std::make_shared<Cell>()) {
  // The class object is a function-local static, built at the first call; calling it here means it
  // exists once there is an instance.
  runtimeClass();
}

const std::shared_ptr<Class>& SegmentedControl::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<SegmentedControl>("SegmentedControl", Control::runtimeClass()).commit();
  return cls;
}

// The pointer leads into the vector's storage, so it must not be kept across setSegmentCount,
// which may move or remove the segments.
const SegmentedControl::Segment* SegmentedControl::segmentAt(std::int64_t segment) const {
  if (segment < 0 || segment >= segmentCount()) return nullptr;
  return &segments_[static_cast<std::size_t>(segment)];
}

SegmentedControl::Segment* SegmentedControl::segmentAt(std::int64_t segment) {
  if (segment < 0 || segment >= segmentCount()) return nullptr;
  return &segments_[static_cast<std::size_t>(segment)];
}

void SegmentedControl::setSegmentCount(std::int64_t count) {
  // A negative count becomes 0. Segments below the new count keep their label, image and width.
  segments_.resize(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  // With segment 3 selected, a count of 4 keeps the selection and a count of 3 clears it. The
  // value for no selection is -1, which is below any count and so passes unchanged.
  if (selectedSegment_ >= segmentCount()) selectedSegment_ = kNoSegment;
  setNeedsDisplay(true);
}

std::string SegmentedControl::labelForSegment(std::int64_t segment) const {
  const Segment* s = segmentAt(segment);
  return s ? s->label : std::string();
}

void SegmentedControl::setLabel(std::string label, std::int64_t segment) {
  if (Segment* s = segmentAt(segment)) {
    s->label = std::move(label);
    setNeedsDisplay(true);
  }
}

std::shared_ptr<Image> SegmentedControl::imageForSegment(std::int64_t segment) const {
  const Segment* s = segmentAt(segment);
  return s ? s->image : nullptr;
}

void SegmentedControl::setImage(std::shared_ptr<Image> image, std::int64_t segment) {
  if (Segment* s = segmentAt(segment)) {
    s->image = std::move(image);
    setNeedsDisplay(true);
  }
}

ImageScaling SegmentedControl::imageScalingForSegment(std::int64_t segment) const {
  const Segment* s = segmentAt(segment);
  return s ? s->imageScaling : ImageScaling::ProportionallyDown;
}

void SegmentedControl::setImageScaling(ImageScaling scaling, std::int64_t segment) {
  if (Segment* s = segmentAt(segment)) {
    s->imageScaling = scaling;
    setNeedsDisplay(true);
  }
}

double SegmentedControl::widthForSegment(std::int64_t segment) const {
  const Segment* s = segmentAt(segment);
  return s ? s->width : 0;
}

void SegmentedControl::setWidth(double width, std::int64_t segment) {
  if (Segment* s = segmentAt(segment)) {
    // A negative width is stored as 0, which contentWidth takes as no set width.
    s->width = std::max(width, 0.0);
    setNeedsDisplay(true);
  }
}

void SegmentedControl::setSelectedSegment(std::int64_t segment) {
  // Every index outside the row turns into kNoSegment, so selectedSegment_ is either that or a
  // valid index, as drawing and setSegmentCount expect.
  const std::int64_t selected = segmentAt(segment) ? segment : kNoSegment;
  if (selected == selectedSegment_) return;
  selectedSegment_ = selected;
  setNeedsDisplay(true);
}

// Only the colour depends on the selection. The font is the same, so contentWidth can measure with
// the unselected attributes and the row does not shift when the selection moves.
Value SegmentedControl::labelAttributes(bool selected) const {
  return Value::dictionary({{kFontAttributeName, Value(Font::systemFontOfSize(kFontSize))},
                            {kForegroundColorAttributeName,
                             Value(selected ? Color::whiteColor() : Color::controlTextColor())}});
}

double SegmentedControl::contentWidth(const Segment& segment) const {
  // A set width is the whole width, padding included: 50 leaves 34 for the content once drawRect
  // has taken 8 from each side.
  if (segment.width > 0) return segment.width;
  double width = 0;
  if (segment.image) width += std::min(segment.image->size().width, kImageSide);
  if (!segment.label.empty()) {
    if (width > 0) width += kImageLabelGap;
    width +=
        std::ceil(StringDrawing::sizeWithAttributes(segment.label, labelAttributes(false)).width);
  }
  // An image 32 wide counts as 16; with a label measuring 30.2, rounded up to 31, the segment
  // takes 16 + 4 + 31 + 16 = 67.
  return width + 2 * kSegmentPadding;
}

Rect SegmentedControl::rectForSegment(std::int64_t segment) const {
  if (!segmentAt(segment)) return {};
  double x = 0;
  // Each rect starts where the widths before it end. The row is not stretched to the bounds, so
  // space may remain at the right.
  for (std::int64_t i = 0; i < segment; ++i) x += contentWidth(segments_[i]);
  return {{x, 0},
          {contentWidth(segments_[static_cast<std::size_t>(segment)]), bounds().size.height}};
}

std::int64_t SegmentedControl::segmentAtPoint(Point point) const {
  if (point.y < 0 || point.y >= bounds().size.height) return kNoSegment;
  double x = 0;
  for (std::int64_t i = 0; i < segmentCount(); ++i) {
    const double width = contentWidth(segments_[static_cast<std::size_t>(i)]);
    // The left edge belongs to the segment and the right edge to the next one: with two segments
    // 40 wide, x = 40 falls in segment 1 and x = 80 in none.
    if (point.x >= x && point.x < x + width) return i;
    x += width;
  }
  return kNoSegment;
}

Size SegmentedControl::sizeThatFits(Size) const {
  double width = 0;
  for (const Segment& segment : segments_) width += contentWidth(segment);
  return {width, kStandardHeight};
}

void SegmentedControl::sizeToFit() { setFrameSize(sizeThatFits({})); }

void SegmentedControl::drawRect(const Rect&) {
  const Rect outline = insetRect(bounds(), 0.5, 0.5);
  Color::whiteColor()->setFill();
  BezierPath::roundedRect(outline, kCornerRadius, kCornerRadius)->fill();
  for (std::int64_t i = 0; i < segmentCount(); ++i) {
    const Segment& segment = segments_[static_cast<std::size_t>(i)];
    const Rect rect = rectForSegment(i);
    const bool selected = i == selectedSegment_;
    if (selected) {
      Color::alternateSelectedControlColor()->setFill();
      // The selected rect has square corners, so it is clipped to the rounded outline. Saving and
      // restoring the state keeps the clip off the images, labels and separators drawn afterwards.
      auto clip = BezierPath::roundedRect(outline, kCornerRadius, kCornerRadius);
      auto fill = BezierPath::rect(rect);
      GraphicsContext::currentContext()->saveGraphicsState();
      clip->addClip();
      fill->fill();
      GraphicsContext::currentContext()->restoreGraphicsState();
    }
    const Rect content = insetRect(rect, kSegmentPadding, 0);
    double x = content.origin.x;
    if (segment.image) {
      const double side = std::min(kImageSide, content.size.height);
      // Centred vertically on a whole unit: a side of 16 in a height of 24 starts 4 from the edge.
      // The width also shrinks to the content when the segment is narrow.
      const Rect area{{x, content.origin.y + std::floor((content.size.height - side) / 2)},
                      {std::min(side, content.size.width), side}};
      const Rect imageRect = imageRectForScaling(segment.image->size(), area, segment.imageScaling);
      segment.image->drawInRect(imageRect, {}, CompositingOperation::SourceOver, 1, true);
      x += area.size.width + kImageLabelGap;
    }
    if (!segment.label.empty()) {
      const Value attributes = labelAttributes(selected);
      const Size size = StringDrawing::sizeWithAttributes(segment.label, attributes);
      StringDrawing::drawInRect(
          segment.label,
          {{x, content.origin.y + std::floor((content.size.height - size.height) / 2)},
           {std::max(0.0, maxX(content) - x), size.height}},
          attributes);
    }
    // A separator stands at a segment's left edge, so the first has none, and neither side of the
    // selected segment gets one. With segment 1 of four selected, only segment 3 draws its line.
    if (i > 0 && !selected && i - 1 != selectedSegment_) {
      Color::calibratedWhite(0.75)->setFill();
      BezierPath::fillRect({{rect.origin.x, 3}, {1, std::max(0.0, bounds().size.height - 6)}});
    }
  }
  // Stroked last, so that the outline lies over the selected fill.
  Color::calibratedWhite(0.65)->setStroke();
  BezierPath::roundedRect(outline, kCornerRadius, kCornerRadius)->stroke();
}

void SegmentedControl::mouseDown(const UIEvent& event) {
  if (!isEnabled()) return;
  const std::int64_t segment =
      segmentAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
  // Clicks in the space past the last segment change nothing and send nothing.
  if (segment == kNoSegment) return;
  // Selected before sending, so the target reads the new index. A click on the segment already
  // selected still sends the action.
  setSelectedSegment(segment);
  sendAction(action(), target());
}

}  // namespace platform
