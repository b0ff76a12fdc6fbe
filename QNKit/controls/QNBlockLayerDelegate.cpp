/*
 * Answers a layer's delegate calls by forwarding them to stored callbacks. Which operations it
 * claims to support is worked out at each question from the callbacks set at that moment, so
 * setting or clearing one changes the next answer. Each forwarding call copies its callback first,
 * so that the callback may replace itself while running, and hands over the owner, which is null
 * once the owner is gone.
 */
#include "QNKit/controls/QNBlockLayerDelegate.h"

#include "platform/core/Log.h"

void QNBlockLayerDelegate::initWithOwner(const std::shared_ptr<platform::Object>& owner,
                                         ActionForLayerForKeyBlock actionBlock,
                                         DisplayLayerBlock displayBlock, DrawLayerBlock drawBlock) {
  setOwner(owner);
  setActionForLayerForKeyBlock(std::move(actionBlock));
  setDisplayLayerBlock(std::move(displayBlock));
  setDrawLayerBlock(std::move(drawBlock));
}

bool QNBlockLayerDelegate::respondsToLayerOperation(
    platform::LayerDelegateOperation operation) const {
  switch (operation) {
    case platform::LayerDelegateOperation::ActionForLayerForKey:
      return static_cast<bool>(actionBlock_);
    case platform::LayerDelegateOperation::DisplayLayer:
      return static_cast<bool>(displayBlock_);
    case platform::LayerDelegateOperation::DrawLayerInContext:
      return static_cast<bool>(drawBlock_);
    case platform::LayerDelegateOperation::ShouldInheritContentsScale:
      // Needs no callback, because the answer to that operation is fixed below.
      return true;
    case platform::LayerDelegateOperation::LayoutSublayersOfLayer:
      // There is no layout callback here, so this is declined whatever else is set.
      return false;
  }
  // Reached only by a value outside the cases above, since each of them returns.
  return false;
}

platform::Value QNBlockLayerDelegate::actionForLayer(platform::Layer& layer, std::string_view key) {
  auto block = actionBlock_;
  if (!block) {
    platform::log(
        "Warning: -[QNBlockLayerDelegate actionForLayer:forKey:] called although "
        "actionForLayerForKeyBlock is NULL and respondsToSelector returns NO - set a breakpoint "
        "to debug");
    return {};
  }
  return block(*this, owner(), layer, key);
}

void QNBlockLayerDelegate::displayLayer(platform::Layer& layer) {
  auto block = displayBlock_;
  if (!block) {
    platform::log(
        "Warning: -[QNBlockLayerDelegate displayLayer:] called although displayLayerBlock is NULL "
        "and respondsToSelector returns NO - set a breakpoint to debug");
    return;
  }
  block(*this, owner(), layer);
}

void QNBlockLayerDelegate::drawLayer(platform::Layer& layer, platform::GraphicsContext& context) {
  // Unlike the two calls above, this one passes over a missing callback without logging.
  if (auto block = drawBlock_) block(*this, owner(), layer, context);
}

bool QNBlockLayerDelegate::layerShouldInheritContentsScale(platform::Layer&, double,
                                                           platform::Window*) {
  return true;
}
