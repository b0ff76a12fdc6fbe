/*
 * Adjusts layers through their own getters and setters. The shadow setter writes all four shadow
 * properties in both branches, so nothing of an earlier shadow remains. The action setter reads
 * the actions dictionary, changes one key and stores the dictionary back; setValue calls it twice,
 * around a value change, to mask the key's action and then put one back.
 */
#include "QNKit/NSCategories/QNLayerTools.h"

#include "platform/core/NoDestructor.h"
#include "platform/graphics/Color.h"

namespace QNLayerTools {

const std::shared_ptr<QNLayerAutoScaleContentsDelegate>& autoContentsScaleDelegate() {
  // Layers hold their delegate weakly: the shared one lives for ever.
  static const platform::NoDestructor<std::shared_ptr<QNLayerAutoScaleContentsDelegate>> delegate(
      std::make_shared<QNLayerAutoScaleContentsDelegate>());
  return *delegate;
}

void setShadowFromNSShadow(platform::Layer& layer, const platform::Shadow* shadow) {
  if (shadow) {
    layer.setShadowColor(shadow->shadowColor());
    layer.setShadowOffset(shadow->shadowOffset());
    layer.setShadowRadius(shadow->shadowBlurRadius());
    // Full layer opacity leaves the strength of the shadow to the alpha of its colour.
    layer.setShadowOpacity(1.0);
    return;
  }
  layer.setShadowColor(platform::Color::blackColor());
  layer.setShadowOffset({0, -3});
  layer.setShadowRadius(3);
  layer.setShadowOpacity(0);
}

void setAction(platform::Layer& layer, const platform::Value& action, std::string_view key) {
  if (key.empty()) return;
  platform::Value actions = layer.actions();
  if (actions.isNone()) {
    if (action.isNone()) return;
    actions = platform::Value(platform::Dictionary{});
  }
  // Value's storage is shared: set() copies it before the change.
  actions.set(platform::Value(std::string(key)), action);
  layer.setActions(actions);
}

void setValue(platform::Layer& layer, const platform::Value& value, std::string_view keyPath) {
  // Looked up before the null marker is stored, since a later look-up could answer the marker
  // itself and the animation would stay off.
  auto action = std::dynamic_pointer_cast<platform::Object>(layer.actionForKey(keyPath));
  setAction(layer, platform::Value::null(), keyPath);
  layer.setValueForKeyPath(keyPath, value);
  setAction(layer, platform::Value(action), keyPath);
}

}  // namespace QNLayerTools
