/*
 * Lays out, draws and tracks a table cell made of a left image, a title, a byline and small
 * elements in a left and a right group. Drawing, hit testing, clicking and editing start from
 * _computeFramesFromCellFrame, which turns the cell frame into boxes; enumerateElements then gives
 * visitors the rect of each element in use. trackMouse stores the pressed rect in clickedRect_,
 * and the next enumeration turns it into the pressed state. Drawing counts the hovered elements,
 * and addTrackingAreasForSourceView compares that count with its own to decide on a redraw.
 * Layouts are computed afresh, while the title's size and the scaled image are cached.
 */
#include "QNKit/sourcelist/QNSourceObjectCell.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/sourcelist/QNSourceObjectView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/NoDestructor.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/Application.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/TableCellView.h"
#include "platform/ui/TableRowView.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

using platform::Rect;
using platform::Size;
using platform::Value;

// Keys for the user info of a tracking area. The offset is the element's index in the cell's list,
// or -1 for the area that covers the whole cell.
const char* const kSourceObjectCellElementOffsetKey = "soc_symoff";
const char* const kSourceObjectCellRowKey = "soc_row";
const char* const kSourceObjectCellColumnKey = "soc_column";

namespace {

// Hover is reported in windows that are not active and during drags as well.
constexpr platform::TrackingAreaOptions kElementTrackingOptions =
    platform::kTrackingMouseEnteredAndExited | platform::kTrackingActiveAlways |
    platform::kTrackingEnabledDuringMouseDrag;

// Built on first use, so the theme is not asked for anything during static initialisation, and not
// destroyed at exit. The reference is writable: setDefaultBylineTextAttributes assigns through it.
Value& defaultBylineAttributes() {
  static platform::NoDestructor<Value> attributes(
      QNTheme::sharedTheme()->textAttributesWithControlSize(
          platform::ControlSize::Mini, false, platform::Color::calibratedWhite(0.4), nullptr,
          platform::LineBreakMode::TruncatingTail));
  return *attributes;
}

// Empty text measures as zero in both directions, which the layout reads as no title or no byline.
Size textSize(const std::string& text, const Value& attributes) {
  return text.empty() ? Size{} : platform::StringDrawing::sizeWithAttributes(text, attributes);
}

bool hasMask(const QNSourceObjectCellElement& element, std::int32_t bit) {
  return (element.eventHandlerMask() & bit) != 0;
}

// Changes a copy of the dictionary, so the cell's own attributes keep their colour for when the
// highlight goes.
Value withWhiteForeground(const Value& attributes) {
  auto dictionary = attributes.asDictionary();
  dictionary[Value(platform::kForegroundColorAttributeName)] =
      Value(platform::Color::calibratedWhite(1));
  return Value(std::move(dictionary));
}

QNSourceObjectView* asSourceObjectView(platform::View& view) {
  return dynamic_cast<QNSourceObjectView*>(&view);
}

// The mouse over a rect counts only while a source object view says the
// mouse is over it at all.
bool hoverAllowed(platform::View& view) {
  auto* sourceView = asSourceObjectView(view);
  return !sourceView || sourceView->mouseCurrentlyHovering();
}

}  // namespace

QNSourceObjectCell::QNSourceObjectCell(std::string text)
    : TextFieldCell(std::move(text)), bylineTextAttributes_(defaultBylineAttributes()) {}

std::shared_ptr<platform::Object> QNSourceObjectCell::copy() const {
  return std::make_shared<QNSourceObjectCell>(*this);
}

Value QNSourceObjectCell::defaultBylineTextAttributes() { return defaultBylineAttributes(); }

// Cells take the default over in their constructor, so a new one reaches cells constructed later
// and leaves existing ones as they are.
void QNSourceObjectCell::setDefaultBylineTextAttributes(Value attributes) {
  defaultBylineAttributes() = std::move(attributes);
}

void QNSourceObjectCell::setLeftImage(std::shared_ptr<platform::Image> image) {
  leftImage_ = std::move(image);
  imageSize_ = leftImage_ ? leftImage_->size() : Size{};
  // The scaled copy was made from the old image. Left in place, it would still match the box size
  // in drawLeftImage and the old picture would be drawn.
  cachedImage_.reset();
  cachedImageSize_ = {};
}

