/*
 * Measures sidebar items, draws them into their layers and sums their descendants' badges. Weak
 * parent links, kept by setChildren, give the depth that automatic sizes shrink with. Drawing
 * enters through prepareLayerContentsForState, which drops cached images when the colour theme or
 * scale changes and then calls renderTemplate or renderProfile. Those try the last image, then the
 * keyed cache, and draw only if both miss; they read the scale from the background layer, so it
 * must be set first. Summary badges are collected depth first and merged into the existing ones by
 * kind.
 */
#include "QNKit/sidebar/QNSideBarItem.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <system_error>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/sidebar/QNSideBarChanges.h"
#include "QNKit/sidebar/QNSideBarView.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"

const char* const kQNSideBarItemLayerOwner = "QNSideBarItemLayerOwner";

namespace {

using platform::Rect;
using platform::Size;

// Stands in for both sides when there is no view or one of its sides is zero. A top-level item
// then measures floor(0.6 * 32 + 0.5) = 19.
constexpr double kAutomaticSide = 32;

// Appends the value as "%f" writes it (six decimals), without printf's cost:
// the key is made on every redraw of every item.
void appendFixed(std::string& key, double value) {
  // A value too long for the buffer makes to_chars report an error, and then nothing is appended.
  // 32 becomes "32.000000".
  char digits[64];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6);
  key.append(digits, result.ec == std::errc() ? result.ptr : digits);
}

// A 32 by 24 item in state 0 gets "32.000000_24.000000_0". Scale and colour theme are not part of
// the key, so a change of either must flush the cache.
std::string cacheKey(Size size, QNThemeUIState state) {
  std::string key;
  key.reserve(48);
  appendFixed(key, size.width);
  key += '_';
  appendFixed(key, size.height);
  key += '_';
  key += std::to_string(static_cast<unsigned long>(state));
  return key;
}

// A profile is drawn differently while the view's selection is on it or its child, which the state
// alone does not tell; the suffix keeps the two drawings apart.
std::string cacheKey(Size size, QNThemeUIState state, bool selected) {
  std::string key = cacheKey(size, state);
  key += selected ? "_1" : "_0";
  return key;
}

// The text attributes with the foreground colour replaced.
platform::Value labelAttributesWithColor(const platform::Value& attributes,
                                         std::shared_ptr<const platform::Color> color) {
  // Attributes that are not a dictionary are replaced by an empty value; without a colour the
  // result is returned as it stands.
  platform::Value result = attributes.isDictionary() ? attributes : platform::Value();
  if (color) {
    result.set(platform::Value(platform::kForegroundColorAttributeName),
               platform::Value(std::const_pointer_cast<platform::Color>(color)));
  }
  return result;
}

}  // namespace

// The image goes into the inner layer, while the outer layer's contents scale doubles as the
// record of the scale the cached images were drawn at.
QNSideBarItem::QNSideBarItem()
    : backgroundLayer_(platform::Layer::layer()), layer_(platform::Layer::layer()) {
  layer_->setContentsGravity(platform::kLayerGravityResizeAspect);
  layer_->setDelegate(QNSideBarContentsKeeper());
  backgroundLayer_->setDelegate(QNSideBarContentsKeeper());
  backgroundLayer_->addSublayer(layer_);
}

QNSideBarItem::~QNSideBarItem() {
  // The children's links to this item expire with it; say so plainly.
  for (const auto& child : children_) {
    // By now weak links to this item have expired, so the test singles them out and leaves alone a
    // child that has since been linked to another living parent.
    if (child && child->parentItem_.expired()) child->parentItem_.reset();
  }
}

QNSideBarItem::ItemPtr QNSideBarItem::itemWithImage(ImagePtr image, ImagePtr altImage,
                                                    std::string title, QNSideBarItemType type,
                                                    QNSideBarItemStyle style, platform::Size size,
                                                    platform::Value representedObject) {
  auto item = std::make_shared<QNSideBarItem>();
  // Both sides at -1 ask for the image's own size, read here before the image is moved away. With
  // no image the size is zero, which itemSizeForView treats as automatic.
  if (size.width == -1 && size.height == -1) {
    size = image ? image->size() : Size{};
    item->layer_->setContentsGravity(platform::kLayerGravityCenter);
  }
  item->image_ = std::move(image);
  item->altImage_ = std::move(altImage);
  item->title_ = std::move(title);
  item->type_ = type;
  item->style_ = style;
  item->size_ = size;
  item->representedObject_ = std::move(representedObject);
  return item;
}

