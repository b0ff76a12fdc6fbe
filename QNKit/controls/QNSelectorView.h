// A horizontal row of items (picture and label) of which one is selected; a
// click selects an item and sends the view's action to its target through
// the application. Seven looks (styles 0-6): 0 tabs, 1 a spotlight row, 2
// and 6 tiles, 3 a compact segmented control whose selection is a pressed
// title-bar button on a layer of its own, 4 and 5 buttons. In hover mode
// the highlight follows the mouse and only a click confirms.
//
// The view hosts a layer tree: its own layer draws the background, each
// item draws into a layer of its own, redrawn only when its draw-state key
// or its bounds change, and in style 3 a slider bar layer above the items
// draws the selected item. The view is not flipped: the label area lies at
// the bottom of an item, the picture above it. QNSelectorViewDrawing.cpp
// holds the looks.
//
// Main thread only. The destructor stops the notifications and cuts the
// layer tree's way back to the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNBlockLayer.h"
#include "QNKit/controls/QNBlockLayerDelegate.h"
#include "QNKit/controls/QNSelectorItem.h"
#include "platform/graphics/Font.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/View.h"

// The user-information key under which each tracking area of the view
// holds its item's index.
QN_KIT_EXPORT extern const char* const kQNSelectorViewTrackingArea;

// Where one item lies and how it relates to the selection, in the view's
// coordinates.
struct QNSelectorItemPlacement {
  std::size_t index = 0;
  bool isSelected = false;
  bool isBeforeSelected = false;  // index + 1 is the selected index
  bool isAfterSelected = false;   // index is the selected index + 1
  platform::Rect itemRect;
  platform::Rect labelRect;
  platform::Rect imageRect;
  bool isFirst = false;
  bool isLast = false;
};

class QN_KIT_EXPORT QNSelectorView : public platform::View {
 public:
  using Items = std::vector<std::shared_ptr<QNSelectorItem>>;
  using ItemBlock =
      std::function<void(QNSelectorItem& item, const QNSelectorItemPlacement& placement)>;

  // Whether the view's window is key, as last seen.
  enum class KeyWindowState : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

  explicit QNSelectorView(platform::Rect frame = {});
  ~QNSelectorView() override;
  static std::shared_ptr<QNSelectorView> initWithFrame(platform::Rect frame);

  int style() const { return style_; }
  // Sets the style's paddings (0-6; another value is stored and changes
  // none), lays the layers out again and redraws them.
  void setStyle(int style);

  const Items& items() const { return items_; }
  // Keeps the selection where it can: the same item, else an item with its
  // identifier, else the first item (which sends the action).
  void setItems(Items items);
  std::shared_ptr<QNSelectorItem> itemWithIdentifier(
      const std::optional<std::string>& identifier) const;

  const std::shared_ptr<QNSelectorItem>& selectedItem() const { return selectedItem_; }
  std::int64_t selectedIndex() const { return selectedIndex_; }
  std::optional<std::string> selectedItemIdentifier() const;
  // An index outside the items is ignored.
  void setSelectedIndex(std::int64_t index);
  void setSelectedItem(const std::shared_ptr<QNSelectorItem>& item, bool sendAction = true);
  // False, and nothing changes, when no item has the identifier.
  bool setSelectedItemWithIdentifier(const std::optional<std::string>& identifier,
                                     bool sendAction = true);

  // Not retained.
  std::shared_ptr<platform::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<platform::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  // Takes effect at the next layout and drawing.
  platform::ControlSize controlSize() const { return controlSize_; }
  void setControlSize(platform::ControlSize size) { controlSize_ = size; }

  bool hoverMode() const { return hoverMode_; }
  void setHoverMode(bool hoverMode);
  std::int64_t hoveredIndex() const { return hoveredIndex_; }
  void setHoveredIndex(std::int64_t index) { hoveredIndex_ = index; }
  // The item under the pressed mouse button; -1 when none.
  std::int64_t highlightedOffset() const { return highlightedOffset_; }