Size QNSourceObjectCell::titleSize() {
  std::string title = stringValue();
  platform::Value attributes = textAttributes();
  // Layout runs several times for a single event, so the title is measured again only when its
  // text or attributes have changed.
  if (title != measuredTitle_ || !(attributes == measuredTitleAttributes_)) {
    measuredTitleSize_ = textSize(title, attributes);
    measuredTitle_ = std::move(title);
    measuredTitleAttributes_ = std::move(attributes);
  }
  return measuredTitleSize_;
}

// --- State -------------------------------------------------------------------

bool QNSourceObjectCell::cellViewIsHighlighted(platform::View& view, bool* viewBased) const {
  // viewBased tells the caller whether a table view class was found, which a plain false result
  // could not. The search goes from the view up through its superviews and the nearest match
  // decides: a cell view by its background style if cellViewBasedState_ is set, otherwise a row
  // view by its selection.
  if (viewBased) *viewBased = false;
  if (!asSourceObjectView(view)) return false;
  for (platform::View* v = &view; v; v = v->superview()) {
    if (cellViewBasedState_) {
      if (auto* cellView = dynamic_cast<platform::TableCellView*>(v)) {
        if (viewBased) *viewBased = true;
        return cellView->backgroundStyle() == platform::BackgroundStyle::Dark;
      }
    } else if (auto* rowView = dynamic_cast<platform::TableRowView*>(v)) {
      if (viewBased) *viewBased = true;
      return rowView->isSelected();
    }
  }
  return false;
}

QNSourceObjectCellState QNSourceObjectCell::_cellStateForFrame(const Rect& cellFrame,
                                                               platform::View& view) {
  bool viewBased = false;
  const bool highlighted = cellViewIsHighlighted(view, &viewBased);
  // Once a row or cell view has been found its answer is final. If the row is not selected, the
  // cell counts as unselected even when its own highlight flag is set; that flag matters only
  // where no such view exists.
  const bool selected = highlighted || (!viewBased && isHighlighted());
  QNSourceObjectCellState state = selected && !ignoreSelectionState_
                                      ? QNSourceObjectCellStateSelected
                                      : QNSourceObjectCellStateNormal;
  auto window = view.window();
  // A view without a window counts as inactive too.
  if (!window || !window->isKeyWindow()) state |= QNSourceObjectCellStateInactive;
  // Uses the mouse position at the time of the call, not that of an event, so two calls in a row
  // can differ while the mouse moves.
  const platform::Point mouse = QNViewTools::currentMousePositionRelativeToView(view);
  if (view.mouseInRect(mouse, cellFrame) && hoverAllowed(view)) {
    state |= QNSourceObjectCellStateHovered;
  }
  return state;
}

bool QNSourceObjectCell::isInvisible(const QNSourceObjectCellElement& element,
                                     QNSourceObjectCellState state) const {
  const std::int32_t visibility = element.visibility();
  const bool hovered = state & QNSourceObjectCellStateHovered;
  // The flags add up. An element with both hover flags is invisible throughout: the first hides it
  // while the mouse is away, the second while it is over the cell.
  return (visibility & QNSourceObjectCellElementVisibilityHidden) ||
         ((visibility & QNSourceObjectCellElementVisibilityOnHover) && !hovered) ||
         ((visibility & QNSourceObjectCellElementVisibilityHiddenOnHover) && hovered);
}

// With ignoreInvisibleElements_ off, an invisible element still takes part in the layout and
// leaves a gap, so its neighbours do not shift when hovering shows or hides it.
bool QNSourceObjectCell::_useElement(const QNSourceObjectCellElement& element,
                                     QNSourceObjectCellState state) const {
  return !isInvisible(element, state) || !ignoreInvisibleElements_;
}

// --- Layout ------------------------------------------------------------------