QNSideBarItem::ItemPtr QNSideBarItem::itemWithImage(ImagePtr image, std::string title,
                                                    QNSideBarItemType type,
                                                    QNSideBarItemStyle style, platform::Size size,
                                                    platform::Value representedObject) {
  return itemWithImage(std::move(image), nullptr, std::move(title), type, style, size,
                       std::move(representedObject));
}

QNSideBarItem::ItemPtr QNSideBarItem::dividerItem() {
  auto item = std::make_shared<QNSideBarItem>();
  item->type_ = QNSideBarItemTypeDivider;
  return item;
}

namespace {
// The main thread edits items; atomic because their fields may be set from
// any thread.
std::atomic<std::uint64_t> gItemEdits{0};
}  // namespace

std::uint64_t QNSideBarItem::editCount() { return gItemEdits.load(std::memory_order_relaxed); }

// Relaxed ordering keeps the count exact across threads but orders no other memory: seeing a new
// count does not promise that the edited field is visible too.
void QNSideBarItem::noteEdit() { gItemEdits.fetch_add(1, std::memory_order_relaxed); }

// Old links are cleared before new ones are set, so a child in both lists ends up linked. The item
// must be held by a shared pointer, since the children's links are made from it.
void QNSideBarItem::setChildren(std::optional<Items> children) {
  noteEdit();
  for (const auto& old : children_) {
    // A child already given to another parent keeps that link.
    if (old && old->parentItem_.lock().get() == this) old->parentItem_.reset();
  }
  // No list and an empty list differ: an empty one still counts as having children, which makes a
  // normal item unselectable.
  hasChildren_ = children.has_value();
  children_ = children ? std::move(*children) : Items{};
  auto self = std::static_pointer_cast<QNSideBarItem>(shared_from_this());
  for (const auto& child : children_) {
    if (child) child->parentItem_ = self;
  }
}

// Climbs until an item has no living parent; a top-level item answers itself. The loop ends only
// because parent links form no cycle, and depth() relies on the same rule.
QNSideBarItem::ItemPtr QNSideBarItem::rootItem() {
  auto item = std::static_pointer_cast<QNSideBarItem>(shared_from_this());
  while (auto parent = item->parentItem()) item = parent;
  return item;
}

int QNSideBarItem::depth() const {
  int depth = 0;
  for (auto parent = parentItem(); parent; parent = parent->parentItem()) ++depth;
  return depth;
}

void QNSideBarItem::setImage(ImagePtr image) {
  image_ = std::move(image);
  // Cached drawings were made from the old image under keys that do not name it, so without the
  // flush they would still be found.
  flushCaches();
  noteEdit();
}

void QNSideBarItem::setAltImage(ImagePtr image) {
  altImage_ = std::move(image);
  flushCaches();
  noteEdit();
}

// Relies on the numeric order of the types: a new value placed before Toggle becomes clickable,
// and the same comparison in prepareLayerContentsForState lets it be drawn by style.
bool QNSideBarItem::isClickable() const { return type_ <= QNSideBarItemTypeToggle; }

bool QNSideBarItem::isSelectable() const {
  return (type_ == QNSideBarItemTypeNormal && !hasChildren_) ||
         type_ == QNSideBarItemTypeSelectableGroup;
}

// ----- Size -----

