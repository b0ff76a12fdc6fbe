/*
 * Shows a row of items to choose from, one layer for each item under a common root layer. Item
 * rectangles are not stored: they are computed from the style and the bounds whenever layout,
 * drawing or the mouse needs them. The root layer's layout makes and places the item layers, then
 * redrawAllLayers compares a draw-state key for each item with the last one drawn and renews the
 * pictures that differ. A mouse release goes through hitTest to setSelectedIndex, which keeps
 * index and item in step and may send the action. Hovering, pressing and the window's key state
 * feed the same key.
 */
#include "QNKit/controls/QNSelectorView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/controls/QNBlockLayerLayoutManager.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

const char* const kQNSelectorViewTrackingArea = "kQNSelectorViewTrackingArea";

namespace {

using platform::Rect;

// Going through float drops tiny double noise before rounding up: 100.00000001 becomes 100 and
// stays 100, where a plain ceil would give 101.
double selectorCeilF32(double value) { return std::ceil(static_cast<float>(value)); }

// Whether the mouse is in the rect: the edge on the far side of the origin
// (as the view's y axis runs) belongs to the rect, the near one does not.
bool selectorMouseInRect(platform::Point point, const Rect& rect, bool flipped) {
  // Half-open, so neighbours that share an edge never both claim the mouse: at x = 100 it is in
  // the item that starts there, not in the one that ends there.
  const bool inX = point.x >= platform::minX(rect) && point.x < platform::maxX(rect);
  const bool inY = flipped ? point.y >= platform::minY(rect) && point.y < platform::maxY(rect)
                           : point.y > platform::minY(rect) && point.y <= platform::maxY(rect);
  return inX && inY;
}

constexpr platform::TrackingAreaOptions kSelectorItemTrackingOptions =
    platform::kTrackingMouseEnteredAndExited | platform::kTrackingMouseMoved |
    platform::kTrackingActiveAlways | platform::kTrackingEnabledDuringMouseDrag;

struct SelectorStyleParameters {
  double imageInnerPadding, textInnerPadding, textHeight;
};

// Paddings and text height for a style. An unknown style answers nullopt, and setStyle then leaves
// the current measures as they are.
std::optional<SelectorStyleParameters> selectorStyleParameters(int style) {
  switch (style) {
    case 0:
      return SelectorStyleParameters{10, 10, 24};
    case 1:
      return SelectorStyleParameters{20, 0, 0};
    case 2:
      return SelectorStyleParameters{10, 10, 18};
    case 3:
      return SelectorStyleParameters{0, 0, 0};
    case 4:
    case 5:
      return SelectorStyleParameters{16, 10, 11};
    case 6:
      return SelectorStyleParameters{10, 0, 18};
    default:
      return std::nullopt;
  }
}

// A layer transaction around `body`, with implicit actions on or off.
template <typename Body>
void selectorTransaction(bool disableActions, Body&& body) {
  platform::Transaction::begin();
  platform::Transaction::setDisableActions(disableActions);
  body();
  platform::Transaction::commit();
}

}  // namespace

// ----- Set-up and teardown -----

QNSelectorView::QNSelectorView(platform::Rect frame) : View(frame) { sharedInit(); }

std::shared_ptr<QNSelectorView> QNSelectorView::initWithFrame(platform::Rect frame) {
  return std::make_shared<QNSelectorView>(frame);
}