double QNSourceObjectCell::_computeMaximumElementWidthForElementWidths(
    const std::vector<double>& widths, double available) const {
  const auto n = static_cast<double>(widths.size());
  if (widths.empty()) return available;
  const double spacing = partsHorizontalSpacing_;
  // Start from an equal share of what the spacings leave (an equal share of
  // the whole can leave every width below it, and then nothing is left to
  // divide by).
  double limit = (available - (n - 1) * spacing) / n;
  double largestSmall = 0;
  // Each pass that goes on takes a larger small width, so n + 1 passes end it.
  for (std::size_t pass = 0; pass <= widths.size(); ++pass) {
    double smallSum = 0;
    std::size_t smallCount = 0;
    bool grown = false;
    for (double width : widths) {
      if (!(width < limit)) continue;
      smallSum += width;
      ++smallCount;
      grown = grown || width > largestSmall;
      largestSmall = std::max(largestSmall, width);
    }
    // Not grown, or every width below the limit: nothing needs clamping
    // beyond it.
    if (!grown || smallCount == widths.size()) break;
    // The break above has ruled out that all widths are small, so the divisor is at least 1.
    limit = (available - smallSum - (n - 1) * spacing) / (n - static_cast<double>(smallCount));
    largestSmall = std::min(limit, largestSmall);
  }
  // When the spacings alone exceed the room the cap comes out negative, and it is raised to zero
  // so that no rect gets a negative width.
  return std::isfinite(limit) ? std::max(0.0, limit) : 0.0;
}

