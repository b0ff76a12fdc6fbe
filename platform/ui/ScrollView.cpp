/*
 * Lays out a clip view and two scrollers inside a border and keeps the scrollers in step with what
 * the clip view shows. Setters that affect the layout end in tile(), which sizes the three
 * subviews, settles the scroll position and then calls reflectScrolledClipView. scrollWheel and
 * setContentInsets move the clip view and refresh the scrollers without a new layout.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>

#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/UIEvent.h"

namespace platform {

namespace {
constexpr double kScrollLineHeight = 10;
}  // namespace

// The lengths of 100 are placeholders. The constructor does not call tile(), so the subviews are
// neither attached nor laid out until a later call does.
ScrollView::ScrollView(Rect frame)
    : View(frame),
      contentView_(std::make_shared<ClipView>()),
      verticalScroller_(std::make_shared<Scroller>(makeRect(0, 0, Scroller::scrollerWidth(), 100))),
      horizontalScroller_(
          std::make_shared<Scroller>(makeRect(0, 0, 100, Scroller::scrollerWidth()))) {
  followSizeChanges();
}

// The clip view and the scrollers follow the scroll view's size as tile()
// places them: a layout pass that sizes the scroll view then sizes them
// alike, rather than keeping the frames they had when it last looked.
void ScrollView::followSizeChanges() {
  contentView_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  verticalScroller_->setAutoresizingMask(kViewMinXMargin | kViewHeightSizable);
  // The flexible margin is the one above the scroller, which keeps it at the bottom: the minimum y
  // side when flipped, the maximum y side otherwise.
  horizontalScroller_->setAutoresizingMask(kViewWidthSizable |
                                           (isFlipped() ? kViewMinYMargin : kViewMaxYMargin));
}

double ScrollView::borderWidth(BorderType borderType) {
  switch (borderType) {
    case BorderType::None:
      return 0;
    case BorderType::Line:
    case BorderType::Bezel:
      return 1;
    case BorderType::Groove:
      return 2;
  }
  return 0;
}

Size ScrollView::contentSizeForFrameSize(Size frameSize, bool hasHorizontalScroller,
                                         bool hasVerticalScroller, BorderType borderType) {
  const double border = 2 * borderWidth(borderType);
  const double w = Scroller::scrollerWidth();
  // For 200 by 100 with a line border and only a vertical scroller, the result is 198 less the
  // scroller's width, by 98. A frame too small for its border and scrollers gives 0, not a
  // negative size.
  return {std::max(0.0, frameSize.width - border - (hasVerticalScroller ? w : 0)),
          std::max(0.0, frameSize.height - border - (hasHorizontalScroller ? w : 0))};
}

void ScrollView::setBorderType(BorderType borderType) {
  borderType_ = borderType;
  tile();
}

void ScrollView::setContentView(std::shared_ptr<ClipView> clipView) {
  // Null is ignored because the other methods use contentView_ without a check.
  if (!clipView) return;
  // Read before the old clip view is replaced, as this is the last chance to reach its document.
  auto document = contentView_ ? contentView_->documentView() : nullptr;
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(clipView);
  followSizeChanges();
  // A document already in the new clip view takes precedence over the old one.
  if (document && !contentView_->documentView()) contentView_->setDocumentView(document);
  tile();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  contentView_->setDocumentView(std::move(view));
  tile();
}

void ScrollView::setContentInsets(const EdgeInsets& insets) {
  contentView_->setContentInsets(insets);
  contentView_->scrollToPoint(contentView_->bounds().origin);
  reflectScrolledClipView();
}

void ScrollView::setHasVerticalScroller(bool has) {
  hasVerticalScroller_ = has;
  tile();
}

void ScrollView::setHasHorizontalScroller(bool has) {
  hasHorizontalScroller_ = has;
  tile();
}

void ScrollView::setVerticalScroller(std::shared_ptr<Scroller> scroller) {
  if (!scroller) return;
  // tile() attaches only the current scrollers, so the replaced one would otherwise stay on
  // screen.
  if (verticalScroller_) verticalScroller_->removeFromSuperview();
  verticalScroller_ = std::move(scroller);
  followSizeChanges();
  tile();
}

void ScrollView::setHorizontalScroller(std::shared_ptr<Scroller> scroller) {
  if (!scroller) return;
  if (horizontalScroller_) horizontalScroller_->removeFromSuperview();
  horizontalScroller_ = std::move(scroller);
  followSizeChanges();
  tile();
}

void ScrollView::setAutohidesScrollers(bool autohides) {
  autohidesScrollers_ = autohides;
  tile();
}

void ScrollView::placeScroller(const std::shared_ptr<Scroller>& scroller) {
  // Layout runs often; the check keeps it from adding a subview that is already in place.
  if (scroller->superview() != this) addSubview(scroller);
}

void ScrollView::tile() {
  if (contentView_->superview() != this) addSubview(contentView_);
  const Rect b = insetRect(bounds(), borderWidth(borderType_), borderWidth(borderType_));
  const double w = Scroller::scrollerWidth();
  auto document = contentView_->documentView();
  const Size documentSize = document ? document->frame().size : Size{};
  // Whether each scroller shows, given the room the other one leaves.
  bool showV = hasVerticalScroller_, showH = hasHorizontalScroller_;
  if (autohidesScrollers_) {
    // Each scroller takes room from the other, hence the second look at the vertical one. Were
    // scrollers 15 wide, a 110 by 95 document in a 100 by 100 area would first need only the
    // horizontal one; that leaves a height of 85, so the vertical one shows too. The last step can
    // only turn it on, and only when the horizontal one shows, so no further round is needed.
    showV = hasVerticalScroller_ && documentSize.height > b.size.height;
    showH = hasHorizontalScroller_ && documentSize.width > b.size.width - (showV ? w : 0);
    showV = hasVerticalScroller_ && documentSize.height > b.size.height - (showH ? w : 0);
  }
  const double clipWidth = std::max(0.0, b.size.width - (showV ? w : 0));
  const double clipHeight = std::max(0.0, b.size.height - (showH ? w : 0));
  // Unflipped, the bottom is at the low y, so the clip view is raised to clear the horizontal
  // scroller.
  const double clipY = isFlipped() ? b.origin.y : b.origin.y + (showH ? w : 0);
  contentView_->setFrame(makeRect(b.origin.x, clipY, clipWidth, clipHeight));
  placeScroller(verticalScroller_);
  placeScroller(horizontalScroller_);
  // Both scrollers are placed even when hidden; with no room reserved for them, they then lie
  // beyond the clip view's edge.
  verticalScroller_->setFrame(makeRect(b.origin.x + clipWidth, clipY, w, clipHeight));
  horizontalScroller_->setFrame(
      makeRect(b.origin.x, isFlipped() ? b.origin.y + clipHeight : b.origin.y, clipWidth, w));
  verticalScroller_->setHidden(!showV);
  horizontalScroller_->setHidden(!showH);
  // Asks again for the current origin now that the frame has changed, and before the scrollers are
  // set from the resulting bounds.
  contentView_->scrollToPoint(contentView_->bounds().origin);
  reflectScrolledClipView();
}

void ScrollView::reflectScrolledClipView() {
  const Rect document = contentView_->documentRect();
  const Rect visible = contentView_->bounds();
  auto position = [](double offset, double visibleLength, double documentLength) {
    // The distance the document can move. With 400 of document, 100 visible and an offset of 75,
    // the position is 75 / 300 = 0.25. A document that fits has no travel and gives 0, which also
    // avoids dividing by zero.
    const double travel = documentLength - visibleLength;
    return travel > 0 ? std::clamp(offset / travel, 0.0, 1.0) : 0.0;
  };
  // An empty document gets 1 instead of a division by zero.
  verticalScroller_->setKnobProportion(
      document.size.height > 0 ? visible.size.height / document.size.height : 1);
  horizontalScroller_->setKnobProportion(
      document.size.width > 0 ? visible.size.width / document.size.width : 1);
  // 0 at the top of the document: the top is at the minimum y when flipped.
  const double fromTop = contentView_->isFlipped() ? visible.origin.y - document.origin.y
                                                   : maxY(document) - maxY(visible);
  verticalScroller_->setDoubleValue(position(fromTop, visible.size.height, document.size.height));
  horizontalScroller_->setDoubleValue(
      position(visible.origin.x - document.origin.x, visible.size.width, document.size.width));
}

void ScrollView::setFrame(const Rect& frame) {
  View::setFrame(frame);
  // Must follow the base call, since tile() works from the updated bounds.
  tile();
}

void ScrollView::scrollWheel(const UIEvent& event) {
  const Point origin = contentView_->bounds().origin;
  // A deltaY of 3 is 30 points: from y 100 the target is 70 in a flipped clip view and 130 in an
  // unflipped one.
  const double dx = event.deltaX() * kScrollLineHeight;
  const double dy = event.deltaY() * kScrollLineHeight;
  // Positive deltas bring the document's top (left) edge into view.
  const Point target{origin.x - dx, contentView_->isFlipped() ? origin.y - dy : origin.y + dy};
  contentView_->scrollToPoint(target);
  // Reads the bounds the clip view ended up with, not the target asked for.
  reflectScrolledClipView();
}

}  // namespace platform
