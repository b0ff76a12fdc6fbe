// A layer whose drawing, display, layout and implicit actions are callbacks,
// so that views configure ready-made layers instead of subclassing. The
// layer carries its owner (not retained), which its callbacks reach through
// it, a free slot for the owner's data, and `blockValue`, an animatable
// drawing parameter kept in the layer's own key-value storage: a change
// redraws the layer, and an animation of it redraws the presentation copy,
// which shares the callbacks.
//
// An absent callback leaves the layer's own behaviour in place. Main thread
// only, except for the atomic `ownerInfo`.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "QNKit/Kernel/QNAtomicProperty.h"
#include "QNKit/QNKitExport.h"
#include "platform/ui/Layer.h"
#include "platform/ui/MediaTimingFunction.h"

class QN_KIT_EXPORT QNBlockLayer : public platform::Layer {
 public:
  // Answers the action for the key; setting `callSuper` hands the look-up
  // back to the layer's own.
  using ActionForKeyBlock = std::function<std::shared_ptr<platform::LayerAction>(
      QNBlockLayer& layer, std::string_view key, bool& callSuper)>;
  using DisplayBlock = std::function<void(QNBlockLayer& layer)>;
  using DrawInContextBlock =
      std::function<void(QNBlockLayer& layer, platform::GraphicsContext& context)>;
  // The first context is the one made current for the application
  // framework's drawing calls, the second the layer's own; here they are one.
  using DrawInNSGraphicsContextBlock =
      std::function<void(QNBlockLayer& layer, platform::GraphicsContext& graphicsContext,
                         platform::GraphicsContext& context)>;
  using LayoutSublayersBlock = std::function<void(QNBlockLayer& layer)>;

  QNBlockLayer();

  static const std::shared_ptr<platform::Class>& runtimeClass();

  static std::shared_ptr<QNBlockLayer> layerWithActionForKeyBlock(
      ActionForKeyBlock actionForKeyBlock, DisplayBlock displayBlock,
      DrawInContextBlock drawInContextBlock, const std::shared_ptr<platform::Object>& owner);
  static std::shared_ptr<QNBlockLayer> layerWithDrawInContextBlock(
      DrawInContextBlock drawInContextBlock, const std::shared_ptr<platform::Object>& owner);
  static std::shared_ptr<QNBlockLayer> layerWithDrawnNSGraphicsContextBlock(
      DrawInNSGraphicsContextBlock block, const std::shared_ptr<platform::Object>& owner);

  // Set the callbacks and the owner, in this order.
  void initWithActionForKeyBlock(ActionForKeyBlock actionForKeyBlock, DisplayBlock displayBlock,
                                 DrawInContextBlock drawInContextBlock,
                                 const std::shared_ptr<platform::Object>& owner);
  void initWithDrawInContextBlock(DrawInContextBlock drawInContextBlock,
                                  const std::shared_ptr<platform::Object>& owner);
  void initWithDrawInNSGraphicsContextBlock(DrawInNSGraphicsContextBlock block,
                                            const std::shared_ptr<platform::Object>& owner);

  // An action callback that animates "blockValue" from where it shows on
  // screen (the presentation copy's value) with the timing function, and
  // hands every other key back to the layer (ease-in-ease-out for the first).
  static ActionForKeyBlock defaultActionForBasicAnimationOfBlockValue();
  static ActionForKeyBlock defaultActionForBasicAnimationOfBlockValueWithTimingFunction(
      std::shared_ptr<platform::MediaTimingFunction> timingFunction);

  std::shared_ptr<platform::Object> owner() const { return owner_.lock(); }
  void setOwner(const std::shared_ptr<platform::Object>& owner) { owner_ = owner; }
  std::shared_ptr<platform::Object> ownerInfo() const { return ownerInfo_.get(); }
  void setOwnerInfo(std::shared_ptr<platform::Object> info) { ownerInfo_.set(std::move(info)); }
  double blockValue() const;
  void setBlockValue(double value);
  const ActionForKeyBlock& actionForKeyBlock() const { return actionForKeyBlock_; }
  void setActionForKeyBlock(ActionForKeyBlock block) { actionForKeyBlock_ = std::move(block); }
  const DisplayBlock& displayBlock() const { return displayBlock_; }
  void setDisplayBlock(DisplayBlock block) { displayBlock_ = std::move(block); }
  const DrawInContextBlock& drawInContextBlock() const { return drawInContextBlock_; }
  void setDrawInContextBlock(DrawInContextBlock block) { drawInContextBlock_ = std::move(block); }
  const DrawInNSGraphicsContextBlock& drawInNSGraphicsContextBlock() const {
    return drawInNSGraphicsContextBlock_;
  }
  void setDrawInNSGraphicsContextBlock(DrawInNSGraphicsContextBlock block) {
    drawInNSGraphicsContextBlock_ = std::move(block);
  }
  const LayoutSublayersBlock& layoutSublayersBlock() const { return layoutSublayersBlock_; }
  void setLayoutSublayersBlock(LayoutSublayersBlock block) {
    layoutSublayersBlock_ = std::move(block);
  }
  bool flipGraphicsContext() const { return flipGraphicsContext_; }
  void setFlipGraphicsContext(bool flip) { flipGraphicsContext_ = flip; }

  std::shared_ptr<platform::LayerAction> actionForKey(std::string_view key) override;
  void display() override;
  void drawInContext(platform::GraphicsContext& context) override;
  void layoutSublayers() override;
  bool needsDisplayForKey(std::string_view key) const override;
  platform::Value defaultValueForKey(std::string_view key) const override;

 protected:
  // Presentation copies of a block layer draw, lay out and animate like it.
  void initWithLayer(const platform::Layer& layer) override;
  std::shared_ptr<platform::Layer> makeLayerOfSameClass() const override;

 private:
  std::weak_ptr<platform::Object> owner_;
  QNAtomicProperty<std::shared_ptr<platform::Object>> ownerInfo_;
  ActionForKeyBlock actionForKeyBlock_;
  DisplayBlock displayBlock_;
  DrawInContextBlock drawInContextBlock_;
  DrawInNSGraphicsContextBlock drawInNSGraphicsContextBlock_;
  LayoutSublayersBlock layoutSublayersBlock_;
  bool flipGraphicsContext_ = false;
};