// Hands out the width in a fixed order: image at the left, then the left group, the right group at
// the right edge, and the text in what remains between them. The groups depend on the state
// through _useElement, so hovering can change the layout.
QNSourceObjectCell::Frames QNSourceObjectCell::_computeFramesFromCellFrame(const Rect& cellFrame,
                                                                           platform::View& view) {
  Frames frames;
  const double X = cellFrame.origin.x, Y = cellFrame.origin.y;
  const double W = cellFrame.size.width, H = cellFrame.size.height;
  const double sp = partsHorizontalSpacing_, vs = elementsVerticalSpacing_;
  const double is = imageSpacing_;
  const QNSourceObjectCellState state = _cellStateForFrame(cellFrame, view);

  // The image box.
  if (leftImage_ && imageSize_.width != 0 && imageSize_.height != 0) {
    // The height is what the spacing above and below leaves. With H 40 and spacing 4 it is 32; a
    // factor of 1.5 then allows a width of 48, unless maxImageWidth_ sets one.
    const double h = std::floor(H - 2 * is);
    const double m = maxImageWidth_ != 0 ? std::floor(maxImageWidth_)
                                         : std::floor(maxImageWidthHeightFactor_ * h);
    if (h > 0 && m > 0) {
      const Size fitted = QNImageTools::fitSize(imageSize_, {m, h}, true, imageFillsRect_);
      // A box of the full allowed size makes the text start at the same x whatever the image's
      // proportions. Otherwise the box shrinks to the fitted image and is centred vertically.
      frames.image =
          imageOccupiesMaxWidth_
              ? Rect{{X + std::floor(is), Y + std::floor(is)}, {m, h}}
              : Rect{{X + std::floor(is), Y + std::floor(is + (h - fitted.height) / 2)}, fitted};
    }
  }
  const double iw = frames.image.size.width;
  const double imageRoom = iw > 0 ? iw + sp : 0;

  const Size title = titleSize();
  const Size byline = textSize(byline_, bylineTextAttributes_);

  // What the text leaves for the right group.
  const double textRoom = iw > 0 ? W - iw - sp : W - 2 * sp;
  // Stays zero when the title or the byline does not fit, which rules out spreading the right
  // group below.
  double spare = 0;
  if (title.width <= textRoom && byline.width <= textRoom) {
    spare = W - std::max(title.width, byline.width) - imageRoom - sp - 3;
  }

  // Measure the elements that take part.
  std::vector<double> leftWidths;
  // Starting the trailing sum at rightSpacing_ moves the trailing elements left by that much and
  // keeps the space free at the cell's right edge.
  double leftSum = 0, leadingSum = 0, trailingSum = rightSpacing_;
  std::size_t leftCount = 0, leadingCount = 0, trailingCount = 0;
  for (const auto& element : elements_) {
    // enumerateElements applies the same filter; if the two differed, the measured groups would
    // not match the rects placed in them.
    if (!_useElement(*element, state)) continue;
    const Size size = element->sizeForCellFrame(cellFrame, vs, elementsBadgeVerticalPadding_,
                                                elementsBadgeFixedHeight_, *this, view);
    if (element->side() == QNSourceObjectCellElementSideLeft) {
      ++leftCount;
      leftSum += size.width;
      leftWidths.push_back(size.width);
    } else if (element->alignment() == QNSourceObjectCellElementAlignmentLeading) {
      ++leadingCount;
      leadingSum += size.width;
    } else {
      ++trailingCount;
      trailingSum += size.width;
    }
  }

  double leftWidth = 0;
  if (leftCount > 0) {
    leftWidth = leftSum + static_cast<double>(leftCount - 1) * sp;
    frames.leftGroup = {{X + imageRoom, Y + vs}, {leftWidth, H - 2 * vs}};
    frames.maximumLeftElementWidth = leftWidth;
    if (spare > 0) spare -= sp + leftWidth;
  }

  const std::size_t rightCount = leadingCount + trailingCount;
  if (rightCount > 0) {
    const double natural = leadingSum + trailingSum + static_cast<double>(rightCount - 1) * sp;
    // Spreading widens the right group so that leading elements follow the text and trailing ones
    // stay at the right edge. Without an image or left group, with W 300, spacing 5 and a title
    // 100 wide, spare is 300 - 100 - 5 - 3 = 192. One leading element of 20 and a trailing sum of
    // 30 need more than 50 + 10 = 60, so the group becomes 192 wide and the text keeps 300 - 197 =
    // 103.
    const bool spread =
        leadingCount > 0 && spare > leadingSum + trailingSum + static_cast<double>(rightCount) * sp;
    const double width = spread ? spare : natural;
    frames.rightGroup = {{X + W - width, Y + vs}, {width, H - 2 * vs}};
    frames.maximumRightElementWidth = width;
    if (leadingCount > 0) {
      frames.rightLeadingWidth = leadingSum + static_cast<double>(leadingCount - 1) * sp;
    }
    if (trailingCount > 0) {
      frames.rightTrailingWidth = trailingSum + static_cast<double>(trailingCount - 1) * sp;
    }
  }

  // Left elements alone, without text: they share the room there is.
  if (title.width == 0 && byline.width == 0 && leftCount > 0) {
    // This is the one case in which elements get narrower than they measure. Elsewhere the maximum
    // is the width of the whole group, which none of its elements exceeds. The room ends at the
    // right group if the two would meet, otherwise at the cell's width.
    std::optional<double> available;
    if (rightCount > 0 && frames.leftGroup.origin.x + leftWidth + sp > frames.rightGroup.origin.x) {
      available = std::min(W, frames.rightGroup.origin.x - frames.leftGroup.origin.x - sp);
    } else if (leftWidth > W) {
      available = W;
    }
    if (available) {
      frames.leftGroup.size.width = *available;
      frames.maximumLeftElementWidth =
          _computeMaximumElementWidthForElementWidths(leftWidths, *available);
    }
  }

  const double leftRoom = frames.leftGroup.size.width > 0 ? frames.leftGroup.size.width + sp : 0;
  const double rightRoom = frames.rightGroup.size.width > 0 ? frames.rightGroup.size.width + sp : 0;
  const double tx = X + imageRoom + leftRoom;
  double ty = Y, th = H;
  if (verticallyCenterText_) {
    // With H 40, a title 16 high and a byline 12 high, the offset is 6 and the remaining height
    // 34. That is split below into a title box of 17 at Y + 6 and a byline box of 17 at Y + 23.
    const double offset = std::floor((H - title.height - byline.height) / 2);
    ty = Y + offset;
    th = H - offset;
  }
  frames.text = {{tx, ty}, {W - (tx - X) - rightRoom, th}};
  if (byline.width != 0 && !byline_.empty()) {
    const double half = std::floor(th / 2);
    frames.byline = {{tx + 3, ty + half}, {frames.text.size.width - 3, th - half}};
    frames.text.size.height = half;
  }
  return frames;
}

void QNSourceObjectCell::enumerateElementsWithFrame(const Rect& cellFrame, platform::View& view,
                                                    const ElementVisitor& visitor) {
  enumerateElements(_computeFramesFromCellFrame(cellFrame, view),
                    _cellStateForFrame(cellFrame, view), cellFrame, view, visitor);
}

