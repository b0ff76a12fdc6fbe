/*
 * Draws the bar and its buttons in the theme's look and manages a visual-effect view behind the
 * bar. The bar's drawRect first places that view if needed, then works out the separators from the
 * subviews' frames, draws the border, fills the content area and puts the separators on top. The
 * effect view is inserted as a sibling of the bar, not a child, so frame changes, a change of
 * parent and destruction each have to be carried over to it by hand.
 */
#include "QNKit/controls/QNActionBarView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Shadow.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/ViewCoding.h"

namespace {

constexpr std::uint32_t kBorderTop = 4;
constexpr std::uint32_t kBorderAllSides = 15;
constexpr double kDisabledImageFraction = 0.4;

// Narrows to single precision, then rounds down, so titles start on whole points: 33.5 gives 33
// and -2.5 gives -3.
float floorf32(double value) { return std::floor(static_cast<float>(value)); }

}  // namespace

void QNActionBarButtonView::setStyle(unsigned style) {
  style_ = style;
  setNeedsDisplay(true);
}

void QNActionBarButtonView::drawRect(const platform::Rect&) {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  auto theme = QNTheme::sharedTheme();
  const platform::Rect bounds = this->bounds();
  const QNThemeUIState state = QNViewTools::themeUIState(*this);
  // The shadow set below belongs to the graphics state and applies to both image and title. The
  // restore at the end removes it again, so no early return may come between the two.
  context->saveGraphicsState();
  if (style_ == 0) {
    if (cell()->isHighlighted()) {
      if (auto pressed =
              theme->actionBarButtonBackgroundGradientForUIState(QNThemeUIStatePressed)) {
        pressed->drawInRect(bounds, -90);
      }
    }
    if (auto shadow = theme->actionBarButtonContentShadowForUIState(state)) shadow->set();
  }
  if (auto image = this->image()) {
    QNImageTools::drawFitIntoRect(*image, bounds, true, true, true,
                                  platform::CompositingOperation::SourceOver,
                                  isEnabled() ? 1.0f : static_cast<float>(kDisabledImageFraction));
  }
  platform::AttributedString title = attributedTitle();
  if (title.length() > 0) {
    if (style_ == 1) {
      title.setAttributes(platform::Value::dictionary(
                              {{platform::Value(platform::kForegroundColorAttributeName),
                                platform::Value(theme->systemActiveColorForUIState(state, 1.0))},
                               {platform::Value(platform::kBackgroundColorAttributeName),
                                platform::Value(platform::Color::clearColor())}}),
                          {0, title.length()});
    }
    // Measured after the style's attributes are set. In bounds of 60 by 20, a title of 33 by 14
    // starts at x = 13 (13.5 rounded down) and y = 3. A title wider than the bounds gets a
    // negative x and sticks out on both sides.
    const platform::Size size = title.size();
    title.drawInRect({{floorf32((bounds.size.width - size.width) / 2),
                       floorf32((bounds.size.height - size.height) / 2)},
                      size});
  }
  context->restoreGraphicsState();
}

// The sides are chosen once, from the initial frame. Moving the bar later through setFrame leaves
// them alone; setBorderSides changes them.
QNActionBarView::QNActionBarView(platform::Rect frame)
    : View(frame), borderSides_(frame.origin.x == 0 ? kBorderTop : kBorderAllSides) {}

std::shared_ptr<QNActionBarView> QNActionBarView::initWithCoder(platform::KeyedUnarchiver& coder) {
  return platform::makeViewWithCoder<QNActionBarView>(coder);
}

void QNActionBarView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNActionBarView>("QNActionBarView");
}

QNActionBarView::~QNActionBarView() {
  // The parent's subview list refers to the effect view too, so releasing the member alone would
  // leave it in the tree.
  if (effectView_) effectView_->removeFromSuperview();
}

void QNActionBarView::setStyle(unsigned style) {
  style_ = style;
  // Reaches the buttons present now. addSubview does not pass the style on, so a button added
  // later keeps its own until the next call.
  for (const auto& subview : subviews()) {
    if (auto* button = dynamic_cast<QNActionBarButtonView*>(subview.get())) {
      button->setStyle(style);
    }
  }
  setNeedsDisplay(true);
}

