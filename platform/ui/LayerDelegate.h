// The listeners a layer consults: its delegate (not retained), its layout
// manager (retained), and the actions its property changes run.
//
// Delegate and layout manager operations are optional: the layer calls one
// only when the listener answers it (respondsToLayerOperation,
// respondsToLayoutManagerOperation), so "does not answer" leaves the layer's
// own behaviour in place.
#pragma once

#include <string_view>

#include "platform/core/Value.h"

namespace platform {

class GraphicsContext;
class Layer;
class Window;

// What runs when a layer property changes: an animation adds itself to the
// layer for the key.
class LayerAction {
 public:
  virtual ~LayerAction() = default;
  // `previousValue` is what the key showed on screen just before the change.
  virtual void runActionForKey(std::string_view key, Layer& layer, const Value& previousValue) = 0;
};

enum class LayerDelegateOperation {
  ActionForLayerForKey,
  DisplayLayer,
  DrawLayerInContext,
  LayoutSublayersOfLayer,
  ShouldInheritContentsScale,
};

class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;

  // By default a delegate answers none of the operations.
  virtual bool respondsToLayerOperation(LayerDelegateOperation operation) const {
    (void)operation;
    return false;
  }
  // An object that is a LayerAction, the null marker (no action, and the
  // look-up stops), or nil (the look-up goes on).
  virtual Value actionForLayer(Layer& layer, std::string_view key) {
    (void)layer;
    (void)key;
    return {};
  }
  virtual void displayLayer(Layer& layer) { (void)layer; }
  // The context's user space is the layer's bounds, y up.
  virtual void drawLayer(Layer& layer, GraphicsContext& context) {
    (void)layer;
    (void)context;
  }
  virtual void layoutSublayersOfLayer(Layer& layer) { (void)layer; }
  virtual bool layerShouldInheritContentsScale(Layer& layer, double scale, Window* window) {
    (void)layer;
    (void)scale;
    (void)window;
    return false;
  }
};

enum class LayoutManagerOperation {
  LayoutSublayersOfLayer,
  InvalidateLayoutOfLayer,
  PreferredSizeOfLayer,
};

class LayoutManager {
 public:
  virtual ~LayoutManager() = default;

  virtual bool respondsToLayoutManagerOperation(LayoutManagerOperation operation) const {
    (void)operation;
    return false;
  }
  virtual void layoutSublayersOfLayer(Layer& layer) { (void)layer; }
  virtual void invalidateLayoutOfLayer(Layer& layer) { (void)layer; }
  virtual Size preferredSizeOfLayer(Layer* layer) {
    (void)layer;
    return {};
  }
};

}  // namespace platform
