/*
 * Measures and paints push buttons, check boxes and radio buttons, and keeps the titles, alternate
 * image and style they are drawn from. The setters here store a value and ask the control view to
 * redraw. Drawing starts in drawWithFrame: switch and radio types get a mark with a title beside
 * it, while the others get a bezel if bordered, then an image and title laid out inside the padded
 * rectangle. Measuring and drawing use the same padding and gap, so a change to the layout of one
 * has to be matched in the other.
 */
#include "platform/ui/ButtonCell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Room between a rounded bezel's ends and its content, and between an
// image and a title beside it.
constexpr double kButtonContentPadding = 12;
constexpr double kButtonImageTitleGap = 4;

double bezelHeightForControlSize(ControlSize size) {
  switch (size) {
    case ControlSize::Regular:
      return 21;
    case ControlSize::Small:
      return 18;
    case ControlSize::Mini:
      return 15;
  }
  // Reached only by a value outside the enumerators, which is treated as regular size.
  return 21;
}

}  // namespace

ButtonCell::ButtonCell(std::string title) : title_(std::move(title)) {
  setType(CellType::Text);
  setBordered(true);
  setAlignment(TextAlignment::Center);
  setLineBreakMode(LineBreakMode::TruncatingMiddle);
}

void ButtonCell::setTitle(std::string title) {
  title_ = std::move(title);
  // A stored attributed title would win over the plain one in attributedTitle(), so it has to go
  // for the new text to show.
  attributedTitle_.reset();
  redrawControlView();
}

void ButtonCell::setAlternateTitle(std::string title) {
  alternateTitle_ = std::move(title);
  attributedAlternateTitle_.reset();
  redrawControlView();
}

AttributedString ButtonCell::attributedTitle() const {
  if (attributedTitle_) return *attributedTitle_;
  // Built on each call, so a plain title picks up the cell's current text attributes.
  return AttributedString(title_, textAttributes());
}

void ButtonCell::setAttributedTitle(const AttributedString& title) {
  // The plain text is kept in step, so code reading title_ sees the same words as the styled
  // version.
  title_ = title.string();
  attributedTitle_ = title;
  redrawControlView();
}

AttributedString ButtonCell::attributedAlternateTitle() const {
  if (attributedAlternateTitle_) return *attributedAlternateTitle_;
  return AttributedString(alternateTitle_, textAttributes());
}

void ButtonCell::setAttributedAlternateTitle(const AttributedString& title) {
  alternateTitle_ = title.string();
  attributedAlternateTitle_ = title;
  redrawControlView();
}

void ButtonCell::setAlternateImage(std::shared_ptr<Image> image) {
  alternateImage_ = std::move(image);
  redrawControlView();
}

void ButtonCell::setImagePosition(CellImagePosition position) {
  imagePosition_ = position;
  redrawControlView();
}

void ButtonCell::setButtonType(ButtonType type) {
  buttonType_ = type;
  redrawControlView();
}

void ButtonCell::setBezelStyle(BezelStyle style) {
  bezelStyle_ = style;
  redrawControlView();
}

// Momentary types keep their state when clicked. A radio button always moves to on, so clicking a
// selected one does not clear it. The remaining types follow the base cell's cycle.
ControlStateValue ButtonCell::nextState() const {
  switch (buttonType_) {
    case ButtonType::MomentaryLight:
    case ButtonType::MomentaryChange:
    case ButtonType::MomentaryPushIn:
      return state();
    case ButtonType::Radio:
      return kControlStateValueOn;
    default:
      return Cell::nextState();
  }
}

// Momentary change shows the alternate only while pressed, toggle for as long as its state is on;
// other types do not swap their content.
bool ButtonCell::showsAlternate() const {
  switch (buttonType_) {
    case ButtonType::MomentaryChange:
      return isHighlighted();
    case ButtonType::Toggle:
      return state() == kControlStateValueOn;
    default:
      return false;
  }
}

// The default button is the one whose key equivalent is Return, and only while its window is the
// key window, so its look changes as the window gains or loses that status.
bool ButtonCell::isDefaultButtonIn(const View& controlView) const {
  if (keyEquivalent_ != "\r") return false;
  auto window = controlView.window();
  return window && window->isKeyWindow();
}

