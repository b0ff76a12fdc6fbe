/*
 * Builds, measures and draws the link button without using the platform button's own drawing.
 * currentAttributedTitle supplies the styled title to both intrinsicContentSize and drawRect, so
 * the space asked for fits the text that is drawn. Image and title take their colour from the
 * theme for the view's present state, looked up anew at each drawing.
 */
#include "QNKit/controls/QNLinkButton.h"

#include <algorithm>
#include <cmath>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/NSCategories/QNWindowStateTracking.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/StringDrawing.h"

namespace {

// Used for both measuring and drawing; the two must agree or the title no longer fits the
// intrinsic width.
constexpr double kImageTitleGap = 10;

}  // namespace

// Ends the registration made in viewDidMoveToWindow, and also runs for a button that never reached
// a window.
QNLinkButton::~QNLinkButton() {
  QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, false);
}

std::shared_ptr<QNLinkButton> QNLinkButton::linkButtonWithTitle(
    std::optional<std::string> title, std::shared_ptr<platform::Image> image,
    const std::shared_ptr<platform::Object>& target, std::string action) {
  auto button = QNTools::systemButtonWithImage<QNLinkButton>(image, target, action, false);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  if (title) button->setTitle(std::move(*title));
  button->setImage(image);
  button->setImagePosition(image ? platform::CellImagePosition::ImageLeft
                                 : platform::CellImagePosition::NoImage);
  button->setTarget(target);
  button->setAction(std::move(action));
  return button;
}

void QNLinkButton::viewDidMoveToWindow() {
  Button::viewDidMoveToWindow();
  // Registered once the button has an owner to reach.
  if (!redrawsOnKeyChange_) {
    QNWindowStateTracking::setNeedsDisplayOnWindowStateChange(*this, true);
    redrawsOnKeyChange_ = true;
  }
}

std::optional<platform::AttributedString> QNLinkButton::currentAttributedTitle() const {
  const platform::AttributedString title = attributedTitle();
  // There is no text to style, so the title goes back before the theme is asked.
  if (title.length() == 0) return title;
  auto color =
      QNTheme::sharedTheme()->systemActiveColorForUIState(QNViewTools::themeUIState(*this), 1.0);
  auto font = platform::Font::systemFontOfSize(
      platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular));
  platform::AttributedString drawn = title;
  // Covers the full length, so colours or fonts set on the title itself do not show.
  drawn.setAttributes(
      platform::Value::dictionary(
          {{platform::Value(platform::kForegroundColorAttributeName), platform::Value(color)},
           {platform::Value(platform::kFontAttributeName), platform::Value(font)},
           {platform::Value(platform::kBackgroundColorAttributeName),
            platform::Value(platform::Color::clearColor())}}),
      {0, title.length()});
  return drawn;
}

platform::Size QNLinkButton::intrinsicContentSize() const {
  const platform::Size imageSize = image() ? image()->size() : platform::Size{};
  auto title = currentAttributedTitle();
  const platform::Size titleSize = title ? title->size() : platform::Size{};
  double width = imageSize.width + titleSize.width;
  // An image 16 wide and a title 80 wide give 106; either one alone gives just its own width.
  if (imageSize.width > 0 && titleSize.width > 0) width += kImageTitleGap;
  return {width, std::max(imageSize.height, titleSize.height)};
}

void QNLinkButton::drawRect(const platform::Rect&) {
  const double w = bounds().size.width, h = bounds().size.height;
  double titleX = 0;
  if (auto image = this->image()) {
    auto color =
        QNTheme::sharedTheme()->systemActiveColorForUIState(QNViewTools::themeUIState(*this), 1.0);
    auto tinted = QNImageTools::tintedImageWithColor(*image, *color);
    // The image gets a box of its own width and the button's full height. It is drawn untinted if
    // tinting yields nothing, and at 0.4 opacity while the button is disabled.
    QNImageTools::drawFitIntoRect(tinted ? *tinted : *image, {{0, 0}, {image->size().width, h}},
                                  true, true, true, platform::CompositingOperation::SourceOver,
                                  isEnabled() ? 1.0f : 0.4f);
    titleX = image->size().width + kImageTitleGap;
  }
  auto title = currentAttributedTitle();
  if (!title || title->length() == 0) return;
  const platform::Size size = title->size();
  // Centres the title in what is left beside the image. With a width of 126, an image 16 wide and
  // a title 80 wide, titleX is 26 and x is 10, so the text starts at 36. In a button too narrow
  // for both, x is negative and the title moves towards the image.
  const float x = std::floor(static_cast<float>((w - titleX - size.width) * 0.5));
  const float y = std::floor(static_cast<float>((h - size.height) * 0.5));
  title->drawInRect({{titleX + x, y}, size});
}
