/*
 * Makes visual-effect views and rounds their corners with a resizable mask image. The four named
 * makers only choose a blending mode and a state and leave the rest to
 * visualEffectViewWithMaterial, so a change to the setup there reaches all of them.
 */
#include "QNKit/NSCategories/QNVisualEffectViewTools.h"

#include "QNKit/NSCategories/QNImageTools.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

namespace QNVisualEffectViewTools {

using platform::VisualEffectBlendingMode;
using platform::VisualEffectState;

std::shared_ptr<platform::VisualEffectView> visualEffectViewWithMaterial(
    platform::VisualEffectMaterial material, VisualEffectBlendingMode blendingMode,
    VisualEffectState state) {
  auto view = std::make_shared<platform::VisualEffectView>(platform::Rect{});
  view->setMaterial(material);
  view->setBlendingMode(blendingMode);
  view->setState(state);
  // Keeps the zero frame from becoming constraints that would conflict with the caller's own. Size
  // and position then have to come from the constraints the caller adds.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  return view;
}

std::shared_ptr<platform::VisualEffectView> visualEffectViewWithPermanentBehindWindowMaterial(
    platform::VisualEffectMaterial material) {
  return visualEffectViewWithMaterial(material, VisualEffectBlendingMode::BehindWindow,
                                      VisualEffectState::Active);
}

std::shared_ptr<platform::VisualEffectView> visualEffectViewWithBehindWindowMaterial(
    platform::VisualEffectMaterial material) {
  return visualEffectViewWithMaterial(material, VisualEffectBlendingMode::BehindWindow,
                                      VisualEffectState::FollowsWindowActiveState);
}

std::shared_ptr<platform::VisualEffectView> visualEffectViewWithPermanentWithinWindowMaterial(
    platform::VisualEffectMaterial material) {
  return visualEffectViewWithMaterial(material, VisualEffectBlendingMode::WithinWindow,
                                      VisualEffectState::Active);
}

std::shared_ptr<platform::VisualEffectView> visualEffectViewWithWithinWindowMaterial(
    platform::VisualEffectMaterial material) {
  return visualEffectViewWithMaterial(material, VisualEffectBlendingMode::WithinWindow,
                                      VisualEffectState::FollowsWindowActiveState);
}

void applyCornerRadiusMask(platform::VisualEffectView& view, double radius) {
  // Two corners and one point between them: a radius of 8 gives a square of 17 points.
  const double side = 2 * radius + 1;
  // The radius is captured by value, so the drawing code does not depend on this call's locals and
  // may run after it has returned.
  auto mask = QNImageTools::imageWithSize({side, side}, 1, [radius](const platform::Rect& rect) {
    platform::Color::whiteColor()->setFill();
    platform::BezierPath::roundedRect(rect, radius, radius)->fill();
  });
  // Without an image the view keeps the mask it had.
  if (!mask) return;
  // The insets hold the four corners at their size, and only the single point between them is
  // repeated to fill a larger view. With a radius of 8 that is the strip from 8 to 9 in each
  // direction.
  mask->setCapInsets({radius, radius, radius, radius});
  mask->setResizingMode(platform::ImageResizingMode::Tile);
  view.setMaskImage(mask);
}

}  // namespace QNVisualEffectViewTools