void QNSourceObjectCell::enumerateElements(const Frames& frames, QNSourceObjectCellState state,
                                           const Rect& cellFrame, platform::View& view,
                                           const ElementVisitor& visitor) {
  if (!(frames.leftGroup.size.width > 0) && !(frames.rightGroup.size.width > 0)) return;
  const platform::Point mouse = QNViewTools::currentMousePositionRelativeToView(view);
  const double sp = partsHorizontalSpacing_;
  // Left, leading and trailing elements advance separate cursors, so the list order counts within
  // each of the three runs but not between them.
  double leftCursor = frames.leftGroup.origin.x;
  double leadingCursor = frames.rightGroup.origin.x;
  double trailingCursor = platform::maxX(frames.rightGroup) - frames.rightTrailingWidth;
  // A copy: a visitor may change the list.
  const ElementList elements = elements_;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    QNSourceObjectCellElement& element = *elements[i];
    const Size size =
        element.sizeForCellFrame(cellFrame, elementsVerticalSpacing_, elementsBadgeVerticalPadding_,
                                 elementsBadgeFixedHeight_, *this, view);
    const bool left = element.side() == QNSourceObjectCellElementSideLeft;
    const Rect& group = left ? frames.leftGroup : frames.rightGroup;
    const double limit = left ? frames.maximumLeftElementWidth : frames.maximumRightElementWidth;
    double& cursor = left ? leftCursor
                     : element.alignment() == QNSourceObjectCellElementAlignmentLeading
                         ? leadingCursor
                         : trailingCursor;
    // Centres the element in its group and rounds down to whole units: in a group at y 4 with
    // height 32, an element 15 high lands at 12.5 and is put at 12. The cursor itself is not
    // rounded, so fractions do not add up to a drift.
    const Rect rect{
        {std::floor(cursor), std::floor(group.origin.y + (group.size.height - size.height) / 2)},
        {std::min(size.width, limit), size.height}};
    QNSourceObjectCellState elementState = state;
    if ((element.type() == QNSourceObjectCellElementTypeHoverBadge ||
         hasMask(element, QNSourceObjectCellElementEventHover)) &&
        view.mouseInRect(mouse, rect) && hoverAllowed(view)) {
      elementState |= QNSourceObjectCellStateElementHovered;
    }
    // The pressed element is recognised by its rect, which trackMouse took from this same
    // enumeration. If the layout moves during the press, the rects no longer match and the pressed
    // look is lost.
    if (rect == clickedRect_ && hasMask(element, QNSourceObjectCellElementEventClick)) {
      elementState |= QNSourceObjectCellStatePressed;
    }
    // Skipped before the cursor moves, so the element takes no room. The index still counts it,
    // which keeps the number passed to the visitor a valid position in elements_.
    if (!_useElement(element, state)) continue;
    bool stop = false;
    visitor(element, rect, elementState, static_cast<std::int64_t>(i), &stop);
    cursor += sp + rect.size.width;
    if (stop) return;
  }
}

// --- Drawing -----------------------------------------------------------------

void QNSourceObjectCell::drawLeftImage(const Rect& imageRect, platform::View& view) {
  std::shared_ptr<platform::Image> image = leftImage_;
  if (imageFillsRect_) {
    // The scaled copy serves as long as the box keeps its size. One is made only if the box is
    // smaller than the image in some direction: a 64 by 64 image in a 32 by 32 box gets a copy, in
    // a 64 by 64 box the image itself is drawn.
    if (!(cachedImage_ && cachedImageSize_ == imageRect.size)) {
      cachedImage_.reset();
      if (imageRect.size.width < imageSize_.width || imageRect.size.height < imageSize_.height) {
        cachedImage_ = QNImageTools::scaledImageWithSize(
            leftImage_, imageRect.size, platform::ImageInterpolation::Default, true, true, true);
        cachedImageSize_ = imageRect.size;
      }
    }
    if (cachedImage_) image = cachedImage_;
  }
  if (!image) return;
  // A template image carries shape but no colour: it is drawn white while the cell is highlighted
  // in the key window and in the control text colour otherwise.
  if (image->isTemplate()) {
    auto window = view.window();
    const bool white = isHighlighted() && window && window->isKeyWindow();
    auto tinted = QNImageTools::tintedImageWithColor(
        *image, white ? *platform::Color::whiteColor() : *platform::Color::controlTextColor());
    if (tinted) image = tinted;
  }
  QNImageTools::drawFitIntoRect(*image, imageRect, true, true, true,
                                platform::CompositingOperation::SourceOver, 1.0f, view.isFlipped());
}