void QNSelectorView::sharedInit() {
  rootLayer_ = platform::Layer::layer();
  // The root layer may outlive the view: its layout reaches the view through
  // a slot the destructor empties. The layer delegate is this view's own
  // (the layer holds it weakly), so its callbacks may reach the view directly.
  layoutTarget_ = std::make_shared<QNSelectorView*>(this);
  rootLayer_->setLayoutManager(QNBlockLayerLayoutManager::forwardingToSlot(layoutTarget_));
  // The delegate's owner argument is null, so its blocks capture the view itself; the first
  // answers layer actions and the second paints the background.
  if (!layerDelegate_) {
    layerDelegate_ = std::make_shared<QNBlockLayerDelegate>();
    layerDelegate_->initWithOwner(
        nullptr,
        [this](QNBlockLayerDelegate&, const std::shared_ptr<platform::Object>&,
               platform::Layer& layer,
               std::string_view key) { return qnsvActionForLayer(layer, key); },
        nullptr,
        [this](QNBlockLayerDelegate&, const std::shared_ptr<platform::Object>&, platform::Layer&,
               platform::GraphicsContext& context) {
          auto shared =
              std::dynamic_pointer_cast<platform::GraphicsContext>(context.shared_from_this());
          // Making a context current takes a shared pointer, so a context that yields none is left
          // undrawn.
          if (!shared) return;
          // Two separate things are saved: which context is current, and the state of this
          // context, whose flip is changed below. They are restored in the reverse order, so the
          // caller finds both as they were.
          platform::GraphicsContext::saveCurrentGraphicsState();
          context.saveGraphicsState();
          context.setFlipped(false);
          platform::GraphicsContext::setCurrentContext(shared);
          qnsvDrawBackground();
          context.restoreGraphicsState();
          platform::GraphicsContext::restoreCurrentGraphicsState();
        });
  }
  rootLayer_->setNeedsDisplayOnBoundsChange(true);
  rootLayer_->setDelegate(layerDelegate_);
  controlSize_ = platform::ControlSize::Small;
  imageInnerPadding_ = 10;
  textInnerPadding_ = 10;
  textHeight_ = 24;
  itemImageHeight_ = 36;
  // -1 stands for "no item" in all three indices.
  highlightedOffset_ = hoveredIndex_ = selectedIndex_ = -1;
  equalSpotlightShrinkingFactor_ = 1.25;
  setLayer(rootLayer_);
  setWantsLayer(true);
  isInKeyWindow_ = KeyWindowState::Unknown;
  auto& center = platform::NotificationCenter::defaultCenter();
  // The null object subscribes to every window's notices; windowKeyStateChanged picks out those of
  // the view's own window. The last argument names the owner by which the destructor removes both
  // observers.
  center.addObserver(
      platform::kWindowDidBecomeKeyNotification, nullptr,
      [this](const platform::Notification& n) { windowKeyStateChanged(n, true); }, this);
  center.addObserver(
      platform::kWindowDidResignKeyNotification, nullptr,
      [this](const platform::Notification& n) { windowKeyStateChanged(n, false); }, this);
  // Comes last because setStyle already uses the root layer and redraws.
  setStyle(0);
}

QNSelectorView::~QNSelectorView() {
  // The observer blocks hold a bare pointer to this view, so they must be gone before it is.
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
  *layoutTarget_ = nullptr;
  for (const auto& item : items_) {
    if (item->selectorView().get() == this) item->setSelectorView(nullptr);
  }
}

// ----- Styles -----

void QNSelectorView::setStyle(int style) {
  // Only the measures depend on the style being known. The number is stored either way, and
  // computePlacements lays out an unknown style in equal columns.
  if (auto parameters = selectorStyleParameters(style)) {
    imageInnerPadding_ = parameters->imageInnerPadding;
    textInnerPadding_ = parameters->textInnerPadding;
    textHeight_ = parameters->textHeight;
    if (style == 4 || style == 5) {
      elementSpacing_ = 8;
      margin_ = {16, 16};
    } else if (style == 3) {
      controlSize_ = platform::ControlSize::Small;
      transparentBackground_ = true;
    }
  }
  style_ = style;
  rootLayer_->setNeedsDisplay();
  rootLayer_->setNeedsLayout();
  redrawAllLayers();
}

// ----- Items and selection -----

void QNSelectorView::setItems(Items items) {
  // Items are compared by address: a new item with the same identifier as an old one still counts
  // as a different item here.
  auto contains = [](const Items& list, const QNSelectorItem* item) {
    return std::any_of(list.begin(), list.end(), [&](const auto& i) { return i.get() == item; });
  };
  for (const auto& old : items_) {
    if (contains(items, old.get())) continue;
    // A dropped item gives up its layer as well as its view, so the next view to hold it makes a
    // fresh layer in its own layout.
    if (const auto& layer = old->itemLayer()) layer->removeFromSuperlayer();
    old->setItemLayer(nullptr);
    old->setSelectorView(nullptr);
  }
  // shared_from_this needs a shared pointer to own the view already, so items cannot be set from
  // the constructor.
  auto self = std::static_pointer_cast<QNSelectorView>(shared_from_this());
  for (const auto& item : items) {
    item->setSelectorView(self);
    // An item kept at a new place (now first or last) may look different
    // with the same draw-state key.
    item->setLastDrawnSelectState(QNSelectorItem::kForcedRedrawSelectState);
  }
  items_ = std::move(items);
  // The selection is carried over in three steps: the same item if it is still there, else the
  // first item with its identifier, else the first of the list. With an empty list
  // setSelectedIndex(0) returns at once, so the former item is remembered and its identifier is
  // tried again at the next call.
  if (auto selected = selectedItem_) {
    if (contains(items_, selected.get())) {
      setSelectedItem(selected);
    } else if (!selected->identifier() || !setSelectedItemWithIdentifier(selected->identifier())) {
      setSelectedIndex(0);
    }
  } else {
    setSelectedIndex(0);
  }
}

