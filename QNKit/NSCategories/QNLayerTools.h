// Layer tools: a shared delegate that makes layers follow the window's
// backing scale, shadows from a drawing shadow, per-key actions (the null
// marker switches one implicit animation off) and a value change without
// implicit animation.
#pragma once

#include <memory>
#include <string_view>

#include "QNKit/QNKitExport.h"
#include "platform/core/Object.h"
#include "platform/graphics/Shadow.h"
#include "platform/ui/Layer.h"

// A layer delegate that answers only that the layers it serves take over
// the window's backing scale.
class QN_KIT_EXPORT QNLayerAutoScaleContentsDelegate : public platform::Object,
                                                       public platform::LayerDelegate {
 public:
  bool respondsToLayerOperation(platform::LayerDelegateOperation operation) const override {
    return operation == platform::LayerDelegateOperation::ShouldInheritContentsScale;
  }
  bool layerShouldInheritContentsScale(platform::Layer&, double, platform::Window*) override {
    return true;
  }
};

namespace QNLayerTools {

// The one shared delegate, made on first use and never freed.
QN_KIT_EXPORT const std::shared_ptr<QNLayerAutoScaleContentsDelegate>& autoContentsScaleDelegate();

// The shadow's colour, offset and blur radius at opacity 1; without a
// shadow, the layer's defaults again (black, (0, -3), radius 3, opacity 0).
QN_KIT_EXPORT void setShadowFromNSShadow(platform::Layer& layer, const platform::Shadow* shadow);

// Stores the action (an action object or the null marker) for the key in a
// copy of the layer's actions dictionary, or removes the key for nil. An
// empty key, or nil for a layer without actions, changes nothing.
QN_KIT_EXPORT void setAction(platform::Layer& layer, const platform::Value& action,
                             std::string_view key);

// Sets the value by key path with the key's implicit animation switched off
// for the change; afterwards the actions dictionary holds, for that key,
// whatever action the layer's look-up gave before the change.
QN_KIT_EXPORT void setValue(platform::Layer& layer, const platform::Value& value,
                            std::string_view keyPath);

}  // namespace QNLayerTools
