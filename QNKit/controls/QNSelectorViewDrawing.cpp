// The looks of the selector view: the background of its own layer and what
// each item layer (and in style 3 the slider bar) shows for each
// combination of selected, pressed, emphasized and window key state. Every
// colour not written here comes from the shared theme.
#include <cmath>
#include <utility>

#include "QNKit/NSCategories/QNBezierPathTools.h"
#include "QNKit/NSCategories/QNImageGradientRender.h"
#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNStringDrawingTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

namespace {

using platform::Color;
using platform::Rect;

// Mask for the items between the ends of the row: and-ed with borderSides_ it drops the left and
// right bits, so only the first and the last item can show a vertical border.
constexpr unsigned kSelectorTopAndBottom = kQNThemeSideTop | kQNThemeSideBottom;

// The context made current, unflipped, for the duration; the previous
// current context comes back afterwards.
class SelectorContextScope {
 public:
  // The current-context slot is saved before anything changes, then the context's own state; the
  // destructor undoes them in reverse order. The context has to be owned by a shared_ptr, because
  // it is made current through shared_from_this.
  explicit SelectorContextScope(platform::GraphicsContext& context) : context_(context) {
    platform::GraphicsContext::saveCurrentGraphicsState();
    context_.saveGraphicsState();
    context_.setFlipped(false);
    platform::GraphicsContext::setCurrentContext(
        std::dynamic_pointer_cast<platform::GraphicsContext>(context.shared_from_this()));
  }
  ~SelectorContextScope() {
    context_.restoreGraphicsState();
    platform::GraphicsContext::restoreCurrentGraphicsState();
  }
  // A copy would restore both graphics states a second time and unbalance the save stack.
  SelectorContextScope(const SelectorContextScope&) = delete;
  SelectorContextScope& operator=(const SelectorContextScope&) = delete;

 private:
  platform::GraphicsContext& context_;
};

// Only drawSegment passes a size, the view's controlSize_; labels of the other looks that use this
// helper come out at Small whatever the control size.
platform::Value selectorTextAttributes(std::shared_ptr<const Color> color,
                                       platform::ControlSize size = platform::ControlSize::Small) {
  return QNTheme::sharedTheme()->textAttributesWithControlSize(size, false, std::move(color),
                                                               nullptr);
}

// The large tiles' type: "Helvetica Neue" at a font-manager weight (5
// regular, 4 lighter), neither bold nor italic.
platform::Value selectorLargeTileAttributes(int weight, double size,
                                            std::shared_ptr<const Color> color,
                                            platform::LineBreakMode mode,
                                            platform::TextAlignment alignment) {
  platform::Value attributes = QNTheme::sharedTheme()->textAttributesWithFont(
      "Helvetica Neue", size, std::move(color), nullptr, mode, alignment, nullptr);
  // The theme's attributes already carry a font, which is replaced only when a face of the wanted
  // weight is found; otherwise the theme's choice stays.
  if (auto font = platform::Font::fontWithFamily(
          "Helvetica Neue", platform::kUnboldFontMask | platform::kUnitalicFontMask, weight,
          size)) {
    attributes.set(platform::kFontAttributeName,
                   platform::Value(std::shared_ptr<const platform::Font>(std::move(font))));
  }
  return attributes;
}

// Subtracts, so passing the item's own origin brings the item to 0 and keeps label and picture in
// place relative to it: with dx 120 an item at x 120 goes to 0 and its picture at 130 goes to 10.
// The offsets must stay by value: callers pass p.itemRect.origin.x, which the first round of the
// loop overwrites.
void selectorMoveRects(QNSelectorItemPlacement& p, double dx, double dy) {
  for (Rect* rect : {&p.itemRect, &p.labelRect, &p.imageRect}) {
    rect->origin.x -= dx;
    rect->origin.y -= dy;
  }
}

// The corner flags come from the item's place in the row: a single item passes four times true, a
// middle one four times false, so that joined segments are round only at the outer ends.
std::shared_ptr<platform::BezierPath> selectorSegmentPath(const Rect& rect, bool first, bool last) {
  return QNBezierPathTools::bezierPathWithRoundedRect(rect, 5, first, last, first, last);
}

// The theme may have no gradient for a state; nothing is filled then.
void selectorFillGradient(const std::shared_ptr<const platform::Gradient>& gradient,
                          const Rect& rect, double angle) {
  if (gradient) gradient->drawInRect(rect, angle);
}

void selectorDrawSilhouetted(const platform::Image& image, const Rect& rect, double fraction) {
  auto theme = QNTheme::sharedTheme();
  // The shadow is part of the current drawing state, so it is cleared right after the picture;
  // otherwise the label and borders drawn next would cast it too.
  if (auto shadow = theme->silhouetteShadow()) shadow->set();
  QNImageTools::drawFitIntoRect(image, rect, true, true, true,
                                platform::CompositingOperation::SourceOver,
                                static_cast<float>(fraction), false);
  if (auto clear = theme->clearShadow()) clear->set();
}

}  // namespace

