/*
 * Paints a panel in layers: an image pinned to the top left, a fill over it and a border last,
 * skipping any that is unset. The setters store a value and request a redraw, and drawRect reads
 * the stored values later. The two style methods go through those setters.
 */
#include "QNKit/wizard/QNWizardBackgroundView.h"

#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

using platform::Rect;

QNWizardBackgroundView::QNWizardBackgroundView(Rect frame) : View(frame) { styleAsWhiteBox(); }

void QNWizardBackgroundView::setBackgroundImage(std::shared_ptr<platform::Image> image) {
  backgroundImage_ = std::move(image);
  setNeedsDisplay(true);
}

void QNWizardBackgroundView::setBackgroundImageOpacity(double opacity) {
  backgroundImageOpacity_ = opacity;
  setNeedsDisplay(true);
}

void QNWizardBackgroundView::setBackgroundFillColor(std::shared_ptr<const platform::Color> color) {
  backgroundFillColor_ = std::move(color);
  setNeedsDisplay(true);
}

void QNWizardBackgroundView::setBorderColor(std::shared_ptr<const platform::Color> color) {
  borderColor_ = std::move(color);
  setNeedsDisplay(true);
}

// Leaves the image in place; at alpha 0.7 the fill lets about 30% of it show through.
void QNWizardBackgroundView::styleAsWhiteBox() {
  setBackgroundFillColor(platform::Color::calibratedWhite(1.0, 0.7));
  setBorderColor(platform::Color::deviceWhite(0.6, 1.0));
}

// Opacity and border sides keep their values, so an image set later is drawn at the old opacity.
void QNWizardBackgroundView::resetStyle() {
  setBackgroundFillColor(nullptr);
  setBackgroundImage(nullptr);
  setBorderColor(nullptr);
}

void QNWizardBackgroundView::drawRect(const Rect& dirtyRect) {
  auto context = platform::GraphicsContext::currentContext();
  if (!context) return;
  const double height = bounds().size.height;
  if (backgroundImage_) {
    // Natural size at the top-left corner.
    const platform::Size size = backgroundImage_->size();
    // y grows upwards: in a view 300 high, an image 120 high starts at y 180.
    const Rect imageRect{{0, height - size.height}, size};
    if (auto part = platform::rectIntersection(dirtyRect, imageRect);
        part && !platform::isEmptyRect(*part)) {
      // The same part in the image's own coordinates: a dirty strip from y 170 to 200 meets that
      // image at 180, so the source starts at y 0 and is 20 high.
      const Rect from{{part->origin.x, part->origin.y - (height - size.height)}, part->size};
      backgroundImage_->drawInRect(*part, from, platform::CompositingOperation::SourceOver,
                                   backgroundImageOpacity_);
    }
  }
  if (backgroundFillColor_) {
    context->setFillColor(*backgroundFillColor_);
    context->fillRect(dirtyRect, platform::CompositingOperation::SourceOver);
  }
  // Uses the full bounds, since the dirty rectangle would put border lines inside the panel.
  if (borderColor_) {
    QNTheme::sharedTheme()->drawBorderInRect(bounds(), *borderColor_, borderSides_, false);
  }
}