std::shared_ptr<QNSelectorItem> QNSelectorView::itemWithIdentifier(
    const std::optional<std::string>& identifier) const {
  // Without this test a missing identifier would compare equal to that of an item which has none.
  // Where several items share an identifier, the first one wins.
  if (!identifier) return nullptr;
  for (const auto& item : items_) {
    if (item->identifier() == identifier) return item;
  }
  return nullptr;
}

std::optional<std::string> QNSelectorView::selectedItemIdentifier() const {
  return selectedItem_ ? selectedItem_->identifier() : std::nullopt;
}

void QNSelectorView::setSelectedIndex(std::int64_t index) {
  // An index out of range is ignored and the selection stays as it was.
  if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return;
  selectedIndex_ = index;
  // setSelectedIndex and setSelectedItem call each other, and the flag stops the circle. From
  // here, index 2 is stored, setSelectedItem stores the item without calling back, and the redraw
  // follows once. When setSelectedItem starts it, this method stores the index and returns here,
  // leaving the redraw to the caller.
  if (settingSelected_) return;
  settingSelected_ = true;
  setSelectedItem(items_[static_cast<std::size_t>(index)]);
  settingSelected_ = false;
  redrawAllLayers();
}

void QNSelectorView::setSelectedItem(const std::shared_ptr<QNSelectorItem>& item, bool sendAction) {
  auto found = std::find(items_.begin(), items_.end(), item);
  // A null item, or one that is not in the list, changes nothing and sends nothing.
  if (item && found != items_.end()) {
    // Taken before the nested call, because the test for a change below needs the item selected
    // until now.
    const auto previous = selectedItem_;
    if (!settingSelected_) {
      settingSelected_ = true;
      setSelectedIndex(found - items_.begin());
      settingSelected_ = false;
    }
    selectedItem_ = item;
    // In hover mode only a mouse release on an item counts, so clicking the selected item again
    // sends the action again. Otherwise the action is due only when the item differs from the
    // previous one.
    const bool actionDue = hoverMode_ ? hoverModeClicked_ : item != previous;
    if (actionDue) {
      // Both the index and the item are set before the receiver hears of it.
      hoverModeClicked_ = false;
      if (sendAction) {
        platform::Application::sharedApplication()->sendAction(action_, target(),
                                                               shared_from_this());
      }
    }
  }
  if (!settingSelected_) redrawAllLayers();
}

bool QNSelectorView::setSelectedItemWithIdentifier(const std::optional<std::string>& identifier,
                                                   bool sendAction) {
  auto item = itemWithIdentifier(identifier);
  if (!item) return false;
  setSelectedItem(item, sendAction);
  return true;
}

void QNSelectorView::setHoverMode(bool hoverMode) {
  hoverMode_ = hoverMode;
  // Runs before the redraw because it may already set the hovered index, when the mouse rests on
  // an item.
  updateTrackingAreas();
  redrawAllLayers();
}

// ----- Geometry -----

std::vector<QNSelectorItemPlacement> QNSelectorView::itemPlacements() {
  // Geometry first, then the selection marks. Callers that need rectangles alone, such as hitTest,
  // use computePlacements and find the marks unset.
  auto placements = computePlacements(style_);
  markSelection(placements);
  return placements;
}

void QNSelectorView::enumerateItemsWithBlock(const ItemBlock& block) {
  const auto placements = itemPlacements();
  // The block may change the items: it sees the ones laid out.
  const Items items = items_;
  // Placement indices refer to the copied list, which also keeps its items alive while the blocks
  // run.
  for (const auto& placement : placements) block(*items[placement.index], placement);
}

std::vector<QNSelectorItemPlacement> QNSelectorView::computePlacements(int geometryStyle) {
  std::vector<QNSelectorItemPlacement> placements(items_.size());
  // Returns before the width below is divided by the number of items.
  if (items_.empty()) return placements;
  for (std::size_t k = 0; k < placements.size(); ++k) {
    placements[k].index = k;
    placements[k].isFirst = k == 0;
    placements[k].isLast = k + 1 == placements.size();
  }
  const Rect b = bounds();
  const double w0 = platform::floorf32(b.size.width / static_cast<double>(items_.size()));
  // The style is a parameter, not style_, because measureSpotlights asks for the layout of style 0
  // while the view has another style.
  switch (geometryStyle) {
    case 4:
    case 5:
      placeButtons(placements);
      break;
    case 3:
      placeSegments(placements);
      break;
    case 1: {
      double width = w0, x = 0;
      measureSpotlights(width, x);
      placeEqually(placements, geometryStyle, width, x);
      break;
    }
    default:
      placeEqually(placements, geometryStyle, w0, 0);
      break;
  }
  return placements;
}