// ----- Background -----

void QNSelectorView::qnsvDrawBackground() {
  auto theme = QNTheme::sharedTheme();
  const Rect b = bounds();
  switch (style_) {
    case 0:
      return;  // tabs draw their own background and border
    case 1:
      // The darkest stop, 0.75, lies a fifth of the way along, between 0.9 at the start and 0.98
      // at the end.
      selectorFillGradient(platform::Gradient::make({{Color::deviceWhite(0.9), 0},
                                                     {Color::deviceWhite(0.75), 0.2},
                                                     {Color::deviceWhite(0.98), 1}}),
                           b, 90);
      break;
    case 2:
    case 6:
      selectorFillGradient(theme->pristineWhitebackgroundGradient(QNThemeUIStateNormal), b, -90);
      break;
    case 3:
      // With a transparent background there is no common plate, and drawSegment then rounds the
      // selected segment on all corners instead of fitting it to the plate's ends.
      if (!transparentBackground_) {
        // The plate leaves the lowest 2 points free: bounds 25 high from y 0 give a plate from 2
        // to 25.
        auto path = platform::BezierPath::roundedRect(
            {{b.origin.x, b.origin.y + 2}, {b.size.width, b.size.height - 2}}, 3, 3);
        path->setLineWidth(1);
        platform::GraphicsContext::saveCurrentGraphicsState();
        theme->drawButtonWithPath(*path, QNViewTools::themeUIState(*this), true);
        platform::GraphicsContext::restoreCurrentGraphicsState();
      }
      break;
    case 4:
      // Only joined buttons share a plate; spaced ones each draw a complete button in drawButton.
      // With no margin, bounds of 300 by 40 are inset to 294 by 34, and the width is then cut to
      // 291.
      if (elementSpacing_ < 0) {
        Rect r = platform::insetRect(b, margin_.width + 3, margin_.height + 3);
        r.size.width -= 3;
        auto path = platform::BezierPath::roundedRect(r, 5, 5);
        theme->drawButtonWithPath(*path, QNThemeUIStateNormal, false);
      }
      break;
    default:
      break;
  }
  // Comes after the fill so that the fill does not cover it. Style 0 has returned before this
  // point, since drawTab puts the border on each tab.
  if (borderColor_) theme->drawBorderInRect(b, *borderColor_, borderSides_, false);
}

// ----- Items -----

void QNSelectorView::qnsvDrawLayer(platform::Layer& layer, platform::GraphicsContext& context) {
  // A layer does not say which item it shows, so every placement is walked and compared by layer
  // identity. An item's layer finds its own item; the slider bar belongs to no item and takes the
  // selected one. A layer that matches neither stays undrawn.
  const bool isSliderBar = sliderBarLayer_ && &layer == sliderBarLayer_.get();
  enumerateItemsWithBlock([&](QNSelectorItem& item, const QNSelectorItemPlacement& p) {
    const bool ownLayer = item.itemLayer().get() == &layer;
    // The style test matters because a slider bar made earlier in style 3 may still exist in
    // another style; it must not draw an item then.
    if (!ownLayer && !(style_ == 3 && isSliderBar && p.isSelected)) return;
    // Opened only for an item that will be drawn, and closed at the end of its turn, so the
    // caller's current context is back before the next item.
    SelectorContextScope scope(context);
    switch (style_) {
      case 0:
        drawTab(item, p, layer);
        break;
      case 1:
        drawSpotlight(item, p);
        break;
      case 2:
      case 6:
        drawTile(item, p);
        break;
      case 3:
        // Past the check above, a layer that is not the item's own can only be the slider bar.
        drawSegment(item, p, !ownLayer);
        // The slider bar is redisplayed on its own; an item's layer is
        // redrawn only when its key or its bounds change.
        if (ownLayer) item.setLastDrawnBounds(layer.bounds());
        break;
      case 4:
      case 5:
        drawButton(item, p, layer);
        break;
      default:
        break;
    }
  });
}