void QNSourceObjectCell::drawWithFrame(const Rect& cellFrame, platform::View& controlView) {
  // Keeps the cell alive to the end of the draw, even if an element's drawing code drops the last
  // other reference.
  auto keepAlive = shared_from_this();
  const Frames frames = _computeFramesFromCellFrame(cellFrame, controlView);
  if (leftImage_ && !platform::isEmptyRect(frames.image)) drawLeftImage(frames.image, controlView);
  // Counted afresh on each draw, so it tells how many elements were last painted as hovered.
  enteredMouseTrackingRects_ = 0;
  const QNSourceObjectCellState cellState = _cellStateForFrame(cellFrame, controlView);
  // One layout serves the whole draw.
  enumerateElements(frames, cellState, cellFrame, controlView,
                    [&](QNSourceObjectCellElement& element, const Rect& rect,
                        QNSourceObjectCellState state, std::int64_t, bool*) {
                      // Invisible elements get this far only when they keep their place in the
                      // layout; they are neither painted nor counted.
                      if (isInvisible(element, cellState)) return;
                      if (state & QNSourceObjectCellStateElementHovered)
                        ++enteredMouseTrackingRects_;
                      element.drawInRect(rect, state, cellFrame, *this, controlView);
                    });
  // An editable title is drawn even when empty.
  if (titleIsEditable_ || hasTitle()) TextFieldCell::drawWithFrame(frames.text, controlView);
  if (!byline_.empty() && frames.byline.size.width > 0) {
    platform::StringDrawing::drawInRect(
        byline_, frames.byline,
        isHighlighted() ? withWhiteForeground(bylineTextAttributes_) : bylineTextAttributes_);
  }
}

// --- Hit testing and tracking ------------------------------------------------

platform::CellHitResult QNSourceObjectCell::hitTestForEvent(const platform::UIEvent& event,
                                                            const Rect& cellFrame,
                                                            platform::View& controlView) {
  const platform::Point point = controlView.convertPointFromView(event.locationInWindow(), nullptr);
  const Frames frames = _computeFramesFromCellFrame(cellFrame, controlView);
  // The boxes are tested in order, text first, then byline, image and element groups, and the
  // first that holds the point decides. The image and clickable elements are reported as
  // trackable, matching the targets trackMouse accepts.
  if (controlView.mouseInRect(point, frames.text)) {
    if (titleIsEditable_) return platform::kCellHitContentArea | platform::kCellHitEditableTextArea;
    // The title is never nil here (an empty string stands for none).
    return platform::kCellHitContentArea;
  }
  if (controlView.mouseInRect(point, frames.byline)) return platform::kCellHitContentArea;
  if (controlView.mouseInRect(point, frames.image)) {
    return platform::kCellHitContentArea | platform::kCellHitTrackableArea;
  }
  if (!controlView.mouseInRect(point, frames.leftGroup) &&
      !controlView.mouseInRect(point, frames.rightGroup)) {
    return platform::kCellHitNone;
  }
  // Remains the answer for a point in the gap between two elements of a group.
  platform::CellHitResult result = platform::kCellHitNone;
  enumerateElements(frames, _cellStateForFrame(cellFrame, controlView), cellFrame, controlView,
                    [&](QNSourceObjectCellElement& element, const Rect& rect,
                        QNSourceObjectCellState, std::int64_t, bool* stop) {
                      if (!controlView.mouseInRect(point, rect)) return;
                      *stop = true;
                      result = hasMask(element, QNSourceObjectCellElementEventClick)
                                   ? platform::kCellHitContentArea | platform::kCellHitTrackableArea
                                   : platform::kCellHitContentArea;
                    });
  return result;
}

