/*
 * Measures, paints and colours one element of a source-list cell and, for menu buttons, runs the
 * menu during mouse tracking. Sizing and drawing both fill in missing text attributes first, fit
 * the image through the same box rule and share one cached text measurement, so a change to
 * padding or spacing in one has to be matched in the other. Colours are worked out from the type
 * and the state bits at each draw. The cell's delegate supplies the menu and is told the outcome
 * once it has closed.
 */
#include "QNKit/sourcelist/QNSourceObjectCellElement.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNGraphicsContextTools.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/NoDestructor.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

using platform::Color;
using platform::Rect;
using platform::Size;

namespace {

// Types painted on a capsule: sizing widens them by their own height, and drawing takes half of
// that height as padding on each side.
bool isBadge(std::int32_t type) {
  return type == QNSourceObjectCellElementTypeBadge ||
         type == QNSourceObjectCellElementTypeHoverBadge;
}
// Buttons skip the badge height rules in sizeForCellFrame, so neither the fixed badge height nor
// the height limit is applied to them.
bool isButton(std::int32_t type) {
  return type == QNSourceObjectCellElementTypeButton ||
         type == QNSourceObjectCellElementTypeHoverButton ||
         type == QNSourceObjectCellElementTypeBorderlessButton;
}
// Icons get no background, no side padding and no arrow, and their image may use the full height.
bool isIcon(std::int32_t type) {
  return type == QNSourceObjectCellElementTypePlain || type == QNSourceObjectCellElementTypeTinted;
}
// The type is a plain integer and can lie outside the enum, so these bounds must grow with it.
// Sizing answers an empty size for an unknown type and drawing paints nothing.
bool isKnownType(std::int32_t type) { return type >= 0 && type <= 6; }

// The two greys with a blue cast the badges are made of.
std::shared_ptr<const Color> blueGrey(bool inactive) {
  // An inactive window drops the blue cast and leaves a neutral grey.
  return inactive ? Color::calibratedWhite(0.66) : Color::calibratedRGB(0.6, 0.66, 0.72);
}
// Each component is 0.1 above blueGrey, 0.66 becoming 0.76 for instance, which gives the hover
// shade.
std::shared_ptr<const Color> lightBlueGrey(bool inactive) {
  return inactive ? Color::calibratedWhite(0.76) : Color::calibratedRGB(0.7, 0.76, 0.82);
}

// Returns attributes with the foreground colour added or replaced. The state's colour is thus
// never written to textAttributes_, where a change would force the text to be measured again.
platform::Value withForeground(const platform::Value& attributes,
                               std::shared_ptr<const Color> color) {
  auto dictionary = attributes.asDictionary();
  dictionary[platform::Value(platform::kForegroundColorAttributeName)] =
      platform::Value(std::const_pointer_cast<Color>(std::move(color)));
  return platform::Value(std::move(dictionary));
}

}  // namespace

// The hover bit follows from the constructor arguments alone. setType and setVisibility leave the
// mask as it is, so a caller that changes either later must also adjust the mask if the need for
// hover events changes.
QNSourceObjectCellElement::QNSourceObjectCellElement(std::int32_t type, std::int32_t side,
                                                     std::int32_t alignment,
                                                     std::int32_t visibility,
                                                     std::shared_ptr<platform::Image> image,
                                                     std::string text)
    : alignment_(alignment),
      side_(side),
      type_(type),
      visibility_(visibility),
      image_(std::move(image)),
      text_(std::move(text)) {
  // Elements that come and go with the mouse need to hear it.
  if ((visibility & (QNSourceObjectCellElementVisibilityOnHover |
                     QNSourceObjectCellElementVisibilityHiddenOnHover)) ||
      type == QNSourceObjectCellElementTypeHoverBadge ||
      type == QNSourceObjectCellElementTypeButton ||
      type == QNSourceObjectCellElementTypeHoverButton) {
    // The click bit is not set here for any type. setEventHandlerMask replaces the whole mask, so
    // a caller adding the click bit must repeat this one to keep it.
    eventHandlerMask_ |= QNSourceObjectCellElementEventHover;
  }
}