// The placement is taken by value because it is shifted into the layer's coordinates here; the
// same holds for the other looks.
void QNSelectorView::drawTab(QNSelectorItem& item, QNSelectorItemPlacement p,
                             platform::Layer& layer) {
  auto theme = QNTheme::sharedTheme();
  // The index is cast to signed because highlightedOffset_ is -1 when no button is held.
  const bool pressed = highlightedOffset_ == static_cast<std::int64_t>(p.index);
  // While the mouse button is down, the item under it takes the highlight from the selected one:
  // with item 1 selected and item 3 pressed, only 3 is lit. At -1 the highlight returns to the
  // selection.
  const bool lit = pressed || (p.isSelected && highlightedOffset_ == -1);
  const QNThemeUIState s = QNViewTools::themeUIState(*this);
  // Only x is shifted; the vertical position in the view is kept.
  selectorMoveRects(p, p.itemRect.origin.x, 0);
  if (lit) {
    // A selected tab gets the pressed state, a held one the pressed and selected states together.
    // Adding equals or-ing only while s holds neither of these bits.
    const QNThemeUIState litState =
        s + QNThemeUIStatePressed + (pressed ? QNThemeUIStateSelected : 0);
    if (auto gradient = theme->sectionBodyBackgroundGradientForUIState(litState)) {
      // The point moves with the label's share of the height: a label of 24 in an item of 96 gives
      // y = 24 / 192 = 0.125. The item's height must not be 0.
      gradient->drawInRect(
          p.itemRect, platform::Point{0, p.labelRect.size.height / (2 * p.itemRect.size.height)});
    }
  } else {
    selectorFillGradient(theme->sectionBodyBackgroundGradientForUIState(s), p.itemRect, 90);
  }
  if (item.image()) selectorDrawSilhouetted(*item.image(), p.imageRect, pressed ? 0.8 : 1.0);
  if (p.labelRect.size.height > 0) {
    const auto attributes =
        selectorTextAttributes(lit ? Color::blackColor() : Color::calibratedWhite(0.0, 0.75));
    QNStringDrawingTools::drawInRect(item.label(), p.labelRect, attributes, true, true);
  }
  if (borderColor_) {
    const unsigned sides =
        p.isFirst || p.isLast ? borderSides_ : borderSides_ & kSelectorTopAndBottom;
    theme->drawBorderInRect(p.itemRect, *borderColor_, sides, false);
  }
  // The bar, 2 points high along the bottom edge, goes on top of the border and disappears while
  // any item is pressed.
  if (p.isSelected && highlightedOffset_ == -1) {
    theme->systemActiveColorForUIState(s, 1)->setFill();
    platform::BezierPath::fillRect({p.itemRect.origin, {p.itemRect.size.width, 2}});
  }
  item.setLastDrawnBounds(layer.bounds());
}

// This look has no label, so an item without a picture leaves its layer empty.
void QNSelectorView::drawSpotlight(QNSelectorItem& item, QNSelectorItemPlacement p) {
  if (!item.image()) return;
  auto theme = QNTheme::sharedTheme();
  const bool pressed = highlightedOffset_ == static_cast<std::int64_t>(p.index);
  const bool lit = pressed || (p.isSelected && highlightedOffset_ == -1);
  selectorMoveRects(p, p.itemRect.origin.x, 0);
  // In equal-width mode the picture is fitted into the common spotlight size divided by this
  // factor, which must not be 0: at 1.25, a spotlight of 125 by 50 leaves 100 by 40 for the
  // picture.
  const double k = equalSpotlightShrinkingFactor_;
  const platform::Size fitted =
      equalSpotlightWidth_
          ? QNImageTools::fitIntoSize(*item.image(),
                                      {maxSpotlightWidth_ / k, minSpotlightHeight_ / k}, true)
          : QNImageTools::fitIntoSize(*item.image(), p.imageRect.size, true);
  auto image =
      lit ? item.image()
          : QNImageTools::tintedImageWithColor(*item.image(), *Color::deviceWhite(0, 0.03));
  // Three times the picture's width, unless that exceeds the image rectangle. In a rectangle 100
  // wide with padding 10, a picture of 30 gives 90, while one of 40 would give 120 and gets 100 +
  // 15 = 115. Equal-width mode overrides both results.
  double spot = 3 * fitted.width;
  if (spot > p.imageRect.size.width) spot = p.imageRect.size.width + 1.5 * imageInnerPadding_;
  if (equalSpotlightWidth_) spot = maxSpotlightWidth_;
  theme->drawSpotlightWithCenter({platform::midX(p.imageRect), p.imageRect.origin.y},
                                 {spot, platform::floorf32(spot / 10)}, 10, lit ? 1 : 0,
                                 {fitted.width + 2, 7}, 15, lit ? 1 : 0.3, p.imageRect.size.height);
  // Tinting can yield no image; the spotlight is then left without a picture.
  if (!image) return;
  if (auto shadow = theme->silhouetteShadow()) shadow->set();
  // Centred across but standing on the lower edge of the rectangle, where the spotlight is
  // centred. Rounding down keeps x whole: 41 in a width of 100 starts at 29, not 29.5.
  image->drawInRect(
      {{p.imageRect.origin.x + platform::floorf32((p.imageRect.size.width - fitted.width) / 2),
        p.imageRect.origin.y},
       fitted},
      {}, platform::CompositingOperation::SourceOver, 1);
  if (auto clear = theme->clearShadow()) clear->set();
}