void QNSelectorView::placeEqually(std::vector<QNSelectorItemPlacement>& placements,
                                  int geometryStyle, double width, double x) {
  const Rect b = bounds();
  // In these styles the last item takes what rounding left over: 100 wide with three items gives
  // 33, 33 and 34. Other styles keep the width they were given.
  const bool lastTakesRest = geometryStyle == 0 || geometryStyle == 2 || geometryStyle == 6;
  const bool anySubLabel = std::any_of(
      items_.begin(), items_.end(), [](const auto& item) { return item->subLabel().has_value(); });
  // One sub-label is enough to enlarge the label area of every item in style 6, so the labels stay
  // on one line: a text height of 18 becomes 58.5.
  const double labelFactor = geometryStyle == 6 && anySubLabel ? 3.25 : 1;
  for (auto& p : placements) {
    const double w = p.isLast && lastTakesRest ? b.size.width - x : width;
    p.itemRect = {{x, b.origin.y}, {w, b.size.height}};
    // The image gets what the label strip and the paddings leave. In style 0, an item 100 wide and
    // 80 high has an image 80 wide and 80 - 20 - 24 = 36 high, starting 34 above the bounds'
    // origin.
    p.imageRect = {
        {x + imageInnerPadding_, b.origin.y + imageInnerPadding_ + textHeight_},
        {w - 2 * imageInnerPadding_, b.size.height - 2 * imageInnerPadding_ - textHeight_}};
    p.labelRect = {{x + textInnerPadding_, b.origin.y},
                   {w - 2 * textInnerPadding_, textHeight_ * labelFactor}};
    x += w;
  }
}

void QNSelectorView::placeButtons(std::vector<QNSelectorItemPlacement>& placements) {
  const double n = static_cast<double>(placements.size());
  Rect r = platform::insetRect(bounds(), margin_.width, margin_.height);
  double width;
  // A negative spacing means buttons that touch; zero or more is a real gap. For a width of 400
  // with margins of 16, spacing 8 and three buttons, each is floor((368 - 16) / 3) = 117 wide, and
  // they start at 16, 141 and 266.
  if (elementSpacing_ < 0) {
    if (style_ == 4) r = platform::insetRect(r, 3, 3);
    width = platform::floorf32(r.size.width / n);
  } else {
    width = platform::floorf32((r.size.width - (n - 1) * elementSpacing_) / n);
  }
  double x = 0;
  for (auto& p : placements) {
    p.itemRect = {{r.origin.x + x, r.origin.y}, {width, r.size.height}};
    // Spaced buttons keep 3 points free on each side of their content; touching ones use their
    // whole rectangle.
    const Rect c = elementSpacing_ >= 0 ? platform::insetRect(p.itemRect, 3, 3) : p.itemRect;
    p.labelRect = {{c.origin.x + textInnerPadding_, c.origin.y + imageInnerPadding_},
                   {c.size.width - 2 * textInnerPadding_, textHeight_}};
    // Three paddings are taken off the height: before the label, between label and image, and
    // after the image. With a content height of 122, padding 16 and text height 11, the image
    // starts at 43 and is 63 high, which leaves 16 at the end.
    p.imageRect = {
        {c.origin.x + imageInnerPadding_, c.origin.y + 2 * imageInnerPadding_ + textHeight_},
        {c.size.width - 2 * imageInnerPadding_,
         c.size.height - 3 * imageInnerPadding_ - textHeight_}};
    x += width + (elementSpacing_ >= 0 ? elementSpacing_ : 0);
  }
}

void QNSelectorView::placeSegments(std::vector<QNSelectorItemPlacement>& placements) {
  const Rect b = bounds();
  // Segments are as wide as their labels need, whatever the bounds' width, so they are measured
  // here; sizeToFit relies on this to find the total width.
  const platform::Value attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      controlSize_, false, platform::Color::whiteColor(), nullptr,
      platform::LineBreakMode::Clipping);
  double x = 0;
  for (auto& p : placements) {
    const QNSelectorItem& item = *items_[p.index];
    const platform::Size measured =
        platform::StringDrawing::sizeWithAttributes(item.label(), attributes);
    const double iw = std::ceil(measured.width), ih = std::ceil(measured.height);
    const double y0 = b.origin.y + 2 + std::floor((b.size.height - 4 - ih) / 2);
    // The image is a square as high as the text; without one, a strip 1 wide holds its place. For
    // a label 40 wide and 14 high in the first segment, the image spans 9 to 23, the label 30 to
    // 70, and the segment is 80 wide. Without an image the label starts at 10 and the segment is
    // 60 wide.
    p.imageRect = item.image() ? Rect{{x + 9, y0}, {ih, ih}} : Rect{{x + 2, y0}, {1, ih}};
    p.labelRect = {{platform::maxX(p.imageRect) + 7, y0 + 1}, {iw, ih}};
    p.itemRect = {{x, b.origin.y + 1},
                  {(platform::maxX(p.labelRect) + 9 - x) + 1, b.size.height - 1}};
    x += p.itemRect.size.width;
  }
}