std::shared_ptr<QNSourceObjectCellElement> QNSourceObjectCellElement::elementWithType(
    std::int32_t type, std::int32_t side, std::int32_t alignment, std::int32_t visibility,
    std::shared_ptr<platform::Image> image, std::string text) {
  return std::make_shared<QNSourceObjectCellElement>(type, side, alignment, visibility,
                                                     std::move(image), std::move(text));
}

// The initialiser runs once, on first use, so the shared theme is asked for these attributes a
// single time.
const platform::Value& QNSourceObjectCellElement::defaultBadgeTextAttributes() {
  static const platform::NoDestructor<platform::Value> attributes(
      QNTheme::sharedTheme()->textAttributesWithControlSize(platform::ControlSize::Small, true,
                                                            Color::white(1), nullptr,
                                                            platform::LineBreakMode::CharWrapping));
  return *attributes;
}

// Both sizing and drawing call this before they touch the text, so setting the attributes to none
// or null brings the default back at the next of those calls.
void QNSourceObjectCellElement::ensureTextAttributes() {
  if (textAttributes_.isNone() || textAttributes_.isNull()) {
    textAttributes_ = defaultBadgeTextAttributes();
  }
}

// Empty text answers zero without touching the cache, so clearing the text and setting the same
// one again costs no new measurement.
Size QNSourceObjectCellElement::textSize() {
  if (text_.empty()) return {};
  if (text_ != measuredText_ || !(textAttributes_ == measuredAttributes_)) {
    measuredSize_ = platform::StringDrawing::sizeWithAttributes(text_, textAttributes_);
    // Both keys must be stored along with the size; a key left behind would make the next call
    // measure again or hand out a stale size.
    measuredText_ = text_;
    measuredAttributes_ = textAttributes_;
  }
  return measuredSize_;
}

// Looks at the button type, not the element type, so a badge can carry a menu too. The default
// button type, 0, has none.
bool QNSourceObjectCellElement::hasMenu() const {
  return buttonType_ == QNSourceObjectCellElementButtonPopUp ||
         buttonType_ == QNSourceObjectCellElementButtonPullDown;
}

// The width allows images up to four times as wide as the full height. Types other than icons lose
// floor(2 * 2) = 4 points of height with the default spacing: a height of 18 gives a box of 72 by
// 14.
Size QNSourceObjectCellElement::iconBox(double height) const {
  return isIcon(type_) ? Size{4 * height, height}
                       : Size{4 * height, height - std::floor(2 * imageSpacing_)};
}

