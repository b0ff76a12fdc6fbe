// A layer delegate whose answers are callbacks. It answers only the
// operations it has a callback for, so that without one the layer keeps its
// own behaviour (without a display callback the layer draws through the draw
// callback), and it always lets the layers it serves follow the window's
// backing scale. Its owner (not retained) is handed to every callback.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/ui/Layer.h"

class QN_KIT_EXPORT QNBlockLayerDelegate : public platform::Object, public platform::LayerDelegate {
 public:
  // An action object, the null marker (no action) or nil (the layer looks on).
  using ActionForLayerForKeyBlock = std::function<platform::Value(
      QNBlockLayerDelegate& delegate, const std::shared_ptr<platform::Object>& owner,
      platform::Layer& layer, std::string_view key)>;
  using DisplayLayerBlock =
      std::function<void(QNBlockLayerDelegate& delegate,
                         const std::shared_ptr<platform::Object>& owner, platform::Layer& layer)>;
  using DrawLayerBlock = std::function<void(
      QNBlockLayerDelegate& delegate, const std::shared_ptr<platform::Object>& owner,
      platform::Layer& layer, platform::GraphicsContext& context)>;

  // Sets the owner and the callbacks, in this order; any may be absent.
  void initWithOwner(const std::shared_ptr<platform::Object>& owner,
                     ActionForLayerForKeyBlock actionBlock, DisplayLayerBlock displayBlock,
                     DrawLayerBlock drawBlock);

  std::shared_ptr<platform::Object> owner() const { return owner_.lock(); }
  void setOwner(const std::shared_ptr<platform::Object>& owner) { owner_ = owner; }
  std::shared_ptr<platform::Object> userInfo() const { return userInfo_.get(); }
  void setUserInfo(std::shared_ptr<platform::Object> info) { userInfo_.set(std::move(info)); }
  const ActionForLayerForKeyBlock& actionForLayerForKeyBlock() const { return actionBlock_; }
  void setActionForLayerForKeyBlock(ActionForLayerForKeyBlock block) {
    actionBlock_ = std::move(block);
  }
  const DisplayLayerBlock& displayLayerBlock() const { return displayBlock_; }
  void setDisplayLayerBlock(DisplayLayerBlock block) { displayBlock_ = std::move(block); }
  const DrawLayerBlock& drawLayerBlock() const { return drawBlock_; }
  void setDrawLayerBlock(DrawLayerBlock block) { drawBlock_ = std::move(block); }

  bool respondsToLayerOperation(platform::LayerDelegateOperation operation) const override;
  // Called without its callback (which the layer never does), the first two
  // log a warning and answer nothing.
  platform::Value actionForLayer(platform::Layer& layer, std::string_view key) override;
  void displayLayer(platform::Layer& layer) override;
  void drawLayer(platform::Layer& layer, platform::GraphicsContext& context) override;
  bool layerShouldInheritContentsScale(platform::Layer& layer, double scale,
                                       platform::Window* window) override;

 private:
  std::weak_ptr<platform::Object> owner_;
  QNAtomicProperty<std::shared_ptr<platform::Object>> userInfo_;
  ActionForLayerForKeyBlock actionBlock_;
  DisplayLayerBlock displayBlock_;
  DrawLayerBlock drawBlock_;
};
