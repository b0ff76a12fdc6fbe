/*
 * Draws the button's image, title and chevron from left to right, and measures them with the same
 * walk. The block installed by the constructor calls the routine to paint, while computeSize calls
 * it with drawing switched off and sizeToFit takes the width from there. As one pass serves both,
 * a change to a gap or a size moves the drawing and the fitted width together.
 */
#include "QNKit/controls/QNPopUpButtonView.h"

#include <cmath>
#include <utility>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/StringDrawing.h"

using platform::Rect;
using platform::Size;

QNPopUpButtonView::QNPopUpButtonView(Rect frame) : QNBlockButtonView(frame) {
  textAttributes_.set(QNTheme::sharedTheme()->textAttributesWithControlFontSize(
      15, false, nullptr, nullptr, platform::LineBreakMode::Clipping, platform::TextAlignment::Left,
      nullptr));
  // The cast holds because the block is installed on this object itself, so the view handed back
  // is a QNPopUpButtonView.
  setDrawRectBlock([](QNBlockButtonView& view, const Rect& dirty, QNThemeUIState) {
    static_cast<QNPopUpButtonView&>(view)._drawInRect(dirty, false);
  });
}

void QNPopUpButtonView::setImage(std::shared_ptr<platform::Image> image) {
  Button::setImage(std::move(image));
  setNeedsDisplay(true);
}

void QNPopUpButtonView::setTitle(std::string title) {
  Button::setTitle(std::move(title));
  setNeedsDisplay(true);
}

Size QNPopUpButtonView::computeSize() { return _drawInRect(bounds(), true); }

void QNPopUpButtonView::sizeToFit() {
  Rect frame = this->frame();
  frame.size.width = computeSize().width;
  setFrame(frame);
}

Size QNPopUpButtonView::_drawInRect(const Rect&, bool computeOnly) {
  const double width = bounds().size.width, height = bounds().size.height;
  auto color =
      QNTheme::sharedTheme()->systemActiveColorForUIState(QNViewTools::themeUIState(*this), 1.0);
  platform::Value attributes = textAttributes();

  double textStart = 0;
  if (auto image = this->image()) {
    if (!computeOnly) {
      QNImageTools::drawFitIntoRect(*image, {{0, 0}, {height, height}}, true, true, true,
                                    platform::CompositingOperation::SourceOver, 1.0f, true);
    }
    textStart = height + imageToTextSpacing_;
  }

  // x is the running right edge. With height 20, an image and a title 50 wide, the text starts at
  // 20 + 4 = 24, the chevron at 24 + 50 + 8 = 82, and the answer is 90. An empty title adds
  // neither its width nor the gap before the chevron.
  double x = textStart;
  const std::string title = this->title();
  if (!title.empty()) {
    attributes.set(platform::Value(platform::kForegroundColorAttributeName),
                   platform::Value(color));
    const Size size = platform::StringDrawing::sizeWithAttributes(title, attributes);
    if (!computeOnly) {
      platform::StringDrawing::drawInRect(
          title, {{textStart, (height - size.height) / 2}, {width - textStart, size.height}},
          attributes);
    }
    x = textStart + size.width + textToArrowSpacing_;
  }

  // Rounded down to a whole coordinate: height 21 gives floor(8.5) = 8.
  const double top = std::floor((height - arrowHeight_) / 2);
  if (!computeOnly) {
    auto chevron = platform::BezierPath::make();
    chevron->moveTo({x, top});
    chevron->lineTo({x + std::floor(arrowWidth_ / 2), top + arrowHeight_});
    chevron->lineTo({x + arrowWidth_, top});
    chevron->setLineWidth(1);
    color->setStroke();
    chevron->stroke();
  }
  x += arrowWidth_;
  return {x, height};
}