void QNSelectorView::measureSpotlights(double& width, double& x) {
  // Measured on the style-0 layout with this style's paddings.
  std::vector<QNSelectorItemPlacement> measuring = computePlacements(0);
  double largestFitted = 0, largestNatural = 0, smallestHeight = DBL_MAX;
  for (const auto& p : measuring) {
    const auto& image = items_[p.index]->image();
    if (!image) continue;
    const platform::Size fitted = QNImageTools::fitIntoSize(*image, p.imageRect.size, true, false);
    largestFitted = std::max(largestFitted, fitted.width);
    largestNatural = std::max(largestNatural, image->size().width);
    smallestHeight = std::min(smallestHeight, fitted.height);
  }
  const double w0 = width;
  // Room for one and a half times the widest fitted image plus paddings, but no more than an equal
  // share or the widest natural image. With padding 20, a fitted width of 60, a share of 200 and a
  // natural width of 300, it is 40 + 90 = 130. In bounds 600 wide, three such items start at (600
  // - 390) / 2 = 105, which centres the row.
  double w = platform::floorf32(2 * imageInnerPadding_ + 1.5 * largestFitted);
  if (w > w0) w = w0;
  if (w > largestNatural) w = largestNatural;
  maxSpotlightWidth_ = w;
  minSpotlightHeight_ = smallestHeight;
  width = w;
  x = platform::floorf32((bounds().size.width - static_cast<double>(items_.size()) * w) / 2);
}

void QNSelectorView::markSelection(std::vector<QNSelectorItemPlacement>& placements) const {
  // No selected item (nothing selected yet, or the mouse off every item in
  // hover mode) marks no item as selected or next to it.
  const std::int64_t selected = hoverMode_ ? hoveredIndex_ : selectedIndex_;
  if (selected < 0) return;
  for (auto& p : placements) {
    const auto index = static_cast<std::int64_t>(p.index);
    p.isSelected = index == selected;
    p.isBeforeSelected = index + 1 == selected;
    p.isAfterSelected = index == selected + 1;
  }
}

void QNSelectorView::sizeToFit() {
  Rect frame = this->frame();
  // Style 3 alone has a width of its own, the right edge of its last segment. Other styles set the
  // same frame again, which still redraws.
  if (style_ == 3) {
    double right = 0;
    for (const auto& p : computePlacements(3)) right = std::max(right, platform::maxX(p.itemRect));
    frame.size.width = selectorCeilF32(right);
  }
  setFrame(frame);
}

void QNSelectorView::setFrame(const platform::Rect& frame) {
  View::setFrame(frame);
  // Puts back the opacity windowKeyStateChanged chose, if the layer's differs after the base call,
  // with implicit actions off so that it does not fade.
  if (rootLayer_->opacity() != layerOpacity_) {
    selectorTransaction(true, [&] { rootLayer_->setOpacity(layerOpacity_); });
  }
  redrawAllLayers();
}

// ----- Layers -----

std::uint32_t QNSelectorView::drawStateKey(const QNSelectorItemPlacement& p) const {
  // Each condition has its own bit, so equal keys mean equal conditions. With the middle one of
  // three items selected and nothing pressed, the keys are 1, 4 and 8; in a style that heeds the
  // key state, a window that is not key makes them 3, 6 and 10. A pressed item trades its selected
  // bit for 16. No key is 5, since an item cannot be both selected and before the selected one, so
  // the forced value always differs.
  if (style_ == 1) return p.isSelected ? 4 : 1;
  const auto index = static_cast<std::int64_t>(p.index);
  std::uint32_t key = 0;
  if (p.isBeforeSelected) key += 1;
  if (p.isAfterSelected) key += 8;
  if (p.isSelected && highlightedOffset_ != index) key += 4;
  if (highlightedOffset_ == index) key += 16;
  if (highlightedOffset_ >= 0 && index + 1 == highlightedOffset_) key += 64;
  if (keyStateCountsForStyle() && isInKeyWindow_ == KeyWindowState::No) key += 2;
  return key;
}