Size QNSideBarItem::itemSizeForView(QNSideBarView* view) {
  // The cases go from strongest to weakest: divider, explicit size, cached automatic size, fresh
  // automatic size.
  Size side = view ? view->sideBarViewBounds().size : Size{};
  if (side.width == 0 || side.height == 0) side = {kAutomaticSide, kAutomaticSide};
  const bool vertical = !view || view->orientation() == QNSideBarOrientationVertical;
  const double spacing = view ? view->itemSpacing() : 0;
  if (type_ == QNSideBarItemTypeDivider) {
    // A one-point line across the sidebar, shortened by the spacing: a vertical view 60 wide with
    // spacing 10 gives 50 by 1.
    return vertical ? Size{side.width - spacing, 1} : Size{1, side.height - spacing};
  }
  if (size_.width != 0 && size_.height != 0) {
    // With labels shown the item takes the whole width, leaving room for the title beside the
    // icon; the explicit height stays.
    if (vertical && view && view->showLabels()) return {side.width, size_.height};
    return size_;
  }
  // The automatic size is reused while the side it was computed from is unchanged.
  if (autoCalcutaledSize_.width != 0 && autoCalcutaledSize_.height != 0 && baseSize_ == side) {
    return autoCalcutaledSize_;
  }
  baseSize_ = side;
  // Deeper items get smaller: factors 0.6, 0.4 and 0.2 for depths 0 to 2, then 0.1. In a vertical
  // view 60 wide, depth 0 gives 36 and depth 1 gives 24, rounded to the nearest whole point.
  const double factor = std::max(0.1, 0.6 - 0.2 * depth());
  const double s = std::floor(factor * (vertical ? side.width : side.height) + 0.5);
  autoCalcutaledSize_ = {s, s};
  return autoCalcutaledSize_;
}

// Grows along the orientation only; the cross size stays the item's own. Spacing goes before each
// child: an item of 36 with two collapsed children of 24 and spacing 10 measures 36 + 34 + 34 =
// 104.
Size QNSideBarItem::itemSizeIncludingChildren(bool includeChildren, QNSideBarView* view) {
  Size size = itemSizeForView(view);
  if (!includeChildren) return size;
  const bool vertical = !view || view->orientation() == QNSideBarOrientationVertical;
  const double spacing = view ? view->itemSpacing() : 0;
  auto self = std::static_pointer_cast<QNSideBarItem>(shared_from_this());
  // The view's answer takes precedence over the stored children, and a null list counts as none.
  const auto children =
      view ? view->sharedChildrenOfItem(self) : std::make_shared<const Items>(children_);
  if (!children) return size;
  for (const auto& child : *children) {
    // A collapsed child shows none of its own children.
    const Size childSize = child->itemSizeIncludingChildren(child->expanded(), view);
    if (vertical) {
      size.height += spacing + childSize.height;
    } else {
      size.width += spacing + childSize.width;
    }
  }
  return size;
}

// ----- Drawing -----

QNSideBarItem::ImagePtr QNSideBarItem::imageForState(QNThemeUIState state) const {
  // Without an alternate image the pressed state falls back to the normal one.
  return (state & QNThemeUIStatePressed) && altImage_ ? altImage_ : image_;
}

void QNSideBarItem::prepareLayerContentsForState(QNThemeUIState state, QNSideBarView* view,
                                                 double scalingFactor) {
  const Size size = itemSizeForView(view);
  // A toggle that is on looks pressed. The flag is added before the look and the cache keys are
  // formed, so both tell the on and off drawings apart.
  if (type_ == QNSideBarItemTypeToggle && toggleState_) state |= QNThemeUIStatePressed;
  // Taken in the comparison's own type once: every change asks every shown
  // item, and each conversion would count the theme up and down again.
  const std::shared_ptr<const void> theme =
      view ? std::shared_ptr<const void>(view->colorTheme()) : nullptr;
  // The layers already show this look: nothing to do. (The view's label
  // settings need no place here: a drawing is found in the image cache by
  // size and state alone.) A profile's ring also follows the view's
  // selection, so a profile always redraws.
  const PreparedLook look{true, state, scalingFactor, size, view};
  if (style_ != QNSideBarItemStyleProfile && preparedLook_ == look &&
      QNSideBarIsSameColorTheme(cachedImagesColorTheme_, theme)) {
    return;
  }
  const ImagePtr stateImage = imageForState(state);
  if (!QNSideBarIsSameColorTheme(cachedImagesColorTheme_, theme)) {
    // Cached images have the theme's colours drawn into them, so none may outlive a change of
    // theme.
    flushCaches();
    cachedImagesColorTheme_ = theme;
  }
  // A view outside any window has no scale; draw for one point per pixel.
  const double scale = scalingFactor > 0 ? scalingFactor : 1;
  // Cached images hold pixels for the old scale and their keys do not name it, so they go before
  // the new scale is stored.
  if (backgroundLayer_->contentsScale() != scale) {
    flushCaches();
    backgroundLayer_->setContentsScale(scale);
  }
  // Recorded after the flushes, which forget it: the look drawn below holds.
  preparedLook_ = look;
  // Set only on a real change, since a new scale asks the layer to redisplay.
  if (layer_->contentsScale() != scale) layer_->setContentsScale(scale);
  if (layerBorder_ && layerBorder_->contentsScale() != scale) layerBorder_->setContentsScale(scale);
  // An empty size leaves the layer's contents as they were; the look is already recorded.
  if (!(size.width > 0) || !(size.height > 0)) return;

  // The untouched image is what shows when there is no view or the style is neither template nor
  // profile.
  ImagePtr contents = stateImage;
  if (type_ == QNSideBarItemTypeDivider) {
    layer_->setBorderWidth(1);
    layer_->setBorderColor(view ? view->themeColorForElement(3, state, false) : nullptr);
  } else if (type_ <= QNSideBarItemTypeToggle && view &&
             (style_ == QNSideBarItemStyleTemplate || style_ == QNSideBarItemStyleProfile)) {
    contents = style_ == QNSideBarItemStyleTemplate ? renderTemplate(state, *view, size)
                                                    : renderProfile(state, *view, size);
  }
  const platform::Value value(contents);
  if (!(layer_->contents() == value)) layer_->setContents(value);
}