// Runs its own event loop when the press lands on the image or on a clickable element, and leaves
// other presses to the text-field cell. The handlers run after the loop, and only if the last
// point read lies inside the target. True is returned whichever way the loop ends.
bool QNSourceObjectCell::trackMouse(const platform::UIEvent& event, const Rect& cellFrame,
                                    platform::View& controlView, bool untilMouseUp) {
  // The handlers called below may remove the cell or its view from the window, so both are held
  // until the method returns.
  auto keepAlive = shared_from_this();
  auto viewKeepAlive = controlView.shared_from_this();
  platform::Point point = controlView.convertPointFromView(event.locationInWindow(), nullptr);
  const Frames frames = _computeFramesFromCellFrame(cellFrame, controlView);

  // The target: the image, or a clickable element under the mouse.
  std::optional<Rect> target;
  std::shared_ptr<QNSourceObjectCellElement> element;
  if (controlView.mouseInRect(point, frames.image)) target = frames.image;
  if (controlView.mouseInRect(point, frames.leftGroup) ||
      controlView.mouseInRect(point, frames.rightGroup)) {
    enumerateElementsWithFrame(cellFrame, controlView,
                               [&](QNSourceObjectCellElement& candidate, const Rect& rect,
                                   QNSourceObjectCellState, std::int64_t, bool* stop) {
                                 if (!controlView.mouseInRect(point, rect)) return;
                                 *stop = true;
                                 // The element under the mouse ends the search even if it takes no
                                 // clicks, and then does not become the target.
                                 if (!hasMask(candidate, QNSourceObjectCellElementEventClick))
                                   return;
                                 target = rect;
                                 // Holding the element keeps it valid through the loop, even if a
                                 // handler takes it out of the cell's list.
                                 element = std::static_pointer_cast<QNSourceObjectCellElement>(
                                     candidate.shared_from_this());
                               });
  }
  if (!target) return TextFieldCell::trackMouse(event, cellFrame, controlView, untilMouseUp);

  const Rect targetRect = *target;
  clickedRect_ = targetRect;
  controlView.setNeedsDisplayInRect(cellFrame);
  // Each path past this point leaves through here; otherwise clickedRect_ would stay set and the
  // element would go on being drawn as pressed.
  const auto finish = [&] {
    clickedRect_ = {};
    controlView.setNeedsDisplayInRect(cellFrame);
    return true;
  };
  // An element that declines to track still gets its matching end call, but no click is sent.
  if (element &&
      !element->beginTrackingInRect(targetRect, event, point, true, *this, controlView)) {
    element->endTrackingInRect(targetRect, event, point, true, *this, controlView);
    return finish();
  }

  // Starts as the opposite of the truth, so the first pass sees a change and sets up the pressed
  // look.
  bool previousInside = !controlView.mouseInRect(point, targetRect);
  platform::UIEvent current = event;
  bool abandoned = false;
  auto window = controlView.window();
  while (current.type() != platform::kUIEventTypeLeftMouseUp) {
    // The point read on the previous pass (the press's on the first).
    const bool inside = controlView.mouseInRect(point, targetRect);
    point = controlView.convertPointFromView(current.locationInWindow(), nullptr);
    if (inside != previousInside) {
      clickedRect_ = inside ? targetRect : Rect{};
      controlView.setNeedsDisplayInRect(cellFrame);
      previousInside = inside;
    }
    // The loop has taken these events out of the queue. Without passing them on, tracking areas
    // would miss the mouse entering or leaving during the press.
    if (current.type() == platform::kUIEventTypeMouseEntered ||
        current.type() == platform::kUIEventTypeMouseExited) {
      platform::Application::sharedApplication()->sendEvent(current);
    }
    // An element that stops tracking ends the loop without abandoning the gesture, so the click
    // can still count.
    if (element &&
        !element->continueTrackingInRect(targetRect, current, point, inside, *this, controlView)) {
      break;
    }
    // Without a window there is no source of events, and the gesture is abandoned after the first
    // pass.
    auto next =
        window ? window->nextEventMatchingMask(platform::kCellTrackingEventMask) : std::nullopt;
    // Nothing more can come: the gesture was abandoned and clicks nothing.
    if (!next) {
      abandoned = true;
      break;
    }
    current = *next;
  }
  const bool inside = !abandoned && controlView.mouseInRect(point, targetRect);
  if (element) {
    element->endTrackingInRect(targetRect, current, point, inside, *this, controlView);
  }
  if (inside) {
    auto delegate = this->delegate();
    if (element) {
      const auto& action = element->elementAction();
      // The element's own action comes first, and returning true keeps the delegate from being
      // told. The pressed rect is still set meanwhile; finish clears it after the handlers have
      // run.
      const bool handled = action && action(*this, *element, controlView);
      if (!handled && delegate &&
          delegate->respondsToSourceObjectCellOperation(
              QNSourceObjectCellDelegateOperation::ElementWasClicked)) {
        delegate->sourceObjectCellElementWasClickedInView(*this, *element, controlView);
      }
    } else if (delegate && delegate->respondsToSourceObjectCellOperation(
                               QNSourceObjectCellDelegateOperation::LeftImageWasClicked)) {
      delegate->sourceObjectCellLeftImageWasClickedInView(*this, controlView);
    }
  }
  return finish();
}