bool QNSelectorView::itemLookChanged(std::uint32_t key, std::uint32_t lastKey) const {
  if (style_ != 3 || lastKey == QNSelectorItem::kForcedRedrawSelectState ||
      lastKey == QNSelectorItem::kNeverDrawnSelectState) {
    return key != lastKey;
  }
  // The segments' selection is the slider bar's: an item's own layer shows
  // only whether it is pressed, whether the selection follows it (it then
  // has no separator) and whether the window is key.
  constexpr std::uint32_t kOwnLayerBits = 1 | 2 | 16;
  // Going from 0 to 4 in style 3 is no change, as only the selection moved; going from 0 to 1 is
  // one, as the separator goes.
  return (key & kOwnLayerBits) != (lastKey & kOwnLayerBits);
}

void QNSelectorView::redrawItem(QNSelectorItem& item) {
  item.setLastDrawnSelectState(QNSelectorItem::kForcedRedrawSelectState);
  redrawAllLayers();
  // In style 3 the selection is drawn on the slider bar, so the item's own layer is not enough.
  if (style_ == 3 && selectedItem_.get() == &item && sliderBarLayer_) {
    sliderBarLayer_->setNeedsDisplay();
  }
}

void QNSelectorView::redrawAllLayers() {
  // The key state is looked up only when a style needs it and it is not known yet; afterwards the
  // window notices keep it current.
  if (keyStateCountsForStyle() && isInKeyWindow_ == KeyWindowState::Unknown) {
    // Without a window the state stays unknown until the view joins one.
    if (auto w = window())
      isInKeyWindow_ = w->isKeyWindow() ? KeyWindowState::Yes : KeyWindowState::No;
  }
  const bool inWindow = window() != nullptr;
  selectorTransaction(false, [&] {
    enumerateItemsWithBlock([&](QNSelectorItem& item, const QNSelectorItemPlacement& p) {
      const std::uint32_t key = drawStateKey(p);
      const platform::Transform3D transform = style_ == 1 && !p.isSelected
                                                  ? platform::Transform3D::scale(0.95, 0.95, 1)
                                                  : platform::Transform3D::identity();
      const auto& layer = item.itemLayer();
      const Rect layerBounds = layer ? layer->bounds() : Rect{};
      // A changed key counts only with a layer in a window. Otherwise the old key is kept, and the
      // difference is still there to be found once the item can be drawn.
      const bool drawable = inWindow && layer;
      const bool keyChanged = key != item.lastDrawnSelectState() && drawable;
      // Two reasons to renew the picture: a key whose change shows, or a layer whose bounds are
      // not those last drawn for. The second applies without a window too.
      if ((keyChanged && itemLookChanged(key, item.lastDrawnSelectState())) ||
          item.lastDrawnBounds() != layerBounds) {
        item.setLastDrawnSelectState(key);
        refreshLayerContent(layer.get());
        if (layer) layer->setTransform(transform);
      } else if (keyChanged) {
        // The key is stored though nothing was drawn, so the next comparison starts from the
        // present state.
        item.setLastDrawnSelectState(key);
      }
      // Moved within the transaction that leaves implicit actions on, unlike the layout's own, so
      // the bar may slide to its new place.
      if (p.isSelected && sliderBarLayer_) sliderBarLayer_->setFrame(p.itemRect);
    });
  });
}

void QNSelectorView::refreshLayerContent(platform::Layer* layer) {
  if (!layer) return;
  platform::Transform3D transform;
  selectorTransaction(true, [&] {
    // A layer's frame includes its transform, and contentsForLayer takes the picture's size from
    // the frame. At a scale of 0.95 a layer of 100 by 80 would give a picture of 95 by 76, so the
    // transform is set aside and put back afterwards.
    transform = layer->transform();
    layer->setTransform(platform::Transform3D::identity());
  });
  // Outside a disabled transaction: the new picture cross-fades in.
  if (auto contents = contentsForLayer(layer)) {
    layer->setContents(platform::Value(std::static_pointer_cast<platform::Object>(contents)));
  } else {
    layer->setContents(platform::Value());
  }
  selectorTransaction(true, [&] { layer->setTransform(transform); });
}

std::shared_ptr<platform::Image> QNSelectorView::contentsForLayer(platform::Layer* layer) {
  if (!layer) return nullptr;
  const platform::Size size = layer->frame().size;
  // An empty layer has no picture; refreshLayerContent then clears its contents.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  auto w = window();
  const double scale = w ? w->backingScaleFactor() : 1;
  return QNImageTools::imageWithSize(size, scale, [&](const Rect&) {
    if (auto context = platform::GraphicsContext::currentContext()) qnsvDrawLayer(*layer, *context);
  });
}