// A badge with text of 20 by 11, in a frame 20 high with vertical spacing 2, padding 1 and fixed
// height 14: the limit is 16, the text needs 13, the fixed height raises that to 14, and the width
// becomes 20 + 14 = 34.
Size QNSourceObjectCellElement::sizeForCellFrame(const Rect& cellFrame, double verticalSpacing,
                                                 double verticalPadding, double badgeFixedHeight,
                                                 QNSourceObjectCell&, platform::View&) {
  const double maxHeight = cellFrame.size.height - 2 * verticalSpacing;
  // Only the icon box uses the floored limit; the cap on the height below keeps the fraction.
  const double available = std::floor(maxHeight);
  ensureTextAttributes();
  if (!isKnownType(type_)) return {};
  double width = 0, height = 0;
  if (!text_.empty()) {
    const Size text = textSize();
    width = text.width;
    height = text.height + 2 * verticalPadding;
  }
  if (image_) {
    const Size fitted = QNImageTools::fitSize(image_->size(), iconBox(available), true, false);
    // The gap is added only if text has already given some width, so an icon alone gets none.
    if (fitted.width > 0) width += fitted.width + (width != 0 ? imageTextSpacing_ : 0);
    height = std::max(height, fitted.height + 2 * verticalPadding);
  }
  if (!isButton(type_)) {
    // A fixed height of 0 means no minimum. The cap comes after the minimum and wins in a low row:
    // fixed height 18 with a limit of 16 gives 16.
    if (badgeFixedHeight != 0) height = std::max(badgeFixedHeight, height);
    height = std::min(height, maxHeight);
  }
  // Five points on each side, the padding drawInRect uses for a button's content.
  if (isButton(type_)) width += 10;
  // Must follow the height rules, because the room for the round ends depends on the final height.
  if (isBadge(type_)) width += height;
  // With the default widths a pull-down arrow adds 7 + 5 = 12 points and a pop-up arrow 5 + 5 =
  // 10. Icons draw no arrow and get no room for one.
  if (!isIcon(type_)) {
    if (buttonType_ == QNSourceObjectCellElementButtonPullDown) {
      width += dropDownArrowWidth_ + imageTextSpacing_;
    } else if (buttonType_ == QNSourceObjectCellElementButtonPopUp) {
      width += popupArrowWidth_ + imageTextSpacing_;
    }
  }
  return {std::ceil(width), std::ceil(height)};
}

// The first match decides: pressed beats everything, and the normal bit is tested before the
// selected one. A selected capsule is white whether or not the window is active.
QNSourceObjectCellElement::ColorPtr QNSourceObjectCellElement::badgeBackgroundColorForState(
    QNSourceObjectCellState state, QNSourceObjectCell&, platform::View&) const {
  // A hover badge shows its capsule only while hovered, so it takes the ordinary shade then; the
  // lighter one marks hovering on a capsule that is already visible.
  const bool lighter = isHovered(state) && type_ != QNSourceObjectCellElementTypeHoverBadge;
  if (state & QNSourceObjectCellStatePressed) return Color::calibratedWhite(0.9);
  if ((state & QNSourceObjectCellStateNormal) && (state & QNSourceObjectCellStateInactive)) {
    return Color::calibratedWhite(lighter ? 0.77 : 0.66);
  }
  if (state & QNSourceObjectCellStateNormal)
    return lighter ? lightBlueGrey(false) : blueGrey(false);
  if (state & QNSourceObjectCellStateSelected) return Color::calibratedWhite(1);
  // Reached with neither the normal nor the selected bit set; answered like a normal row in an
  // active window.
  return lighter ? lightBlueGrey(false) : blueGrey(false);
}

// Colours the text, the menu arrows and the tint of tinted icons.
QNSourceObjectCellElement::ColorPtr QNSourceObjectCellElement::badgeForegroundColorForState(
    QNSourceObjectCellState state, QNSourceObjectCell&, platform::View&) const {
  const bool selected = state & QNSourceObjectCellStateSelected;
  const bool hovered = isHovered(state);
  const bool inactive = state & QNSourceObjectCellStateInactive;
  // The custom colour applies to unselected rows only, except on a borderless button, which does
  // not look at the selection. Plain badges and push buttons ignore it.
  const auto unselectedOr = [this](ColorPtr fallback) {
    return unselectedTextColor_ ? unselectedTextColor_ : fallback;
  };
  const auto white = [] { return Color::calibratedWhite(1); };
  // Tested ahead of the switch, so for all button types a press beats selection, hovering and the
  // custom colour.
  if (isButton(type_) && (state & QNSourceObjectCellStatePressed)) return Color::deviceWhite(1);
  switch (type_) {
    case QNSourceObjectCellElementTypeHoverBadge:
      // Without the mouse there is no capsule and the text sits directly on the row; once hovered
      // it must stand out from the capsule instead, so the selected and unselected colours swap
      // roles.
      if (!selected) return hovered ? white() : unselectedOr(blueGrey(inactive));
      return hovered ? blueGrey(inactive) : white();
    case QNSourceObjectCellElementTypePlain:
    case QNSourceObjectCellElementTypeTinted:
      if (!selected) return unselectedOr(hovered ? lightBlueGrey(inactive) : blueGrey(inactive));
      return hovered ? lightBlueGrey(inactive) : white();
    case QNSourceObjectCellElementTypeButton:
      return Color::deviceWhite(0.1);
    case QNSourceObjectCellElementTypeHoverButton:
      if (!selected && !hovered) return unselectedOr(Color::deviceWhite(0.1));
      // White is for bare text on a selected row. Hovering brings the light button face, and dark
      // text with it.
      return selected && !hovered ? Color::deviceWhite(1) : Color::deviceWhite(0.1);
    case QNSourceObjectCellElementTypeBorderlessButton:
      return unselectedOr(Color::deviceWhite(0.1));
    default:  // the badge, and types above 6
      if (!selected) return white();
      return hovered ? lightBlueGrey(inactive) : blueGrey(inactive);
  }
}