// Measures the normal title and image only, so the size stays the same when the alternate content
// is showing.
Size ButtonCell::cellSize() const {
  const AttributedString title = attributedTitle();
  Size titleSize = title.length() > 0 ? title.size() : Size{};
  Size imageSize = image() ? image()->size() : Size{};
  Size content;
  switch (imagePosition_) {
    case CellImagePosition::NoImage:
      content = titleSize;
      break;
    case CellImagePosition::ImageOnly:
      content = imageSize;
      break;
    case CellImagePosition::ImageLeft:
    case CellImagePosition::ImageRight:
      // The gap counts only when both parts have width, so an image without a title gets no
      // trailing space.
      content = {imageSize.width + titleSize.width +
                     (imageSize.width > 0 && titleSize.width > 0 ? kButtonImageTitleGap : 0),
                 std::max(imageSize.height, titleSize.height)};
      break;
    case CellImagePosition::ImageAbove:
    case CellImagePosition::ImageBelow:
      content = {std::max(imageSize.width, titleSize.width), imageSize.height + titleSize.height};
      break;
    case CellImagePosition::ImageOverlaps:
      content = {std::max(imageSize.width, titleSize.width),
                 std::max(imageSize.height, titleSize.height)};
      break;
  }
  // For example, a 16 by 16 image left of a 40.2 by 14 title gives a content width of 60.2; with
  // 12 of padding at each end that is 84.2, rounded up to 85. The height is the regular bezel's
  // 21, since the content needs only 16.
  if (isBordered() && bezelStyle_ == BezelStyle::Rounded) {
    return {std::ceil(content.width + 2 * kButtonContentPadding),
            std::max(bezelHeightForControlSize(controlSize()), std::ceil(content.height))};
  }
  // The 8 is twice the side padding of 4 that drawingRectForBounds takes off for these bezels.
  if (isBordered()) return {std::ceil(content.width + 8), std::ceil(content.height + 6)};
  return {std::ceil(content.width), std::ceil(content.height)};
}

Rect ButtonCell::drawingRectForBounds(const Rect& bounds) const {
  if (!isBordered()) return bounds;
  const double padding = bezelStyle_ == BezelStyle::Rounded ? kButtonContentPadding : 4;
  // Capping the inset at half the width keeps the result from going negative: a rounded button 20
  // wide is inset by 10, not 12, leaving a width of 0.
  return insetRect(bounds, std::min(padding, bounds.size.width / 2), 0);
}

void ButtonCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  // These types return before the bezel and interior steps, so border, image and alternate content
  // play no part in their drawing.
  if (buttonType_ == ButtonType::Switch || buttonType_ == ButtonType::Radio) {
    drawToggleWithFrame(cellFrame);
    return;
  }
  if (isBordered()) drawBezelWithFrame(cellFrame, controlView);
  drawInteriorWithFrame(drawingRectForBounds(cellFrame), controlView);
}

