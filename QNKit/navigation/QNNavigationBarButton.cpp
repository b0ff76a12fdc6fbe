/*
 * Measures and draws the back button itself, with no drawing by the base class. Sizing and drawing
 * share the same attributes and arrow width, so the two must change together, and the colour is
 * worked out at each draw from the window and pressed state.
 */
#include "QNKit/navigation/QNNavigationBarButton.h"

#include <cmath>

#include "QNKit/NSCategories/QNArrowPaths.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "platform/graphics/StringDrawing.h"

namespace {

constexpr unsigned kLeftArrow = 2;
constexpr double kArrowStrokeWidth = 2;
constexpr double kPressedDarkening = 0.25;

}  // namespace

QNNavigationBarButton::QNNavigationBarButton()
    : font_(platform::Font::systemFontOfSize(
          platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular))) {}

// Undoes the registration made in viewDidMoveToWindow; it runs even if the button never joined a
// window.
QNNavigationBarButton::~QNNavigationBarButton() {
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

// May be called many times as the button changes windows; the flag limits registration to the
// first.
void QNNavigationBarButton::viewDidMoveToWindow() {
  Button::viewDidMoveToWindow();
  // Registered once the button has an owner to reach.
  if (!redrawsOnKeyChange_) {
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    redrawsOnKeyChange_ = true;
  }
}

void QNNavigationBarButton::setHighlighted(bool highlighted) {
  highlight(highlighted);
  setNeedsDisplay(true);
}

// The window test comes first, so a pressed button in a window that is not key stays grey.
// Pressing mixes in a quarter of black: a component of 0.8 becomes 0.6.
std::shared_ptr<platform::Color> QNNavigationBarButton::textColor() const {
  if (!QNWindowStateTracking::isInKeyWindow(*this)) {
    return platform::Color::calibratedWhite(1.0 / 3.0);
  }
  const auto& selection = platform::Color::alternateSelectedControlColor();
  if (!isHighlighted()) return selection;
  return selection->blendedColorWithFraction(kPressedDarkening, *platform::Color::blackColor());
}

platform::Value QNNavigationBarButton::textAttributesForCurrentState() const {
  return platform::Value::dictionary(
      {{platform::Value(platform::kFontAttributeName), platform::Value(font_)},
       {platform::Value(platform::kForegroundColorAttributeName), platform::Value(textColor())}});
}

// A 60 by 17 title gives floor(8.5) + 3 + 60 = 71 points of width and a height of 17.
platform::Size QNNavigationBarButton::intrinsicContentSize() const {
  const platform::Size title =
      platform::StringDrawing::sizeWithAttributes(this->title(), textAttributesForCurrentState());
  return {std::floor(0.5 * title.height) + imageTextSpacing_ + title.width, title.height};
}

void QNNavigationBarButton::drawRect(const platform::Rect&) {
  const platform::Value attributes = textAttributesForCurrentState();
  const platform::Size title =
      platform::StringDrawing::sizeWithAttributes(this->title(), attributes);
  const double height = bounds().size.height;
  const double arrowWidth = std::floor(0.5 * title.height);
  auto arrow = QNArrowPaths::arrowBezierPathOfType(kLeftArrow, kArrowStrokeWidth, 1,
                                                   {{0, 0}, {arrowWidth, height}});
  // For a 17 point title in a 21 point button, y is floor(2 - 1) = 1. The title is drawn before
  // the arrow is checked, so it appears even without a path.
  platform::StringDrawing::drawInRect(
      this->title(),
      {{arrowWidth + imageTextSpacing_, std::floor((height - title.height) * 0.5 - 1)}, title},
      attributes);
  if (!arrow) return;
  textColor()->setStroke();
  arrow->stroke();
}