// Paints from back to front: capsule or button face, arrow, image, text. The variable pad is the
// arrow's inset first and the content's inset afterwards, so for buttons it is set twice, to 3 and
// then to 5.
void QNSourceObjectCellElement::drawInRect(const Rect& rect, QNSourceObjectCellState state,
                                           const Rect& cellFrame, QNSourceObjectCell& cell,
                                           platform::View& view) {
  ensureTextAttributes();
  if (!isKnownType(type_)) return;
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  const bool hovered = isHovered(state);
  double pad = 0;
  if (isBadge(type_)) {
    // Serves as corner radius and side padding; heights of 14 and 15 both give 7.
    pad = std::floor(h / 2);
    if (type_ == QNSourceObjectCellElementTypeBadge || hovered) {
      badgeBackgroundColorForState(state, cell, view)->setFill();
      platform::BezierPath::roundedRect(rect, pad, pad)->fill();
    }
  }
  if (type_ == QNSourceObjectCellElementTypeButton ||
      (type_ == QNSourceObjectCellElementTypeHoverButton && hovered)) {
    // A stroke is centred on its path, so the half-point inset keeps a one-point outline inside
    // the rect.
    auto path = platform::BezierPath::roundedRect(platform::insetRect(rect, 0.5, 0.5), 3, 3);
    const bool pressed = state & QNSourceObjectCellStatePressed;
    auto gradient = pressed ? platform::Gradient::make({{Color::calibratedWhite(0.7), 0},
                                                        {Color::calibratedWhite(0.5), 1}})
                            : platform::Gradient::make({{Color::calibratedWhite(0.8), 0.2},
                                                        {Color::calibratedWhite(0.95), 0.8}});
    gradient->drawInBezierPath(*path, -90);
    Color::deviceWhite(0, 0.2)->setStroke();
    path->stroke();
  }
  if (isButton(type_)) pad = 3;
  if (hasMenu()) {
    // Hover types hold their arrow back together with their capsule or face.
    const bool arrows = type_ == QNSourceObjectCellElementTypeBadge ||
                        type_ == QNSourceObjectCellElementTypeButton ||
                        type_ == QNSourceObjectCellElementTypeBorderlessButton ||
                        ((type_ == QNSourceObjectCellElementTypeHoverBadge ||
                          type_ == QNSourceObjectCellElementTypeHoverButton) &&
                         hovered);
    // A borderless menu button always shows its arrow: it has no other
    // sign that it opens a menu.
    if (arrows) {
      // For a badge at x 0, 60 wide and 14 high, the arrow box starts at 60 - 7 - 7 = 46.
      drawArrowsInRect({{x + w - pad - dropDownArrowWidth_, y}, {dropDownArrowWidth_, h}}, state,
                       cellFrame, cell, view);
    }
  }
  if (isButton(type_)) pad = 5;
  const ColorPtr foreground = badgeForegroundColorForState(state, cell, view);
  const platform::Value attributes = withForeground(textAttributes_, foreground);
  // Measures the stored attributes, not the coloured ones, so a change of state alone does not
  // measure again. The local hides the method of the same name, hence this->.
  const Size textSize = this->textSize();
  double advance = 0;
  if (image_) {
    // Fitted to the height actually given, which can be smaller than the one sizeForCellFrame
    // worked with.
    const Size fitted = QNImageTools::fitSize(image_->size(), iconBox(h), true, false);
    if (fitted.width > 0) {
      advance = fitted.width + (textSize.width != 0 ? imageTextSpacing_ : 0);
      auto icon = image_;
      if (type_ == QNSourceObjectCellElementTypeTinted) {
        // Tinted at each draw because the colour follows the state. An empty result is skipped
        // below, but the text still leaves room for the icon.
        icon = QNImageTools::tintedImageWithColor(*image_, *foreground);
      }
      const double iconX = imageSide_ == QNSourceObjectCellElementImageSideRight
                               ? x + w - std::floor(pad) - fitted.width
                               : x + std::floor(pad);
      if (icon) {
        QNImageTools::drawFitIntoRect(*icon, {{iconX, y}, {fitted.width, h}}, true, true, true,
                                      platform::CompositingOperation::SourceOver, 1.0f,
                                      view.isFlipped());
      }
    }
  }
  if (textSize.width == 0) return;
  // A right-hand image only narrows the text, while a left-hand one also shifts it. In a badge 60
  // wide with padding 7, a 10 point left icon and a gap of 5, the text starts 7 + 15 = 22 points
  // in and gets 60 - 15 - 14 = 31.
  const Rect textRect{
      {x + std::floor(pad) + (imageSide_ == QNSourceObjectCellElementImageSideRight ? 0 : advance),
       y + std::floor((h - textSize.height) / 2)},
      {w - advance - std::floor(2 * pad), textSize.height}};
  if (textSize.width > textRect.size.width) {
    // Overflowing text fades out over its last points instead of being cut.
    const double fade = std::min(20.0, textSize.width - textRect.size.width);
    auto context = platform::GraphicsContext::currentContext();
    if (context) context->saveGraphicsState();
    auto mask = platform::Gradient::make(Color::white(1), Color::white(0));
    QNGraphicsContextTools::applyTransparentMaskInRect(
        {{platform::maxX(textRect) - fade, textRect.origin.y}, {fade, textRect.size.height}},
        textRect, *mask, 0);
    // Has to be undone by the restore below, or the clip would also cut whatever is drawn next in
    // this context.
    if (context) context->clipToRect(textRect);
    platform::StringDrawing::drawInRect(text_, textRect, attributes);
    if (context) context->restoreGraphicsState();
    return;
  }
  platform::StringDrawing::drawInRect(text_, textRect, attributes);
}