std::shared_ptr<QNBlockLayer> QNSelectorView::makeSliderBarLayer() {
  // The block captures nothing and finds the view through the bar's owner, so it draws nothing
  // when there is no such view to be had.
  auto layer = QNBlockLayer::layerWithDrawnNSGraphicsContextBlock(
      [](QNBlockLayer& bar, platform::GraphicsContext& context, platform::GraphicsContext&) {
        if (auto owner = std::dynamic_pointer_cast<QNSelectorView>(bar.owner())) {
          owner->qnsvDrawLayer(bar, context);
        }
      },
      shared_from_this());
  // Puts the bar above the item layers, which are given no z position of their own.
  layer->setZPosition(1);
  layer->setNeedsDisplayOnBoundsChange(true);
  if (auto w = window()) layer->setContentsScale(w->backingScaleFactor());
  return layer;
}

void QNSelectorView::qnsvLayoutSublayersOfLayer(platform::Layer& layer) {
  // Placing layers is not to animate, so implicit actions are off around the whole layout;
  // redrawAllLayers opens an inner transaction that turns them on for its own changes.
  selectorTransaction(true, [&] {
    if (style_ == 3) {
      if (!sliderBarLayer_) {
        sliderBarLayer_ = makeSliderBarLayer();
        layer.addSublayer(sliderBarLayer_);
      } else if (sliderBarLayer_->superlayer() != &layer) {
        layer.addSublayer(sliderBarLayer_);
      }
    }
    const double anchorY = style_ == 1 ? 0.4 : 0.5;
    enumerateItemsWithBlock([&](QNSelectorItem& item, const QNSelectorItemPlacement& p) {
      // Layers are made at the first layout that meets the item and are kept on the item after
      // that.
      if (!item.itemLayer()) {
        auto itemLayer = platform::Layer::layer();
        itemLayer->setFrame(p.itemRect);
        itemLayer->setNeedsDisplayOnBoundsChange(true);
        refreshLayerContent(itemLayer.get());
        item.setItemLayer(itemLayer);
      }
      const auto& itemLayer = item.itemLayer();
      // Bounds and position are set rather than the frame, because setting the frame of a scaled
      // layer would change its bounds to make up for the scale. The position follows the anchor so
      // that the unscaled layer fills the item's rectangle: in style 1 an item of 100 by 50 at
      // (10, 0) gets the position (60, 20), and scaling leaves that point in place.
      itemLayer->setBounds({{0, 0}, p.itemRect.size});
      itemLayer->setAnchorPoint({0.5, anchorY});
      itemLayer->setPosition({p.itemRect.origin.x + 0.5 * p.itemRect.size.width,
                              p.itemRect.origin.y + anchorY * p.itemRect.size.height});
      if (itemLayer->superlayer() != &layer) layer.addSublayer(itemLayer);
    });
    redrawAllLayers();
  });
}

platform::Value QNSelectorView::qnsvActionForLayer(platform::Layer& layer, std::string_view key) {
  // Changes of transform get an explicit animation; other keys are left to the base view.
  if (key == "transform") {
    return platform::Value(std::static_pointer_cast<platform::Object>(
        platform::BasicAnimation::animationWithKeyPath("transform")));
  }
  return View::actionForLayer(layer, key);
}

// ----- Mouse -----

std::int64_t QNSelectorView::hitTest(const platform::UIEvent& event) {
  // Besides answering the index, this records it as the pressed item. A point outside every item,
  // such as in a gap between buttons, gives -1 and so clears the press.
  const platform::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  highlightedOffset_ = -1;
  for (const auto& p : computePlacements(style_)) {
    if (platform::pointInRect(point, p.itemRect))
      highlightedOffset_ = static_cast<std::int64_t>(p.index);
  }
  return highlightedOffset_;
}

// Styles 1 and 3 are not redrawn by the press itself; a new selection still redraws them.
bool QNSelectorView::redrawsOnPress() const { return style_ != 1 && style_ != 3; }

void QNSelectorView::mouseDown(const platform::UIEvent& event) {
  if (hitTest(event) >= 0 && redrawsOnPress()) redrawAllLayers();
}

void QNSelectorView::mouseDragged(const platform::UIEvent& event) {
  // Read before hitTest overwrites it, so dragging redraws only when the pointer passes to another
  // item or leaves them.
  const std::int64_t before = highlightedOffset_;
  if (hitTest(event) != before && redrawsOnPress()) redrawAllLayers();
}