void ButtonCell::drawToggleWithFrame(const Rect& frame) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  // A box (check box) or a circle (radio button) at the left, the title
  // after it.
  constexpr double kMark = 14, kGap = 6;
  const double midY = frame.origin.y + frame.size.height / 2;
  // Flooring puts the mark on a whole coordinate: in a frame at y 0 and 19 high, the middle is 9.5
  // and the box starts at 2.
  const Rect box{{frame.origin.x + 1, std::floor(midY - kMark / 2)}, {kMark, kMark}};
  const bool radio = buttonType_ == ButtonType::Radio;
  const bool on = state() == kControlStateValueOn;
  const auto& accent = Color::alternateSelectedControlColor();
  auto outline = radio ? BezierPath::oval(insetRect(box, 0.5, 0.5))
                       : BezierPath::roundedRect(insetRect(box, 0.5, 0.5), 3, 3);
  context->saveGraphicsState();
  (on && isEnabled() ? *accent : *Color::whiteColor()).setFill();
  outline->fill();
  Color::calibratedWhite(isEnabled() ? 0.6 : 0.8)->setStroke();
  outline->stroke();
  if (on) {
    Color::whiteColor()->set();
    if (radio) {
      // Insetting the 14-wide box by 4.5 on each side leaves a dot 5 across.
      BezierPath::oval(insetRect(box, 4.5, 4.5))->fill();
    } else {
      // The tick points up in a flipped view too (a table's rows).
      const bool flipped = context->isFlipped();
      const auto at = [&](double dx, double dy) {
        // The offsets are written for y pointing up and mirrored within the box when it points
        // down: the tick's lowest point, at 4, lands at 10.
        return Point{box.origin.x + dx, box.origin.y + (flipped ? kMark - dy : dy)};
      };
      auto check = BezierPath::make();
      check->moveTo(at(3.5, 7));
      check->lineTo(at(6, 4));
      check->lineTo(at(10.5, 10.5));
      check->setLineWidth(2);
      check->stroke();
    }
  }
  context->restoreGraphicsState();
  const AttributedString title = attributedTitle();
  if (title.length() == 0) return;
  const Size size = title.size();
  title.drawInRect({{box.origin.x + kMark + kGap, std::floor(midY - size.height / 2)}, size});
}

void ButtonCell::drawBezelWithFrame(const Rect& frame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const bool rounded = bezelStyle_ == BezelStyle::Rounded || bezelStyle_ == BezelStyle::RoundRect ||
                       bezelStyle_ == BezelStyle::TexturedRounded ||
                       bezelStyle_ == BezelStyle::Recessed || bezelStyle_ == BezelStyle::Inline;
  // With a line width of 1, the half-unit inset keeps the whole stroke inside the frame, since
  // half of it falls outside the path.
  const Rect body = insetRect(frame, 0.5, 0.5);
  // The corner radius is limited to half the height, so a body 6 high gets 3 instead of 4.
  const double radius = rounded ? std::min(4.0, body.size.height / 2) : 0;
  auto outline = BezierPath::roundedRect(body, radius, radius);
  // A push-on, push-off button looks pressed for as long as its state is on, not just during a
  // click.
  const bool pushed = isHighlighted() ||
                      (buttonType_ == ButtonType::PushOnPushOff && state() == kControlStateValueOn);
  std::shared_ptr<const Color> top, bottom;
  // The accent fill needs an enabled button; a disabled default button falls through to the
  // ordinary greys.
  if (isDefaultButtonIn(controlView) && isEnabled()) {
    const auto& accent = Color::alternateSelectedControlColor();
    top = pushed ? accent->colorWithAlphaComponent(0.8) : accent;
    bottom = top;
  } else if (pushed) {
    top = Color::calibratedWhite(0.82);
    bottom = Color::calibratedWhite(0.78);
  } else {
    top = Color::whiteColor();
    bottom = Color::calibratedWhite(0.96);
  }
  context->saveGraphicsState();
  Gradient::make(bottom, top)->drawInBezierPath(*outline, 90);
  context->setStrokeColor(*Color::calibratedWhite(isEnabled() ? 0.68 : 0.8));
  context->setLineWidth(1);
  context->strokePath(*outline);
  context->restoreGraphicsState();
}

void ButtonCell::drawImage(const Image& image, const Rect& frame, View&) {
  image.drawInRect(frame, Rect{}, CompositingOperation::SourceOver, isEnabled() ? 1 : 0.5, true);
}

Rect ButtonCell::drawTitle(const AttributedString& title, const Rect& frame, View&) {
  const Size size = title.size();
  // The width is capped to the frame, but the height is not: a 50 by 14 title in a 30 by 21 frame
  // is drawn 30 wide, starting 3 above the frame's origin.
  const double width = std::min(size.width, frame.size.width);
  const Rect rect{{frame.origin.x + std::floor((frame.size.width - width) / 2),
                   frame.origin.y + std::floor((frame.size.height - size.height) / 2)},
                  {width, size.height}};
  title.drawInRect(rect);
  return rect;
}

