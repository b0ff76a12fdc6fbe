/*
 * Draws a view's material as one translucent tint over its bounds. The setters store a value and
 * ask for a redraw; drawRect then picks the tint from the material and isActive, and cuts it to
 * the mask image if there is one.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// The tint of a material, dimmed when inactive.
std::shared_ptr<Color> materialTint(VisualEffectMaterial material, bool active) {
  // The inactive tint is more opaque, so less shows through. Selection has its own alpha of 0.8
  // and changes from blue to grey instead.
  const double alpha = active ? 0.82 : 0.92;
  switch (material) {
    case kVisualEffectMaterialDark:
    case kVisualEffectMaterialUltraDark:
      return Color::calibratedWhite(0.12, alpha);
    case kVisualEffectMaterialSelection:
      return active ? Color::calibratedRGB(0.0, 0.39, 0.88, 0.8) : Color::calibratedWhite(0.8, 0.8);
    case kVisualEffectMaterialSidebar:
      return Color::calibratedWhite(0.91, alpha);
    case kVisualEffectMaterialTitlebar:
      return Color::calibratedWhite(0.88, alpha);
    // Materials without a case, such as menu and popover, share the lightest tint.
    default:
      return Color::calibratedWhite(0.96, alpha);
  }
}

}  // namespace

VisualEffectView::VisualEffectView(Rect frame) : View(frame) {}

void VisualEffectView::setMaterial(VisualEffectMaterial material) {
  material_ = material;
  setNeedsDisplay(true);
}

void VisualEffectView::setBlendingMode(VisualEffectBlendingMode mode) {
  blendingMode_ = mode;
  setNeedsDisplay(true);
}

void VisualEffectView::setState(VisualEffectState state) {
  state_ = state;
  setNeedsDisplay(true);
}

void VisualEffectView::setMaskImage(std::shared_ptr<Image> image) {
  maskImage_ = std::move(image);
  setNeedsDisplay(true);
}

bool VisualEffectView::isActive() const {
  switch (state_) {
    case VisualEffectState::Active:
      return true;
    case VisualEffectState::Inactive:
      return false;
    case VisualEffectState::FollowsWindowActiveState: {
      auto w = window();
      // A view outside a window counts as inactive.
      return w && w->isKeyWindow();
    }
  }
  return true;
}

void VisualEffectView::drawRect(const Rect&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->saveGraphicsState();
  // The layer confines the mask's DestinationIn to the tint; drawn straight into the context, it
  // would also erase what is already there.
  context->beginTransparencyLayer();
  context->setFillColor(*materialTint(material_, isActive()));
  context->fillRect(bounds());
  // The mask keeps the material only where the image is opaque.
  if (maskImage_)
    maskImage_->drawInRect(bounds(), Rect{}, CompositingOperation::DestinationIn, 1, true);
  context->endTransparencyLayer();
  context->restoreGraphicsState();
}

}  // namespace platform
