// Sidebar items: the tree a sidebar view shows. An item has a type (what a
// click does), a style (how its image is drawn), a size (explicit, or worked
// out from the sidebar's width and the item's depth), children, badges and
// the summary badges that sum its descendants' badges.
//
// An item never draws by itself: the sidebar asks it for its size, lets it
// render its contents for a UI state and a scale into its own pair of layers
// (a background layer the sidebar places, holding the content layer), and
// asks it for its badges. Rendered contents are cached per size, state and
// (for profile items) selection, and dropped when the image, the sidebar's
// colour theme or the scale changes.
//
// An item is the parent of each of its children; setting new children, or
// destroying the item, clears the old children's parent links.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/AccessibilityElement.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"

class QNSideBarView;
struct QNSideBarChanges;

using QNSideBarItemType = std::uint64_t;
inline constexpr QNSideBarItemType QNSideBarItemTypeNormal =
    0;  // selectable when it has no children
inline constexpr QNSideBarItemType QNSideBarItemTypeSelectableGroup = 1;
inline constexpr QNSideBarItemType QNSideBarItemTypeButton = 2;  // a click is only reported
inline constexpr QNSideBarItemType QNSideBarItemTypeToggle = 3;  // a click flips it
inline constexpr QNSideBarItemType QNSideBarItemTypeDivider = 4;

using QNSideBarItemStyle = std::uint64_t;
inline constexpr QNSideBarItemStyle QNSideBarItemStyleTemplate = 0;  // tinted, optional title
inline constexpr QNSideBarItemStyle QNSideBarItemStyleProfile = 1;   // a picture in a disc

QN_KIT_EXPORT extern const char* const kQNSideBarItemLayerOwner;  // "QNSideBarItemLayerOwner"

class QN_KIT_EXPORT QNSideBarItem : public platform::Object {
 public:
  using ItemPtr = std::shared_ptr<QNSideBarItem>;
  using Items = std::vector<ItemPtr>;
  using ImagePtr = std::shared_ptr<platform::Image>;

  QNSideBarItem();
  ~QNSideBarItem() override;

  // A size of exactly (-1, -1) takes the image's own size and draws it
  // unscaled, centred; (0, 0) is automatic.
  static ItemPtr itemWithImage(ImagePtr image, ImagePtr altImage, std::string title,
                               QNSideBarItemType type, QNSideBarItemStyle style,
                               platform::Size size, platform::Value representedObject);
  static ItemPtr itemWithImage(ImagePtr image, std::string title, QNSideBarItemType type,
                               QNSideBarItemStyle style, platform::Size size = {},
                               platform::Value representedObject = {});
  static ItemPtr dividerItem();

  // --- The tree ---
  ItemPtr parentItem() const { return parentItem_.lock(); }
  void setParentItem(const ItemPtr& parent) { parentItem_ = parent; }
  const Items& children() const { return children_; }
  // None clears hasChildren; an empty list sets it.
  void setChildren(std::optional<Items> children);
  bool hasChildren() const { return hasChildren_; }
  ItemPtr rootItem();