void QNActionBarView::setBorderSides(std::uint32_t sides) {
  borderSides_ = sides;
  setNeedsDisplay(true);
}

void QNActionBarView::addSubview(const std::shared_ptr<platform::View>& view, bool below,
                                 const platform::View* relativeTo) {
  View::addSubview(view, below, relativeTo);
  setNeedsDisplay(true);
}

void QNActionBarView::setFrame(const platform::Rect& frame) {
  // Bar and effect view share a parent, so the frame needs no conversion.
  if (effectView_) {
    effectView_->setFrame(frame);
    effectView_->setNeedsDisplay(true);
  }
  View::setFrame(frame);
}

void QNActionBarView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  // A later draw in the corner makes a new one.
  if (effectView_ && effectView_->superview() != superview()) dropEffectView();
}

void QNActionBarView::dropEffectView() {
  // The caller must have checked that effectView_ is set. The member is cleared first, and the
  // local reference keeps the view alive through its removal.
  auto effect = std::exchange(effectView_, nullptr);
  effect->removeFromSuperview();
}

void QNActionBarView::placeEffectViewIfInCorner() {
  View* parent = superview();
  // Runs on each draw, so the effectView_ test is what keeps a second view from being added.
  if (style_ != 0 || effectView_ || !parent) return;
  const platform::Rect inWindow = convertRectToView(bounds(), nullptr);
  if (inWindow.origin.x != 0 || inWindow.origin.y != 0) return;
  auto effect = std::make_shared<platform::VisualEffectView>(frame());
  effect->setAppearanceName(platform::kAppearanceNameVibrantLight);
  effectView_ = effect;
  // Behind the bar; the tree copies its subview list before drawing, so
  // the insertion shows from the next pass on.
  parent->addSubview(effect, true, this);
  effect->setNeedsDisplay(true);
}

std::vector<float> QNActionBarView::separatorPositions() const {
  std::vector<float> positions;
  // Collects all right edges before removing any left edge, so the order of the subviews does not
  // matter. Spans 0-30, 30-60 and 70-100 give 30, 60 and 100; the left edge at 30 removes the
  // first, leaving 60 and 100. With only 0-30 and 30-60 just 60 is left, and the list is cleared.
  // Both sides are cast to float, so tiny differences in double precision do not hide a shared
  // edge.
  for (const auto& subview : subviews()) {
    positions.push_back(
        static_cast<float>(subview->frame().origin.x + subview->frame().size.width));
  }
  for (const auto& subview : subviews()) {
    std::erase(positions, static_cast<float>(subview->frame().origin.x));
  }
  if (positions.size() == 1) positions.clear();
  return positions;
}

void QNActionBarView::drawRect(const platform::Rect&) {
  const QNThemeUIState state = QNViewTools::themeUIState(*this);
  // Must come before the fill, whose colour depends on whether effectView_ is set.
  placeEffectViewIfInCorner();
  const std::vector<float> separators = separatorPositions();
  auto theme = QNTheme::sharedTheme();
  platform::Rect content;
  theme->drawBorderInRect(bounds(), *theme->lightDarkDividerColorForUIState(state), borderSides_,
                          false, &content);
  // Copied, as a plain rect fill is: the clear colour lets the effect view show.
  if (auto context = platform::GraphicsContext::currentContext()) {
    context->setFillColor(effectView_ ? *platform::Color::clearColor()
                                      : *platform::Color::whiteColor());
    context->fillRect(content, platform::CompositingOperation::Copy);
  }
  auto separator = theme->actionBarDarkSeperatorGradientForUIState(state);
  if (!separator) return;
  // Each line starts at the right edge itself: position 60 covers x from 60 to 61, the first point
  // of the gap after the subview.
  for (float position : separators) {
    separator->drawInRect({{position, content.origin.y}, {1, content.size.height}}, 270);
  }
}