void ButtonCell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  const bool alternate = showsAlternate();
  // Each alternate part falls back by itself, so a cell with only an alternate image keeps its
  // normal title while the image changes.
  std::shared_ptr<Image> shownImage = alternate && alternateImage_ ? alternateImage_ : image();
  AttributedString title =
      alternate && !alternateTitle_.empty() ? attributedAlternateTitle() : attributedTitle();
  // The colour goes on the local title for this draw only; a title set with its own attributes
  // keeps its colours.
  if (isDefaultButtonIn(controlView) && isBordered() && !attributedTitle_) {
    title.addAttribute(kForegroundColorAttributeName,
                       Value(std::const_pointer_cast<Color>(Color::whiteColor())),
                       Range{0, title.length()});
  }
  const Size imageSize = shownImage ? shownImage->size() : Size{};
  // The position can rule out either part even when it is set. If neither remains, nothing is
  // drawn inside the bezel.
  const bool hasTitle = title.length() > 0 && imagePosition_ != CellImagePosition::ImageOnly;
  const bool hasImage = shownImage && imagePosition_ != CellImagePosition::NoImage;
  const Size titleSize = hasTitle ? title.size() : Size{};
  auto imageRectAt = [&](double x, double y) { return Rect{{x, y}, imageSize}; };
  const double midY = cellFrame.origin.y + cellFrame.size.height / 2;
  if (hasImage && !hasTitle) {
    drawImage(
        *shownImage,
        imageRectAt(cellFrame.origin.x + std::floor((cellFrame.size.width - imageSize.width) / 2),
                    std::floor(midY - imageSize.height / 2)),
        controlView);
    return;
  }
  if (!hasImage) {
    if (hasTitle) drawTitle(title, cellFrame, controlView);
    return;
  }
  // Image and title side by side (or stacked), centred as a group.
  const bool sideBySide = imagePosition_ == CellImagePosition::ImageLeft ||
                          imagePosition_ == CellImagePosition::ImageRight;
  if (sideBySide) {
    const double total = imageSize.width + kButtonImageTitleGap + titleSize.width;
    // In a cell 100 wide, a 16-wide image and a 40-wide title total 60, so the group starts at 20.
    // Image left puts the title at 40; image right puts the image at 64. A group too wide for the
    // cell starts at its left edge and runs over on the right.
    double x = cellFrame.origin.x + std::max(0.0, std::floor((cellFrame.size.width - total) / 2));
    const bool imageFirst = imagePosition_ == CellImagePosition::ImageLeft;
    const double imageX = imageFirst ? x : x + titleSize.width + kButtonImageTitleGap;
    const double titleX = imageFirst ? x + imageSize.width + kButtonImageTitleGap : x;
    drawImage(*shownImage, imageRectAt(imageX, std::floor(midY - imageSize.height / 2)),
              controlView);
    drawTitle(title, Rect{{titleX, cellFrame.origin.y}, {titleSize.width, cellFrame.size.height}},
              controlView);
    return;
  }
  const double imageX =
      cellFrame.origin.x + std::floor((cellFrame.size.width - imageSize.width) / 2);
  if (imagePosition_ == CellImagePosition::ImageOverlaps) {
    // The image goes first so that the title lies over it.
    drawImage(*shownImage, imageRectAt(imageX, std::floor(midY - imageSize.height / 2)),
              controlView);
    drawTitle(title, cellFrame, controlView);
    return;
  }
  // Stacked: "above" is towards the top of the screen.
  const double total = imageSize.height + titleSize.height;
  const double low = std::floor(midY - total / 2);
  const bool imageOnTop = imagePosition_ == CellImagePosition::ImageAbove;
  // The lower y is the top of the screen only in a flipped view. With a 16-high image above a
  // 14-high title in a frame 40 high, low is 5: unflipped, the title sits at 5 and the image at
  // 19; flipped, the image sits at 5 and the title at 21.
  const bool imageLow = imageOnTop == controlView.isFlipped();
  const double imageY = imageLow ? low : low + titleSize.height;
  const double titleY = imageLow ? low + imageSize.height : low;
  drawImage(*shownImage, imageRectAt(imageX, imageY), controlView);
  drawTitle(title, Rect{{cellFrame.origin.x, titleY}, {cellFrame.size.width, titleSize.height}},
            controlView);
}

}  // namespace platform
