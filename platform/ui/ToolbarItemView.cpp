/*
 * Measures, draws and handles clicks for a toolbar item shown as an image with a label. The size
 * computed from the item and display mode becomes the view's frame, and drawing walks down the
 * same padding, image, gap and label, so the two must change together. The toolbar is held weakly:
 * once it is gone, the mode falls back to the default and nothing is selected.
 */
#include "platform/ui/ToolbarItemView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"

namespace platform {

namespace {

constexpr double kImageSide = 32;
constexpr double kLabelFontSize = 11;
constexpr double kLabelGap = 2;
constexpr double kPadding = 6;
constexpr double kHighlightRadius = 5;

// The default mode passes both this test and showsLabel, so it looks the same as IconAndLabel.
bool showsImage(ToolbarDisplayMode mode) { return mode != ToolbarDisplayMode::LabelOnly; }
bool showsLabel(ToolbarDisplayMode mode) { return mode != ToolbarDisplayMode::IconOnly; }

Value labelAttributes() {
  return Value::dictionary({{kFontAttributeName, Value(Font::systemFontOfSize(kLabelFontSize))},
                            {kForegroundColorAttributeName, Value(Color::controlTextColor())}});
}

ToolbarDisplayMode displayModeOf(const std::shared_ptr<Toolbar>& toolbar) {
  return toolbar ? toolbar->displayMode() : ToolbarDisplayMode::Default;
}

}  // namespace

// The base class is initialized before item_, so the item is measured before it is moved from. A
// null item gives an empty frame.
ToolbarItemView::ToolbarItemView(std::shared_ptr<ToolbarItem> item,
                                 const std::shared_ptr<Toolbar>& toolbar)
    : View(Rect{{0, 0}, item ? sizeForItem(*item, displayModeOf(toolbar)) : Size{}}),
      item_(std::move(item)),
      toolbar_(toolbar) {}

// For a label measuring 40.3 by 13.2 in the default mode, the width is max(32, 41) + 12 = 53 and
// the height 32 + 2 + 14 + 12 = 60. The gap is added only below an image, and the image's square
// is reserved even when the item has no image.
Size ToolbarItemView::sizeForItem(const ToolbarItem& item, ToolbarDisplayMode mode) {
  double width = 0;
  double height = 0;
  if (showsImage(mode)) {
    width = kImageSide;
    height = kImageSide;
  }
  if (showsLabel(mode) && !item.label().empty()) {
    const Size label = StringDrawing::sizeWithAttributes(item.label(), labelAttributes());
    width = std::max(width, std::ceil(label.width));
    height += (height > 0 ? kLabelGap : 0) + std::ceil(label.height);
  }
  return {width + 2 * kPadding, height + 2 * kPadding};
}

bool ToolbarItemView::isSelected() const {
  auto toolbar = toolbar_.lock();
  return toolbar && item_ && !item_->itemIdentifier().empty() &&
         toolbar->selectedItemIdentifier() == item_->itemIdentifier();
}

void ToolbarItemView::drawRect(const Rect&) {
  if (!item_) return;
  const ToolbarDisplayMode mode = displayModeOf(toolbar_.lock());
  const Rect b = bounds();
  if (isSelected()) {
    Color::calibratedWhite(0, 0.12)->setFill();
    BezierPath::roundedRect(b, kHighlightRadius, kHighlightRadius)->fill();
  }
  double y = kPadding;
  if (showsImage(mode)) {
    if (item_->image()) {
      // Rounding down keeps the square on whole coordinates: in a width of 53, (53 - 32) / 2 =
      // 10.5 becomes 10.
      const Rect area{{std::floor((b.size.width - kImageSide) / 2), y}, {kImageSide, kImageSide}};
      const Rect rect =
          imageRectForScaling(item_->image()->size(), area, ImageScaling::ProportionallyUpOrDown);
      item_->image()->drawInRect(rect, {}, CompositingOperation::SourceOver,
                                 item_->isEnabled() ? 1 : 0.5, true);
    }
    // Advances even when there is no image, so labels of items with and without one start at the
    // same height, 6 + 32 + 2 = 40.
    y += kImageSide + kLabelGap;
  }
  if (showsLabel(mode) && !item_->label().empty()) {
    const Value attributes = labelAttributes();
    const Size size = StringDrawing::sizeWithAttributes(item_->label(), attributes);
    StringDrawing::drawInRect(item_->label(),
                              {{std::floor((b.size.width - size.width) / 2), y}, size}, attributes);
  }
}

void ToolbarItemView::mouseDown(const UIEvent&) {
  if (!item_ || !item_->isEnabled()) return;
  // Selecting the item or running its action may drop the last outside reference to this view,
  // whose members are still read below.
  auto keepAlive = shared_from_this();
  if (auto toolbar = toolbar_.lock()) {
    const auto selectable = toolbar->selectableItemIdentifiers();
    if (std::find(selectable.begin(), selectable.end(), item_->itemIdentifier()) !=
        selectable.end()) {
      // Selection comes before the action, so the action's handler already sees the new selected
      // identifier.
      toolbar->setSelectedItemIdentifier(item_->itemIdentifier());
    }
  }
  if (!item_->action().empty()) {
    Application::sharedApplication()->sendAction(item_->action(), item_->target(), item_);
  }
}

}  // namespace platform