  // --- Plain properties ---
  const platform::Value& representedObject() const { return representedObject_; }
  void setRepresentedObject(platform::Value object) { representedObject_ = std::move(object); }
  const ImagePtr& image() const { return image_; }
  // Both empty the image cache.
  void setImage(ImagePtr image);
  const ImagePtr& altImage() const { return altImage_; }
  void setAltImage(ImagePtr image);
  // Empty: none.
  const std::string& title() const { return title_; }
  void setTitle(std::string title) {
    title_ = std::move(title);
    preparedLook_ = {};
    noteEdit();
  }
  QNSideBarItemType type() const { return type_; }
  void setType(QNSideBarItemType type) {
    type_ = type;
    preparedLook_ = {};
    noteEdit();
  }
  QNSideBarItemStyle style() const { return style_; }
  void setStyle(QNSideBarItemStyle style) {
    style_ = style;
    preparedLook_ = {};
    noteEdit();
  }
  platform::Size size() const { return size_; }
  void setSize(platform::Size size) {
    size_ = size;
    noteEdit();
  }
  platform::Size baseSize() const { return baseSize_; }
  platform::Size autoCalcutaledSize() const { return autoCalcutaledSize_; }
  bool expanded() const { return expanded_; }
  // A new state is an edit: the rows a sidebar shows for the item change.
  void setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    noteEdit();
  }
  bool toggleState() const { return toggleState_; }
  void setToggleState(bool state) {
    toggleState_ = state;
    noteEdit();
  }
  const std::optional<QNSideBarBadges>& badges() const { return badges_; }
  void setBadges(std::optional<QNSideBarBadges> badges) {
    badges_ = std::move(badges);
    noteEdit();
  }
  const std::optional<QNSideBarBadges>& autoBadges() const { return autoBadges_; }
  void setAutoBadges(std::optional<QNSideBarBadges> badges) { autoBadges_ = std::move(badges); }
  const std::shared_ptr<platform::Layer>& backgroundLayer() const { return backgroundLayer_; }
  const std::shared_ptr<platform::Layer>& layer() const { return layer_; }
  // The profile selection ring, made on first need.
  const std::shared_ptr<platform::ShapeLayer>& layerBorder() const { return layerBorder_; }
  const std::shared_ptr<platform::AccessibilityElement>& accessibilityObject() const {
    return accessibilityObject_;
  }
  void setAccessibilityObject(std::shared_ptr<platform::AccessibilityElement> element) {
    accessibilityObject_ = std::move(element);
  }

  // Edits of what a sidebar's walk reads (title, type, style, size, images,
  // children, badges, toggle state), counted over every item: a layout pass
  // that finds the count where its last walk left it may keep the places.
  static std::uint64_t editCount();

  bool isClickable() const;
  bool isSelectable() const;

  // --- Size and drawing ---
  platform::Size itemSizeForView(QNSideBarView* view);
  // With children: plus, for each child the view shows, one spacing and the
  // child's own size with its children, along the view's axis.
  platform::Size itemSizeIncludingChildren(bool includeChildren, QNSideBarView* view);
  // The alternate image while the state has the pressed bit (and one exists).
  ImagePtr imageForState(QNThemeUIState state) const;
  void flushCaches() {
    cachedImages_.clear();
    lastCachedImage_ = {};
    preparedLook_ = {};
  }
  void prepareLayerContentsForState(QNThemeUIState state, QNSideBarView* view,
                                    double scalingFactor);
  // False until the layers are drawn, and again once the caches are flushed
  // (a new image, theme or scale).
  bool hasPreparedLayerContents() const { return preparedLook_.valid; }

  // --- Summary badges ---
  // The badges of all descendants the view shows (as they will be after the
  // pending changes, when given), summary badges left out.
  QNSideBarBadges childrenBadgesForView(QNSideBarView* view, const QNSideBarChanges* changes);
  // Recomputes the summary badges; answers the previous ones that went.
  QNSideBarBadges updateAutoBadgesFromChildrenForView(QNSideBarView* view,
                                                      const QNSideBarChanges* changes);
  // The own (or replacement) badges followed by the summary badges; none
  // when neither list exists.
  std::optional<QNSideBarBadges> allBadgesWithReplacementBadges(
      const std::optional<QNSideBarBadges>& replacement) const;

  std::size_t cachedImageCountForTesting() const { return cachedImages_.size(); }

 private:
  static void noteEdit();
  ImagePtr renderTemplate(QNThemeUIState state, QNSideBarView& view, platform::Size size);
  ImagePtr renderProfile(QNThemeUIState state, QNSideBarView& view, platform::Size size);
  // The ring's look; answers whether the item counts as selected.
  bool updateLayerBorder(QNThemeUIState state, QNSideBarView& view, platform::Size size);
  int depth() const;

  std::weak_ptr<QNSideBarItem> parentItem_;
  platform::Value representedObject_;
  ImagePtr image_;
  ImagePtr altImage_;
  std::string title_;
  QNSideBarItemType type_ = QNSideBarItemTypeNormal;
  QNSideBarItemStyle style_ = QNSideBarItemStyleTemplate;
  platform::Size size_;
  platform::Size baseSize_;
  platform::Size autoCalcutaledSize_;
  Items children_;
  bool hasChildren_ = false;
  bool expanded_ = false;
  bool toggleState_ = false;
  std::optional<QNSideBarBadges> badges_;
  std::optional<QNSideBarBadges> autoBadges_;
  std::shared_ptr<platform::Layer> backgroundLayer_;
  std::shared_ptr<platform::Layer> layer_;
  std::shared_ptr<platform::ShapeLayer> layerBorder_;
  platform::Rect lastLayerBorderRect_;
  std::map<std::string, ImagePtr, std::less<>> cachedImages_;
  // The entry last found or made: redrawing the same look again (every
  // change redraws every item) finds it without making the key.
  struct CachedImageLookup {
    platform::Size size;
    QNThemeUIState state = 0;
    int selected = -1;  // -1: a template image
    ImagePtr image;
  };
  CachedImageLookup lastCachedImage_;
  ImagePtr lastCachedImageFor(platform::Size size, QNThemeUIState state, int selected) const;
  void rememberCachedImage(platform::Size size, QNThemeUIState state, int selected,
                           const ImagePtr& image);
  // The theme the cache was filled with; compared by identity only.
  std::weak_ptr<const void> cachedImagesColorTheme_;
  std::shared_ptr<platform::AccessibilityElement> accessibilityObject_;
  // The inputs of the last prepareLayerContentsForState: the same inputs
  // again (every change redraws every shown item) leave the layers as they are.
  struct PreparedLook {
    bool valid = false;
    QNThemeUIState state = 0;
    double scale = 0;
    platform::Size size;
    const QNSideBarView* view = nullptr;
    bool operator==(const PreparedLook&) const = default;
  };
  PreparedLook preparedLook_;
};

using QNSideBarItems = QNSideBarItem::Items;