// Uses only the rect's left edge, top and height. The triangle sizes are literals, so changing the
// arrow width fields does not resize them.
void QNSourceObjectCellElement::drawArrowsInRect(const Rect& rect, QNSourceObjectCellState state,
                                                 const Rect&, QNSourceObjectCell& cell,
                                                 platform::View& view) {
  if (!isBadge(type_) && !isButton(type_)) return;
  const double x = rect.origin.x, y = rect.origin.y, h = rect.size.height;
  auto path = platform::BezierPath::make();
  if (buttonType_ == QNSourceObjectCellElementButtonPullDown) {
    // Centres a triangle 7 wide and 5 high: for a height of 14 the offset is floor(4.5) = 4. The
    // tip has the larger y, so it points down in a flipped view.
    const double t = y + std::floor((h - 5) / 2);
    path->moveTo({x, t});
    path->lineTo({x + 7, t});
    path->lineTo({x + 3.5, t + 5});
    path->closePath();
  } else if (buttonType_ == QNSourceObjectCellElementButtonPopUp) {
    // Two triangles, each 4 high, with a gap of 2 between them make a figure of 10. For a height
    // of 14 they span 2 to 6 and 8 to 12 from the top.
    const double t = y + std::floor((h - 10) / 2);
    path->moveTo({x, t + 6});
    path->lineTo({x + 5, t + 6});
    path->lineTo({x + 2.5, t + 10});
    path->closePath();
    path->moveTo({x, t + 4});
    path->lineTo({x + 5, t + 4});
    path->lineTo({x + 2.5, t});
    path->closePath();
  } else {
    return;
  }
  badgeForegroundColorForState(state, cell, view)->setFill();
  path->fill();
}