// A one-entry shortcut that saves building the string key. The selected argument is -1 for
// templates, which do not depend on the view's selection, and 0 or 1 for profiles.
QNSideBarItem::ImagePtr QNSideBarItem::lastCachedImageFor(Size size, QNThemeUIState state,
                                                          int selected) const {
  const auto& last = lastCachedImage_;
  return last.image && last.size == size && last.state == state && last.selected == selected
             ? last.image
             : nullptr;
}

void QNSideBarItem::rememberCachedImage(Size size, QNThemeUIState state, int selected,
                                        const ImagePtr& image) {
  lastCachedImage_ = {size, state, selected, image};
}

// Scales the state's image, tints it and, in a vertical view with labels, sets the title beside
// it. A missing image gives null and caches nothing, so a later call tries again.
QNSideBarItem::ImagePtr QNSideBarItem::renderTemplate(QNThemeUIState state, QNSideBarView& view,
                                                      Size size) {
  if (auto last = lastCachedImageFor(size, state, -1)) return last;
  const std::string key = cacheKey(size, state);
  if (auto it = cachedImages_.find(key); it != cachedImages_.end()) {
    rememberCachedImage(size, state, -1, it->second);
    return it->second;
  }
  const ImagePtr stateImage = imageForState(state);
  if (!stateImage) return nullptr;
  const bool active = state & (QNThemeUIStatePressed | QNThemeUIStateSelected);
  // One colour serves both the icon and the label, so they change together with the state.
  const auto tint = view.themeColorForElement(2, state, active);
  ImagePtr icon = QNImageTools::scaledImageWithSize(
      stateImage, size, platform::ImageInterpolation::Default, true, true);
  if (icon && tint) icon = QNImageTools::tintedImageWithColor(*icon, *tint);
  if (!icon) return nullptr;
  ImagePtr result = icon;
  if (view.showLabels() && view.orientation() == QNSideBarOrientationVertical && !title_.empty()) {
    const double spacing = view.imageLabelSpacing();
    const auto attributes = labelAttributesWithColor(view.labelAttributes(), tint);
    // The icon takes a square as high as the item and the text takes the rest. At 200 by 32 with
    // spacing 8, the icon starts at 8 and the text at 2 * 8 + 32 = 48 with width 152; text 16 high
    // is centred at y 8.
    result = QNImageTools::imageWithSize(size, backgroundLayer_->contentsScale(), [&](const Rect&) {
      QNImageTools::drawFitIntoRect(*icon, platform::makeRect(spacing, 0, size.height, size.height),
                                    true, true, true, platform::CompositingOperation::SourceOver,
                                    1);
      const Rect textArea = platform::makeRect(2 * spacing + size.height, 0,
                                               size.width - size.height - 2 * spacing, size.height);
      const Size text = platform::StringDrawing::sizeWithAttributes(title_, attributes);
      platform::StringDrawing::drawInRect(
          title_,
          platform::makeRect(textArea.origin.x, std::floor((size.height - text.height) / 2),
                             textArea.size.width, text.height),
          attributes);
    });
  }
  if (result) {
    cachedImages_[key] = result;
    rememberCachedImage(size, state, -1, result);
  }
  return result;
}

