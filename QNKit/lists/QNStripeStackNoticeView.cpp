/*
 * Measures and paints a wrapped title above a wrapped body, with the image in a column of its own
 * at the right. heightForWidth and drawRect share maxTextWidthForTotalWidth and textHeight, so
 * what is painted fits what was measured; a change to the paddings or the order must be made in
 * both. Drawing counts down from the top edge, as y grows upwards.
 */
#include "QNKit/lists/QNStripeStackNoticeView.h"

#include <algorithm>
#include <limits>

#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/StringDrawing.h"

namespace {

// Wrapped at words from the top of the rect, with the font's leading.
constexpr unsigned kTextOptions =
    platform::kStringDrawingUsesLineFragmentOrigin | platform::kStringDrawingUsesFontLeading;

}  // namespace

QNStripeStackNoticeView::QNStripeStackNoticeView(platform::Rect frame) : View(frame) {}

std::shared_ptr<QNStripeStackNoticeView> QNStripeStackNoticeView::noticeViewWithFrame(
    platform::Rect frame, const std::optional<std::string>& title,
    const std::optional<std::string>& body, std::shared_ptr<platform::Image> image,
    platform::ControlSize controlSize) {
  auto view = std::make_shared<QNStripeStackNoticeView>(frame);
  view->setTitle(title, controlSize, nullptr);
  view->setBody(body, controlSize, nullptr);
  view->setImage(std::move(image));
  view->applyPaddingDefaults();
  return view;
}

void QNStripeStackNoticeView::applyPaddingDefaults() {
  verticalPadding_ = 17;
  horizontalPadding_ = 17;
  titleBodyPadding_ = 8;
  textImagePadding_ = 20;
}

QNStripeStackNoticeView::Text QNStripeStackNoticeView::styledText(
    const std::string& string, platform::ControlSize controlSize, bool bold,
    std::shared_ptr<const platform::Color> color) {
  if (!color) color = platform::Color::blackColor();
  auto attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      controlSize, bold, std::move(color), nullptr, platform::LineBreakMode::WordWrapping);
  return platform::AttributedString(string, std::move(attributes));
}

void QNStripeStackNoticeView::setTitle(const std::optional<std::string>& title,
                                       platform::ControlSize controlSize,
                                       std::shared_ptr<const platform::Color> color) {
  // An empty string is not a missing one: it replaces the text, which then measures 0 and is not
  // drawn.
  if (title) title_ = styledText(*title, controlSize, true, std::move(color));
}

void QNStripeStackNoticeView::setBody(const std::optional<std::string>& body,
                                      platform::ControlSize controlSize,
                                      std::shared_ptr<const platform::Color> color) {
  if (body) body_ = styledText(*body, controlSize, false, std::move(color));
}

double QNStripeStackNoticeView::maxTextWidthForTotalWidth(double width) const {
  // At a width of 300 the column is 300 - 34 = 266 wide; a 48-point image leaves 266 - 68 = 198.
  double textWidth = width - 2 * horizontalPadding_;
  if (image_) textWidth -= image_->size().width + textImagePadding_;
  return textWidth;
}

double QNStripeStackNoticeView::textHeight(const Text& text, double width) {
  // Has to come before attributesAtIndex(0), since an empty text has no first character. The
  // attributes found there stand for the whole string.
  if (!text || text->string().empty()) return 0;
  const platform::Size unbounded{width, static_cast<double>(std::numeric_limits<float>::max())};
  return platform::StringDrawing::boundingRectWithSize(text->string(), unbounded, kTextOptions,
                                                       text->attributesAtIndex(0))
      .size.height;
}

double QNStripeStackNoticeView::heightForWidth(double width) const {
  const double textWidth = maxTextWidthForTotalWidth(width);
  const double titleHeight = textHeight(title_, textWidth);
  const double bodyHeight = textHeight(body_, textWidth);
  // The gap counts only between two texts. Without bottom padding, title 16 and body 40 give 34 +
  // 64 = 98; with a 90-point image the result is max(98, 34 + 90) = 124.
  const double gap = titleHeight > 0 && bodyHeight > 0 ? titleBodyPadding_ : 0;
  const double height = 2 * verticalPadding_ + (titleHeight + bodyHeight + gap) + bottomPadding_;
  if (!image_) return height;
  return std::max(height, 2 * verticalPadding_ + image_->size().height);
}

void QNStripeStackNoticeView::drawRect(const platform::Rect& dirtyRect) {
  const platform::Rect b = bounds();
  const double w = b.size.width, h = b.size.height;
  if (backgroundGradient_) backgroundGradient_->drawInRect(b, 90);
  double offset = verticalPadding_;
  const double textWidth = maxTextWidthForTotalWidth(w);
  auto drawText = [&](const Text& text) {
    if (!text || text->string().empty()) return false;
    const double height = textHeight(text, textWidth);
    // In a height of 98, a 16-point title starts at y 65 and moves the offset to 41; a 40-point
    // body then starts at y 17, just above the lower padding.
    const platform::Rect rect =
        platform::makeRect(horizontalPadding_, h - offset - height, textWidth, height);
    if (platform::rectIntersection(rect, dirtyRect).has_value()) {
      platform::StringDrawing::drawWithRect(text->string(), rect, kTextOptions,
                                            text->attributesAtIndex(0));
    }
    // Advanced even when the text lies outside the dirty rect, or the body would shift during a
    // partial redraw.
    offset += height + titleBodyPadding_;
    return true;
  };
  drawText(title_);
  drawText(body_);
  if (image_) {
    const platform::Size size = image_->size();
    // In a width of 300 a 48-point image starts at x 235, 20 past the text column's end at 215.
    const platform::Rect rect =
        platform::makeRect(b.origin.x + w - horizontalPadding_ - size.width,
                           h - verticalPadding_ - size.height, size.width, size.height);
    if (platform::rectIntersection(rect, dirtyRect).has_value()) {
      image_->drawInRect(rect, {}, platform::CompositingOperation::SourceOver, 1);
    }
  }
}
