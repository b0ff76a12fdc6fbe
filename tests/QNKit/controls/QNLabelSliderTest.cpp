// The label slider: the knob's width and place, the texts of the bar and
// the knob, its height under auto layout, and dragging through the
// platform slider's tracking.
#include <gtest/gtest.h>

#include <cmath>

#include "QNKit/controls/QNLabelSlider.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::makeRect;
using Segment = QNLabelSliderSegment;

// The ranges meet at -1 and 1, so those values belong to two segments at once. "Default" is kept
// out of the bar and can only show on the knob. The last segment makes its knob text from the
// value and drops the fraction: 40.0 becomes "+40".
QNLabelSliderSegments threeSegments() {
  return {
      Segment::segmentWithRangeFromValue(-100, -1, "Later", true, Segment::kAlignLeft, nullptr),
      Segment::segmentWithRangeFromValue(-1, 1, "Default", false, Segment::kAlignCentre, nullptr),
      Segment::segmentWithRangeFromValue(
          1, 100, "Sooner", true, Segment::kAlignRight,
          [](const Segment&, double v) { return "+" + std::to_string(static_cast<int>(v)); })};
}

// The bar is 300 x 21 and the range -100 to 100, so the value 0 lies exactly halfway. The knob
// positions worked out in the tests rest on these numbers.
std::shared_ptr<QNLabelSliderView> makeSlider(QNLabelSliderSegments segments) {
  auto slider = std::make_shared<QNLabelSliderView>(makeRect(0, 0, 300, 21));
  slider->setMinValue(-100);
  slider->setMaxValue(100);
  slider->setSegments(std::move(segments));
  return slider;
}

// Draws the whole slider and returns its texts in drawing order: first the labels in the bar, then
// the knob's text if it has one.
std::vector<std::string> textsDrawn(QNLabelSliderView& slider) {
  platform::testing::DrawingCanvas canvas({300, 21});
  slider.drawRect(slider.bounds());
  std::vector<std::string> texts;
  for (const auto& op : canvas.opsOfKind(DrawingOpKind::Text)) texts.push_back(op.text);
  return texts;
}

// The knob's place is the free travel, which is the bar's width less the knob's, times the value's
// share of the range, rounded to a whole point.
TEST(QNLabelSliderTest, TheKnobIsAsWideAsTheWidestLabelAndSitsAtTheValue) {
  auto slider = makeSlider({});
  auto* cell = dynamic_cast<QNLabelSliderCell*>(slider->cell().get());
  // No segments: as wide as the bar is high.
  EXPECT_EQ(cell->knobRectFlipped(false), makeRect(floor(0.5 * 279 + 0.5), 0, 21, 21));

  auto segments = threeSegments();
  slider->setSegments(segments);
  // The knob's own text attributes are used, since its labels may measure differently from those
  // in the bar.
  const auto knobAttributes = QNLabelSliderCell::knobTextAttrForKnob(true);
  double widest = 0;
  for (const char* label : {"Later", "Default", "Sooner"}) {
    widest =
        std::max(widest, platform::StringDrawing::sizeWithAttributes(label, knobAttributes).width);
  }
  EXPECT_EQ(cell->knobWidth(), widest);  // "Default" counts though not in the bar
  slider->setDoubleValue(0);
  // The bar's height of 21 is added to the widest label, which leaves room around the text.
  const double knob = widest + 21;
  EXPECT_EQ(cell->knobRectFlipped(false).origin.x, std::floor(0.5f * (300 - knob) + 0.5f));
  EXPECT_EQ(cell->knobRectFlipped(false).size.width, knob);

  // A new label resets the measure; the knob keeps its width until set again.
  segments[1]->setLabel("A much longer default");
  EXPECT_EQ(segments[1]->maximumLabelWidth, -1);
  EXPECT_EQ(cell->knobWidth(), widest);
  slider->setSegments(segments);
  EXPECT_GT(cell->knobWidth(), widest);
}

// Both ends of a range belong to it, and the first match in list order wins. The value -1 lies in
// "Later" and in "Default", and the knob shows "Later".
TEST(QNLabelSliderTest, TheKnobShowsTheFirstSegmentHoldingTheValue) {
  auto slider = makeSlider(threeSegments());
  struct TextCase {
    double value;
    std::vector<std::string> texts;  // bar labels, then the knob's text
  };
  for (const TextCase& c :
       {TextCase{-1, {"Later", "Sooner", "Later"}}, TextCase{0, {"Later", "Sooner", "Default"}},
        TextCase{40, {"Later", "Sooner", "+40"}}}) {
    SCOPED_TRACE(c.value);
    slider->setDoubleValue(c.value);
    EXPECT_EQ(textsDrawn(*slider), c.texts);
  }
  // Outside every segment: no knob text.
  slider->setSegments({Segment::segmentWithRangeFromValue(50, 60, "Mid", false, 2, nullptr)});
  // The only segment covers 50 to 60 and is not shown in the bar, so any text found here would
  // have to be the knob's.
  slider->setDoubleValue(0);
  EXPECT_TRUE(textsDrawn(*slider).empty());
}