// Answers whether the selection is this item or its direct child; a deeper descendant does not
// count. The answer holds even when the ring is switched off, because renderProfile also uses it
// for its cache key.
bool QNSideBarItem::updateLayerBorder(QNThemeUIState state, QNSideBarView& view, Size size) {
  const auto selectedItem = view.selectedItem();
  const bool selected =
      selectedItem && (selectedItem.get() == this || selectedItem->parentItem().get() == this);
  if (!view.drawCircleAroundSelectedProfileItems()) return selected;
  if (!layerBorder_) {
    layerBorder_ = platform::ShapeLayer::layer();
    layerBorder_->setStrokeColor(view.themeColorForElement(1, state, true));
    layerBorder_->setLineWidth(2);
    layerBorder_->setFillColor(nullptr);
    layer_->addSublayer(layerBorder_);
  }
  const Rect ringRect = platform::makeRect(0, 0, size.width, size.height);
  // The path depends on the size alone, so it is rebuilt only when that changes.
  if (!layerBorder_->path() || lastLayerBorderRect_ != ringRect) {
    auto path = platform::BezierPath::make();
    // A full turn, clockwise from the top (single-precision angles).
    path->appendArc({size.width / 2, size.height / 2}, size.width / 2,
                    static_cast<float>(3 * std::numbers::pi / 2),
                    static_cast<float>(-std::numbers::pi / 2), true);
    layerBorder_->setPath(path);
    layerBorder_->setFrame(ringRect);
    lastLayerBorderRect_ = ringRect;
  }
  // Start and end both at 1 leave nothing to stroke, which hides the ring without removing its
  // layer; 0 to 1 strokes the full turn.
  layerBorder_->setStrokeStart(selected ? 0 : 1);
  layerBorder_->setStrokeEnd(1);
  return selected;
}

QNSideBarItem::ImagePtr QNSideBarItem::renderProfile(QNThemeUIState state, QNSideBarView& view,
                                                     Size size) {
  // Comes before the cache lookups: the ring is a layer of its own, not part of the cached image,
  // so it must be updated even when an image is found.
  const bool selected = updateLayerBorder(state, view, size);
  // Makes room for the two-point ring: a selected item 32 wide gets a disc 28 wide.
  const double inset = view.drawCircleAroundSelectedProfileItems() && selected ? 2 : 0;
  if (auto last = lastCachedImageFor(size, state, selected ? 1 : 0)) return last;
  const std::string key = cacheKey(size, state, selected);
  if (auto it = cachedImages_.find(key); it != cachedImages_.end()) {
    rememberCachedImage(size, state, selected ? 1 : 0, it->second);
    return it->second;
  }
  const ImagePtr stateImage = imageForState(state);
  const double scale = backgroundLayer_->contentsScale();
  const Rect disc =
      platform::makeRect(inset, inset, size.width - 2 * inset, size.height - 2 * inset);
  const auto fill = view.themeColorForElement(0, state, true);
  ImagePtr result = QNImageTools::imageWithSize(size, scale, [&](const Rect&) {
    auto oval = platform::BezierPath::oval(disc);
    if (fill) fill->setFill();
    oval->fill();
    // The disc is filled first and then becomes the clip, so the image cannot reach outside it and
    // the fill shows behind its transparent parts.
    oval->addClip();
    if (stateImage) {
      const Size fitted = QNImageTools::fitSize(stateImage->size(), disc.size, false, false);
      stateImage->drawInRect(
          platform::makeRect(platform::midX(disc) - fitted.width / 2,
                             platform::midY(disc) - fitted.height / 2, fitted.width, fitted.height),
          {}, platform::CompositingOperation::SourceOver, 1);
    }
  });
  double opacity = 1;
  if (view.dimUnselectedProfileItems()) {
    opacity = (state & QNThemeUIStateSelected) ? 0.5 : selected ? 1.0 : 0.6;
  }
  if (result && opacity != 1) {
    // The finished picture is redrawn as a whole with the opacity. Fading disc and image one by
    // one would let the fill show through the image.
    const ImagePtr full = result;
    result = QNImageTools::imageWithSize(size, scale, [&](const Rect& r) {
      full->drawInRect(r, {}, platform::CompositingOperation::SourceOver, opacity);
    });
  }
  if (result) {
    cachedImages_[key] = result;
    rememberCachedImage(size, state, selected ? 1 : 0, result);
  }
  return result;
}