void QNSelectorView::drawTile(QNSelectorItem& item, QNSelectorItemPlacement p) {
  auto theme = QNTheme::sharedTheme();
  const bool pressed = highlightedOffset_ == static_cast<std::int64_t>(p.index);
  const bool lit = pressed || (p.isSelected && highlightedOffset_ == -1);
  selectorMoveRects(p, p.itemRect.origin.x, 0);

  auto labelColor = lit ? Color::calibratedWhite(0.0, 1) : Color::calibratedWhite(0.1, 1);
  // A colour set on the item wins in every state; only the fallback follows the highlight.
  std::shared_ptr<const Color> subLabelColor = item.subLabelColor();
  if (!subLabelColor)
    subLabelColor = lit ? Color::calibratedWhite(0.0, 0.5) : Color::calibratedWhite(0.1, 0.5);
  platform::Value labelAttributes, subLabelAttributes;
  if (style_ == 6) {
    labelAttributes =
        selectorLargeTileAttributes(5, 18, labelColor, platform::LineBreakMode::TruncatingTail,
                                    platform::TextAlignment::Natural);
    subLabelAttributes =
        selectorLargeTileAttributes(4, 14, subLabelColor, platform::LineBreakMode::WordWrapping,
                                    platform::TextAlignment::Center);
  } else {
    labelAttributes = selectorTextAttributes(labelColor);
    subLabelAttributes = theme->textAttributesWithControlSize(
        platform::ControlSize::Small, false, subLabelColor, nullptr,
        platform::LineBreakMode::WordWrapping, platform::TextAlignment::Center);
  }

  // Other tiles paint no ground of their own and let the view's background show through. A pressed
  // tile covers that background together with its border, so it has to draw the border again.
  if (pressed) {
    selectorFillGradient(theme->pristineWhitebackgroundGradient(QNThemeUIStatePressed), p.itemRect,
                         90);
    if (borderColor_) {
      theme->drawBorderInRect(
          p.itemRect, *borderColor_,
          p.isFirst || p.isLast ? borderSides_ : borderSides_ & kSelectorTopAndBottom, false);
    }
  }

  // Picture and label centred as a group.
  const double d = itemImageHeight_;
  const Rect& item_ = p.itemRect;
  // The square is placed from the bottom up: spare height halved, then label, then a gap of 10.
  // For an item of 120 by 160 with d 36 and a label 24 high, the group is 70 and the margin 45, so
  // the square starts at y 45 + 24 + 10 = 79 and ends at 115, again 45 from the top. A sublabel is
  // not counted.
  const Rect square{
      {item_.origin.x + platform::floorf32((item_.size.width - d) / 2),
       item_.origin.y +
           platform::floorf32((item_.size.height - (d + 10 + p.labelRect.size.height)) / 2) +
           p.labelRect.size.height + 10},
      {d, d}};
  // Derived from the square, so it must follow it; in the same example the label starts at y 79 -
  // 24 - 10 = 45. The size from the placement is kept.
  p.labelRect.origin = {
      item_.origin.x + platform::floorf32((item_.size.width - p.labelRect.size.width) / 2),
      square.origin.y - p.labelRect.size.height - 10};

  if (item.image()) {
    std::shared_ptr<Color> tint;
    double fraction = 1;
    // Style 2 shows unlit pictures at half strength; style 6 tells states apart by the tint alone
    // and stays at full strength.
    if (style_ == 2) {
      tint = pressed ? Color::deviceRGB(0, 0.4, 0.9) : Color::blackColor();
      fraction = lit ? 1 : 0.5;
    } else {
      tint = pressed ? Color::deviceRGB(0, 0.4, 0.9) : Color::deviceRGB(0, 0.5, 1);
    }
    if (auto tinted = QNImageTools::tintedImageWithColor(*item.image(), *tint)) {
      QNImageTools::drawFitIntoRect(*tinted, square, true, true, true,
                                    platform::CompositingOperation::SourceOver,
                                    static_cast<float>(fraction));
    }
  }
  // Both edges of a pressed tile stay free of separators: with tile 2 pressed, tiles 1 and 2 draw
  // none and tile 0 does. At -1 this is never true, since index + 1 is at least 1.
  const bool beforePressed = static_cast<std::int64_t>(p.index) + 1 == highlightedOffset_;
  if (!pressed && !p.isLast && !beforePressed) {
    theme->drawGradientSeperatorInRect(
        {{platform::maxX(item_) - 2, item_.origin.y}, {2, item_.size.height}}, false);
  }
  if (p.labelRect.size.height > 0) {
    QNStringDrawingTools::drawInRect(item.label(), p.labelRect, labelAttributes, false, true);
  }
  if (item.subLabel()) {
    // With textHeight_ 24 and a label of 200 by 24 at y 120, the sublabel is 140 wide, starts at y
    // 42 and is 72 high, so it ends 6 below the label. The label has to be wider than 60 for any
    // width to remain.
    const Rect subRect{{p.labelRect.origin.x + 30, p.labelRect.origin.y - 3.25 * textHeight_},
                       {p.labelRect.size.width - 60, p.labelRect.size.height + 2 * textHeight_}};
    QNStringDrawingTools::drawInRect(*item.subLabel(), subRect, subLabelAttributes, false, true,
                                     true);
  }
}