// At the value 0 the knob is in the middle, with "Later" to its left and "Sooner" to its right, so
// one drawing shows both colours.
TEST(QNLabelSliderTest, BarLabelsAreWhiteLeftOfTheKnobAndDarkBeyond) {
  auto slider = makeSlider(threeSegments());
  slider->setDoubleValue(0);  // the split in the middle
  platform::testing::DrawingCanvas canvas({300, 21});
  slider->drawRect(slider->bounds());
  const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "Later");
  EXPECT_EQ(texts[0].color[0], 1.0);
  EXPECT_EQ(texts[1].text, "Sooner");
  EXPECT_NEAR(texts[1].color[0], 0.1, 1e-9);
  // The knob's outline: inset by half a point, with its shadow.
  const auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
  // The knob is drawn after the two parts of the bar, so it is the third fill. Half a point off at
  // the top and bottom leaves 21 - 1 = 20.
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_TRUE(fills[2].shadow);
  EXPECT_NEAR(fills[2].rect.size.height, 20, 1e-9);
}

// The bar 300 x 21 gives the rect (1, 3, 298, 15) and the radius 7, so the
// label lane starts at x = 1 + 7 and is 298 - 2 * 7 = 284 wide. Each label
// sits at the left, the right or the middle of its segment's stretch.
TEST(QNLabelSliderTest, BarLabelsSitInTheLaneAsTheirAlignmentSays) {
  // The ranges take a quarter, a half and a quarter of the lane. With 284 to share, the middle
  // segment starts at 8 + 71 = 79 and is 142 wide.
  auto slider = makeSlider({
      Segment::segmentWithRangeFromValue(-100, -50, "L", true, Segment::kAlignLeft, nullptr),
      Segment::segmentWithRangeFromValue(-50, 50, "Centre", true, Segment::kAlignCentre, nullptr),
      Segment::segmentWithRangeFromValue(50, 100, "Right", true, Segment::kAlignRight, nullptr),
  });
  slider->setDoubleValue(-100);
  const auto barAttributes = QNLabelSliderCell::knobTextAttrForKnob(false);
  auto widthOf = [&](const char* label) {
    return platform::StringDrawing::sizeWithAttributes(label, barAttributes).width;
  };
  platform::testing::DrawingCanvas canvas({300, 21});
  slider->drawRect(slider->bounds());
  const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 4u);  // three bar labels, then the knob's
  struct LabelCase {
    const char* text;
    double x;
  };
  const double lane = 8, width = 284;
  // The left label starts at the lane's start and the right one ends at its end. The middle label
  // gets half of the space left in its stretch, rounded down to a whole point.
  const LabelCase expected[] = {
      {"L", lane},
      {"Centre", lane + width / 4 + std::floor((width / 2 - widthOf("Centre")) / 2)},
      {"Right", lane + width - widthOf("Right")},
  };
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(expected[k].text);
    EXPECT_EQ(texts[k].text, expected[k].text);
    EXPECT_NEAR(texts[k].rect.origin.x, expected[k].x, 1e-9);
    // The text is centred in a box 11 high, again rounded down. Taking that offset away leaves the
    // top of the box, 4, whatever the font's height.
    EXPECT_NEAR(texts[k].rect.origin.y - std::floor((11 - texts[k].rect.size.height) / 2), 4, 1e-9);
  }
}

// With equal ends the range is zero long and the value has no share of it to compute, so the knob
// has to stay at 0. Drawing is run as well, because the bar labels are placed with the same range.
TEST(QNLabelSliderTest, AnEmptyRangeKeepsTheKnobAtTheStart) {
  auto slider = makeSlider(threeSegments());
  slider->setMinValue(5);
  slider->setMaxValue(5);
  slider->setDoubleValue(5);
  auto* cell = dynamic_cast<QNLabelSliderCell*>(slider->cell().get());
  EXPECT_EQ(cell->knobRectFlipped(false).origin.x, 0);
  EXPECT_NO_FATAL_FAILURE(textsDrawn(*slider));
}

// The constraints fix the leading edge, the top and the width of 300 but not the height, so the 21
// must come from the slider itself.
TEST(QNLabelSliderTest, LaidOutTwentyOneHighAndDraggedThroughItsKnob) {
  auto window = platform::Window::make(makeRect(0, 0, 400, 100));
  window->makeKeyAndOrderFront();
  auto slider = QNLabelSliderView::labelSliderWithSegments(threeSegments());
  slider->setMinValue(-100);
  slider->setMaxValue(100);
  window->contentView()->addSubview(slider);
  slider->leadingAnchor()
      .constraintEqualToAnchor(window->contentView()->leadingAnchor())
      ->setActive(true);
  slider->widthAnchor().constraintEqualToConstant(300)->setActive(true);
  slider->topAnchor().constraintEqualToAnchor(window->contentView()->topAnchor())->setActive(true);
  // Must come before the knob's rect is read, because the knob's place depends on the width that
  // layout gives.
  window->layoutIfNeeded();
  EXPECT_EQ(slider->frame().size, (platform::Size{300, 21}));

  platform::testing::EventDriver driver(window);
  auto* cell = dynamic_cast<QNLabelSliderCell*>(slider->cell().get());
  const auto knob = cell->knobRectFlipped(false);
  const platform::Point grab{knob.origin.x + knob.size.width / 2, 10};
  driver.press(slider.get(), grab);
  // A drag of 400 goes past the end of the 300-wide bar, so the value has to stop at the maximum
  // of 100.
  driver.drag(slider.get(), {grab.x + 400, 10});
  driver.release(slider.get(), {grab.x + 400, 10});
  // Press, drag and release are all queued by now, so tracking that starts with the press finds
  // its later events waiting.
  driver.dispatch();
  EXPECT_EQ(slider->doubleValue(), 100);
}

}  // namespace