// ----- Summary badges -----

QNSideBarBadges QNSideBarItem::childrenBadgesForView(QNSideBarView* view,
                                                     const QNSideBarChanges* changes) {
  // Each child's badges come before those of its descendants, an order that decides the order of
  // the summary kinds. With both a view and a change, the badges are those the view works out for
  // that change, not the ones stored on the child.
  QNSideBarBadges result;
  auto self = std::static_pointer_cast<QNSideBarItem>(shared_from_this());
  const auto children = view ? view->childrenOfItem(self) : std::optional<Items>(children_);
  if (!children) return result;
  for (const auto& child : *children) {
    const auto badges = view && changes
                            ? view->_applyBadgeChangesDict(changes, *child, nullptr, nullptr, false)
                            : child->badges();
    if (badges) result.insert(result.end(), badges->begin(), badges->end());
    auto descendants = child->childrenBadgesForView(view, changes);
    result.insert(result.end(), descendants.begin(), descendants.end());
  }
  return result;
}

// Merges the new sums into the existing summary badges and returns those whose kind no longer
// occurs below this item, so the caller can deal with them.
QNSideBarBadges QNSideBarItem::updateAutoBadgesFromChildrenForView(
    QNSideBarView* view, const QNSideBarChanges* changes) {
  // Sums per kind, in the order the kinds first appear.
  QNSideBarBadges sums;
  for (const auto& badge : childrenBadgesForView(view, changes)) {
    if (!badge || badge->typeIdentifier().empty()) continue;
    auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& sum) {
      return sum->typeIdentifier() == badge->typeIdentifier();
    });
    if (it == sums.end()) {
      // Summing into a copy leaves the child's own badge and its count alone. Counts 3 and 4 of
      // one kind end as a single summary badge of 7.
      auto sum = badge->copyBadge();
      sum->setSummaryBadge(true);
      sums.push_back(sum);
    } else {
      (*it)->setCount((*it)->count() + badge->count());
    }
  }
  QNSideBarBadges gone;
  // With no earlier badges there is nothing to match, so the sums are taken as they are and none
  // are reported gone.
  if (!autoBadges_ || autoBadges_->empty()) {
    autoBadges_ = sums;
    return gone;
  }
  QNSideBarBadges kept;
  for (const auto& previous : *autoBadges_) {
    auto it = previous->typeIdentifier().empty()
                  ? sums.end()
                  : std::find_if(sums.begin(), sums.end(), [&](const auto& sum) {
                      return sum->typeIdentifier() == previous->typeIdentifier();
                    });
    if (it == sums.end()) {
      gone.push_back(previous);
      continue;
    }
    // The earlier badge object stays and takes over the new count, so its layer is kept. The count
    // is read before the erase below, which invalidates the iterator.
    previous->setCount((*it)->count());
    kept.push_back(previous);
    sums.erase(it);
  }
  // Matched sums were erased, so the kinds left are new and go last. Earlier kinds A and B against
  // sums B and C give kept B, C and gone A.
  kept.insert(kept.end(), sums.begin(), sums.end());
  autoBadges_ = std::move(kept);
  return gone;
}

std::optional<QNSideBarBadges> QNSideBarItem::allBadgesWithReplacementBadges(
    const std::optional<QNSideBarBadges>& replacement) const {
  // A replacement stands in for the item's own badges only; summary badges still follow. An empty
  // replacement list counts as given and hides the own badges, and the answer is empty-handed only
  // when neither source has a list.
  const std::optional<QNSideBarBadges>& base = replacement ? replacement : badges_;
  if (!base) return autoBadges_;
  if (!autoBadges_) return base;
  QNSideBarBadges all = *base;
  all.insert(all.end(), autoBadges_->begin(), autoBadges_->end());
  return all;
}
