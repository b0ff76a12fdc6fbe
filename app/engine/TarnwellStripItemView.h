// One application item in the Navigator strip's row: a square button showing
// an application's icon in a layer. The icon grows while the pointer is over
// it, shrinks and glows blue while it is pressed or while the pointer arrived
// over it with the right button held, and the item runs its action when it is
// clicked, or when the right button is released over it after a right-button
// drag from the strip's arrow. The strip shows the close button and runs the
// close action.
//
// "isHovered" is observable; observers hear of every set, also when the
// value stays. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"

namespace platform {
class Image;
class Layer;
}  // namespace platform

// The key of the item's own tracking area in its user information.
inline constexpr const char kTarnwellStripItemViewTrackingArea[] =
    "kTarnwellStripItemViewTrackingArea";

class TarnwellStripItemView : public platform::Button {
 public:
  using ActionBlock = std::function<void(TarnwellStripItemView& item)>;

  static std::shared_ptr<TarnwellStripItemView> init();
  explicit TarnwellStripItemView(platform::Rect frame = {});
  ~TarnwellStripItemView() override;
  static const std::shared_ptr<platform::Class>& runtimeClass();

  const std::shared_ptr<platform::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<platform::Image> image) { image_ = std::move(image); }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const platform::Value& applicationPID() const { return applicationPID_; }
  void setApplicationPID(platform::Value pid) { applicationPID_ = std::move(pid); }
  const ActionBlock& actionBlock() const { return actionBlock_; }
  void setActionBlock(ActionBlock block) { actionBlock_ = std::move(block); }
  const ActionBlock& closeActionBlock() const { return closeActionBlock_; }
  void setCloseActionBlock(ActionBlock block) { closeActionBlock_ = std::move(block); }
  bool hasCloseIcon() const { return hasCloseIcon_; }
  void setHasCloseIcon(bool has) { hasCloseIcon_ = has; }
  bool isHovered() const { return isHovered_; }
  void setIsHovered(bool hovered);
  bool pressedIcon() const { return pressedIcon_; }
  bool enteredWithRightMouseButtonPressed() const { return enteredWithRightMouseButtonPressed_; }
  const std::shared_ptr<platform::Layer>& imageLayer() const { return imageLayer_; }

  // The icon rect: the bounds inset by 20, 15 when hovered, 30 when hovered
  // and pressed (or entered with the right button).
  platform::Rect frameRectForImage() const;
  // Replaces the item's tracking area and sets the hover state from where
  // the pointer is.
  void updateTrackingAreas() override;

  void mouseEntered(const platform::UIEvent& event) override;
  void mouseExited(const platform::UIEvent& event) override;
  void mouseDown(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void rightMouseDown(const platform::UIEvent& event) override;
  void rightMouseUp(const platform::UIEvent& event) override;
  void drawRect(const platform::Rect& dirtyRect) override;

  std::string className() const override { return "TarnwellStripItemView"; }

 private:
  void sharedInit();
  void layoutSubLayersOfLayer(platform::Layer& layer);
  void setNeedsIconLayout();
  void runActionIfHovered();

  std::shared_ptr<platform::Image> image_;
  std::string title_;
  platform::Value applicationPID_;
  ActionBlock actionBlock_;
  ActionBlock closeActionBlock_;
  bool isHovered_ = false;
  bool pressedIcon_ = false;
  bool enteredWithRightMouseButtonPressed_ = false;
  bool hasCloseIcon_ = false;
  std::shared_ptr<platform::Layer> imageLayer_;
};
