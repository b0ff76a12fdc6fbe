/*
 * Measures the segment labels, derives the knob's size and place from them, and draws the bar,
 * labels and knob. The view passes its segments to its cell, which stores the widest label width
 * as the base of the knob's width. Drawing starts from the knob's rectangle: its middle divides
 * the bar's two colours and decides each label's colour. The segments are shared objects, so a
 * width measured by one cell is kept in the segment itself.
 */
#include "QNKit/controls/QNLabelSlider.h"

#include <cmath>

#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/LayoutConstraint.h"

using platform::Rect;

namespace {

// Narrowing to float comes before the floor, so a value a hair below a whole number counts as that
// number: 2.9999999999 gives 3, not 2.
float floorf32(double value) { return std::floor(static_cast<float>(value)); }

void fillRounded(const Rect& rect, double radius, const platform::Color& color) {
  color.setFill();
  platform::BezierPath::roundedRect(rect, radius, radius)->fill();
}

}  // namespace

std::shared_ptr<QNLabelSliderSegment> QNLabelSliderSegment::segmentWithRangeFromValue(
    double fromValue, double toValue, std::string label, bool showInSlider,
    unsigned sliderLabelAlignment, LabelForValueBlock labelForValueBlock) {
  auto segment = std::make_shared<QNLabelSliderSegment>();
  segment->fromValue = fromValue;
  segment->toValue = toValue;
  segment->setLabel(std::move(label));
  segment->showInSlider = showInSlider;
  segment->sliderLabelAlignment = sliderLabelAlignment;
  segment->maximumLabelWidth = -1;
  segment->labelForValueBlock = std::move(labelForValueBlock);
  return segment;
}

// A new label does not resize a knob by itself; the cell measures it at its next setSegments.
void QNLabelSliderSegment::setLabel(std::string label) {
  label_ = std::move(label);
  maximumLabelWidth = -1;
}

// The callback takes precedence over the label, even when both are set.
std::string QNLabelSliderSegment::labelForValue(double value) const {
  return labelForValueBlock ? labelForValueBlock(*this, value) : label_;
}

double QNLabelSliderSegment::computeMaximumLabelWidthWithTextAttributes(
    const platform::Value& attributes) {
  maximumLabelWidth = platform::StringDrawing::sizeWithAttributes(label_, attributes).width;
  return maximumLabelWidth;
}

platform::Value QNLabelSliderCell::knobTextAttrForKnob(bool forKnob) {
  auto theme = QNTheme::sharedTheme();
  if (forKnob) {
    return theme->textAttributesWithControlSize(platform::ControlSize::Small, false,
                                                platform::Color::blackColor(),
                                                theme->recessedShadow());
  }
  return theme->textAttributesWithControlSize(platform::ControlSize::Mini, false,
                                              platform::Color::white(1, 0.7), nullptr);
}

void QNLabelSliderCell::setSegments(QNLabelSliderSegments segments) {
  segments_ = std::move(segments);
  const platform::Value attributes = knobTextAttrForKnob(true);
  // Starting from zero lets the knob shrink when the new labels are shorter. Without segments it
  // stays zero and the knob becomes as wide as it is high.
  knobWidth_ = 0;
  for (const auto& segment : segments_) {
    // -1 means not measured; any other width is taken as it is, without measuring again.
    if (segment->maximumLabelWidth == -1) {
      segment->computeMaximumLabelWidthWithTextAttributes(attributes);
    }
    if (segment->maximumLabelWidth > knobWidth_) knobWidth_ = segment->maximumLabelWidth;
  }
  if (auto* view = controlView()) view->setNeedsDisplay(true);
}

// With a range of 0 to 100 and a width of 200, the value 25 lies at 50. Nothing is clamped, so a
// segment reaching past the slider's range gets an offset outside the width.
double QNLabelSliderCell::offsetForValue(double value, double width) const {
  const double range = maxValue() - minValue();
  if (range == 0) return 0;  // an empty range keeps everything at the start
  return (value - minValue()) * width / range;
}

Rect QNLabelSliderCell::barRectFlipped(bool) const {
  return controlView() ? controlView()->bounds() : Rect{};
}

Rect QNLabelSliderCell::knobRectFlipped(bool) const {
  const Rect bounds = barRectFlipped(false);
  // The height is added to the label width to leave room for the round ends.
  const double knob = knobWidth_ + bounds.size.height;
  const double travel = bounds.size.width - knob;
  const double range = maxValue() - minValue();
  // Adding 0.5 before the floor rounds to the nearest whole point. With bounds 200 by 21 and a
  // label width of 59, the knob is 80 wide and travels 120; halfway through the range, 60.5 gives
  // x = 60.
  const double x =
      range == 0
          ? 0
          : std::floor(static_cast<float>((doubleValue() - minValue()) * travel / range + 0.5));
  return {{bounds.origin.x + x, bounds.origin.y}, {knob, bounds.size.height}};
}

// The knob comes last because it covers the seam between the bar's two colours.
void QNLabelSliderCell::drawWithFrame(const Rect& frame, platform::View& controlView) {
  drawBarAndLabels(frame, controlView);
  drawKnobWithText(knobRectFlipped(controlView.isFlipped()));
}