void QNSourceObjectCell::editWithFrame(const Rect& frame, platform::View& controlView,
                                       platform::FieldEditor& editor,
                                       const std::shared_ptr<platform::Object>& delegate,
                                       const platform::UIEvent*) {
  // As the text-field cell edits, without laying out the text rect again.
  const Frames frames = _computeFramesFromCellFrame(frame, controlView);
  // Opens the editor with nothing selected and then puts the caret behind the last character.
  TextFieldCell::selectWithFrame(frames.text, controlView, editor, delegate, 0, 0);
  editor.setSelectedRange(platform::Range{editor.length(), 0});
}

void QNSourceObjectCell::selectWithFrame(const Rect& frame, platform::View& controlView,
                                         platform::FieldEditor& editor,
                                         const std::shared_ptr<platform::Object>& delegate,
                                         std::int64_t start, std::int64_t length) {
  const Frames frames = _computeFramesFromCellFrame(frame, controlView);
  // Passing the text box instead of the cell frame keeps the editor off the image and the element
  // groups.
  TextFieldCell::selectWithFrame(frames.text, controlView, editor, delegate, start, length);
}

// --- Tracking areas ----------------------------------------------------------

void QNSourceObjectCell::addTrackingAreasForSourceView(platform::View& view, const Rect& cellFrame,
                                                       platform::Point mouse,
                                                       const Value& baseUserInfo) {
  // Counts the areas the mouse is already over while they are being added, for the comparison with
  // the last draw at the end.
  std::int32_t entered = 0;
  bool cellAreaFlag = false;
  auto owner = std::static_pointer_cast<platform::Responder>(view.shared_from_this());
  const auto addArea = [&](QNSourceObjectCellElement& element, std::int64_t index,
                           const Rect& rect) {
    if (!hasMask(element, QNSourceObjectCellElementEventHover)) return;
    // Each area gets its own copy of the caller's entries, so the index written here does not leak
    // into the others.
    auto userInfo = baseUserInfo.asDictionary();
    userInfo[Value(kSourceObjectCellElementOffsetKey)] = Value(index);
    if (view.mouseInRect(mouse, rect)) {
      view.setNeedsDisplayInRect(cellFrame);
      ++entered;
    }
    view.addTrackingArea(std::make_shared<platform::TrackingArea>(
        rect, kElementTrackingOptions, owner, Value(std::move(userInfo))));
  };
  enumerateElementsWithFrame(
      cellFrame, view,
      [&](QNSourceObjectCellElement& element, const Rect& rect, QNSourceObjectCellState,
          std::int64_t index, bool*) {
        if ((element.visibility() & (QNSourceObjectCellElementVisibilityOnHover |
                                     QNSourceObjectCellElementVisibilityHiddenOnHover)) &&
            !cellAreaFlag) {
          // Hover visibility depends on the mouse being over the cell, not over the element, so
          // this area spans the cell frame. No element has the index -1, which tells it apart from
          // the element areas.
          addArea(element, -1, cellFrame);
          cellAreaFlag = true;
        }
        if (hasMask(element, QNSourceObjectCellElementEventHover)) {
          addArea(element, index, rect);
        }
      });
  // A difference means the last draw shows outdated hover states. If it painted one element as
  // hovered and the mouse is now over none, 0 against 1 asks for a redraw that removes the hover
  // look.
  if (entered != enteredMouseTrackingRects_) view.setNeedsDisplayInRect(cellFrame);
}