// In style 3 the selected item is drawn twice: plainly into its own layer, and with isSliderBar
// set into the bar above, which alone shows the pressed button.
void QNSelectorView::drawSegment(QNSelectorItem& item, QNSelectorItemPlacement p,
                                 bool isSliderBar) {
  auto theme = QNTheme::sharedTheme();
  const bool pressed = highlightedOffset_ == static_cast<std::int64_t>(p.index);
  selectorMoveRects(p, p.itemRect.origin.x, 0);
  QNThemeUIState s = QNViewTools::themeUIState(*this);
  // The window state last seen overrides the inactive bit reported for the view. Unknown counts as
  // key, so the control looks active until the window is known not to be key.
  s = isInKeyWindow_ != KeyWindowState::No ? s & ~QNThemeUIStateInactive
                                           : s | QNThemeUIStateInactive;
  const bool inactive = (s & QNThemeUIStateInactive) != 0;
  const auto normal = selectorTextAttributes(Color::calibratedWhite(0.1, 0.75), controlSize_);
  const auto selected =
      inactive ? normal : selectorTextAttributes(Color::calibratedWhite(0.0, 0.75), controlSize_);
  Rect r = p.itemRect;
  // Leaves the top point of the item free for both the button shape and the separator.
  r.size.height -= 1;

  // While a mouse button is held the slider bar drops its button shape and draws the item in the
  // plain or pressed text colours.
  const bool selectionDrawn = p.isSelected && isSliderBar && highlightedOffset_ == -1;
  if (selectionDrawn) {
    auto path = transparentBackground_ ? platform::BezierPath::roundedRect(r, 5, 5)
                                       : selectorSegmentPath(r, p.isFirst, p.isLast);
    path->setLineWidth(1);
    platform::GraphicsContext::saveCurrentGraphicsState();
    theme->drawButtonWithPath(*path, s + QNThemeUIStatePressed, true);
    platform::GraphicsContext::restoreCurrentGraphicsState();
  }
  // The line is on the right edge, so the item left of the selection must omit it too. With item 2
  // selected, item 1 draws none; item 2 still draws one in its own layer, beneath the slider bar.
  if (!selectionDrawn && !pressed && !p.isLast && !p.isBeforeSelected) {
    if (auto color = theme->buttonSeperatorColorForUIState(s, false)) {
      const Rect line = transparentBackground_
                            ? Rect{{r.origin.x, r.origin.y + 3}, {r.size.width, r.size.height - 6}}
                            : r;
      theme->drawBorderInRect(line, *color, kQNThemeSideRight, false);
    }
  }
  if (item.image()) {
    std::shared_ptr<platform::Image> filled;
    // An emphasized picture takes the theme's pressed fill whatever the selection or window state;
    // if the theme has none, the picture is left out.
    if (item.emphasized()) {
      if (auto gradient = theme->buttonFillGradientForUIState(QNThemeUIStatePressed, false)) {
        filled =
            QNImageGradientRender::imageFilledWithLinearGradient(*item.image(), *gradient, -90);
      }
    } else {
      const double white = !inactive && (pressed || selectionDrawn) ? 0.1 : 0.2;
      // Both ends have the same grey, so the gradient serves as a flat fill and its angle has no
      // effect.
      auto flat = platform::Gradient::make(Color::deviceWhite(white), Color::deviceWhite(white));
      filled = QNImageGradientRender::imageFilledWithLinearGradient(*item.image(), *flat, 90);
    }
    if (filled) {
      platform::GraphicsContext::saveCurrentGraphicsState();
      QNImageTools::drawFitIntoRect(*filled, p.imageRect, true, true, true,
                                    platform::CompositingOperation::SourceOver, 1);
      platform::GraphicsContext::restoreCurrentGraphicsState();
    }
  }
  if (p.labelRect.size.height > 0) {
    QNStringDrawingTools::drawInRect(item.label(), p.labelRect,
                                     pressed || selectionDrawn ? selected : normal, true, true);
  }
}