void QNLabelSliderCell::drawBarAndLabels(const Rect& frame, platform::View& controlView) const {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  auto theme = QNTheme::sharedTheme();
  const Rect knob = knobRectFlipped(controlView.isFlipped());
  // Without the pressed bit the bar keeps its colours while the mouse is down.
  const QNThemeUIState state = QNViewTools::themeUIState(controlView) & ~QNThemeUIStatePressed;
  const Rect bar{{frame.origin.x + 1, frame.origin.y + 3},
                 {frame.size.width - 2, frame.size.height - 6}};
  const double split = floorf32(knob.origin.x + knob.size.width / 2);
  const double radius = floorf32(bar.size.height / 2);
  context->saveGraphicsState();
  // Both parts have round ends on both sides; the ones that meet at the split are hidden under the
  // knob.
  fillRounded({{bar.origin.x + split, bar.origin.y}, {bar.size.width - split, bar.size.height}},
              radius, *theme->systemInactiveColorForUIState(state, 1.0));
  fillRounded({bar.origin, {split, bar.size.height}}, radius,
              *theme->systemActiveColorForUIState(state, 1.0));
  context->restoreGraphicsState();

  // Labels are laid out between the bar's round ends. A frame 200 by 21 gives a bar 198 by 15, a
  // radius of 7 and a lane 184 wide, so a segment over the first half of the range gets a stretch
  // of 92.
  const double laneX = bar.origin.x + radius, laneY = bar.origin.y + 1;
  const double laneWidth = bar.size.width - 2 * radius, laneHeight = bar.size.height - 4;
  platform::Value attributes = knobTextAttrForKnob(false);
  for (const auto& segment : segments_) {
    if (!segment->showInSlider) continue;
    const double start = laneX + offsetForValue(segment->fromValue, laneWidth);
    const double stretch =
        offsetForValue(segment->toValue, laneWidth) - offsetForValue(segment->fromValue, laneWidth);
    const double width =
        platform::StringDrawing::sizeWithAttributes(segment->label(), attributes).width;
    // Centred unless one of the next two cases applies: a label 31 wide in a stretch of 92 starts
    // 30 in. A label wider than its stretch gives a negative offset and sticks out on both sides.
    double x = start + std::floor((stretch - width) / 2);
    if (segment->sliderLabelAlignment == QNLabelSliderSegment::kAlignLeft) x = start;
    if (segment->sliderLabelAlignment == QNLabelSliderSegment::kAlignRight) {
      x = start + stretch - width;
    }
    const Rect labelRect{{x, laneY}, {width, laneHeight}};
    // White on the accent part, dark beyond it.
    const bool onAccent = split > labelRect.origin.x + labelRect.size.width / 2;
    // Replaces the colour from knobTextAttrForKnob. The attributes are reused by the next label,
    // so the colour has to be set on every pass.
    attributes.set(
        platform::Value(platform::kForegroundColorAttributeName),
        platform::Value(onAccent ? platform::Color::white(1) : platform::Color::white(0.1)));
    QNStringDrawingTools::drawInRect(segment->label(), labelRect, attributes, true, false);
  }
}

void QNLabelSliderCell::drawKnobWithText(const Rect& knob) const {
  std::optional<std::string> text;
  const double value = doubleValue();
  // Both ends of a segment belong to it and the first match wins: with segments 0 to 10 and 10 to
  // 20, the value 10 shows the first. A value in no segment leaves the knob without text.
  for (const auto& segment : segments_) {
    if (segment->fromValue <= value && value <= segment->toValue) {
      text = segment->labelForValue(value);
      break;
    }
  }
  const double radius = floorf32(knob.size.height / 2);
  const Rect inset{{knob.origin.x + 0.5, knob.origin.y + 0.5},
                   {knob.size.width - 1, knob.size.height - 1}};
  // The shadow stays set after the knob, as the platform leaves it.
  platform::Shadow shadow;
  shadow.setShadowColor(platform::Color::white(0, 0.8));
  shadow.setShadowBlurRadius(1);
  shadow.set();
  fillRounded(inset, radius, *platform::Color::white(isHighlighted() ? 0.925 : 1.0));
  if (text) {
    QNStringDrawingTools::drawInRect(*text, inset, knobTextAttrForKnob(true), true, true);
  }
}

// Installs the cell class that setSegments looks for with its cast.
QNLabelSliderView::QNLabelSliderView(Rect frame)
    : Slider(frame, std::make_shared<QNLabelSliderCell>()) {}

std::shared_ptr<QNLabelSliderView> QNLabelSliderView::labelSliderWithSegments(
    QNLabelSliderSegments segments) {
  auto slider = std::make_shared<QNLabelSliderView>(Rect{});
  slider->setTranslatesAutoresizingMaskIntoConstraints(false);
  slider->setSegments(std::move(segments));
  slider->heightAnchor().constraintEqualToConstant(21)->setActive(true);
  return slider;
}

// The view and the cell hold separate lists of the same segment objects. If the cell has been
// replaced by one of another class, only the view's list changes.
void QNLabelSliderView::setSegments(QNLabelSliderSegments segments) {
  segments_ = segments;
  if (auto* cell = dynamic_cast<QNLabelSliderCell*>(this->cell().get())) {
    cell->setSegments(std::move(segments));
  }
}