void QNSelectorView::mouseUp(const platform::UIEvent& event) {
  // The item under the release is the one selected, wherever the press began. The index is kept in
  // a local because the pressed mark is cleared before the selection is made.
  const std::int64_t hit = hitTest(event);
  if (hit >= 0) {
    // Must be set before setSelectedIndex, which leads to setSelectedItem, where hover mode sends
    // the action only if it finds this flag.
    hoverModeClicked_ = true;
    highlightedOffset_ = -1;
  }
  // These styles show the released state before the selection changes and the action's receiver
  // runs.
  if (style_ == 2 || style_ == 6) redrawAllLayers();
  if (hit >= 0) setSelectedIndex(hit);
  if (redrawsOnPress()) redrawAllLayers();
}

void QNSelectorView::updateTrackingAreas() {
  // A copy, as the loop removes areas from the view while going through them.
  const auto areas = trackingAreas();
  for (const auto& area : areas) {
    // Only areas this view made for its items are removed; the user info key tells them from
    // others it may own.
    if (area->owner().get() == this && area->userInfo().contains(kQNSelectorViewTrackingArea)) {
      removeTrackingArea(area);
    }
  }
  if (hoverMode_) {
    const platform::Point mouse = QNViewTools::currentMousePositionRelativeToView(*this);
    auto self = std::static_pointer_cast<platform::Responder>(shared_from_this());
    for (const auto& p : computePlacements(style_)) {
      const auto index = static_cast<std::int64_t>(p.index);
      // The mouse may already rest on an item when the areas are made, so the hovered index is set
      // here without waiting for it to enter.
      if (selectorMouseInRect(mouse, p.itemRect, isFlipped()) && hoveredIndex_ != index) {
        hoveredIndex_ = index;
        redrawAllLayers();
      }
      // The area carries its item's index, which mouseEntered reads back. The indices and
      // rectangles are those of the present layout, hence the rebuilding on each update.
      addTrackingArea(std::make_shared<platform::TrackingArea>(
          p.itemRect, kSelectorItemTrackingOptions, self,
          platform::Value::dictionary({{kQNSelectorViewTrackingArea, platform::Value(index)}})));
    }
  }
  View::updateTrackingAreas();
}

void QNSelectorView::mouseEntered(const platform::UIEvent& event) {
  const platform::Value index = event.userData()[kQNSelectorViewTrackingArea];
  // An event without an index did not come from an item's area and leaves the hovered item alone.
  if (index.isNone()) return;
  hoveredIndex_ = index.integerValue();
  redrawAllLayers();
}

void QNSelectorView::mouseExited(const platform::UIEvent&) {
  hoveredIndex_ = -1;
  redrawAllLayers();
}

// ----- Window -----

void QNSelectorView::viewDidMoveToWindow() {
  View::viewDidMoveToWindow();
  // The key state is learnt again from the new window at the next redraw.
  isInKeyWindow_ = KeyWindowState::Unknown;
  // Called directly because the new window may have another scale. It comes before the redraw,
  // which also looks up the key state just reset.
  viewDidChangeBackingProperties();
  redrawAllLayers();
}

void QNSelectorView::viewDidChangeBackingProperties() {
  auto w = window();
  // Without a window there is no scale to take, and the bar keeps the one it has.
  if (sliderBarLayer_ && w) sliderBarLayer_->setContentsScale(w->backingScaleFactor());
}

void QNSelectorView::windowKeyStateChanged(const platform::Notification& notification,
                                           bool becameKey) {
  auto w = window();
  // Drops the notices of other windows, and any that arrive while the view has no window.
  if (!w || notification.object.get() != w.get()) return;
  const KeyWindowState state = becameKey ? KeyWindowState::Yes : KeyWindowState::No;
  // A repeated notice does nothing. After Unknown the first notice always counts as a change.
  if (state == isInKeyWindow_) return;
  isInKeyWindow_ = state;
  // Each style redraws just what shows the key state: all buttons in 4 and 5, the selected item in
  // 0, everything in 3. The rest only store it.
  switch (style_) {
    case 4:
    case 5:
      redrawAllLayers();
      break;
    case 0:
      if (selectedItem_) redrawItem(*selectedItem_);
      break;
    case 3:
      // Kept in a field as well as on the layer so that setFrame can apply it again.
      layerOpacity_ = becameKey ? 1.0 : 0.5;
      rootLayer_->setOpacity(layerOpacity_);
      rootLayer_->setNeedsDisplay();
      if (selectedItem_) redrawItem(*selectedItem_);
      redrawAllLayers();
      break;
    default:
      break;
  }
}