// The menu runs inside this call, and its result is reported before false is returned. The local
// pointer keeps the menu alive throughout, even if the delegate lets go of it.
bool QNSourceObjectCellElement::beginTrackingInRect(const Rect& rect, const platform::UIEvent&,
                                                    platform::Point, bool, QNSourceObjectCell& cell,
                                                    platform::View& view) {
  if (!hasMenu()) return true;
  std::int64_t selected = -1;
  auto shown = menuForElementInCell(cell, &selected);
  // With no menu to show, the element falls back to ordinary click tracking.
  if (!shown) return true;
  std::shared_ptr<platform::MenuItem> positioning;
  platform::Point location{rect.origin.x, platform::maxY(rect) + 5};
  if (buttonType_ == QNSourceObjectCellElementButtonPopUp) {
    // The index stays -1 unless the delegate sets it. It must be tested before the cast, which
    // would turn -1 into a huge index.
    if (selected >= 0) positioning = shown->itemAtIndex(static_cast<std::size_t>(selected));
    location = {rect.origin.x - 16, rect.origin.y + 3};
  }
  const bool chosen = shown->popUpMenuPositioningItem(positioning, location, &view);
  // Called for a dismissed menu as well; the flag tells the two outcomes apart.
  menu(shown, cell, shown->highlightedItem(), chosen);
  return false;
}

bool QNSourceObjectCellElement::continueTrackingInRect(const Rect&, const platform::UIEvent&,
                                                       platform::Point, bool, QNSourceObjectCell&,
                                                       platform::View&) {
  return true;
}

// No tracking state is kept between begin and end, so there is nothing to undo, and elementAction_
// is not called from here.
void QNSourceObjectCellElement::endTrackingInRect(const Rect&, const platform::UIEvent&,
                                                  platform::Point, bool, QNSourceObjectCell&,
                                                  platform::View&) {}

// Null covers three cases alike: no delegate, a delegate that does not respond, and one that has
// no menu for this element.
std::shared_ptr<platform::Menu> QNSourceObjectCellElement::menuForElementInCell(
    QNSourceObjectCell& cell, std::int64_t* indexOfSelectedItem) {
  auto delegate = cell.delegate();
  if (!delegate || !delegate->respondsToSourceObjectCellOperation(
                       QNSourceObjectCellDelegateOperation::MenuForElement)) {
    return nullptr;
  }
  return delegate->sourceObjectCellMenuForElement(cell, *this, indexOfSelectedItem);
}

// Fetches the delegate again instead of reusing the one that made the menu, so a delegate removed
// while the menu was open is simply not told.
void QNSourceObjectCellElement::menu(const std::shared_ptr<platform::Menu>& menu,
                                     QNSourceObjectCell& cell,
                                     const std::shared_ptr<platform::MenuItem>& item, bool chosen) {
  auto delegate = cell.delegate();
  if (delegate && delegate->respondsToSourceObjectCellOperation(
                      QNSourceObjectCellDelegateOperation::ItemWasSelectedInMenu)) {
    delegate->sourceObjectCellItemWasSelectedInMenu(cell, item, chosen, menu);
  }
}
