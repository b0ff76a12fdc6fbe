// One item of a selector view: an identifier to find it by, a picture, a
// label and an optional sub-label, and an "emphasized" mark that draws it
// for attention. The item also carries the view's drawing cache for it: the
// layer the view made and the draw-state key and bounds it was last drawn
// for. Only a change of `emphasized` redraws; the other setters just store.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Layer.h"

class QNSelectorView;

class QN_KIT_EXPORT QNSelectorItem : public platform::Object {
 public:
  // The draw-state key of an item never drawn, and the one that forces the
  // next redraw pass to draw it.
  static constexpr std::uint32_t kNeverDrawnSelectState = 64;
  static constexpr std::uint32_t kForcedRedrawSelectState = 5;

  QNSelectorItem() = default;

  static std::shared_ptr<QNSelectorItem> itemWithIdentifier(
      std::optional<std::string> identifier, std::shared_ptr<platform::Image> image,
      std::string label, std::optional<std::string> subLabel = std::nullopt);
  void initWithIdentifier(std::optional<std::string> identifier,
                          std::shared_ptr<platform::Image> image, std::string label,
                          std::optional<std::string> subLabel = std::nullopt);

  // The view holding the item (not retained); set by the view's setItems.
  std::shared_ptr<QNSelectorView> selectorView() const { return selectorView_.lock(); }
  void setSelectorView(const std::shared_ptr<QNSelectorView>& view) { selectorView_ = view; }

  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }
  const std::shared_ptr<platform::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<platform::Image> image) { image_ = std::move(image); }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  const std::optional<std::string>& subLabel() const { return subLabel_; }
  void setSubLabel(std::optional<std::string> subLabel) { subLabel_ = std::move(subLabel); }
  // Null: the style's own colour.
  const std::shared_ptr<const platform::Color>& subLabelColor() const { return subLabelColor_; }
  void setSubLabelColor(std::shared_ptr<const platform::Color> color) {
    subLabelColor_ = std::move(color);
  }

  bool emphasized() const { return emphasized_; }
  // A change redraws the item in its view.
  void setEmphasized(bool emphasized);

  const std::shared_ptr<platform::Layer>& itemLayer() const { return itemLayer_; }
  void setItemLayer(std::shared_ptr<platform::Layer> layer) { itemLayer_ = std::move(layer); }
  std::uint32_t lastDrawnSelectState() const { return lastDrawnSelectState_; }
  void setLastDrawnSelectState(std::uint32_t state) { lastDrawnSelectState_ = state; }
  platform::Rect lastDrawnBounds() const { return lastDrawnBounds_; }
  void setLastDrawnBounds(platform::Rect bounds) { lastDrawnBounds_ = bounds; }

 private:
  std::weak_ptr<QNSelectorView> selectorView_;
  std::shared_ptr<platform::Image> image_;
  std::string label_;
  std::optional<std::string> subLabel_;
  std::shared_ptr<const platform::Color> subLabelColor_;
  std::optional<std::string> identifier_;
  std::shared_ptr<platform::Layer> itemLayer_;
  bool emphasized_ = false;
  std::uint32_t lastDrawnSelectState_ = kNeverDrawnSelectState;
  platform::Rect lastDrawnBounds_;
};
