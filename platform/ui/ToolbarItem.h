// One item of a toolbar: an identifier, labels, an image or a view with its
// minimum and maximum size, and a target and action. The standard spaces are
// items the toolbar makes itself.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform {

// Item identifiers are matched by their text, so changing one of these strings changes which items
// count as standard.
inline constexpr const char* kToolbarFlexibleSpaceItemIdentifier = "NSToolbarFlexibleSpaceItem";
inline constexpr const char* kToolbarSpaceItemIdentifier = "NSToolbarSpaceItem";
inline constexpr const char* kToolbarSeparatorItemIdentifier = "NSToolbarSeparatorItem";

class ToolbarItem : public Object {
 public:
  explicit ToolbarItem(std::string itemIdentifier);

  const std::string& itemIdentifier() const { return itemIdentifier_; }
  // Compares the characters, not the pointers, because the left side is a std::string.
  bool isFlexibleSpace() const { return itemIdentifier_ == kToolbarFlexibleSpaceItemIdentifier; }

  const std::string& label() const { return label_; }
  // Like the other setters here, this only stores the value; nothing in the item tells a toolbar
  // to measure or draw again. ToolbarItemView leaves out the label line when the label is empty.
  void setLabel(std::string label) { label_ = std::move(label); }
  const std::string& paletteLabel() const { return paletteLabel_; }
  void setPaletteLabel(std::string label) { paletteLabel_ = std::move(label); }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
  const std::shared_ptr<View>& view() const { return view_; }
  // The item shares ownership of its view, so the view lives at least as long as the item holds
  // it.
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  // Zero: the view's own size.
  Size minSize() const { return minSize_; }
  void setMinSize(Size size) { minSize_ = size; }
  Size maxSize() const { return maxSize_; }
  void setMaxSize(Size size) { maxSize_ = size; }
  std::shared_ptr<Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  // With an empty action, a click on the item's ToolbarItemView sends nothing.
  void setAction(std::string action) { action_ = std::move(action); }
  bool isEnabled() const { return enabled_; }
  // ToolbarItemView draws a disabled item's image at half opacity and ignores clicks on it.
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  std::string itemIdentifier_;
  std::string label_;
  std::string paletteLabel_;
  std::string toolTip_;
  std::shared_ptr<Image> image_;
  std::shared_ptr<View> view_;
  Size minSize_;
  Size maxSize_;
  // Weak, so an item does not keep its target alive; target() gives null both when none was set
  // and when the target is gone.
  std::weak_ptr<Object> target_;
  std::string action_;
  bool enabled_ = true;
};

}  // namespace platform