void QNSelectorView::drawButton(QNSelectorItem& item, QNSelectorItemPlacement p,
                                platform::Layer& layer) {
  auto theme = QNTheme::sharedTheme();
  const bool pressed = highlightedOffset_ == static_cast<std::int64_t>(p.index);
  const bool joined = elementSpacing_ < 0;
  // Unlike the other looks, y is shifted as well, so the button starts at the layer's origin.
  selectorMoveRects(p, p.itemRect.origin.x, p.itemRect.origin.y);
  // Only the button shape shrinks; picture and label keep their rectangles. An item of 80 by 30
  // gets a button of 74 by 24 at 3, 3.
  if (style_ == 4 && !joined) p.itemRect = platform::insetRect(p.itemRect, 3, 3);
  const QNThemeUIState s = QNViewTools::themeUIState(*this);
  auto path = style_ == 4 && joined ? selectorSegmentPath(p.itemRect, p.isFirst, p.isLast)
                                    : platform::BezierPath::roundedRect(p.itemRect, 5, 5);
  // Selection maps to the theme's pressed state and a held mouse button to its selected state; a
  // held selected button has both. A selected button keeps its look while another one is pressed.
  const QNThemeUIState b =
      s + (p.isSelected ? QNThemeUIStatePressed : 0) + (pressed ? QNThemeUIStateSelected : 0);
  if (style_ == 5) {
    if (auto color = theme->buttonFillColorForUIState(b, false)) {
      color->setFill();
      path->fill();
    }
    // Painted over the flat colour inside the same path; either may be missing from the theme.
    if (auto gradient = theme->buttonFillGradientForUIState(b, false)) {
      gradient->drawInBezierPath(*path, -90);
    }
  } else {
    theme->drawButtonWithPath(*path, b, false);
  }
  if (item.image()) {
    selectorDrawSilhouetted(*item.image(), p.imageRect, pressed && !p.isSelected ? 0.8 : 1.0);
  }
  if (p.labelRect.size.height > 0) {
    const auto attributes = selectorTextAttributes(
        p.isSelected ? Color::whiteColor() : Color::calibratedWhite(0.0, 0.75));
    QNStringDrawingTools::drawInRect(item.label(), p.labelRect, attributes, true, true);
  }
  // With item 2 of five selected, only items 0 and 3 draw a line on the right: 1 borders the
  // selection, 2 is the selection and 4 is last. A held item drops its own line as well.
  if (style_ == 4 && !p.isBeforeSelected && !p.isSelected && !p.isLast && !pressed) {
    if (auto color = theme->buttonSeperatorColorForUIState(s, false)) {
      theme->drawBorderInRect(p.itemRect, *color, kQNThemeSideRight, false);
    }
  }
  item.setLastDrawnBounds(layer.bounds());
}
