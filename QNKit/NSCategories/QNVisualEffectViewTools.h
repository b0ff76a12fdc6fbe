// Visual-effect views made in one call (zero frame, the material given,
// blending behind or within the window, active for good or following the
// window), and a mask with rounded corners. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "platform/ui/VisualEffectView.h"

namespace QNVisualEffectViewTools {

QN_KIT_EXPORT std::shared_ptr<platform::VisualEffectView> visualEffectViewWithMaterial(
    platform::VisualEffectMaterial material, platform::VisualEffectBlendingMode blendingMode,
    platform::VisualEffectState state);
QN_KIT_EXPORT std::shared_ptr<platform::VisualEffectView>
visualEffectViewWithPermanentBehindWindowMaterial(platform::VisualEffectMaterial material);
QN_KIT_EXPORT std::shared_ptr<platform::VisualEffectView> visualEffectViewWithBehindWindowMaterial(
    platform::VisualEffectMaterial material);
QN_KIT_EXPORT std::shared_ptr<platform::VisualEffectView>
visualEffectViewWithPermanentWithinWindowMaterial(platform::VisualEffectMaterial material);
QN_KIT_EXPORT std::shared_ptr<platform::VisualEffectView> visualEffectViewWithWithinWindowMaterial(
    platform::VisualEffectMaterial material);

// A white rounded rect of (2r + 1) points square with cap insets r on every
// side, tiled, as the view's mask: the view's corners are cut to radius r
// whatever its size.
QN_KIT_EXPORT void applyCornerRadiusMask(platform::VisualEffectView& view, double radius);

}  // namespace QNVisualEffectViewTools