  // Plain properties: setting one does not redraw.
  double itemImageHeight() const { return itemImageHeight_; }
  void setItemImageHeight(double height) { itemImageHeight_ = height; }
  bool equalSpotlightWidth() const { return equalSpotlightWidth_; }
  void setEqualSpotlightWidth(bool equal) { equalSpotlightWidth_ = equal; }
  double equalSpotlightShrinkingFactor() const { return equalSpotlightShrinkingFactor_; }
  void setEqualSpotlightShrinkingFactor(double factor) { equalSpotlightShrinkingFactor_ = factor; }
  const std::shared_ptr<const platform::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::shared_ptr<const platform::Color> color) {
    borderColor_ = std::move(color);
  }
  // Side bits of QNTheme::drawBorderInRect.
  unsigned borderSides() const { return borderSides_; }
  void setBorderSides(unsigned sides) { borderSides_ = sides; }
  // Styles 4 and 5: negative joins the items into one segmented shape.
  double elementSpacing() const { return elementSpacing_; }
  void setElementSpacing(double spacing) { elementSpacing_ = spacing; }
  platform::Size margin() const { return margin_; }
  void setMargin(platform::Size margin) { margin_ = margin; }
  bool transparentBackground() const { return transparentBackground_; }
  void setTransparentBackground(bool transparent) { transparentBackground_ = transparent; }

  double imageInnerPadding() const { return imageInnerPadding_; }
  double textInnerPadding() const { return textInnerPadding_; }
  double textHeight() const { return textHeight_; }
  // Computed by the style-1 geometry.
  double maxSpotlightWidth() const { return maxSpotlightWidth_; }
  double minSpotlightHeight() const { return minSpotlightHeight_; }
  KeyWindowState isInKeyWindow() const { return isInKeyWindow_; }
  // Style 3 only, from its first layout pass.
  const std::shared_ptr<QNBlockLayer>& sliderBarLayer() const { return sliderBarLayer_; }
  const std::shared_ptr<QNBlockLayerDelegate>& layerDelegate() const { return layerDelegate_; }

  // Calls the block once per item, left to right. In hover mode the
  // hovered item counts as selected.
  void enumerateItemsWithBlock(const ItemBlock& block);
  std::vector<QNSelectorItemPlacement> itemPlacements();

  // Style 3: the width the items need; other styles keep the frame.
  void sizeToFit();
  void setFrame(const platform::Rect& frame) override;

  // Forces the item's next drawing.
  void redrawItem(QNSelectorItem& item);
  // Redraws the items whose draw-state key or bounds changed.
  void redrawAllLayers();
  void refreshLayerContent(platform::Layer* layer);
  // The layer's drawing as an image of its frame size; null for a layer
  // without positive width and height.
  std::shared_ptr<platform::Image> contentsForLayer(platform::Layer* layer);
  // The look of the items that belong into the layer (QNSelectorViewDrawing.cpp).
  void qnsvDrawLayer(platform::Layer& layer, platform::GraphicsContext& context);
  void qnsvDrawBackground();
  void qnsvLayoutSublayersOfLayer(platform::Layer& layer);
  platform::Value qnsvActionForLayer(platform::Layer& layer, std::string_view key);

  void updateTrackingAreas() override;
  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  bool isOpaque() const override { return style_ != 3; }
  bool mouseDownCanMoveWindow() const override { return false; }
  void viewDidMoveToWindow() override;
  void viewDidChangeBackingProperties();

 private:
  void sharedInit();
  std::vector<QNSelectorItemPlacement> computePlacements(int geometryStyle);
  void placeEqually(std::vector<QNSelectorItemPlacement>& placements, int geometryStyle,
                    double width, double x);
  void placeButtons(std::vector<QNSelectorItemPlacement>& placements);
  void placeSegments(std::vector<QNSelectorItemPlacement>& placements);
  void measureSpotlights(double& width, double& x);
  void markSelection(std::vector<QNSelectorItemPlacement>& placements) const;
  std::uint32_t drawStateKey(const QNSelectorItemPlacement& placement) const;
  // Whether an item's own layer shows something else for `key` than it
  // showed for `lastKey`.
  bool itemLookChanged(std::uint32_t key, std::uint32_t lastKey) const;
  bool keyStateCountsForStyle() const { return style_ == 3 || style_ == 4 || style_ == 5; }
  std::int64_t hitTest(const platform::UIEvent& event);
  bool redrawsOnPress() const;
  void windowKeyStateChanged(const platform::Notification& notification, bool becameKey);
  std::shared_ptr<QNBlockLayer> makeSliderBarLayer();

  // The looks, one routine per family of styles (QNSelectorViewDrawing.cpp).
  void drawTab(QNSelectorItem& item, QNSelectorItemPlacement placement, platform::Layer& layer);
  void drawSpotlight(QNSelectorItem& item, QNSelectorItemPlacement placement);
  void drawTile(QNSelectorItem& item, QNSelectorItemPlacement placement);
  void drawSegment(QNSelectorItem& item, QNSelectorItemPlacement placement, bool isSliderBar);
  void drawButton(QNSelectorItem& item, QNSelectorItemPlacement placement, platform::Layer& layer);

  Items items_;
  double imageInnerPadding_ = 10;
  double textInnerPadding_ = 10;
  double textHeight_ = 24;
  std::shared_ptr<QNSelectorItem> selectedItem_;
  std::int64_t selectedIndex_ = -1;
  std::int64_t highlightedOffset_ = -1;
  int style_ = 0;
  double itemImageHeight_ = 36;
  std::shared_ptr<const platform::Color> borderColor_;
  unsigned borderSides_ = 0;
  bool hoverMode_ = false;
  bool hoverModeClicked_ = false;
  std::int64_t hoveredIndex_ = -1;
  double elementSpacing_ = 0;
  platform::Size margin_;
  bool settingSelected_ = false;
  double maxSpotlightWidth_ = 0;
  double minSpotlightHeight_ = 0;
  double equalSpotlightShrinkingFactor_ = 1.25;
  bool equalSpotlightWidth_ = false;
  std::shared_ptr<QNBlockLayer> sliderBarLayer_;
  KeyWindowState isInKeyWindow_ = KeyWindowState::Unknown;
  std::weak_ptr<platform::Object> target_;
  std::string action_;
  platform::ControlSize controlSize_ = platform::ControlSize::Small;
  bool transparentBackground_ = false;
  std::shared_ptr<QNBlockLayerDelegate> layerDelegate_;
  std::shared_ptr<platform::Layer> rootLayer_;
  std::shared_ptr<QNSelectorView*> layoutTarget_;
  // The view's own layer opacity (style 3 halves it while the window is not
  // key); the platform resets layer opacity to the view's alpha on moves.
  double layerOpacity_ = 1;
};
