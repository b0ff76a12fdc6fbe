/*
 * Hosts one content view at a time and keeps its size, the accessory record's cached size and the
 * layout in step. Setting the content pins it with constraints and starts watching its frame; a
 * resize queues a main-queue block that measures again, stores the result in the record and
 * invalidates the collection view's layout. Applied layout attributes decide whether the view acts
 * as an item accessory, which changes its insets and switches drawing from the inherited look to a
 * callout aimed at the item.
 */
#include "QNKit/lists/QNCollectionTableViewAccessoryContainerView.h"

#include <cmath>
#include <utility>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/OperationQueue.h"

using platform::Point;

QNCollectionTableViewAccessoryContainerView::QNCollectionTableViewAccessoryContainerView(
    platform::Rect frame)
    : QNContainerView(frame) {
  setViewIsOpaque(false);
  setTranslatesAutoresizingMaskIntoConstraints(false);
  setWantsLayer(true);
}

void QNCollectionTableViewAccessoryContainerView::commonInit() {
  auto content = std::make_shared<platform::View>();
  content->setTranslatesAutoresizingMaskIntoConstraints(false);
  setContentView(std::move(content));
}

QNCollectionTableViewAccessoryContainerView::~QNCollectionTableViewAccessoryContainerView() {
  // The observer's block holds a raw this, so it must be gone before the object is.
  stopObservingContent();
}

// The right inset is room inside the container, as preferredAccessorySize
// counts it: content right = container right − right inset (the insets set
// here always have right 0, where both readings agree).
void QNCollectionTableViewAccessoryContainerView::installContentConstraints() {
  platform::LayoutConstraint::deactivateConstraints(
      {contentTop_, contentLeft_, contentRight_, contentWithinLeft_, contentWithinRight_});
  // Only the top is pinned vertically. The bottom inset has no constraint and counts solely in
  // preferredAccessorySize.
  contentTop_ = contentView_->topAnchor().constraintEqualToAnchor(topAnchor(), contentInsets_.top);
  contentTop_->setPriority(250);
  contentLeft_ =
      contentView_->leftAnchor().constraintEqualToAnchor(leftAnchor(), contentInsets_.left);
  contentLeft_->setPriority(250);
  contentRight_ =
      contentView_->rightAnchor().constraintEqualToAnchor(rightAnchor(), -contentInsets_.right);
  // One below the left edge's 250, so when the content's own width cannot meet both edges, the
  // right one gives way first.
  contentRight_->setPriority(249);
  contentWithinLeft_ = contentView_->leftAnchor().constraintGreaterThanOrEqualToAnchor(
      leftAnchor(), contentInsets_.left);
  contentWithinRight_ = contentView_->rightAnchor().constraintLessThanOrEqualToAnchor(
      rightAnchor(), -contentInsets_.right);
  platform::LayoutConstraint::activateConstraints(
      {contentTop_, contentLeft_, contentRight_, contentWithinLeft_, contentWithinRight_});
}

void QNCollectionTableViewAccessoryContainerView::setContentView(
    std::shared_ptr<platform::View> view) {
  // Runs while contentView_ is still the old view, so no frame change of that view is reported
  // once it is being replaced.
  stopObservingContent();
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  // A null view leaves the container empty and unobserved; its preferred size is then just the
  // insets.
  if (!contentView_) return;
  addSubview(contentView_);
  installContentConstraints();
  // Our views post frame changes rather than answer key-value observing of
  // "frame": the content posts while it is held here.
  contentView_->setPostsFrameChangedNotifications(true);
  // The starting size is the baseline contentFrameDidChange compares with, so a notification that
  // brings the same size does nothing.
  observedWidth_ = contentView_->frame().size.width;
  observedHeight_ = contentView_->frame().size.height;
  frameObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kViewFrameDidChangeNotification, contentView_.get(),
      [this](const platform::Notification&) { contentFrameDidChange(); }, this);
}

void QNCollectionTableViewAccessoryContainerView::stopObservingContent() {
  // Token 0 means nothing is observed, which lets the destructor and setContentView call this at
  // any time.
  if (!frameObserver_) return;
  platform::NotificationCenter::defaultCenter().removeObserver(frameObserver_);
  frameObserver_ = 0;
}

void QNCollectionTableViewAccessoryContainerView::setAccessory(AccessoryPtr accessory) {
  if (accessory == accessory_) return;
  if (accessory_) accessory_->setItemAccessoryPreferredSize({});
  accessory_ = std::move(accessory);
}

void QNCollectionTableViewAccessoryContainerView::setIsItemAccessory(bool isItemAccessory) {
  if (isItemAccessory == isItemAccessory_) return;
  // Replaces all four insets whenever the flag flips, so custom insets last only with
  // autoconfigure off. The arrow height is read at this moment; changing it later does not move
  // the content by itself.
  if (autoconfigure_) setContentInsets({arrowHeight_, 0, 0, 0});
  isItemAccessory_ = isItemAccessory;
  setNeedsDisplay(true);
}

void QNCollectionTableViewAccessoryContainerView::setContentInsets(
    const platform::EdgeInsets& insets) {
  contentInsets_ = insets;
  // The constraints do not exist before the first content view; the stored insets are then picked
  // up by installContentConstraints. Right constants are negated: an inset of 8 becomes −8.
  if (contentLeft_) contentLeft_->setConstant(insets.left);
  if (contentRight_) contentRight_->setConstant(-insets.right);
  if (contentWithinLeft_) contentWithinLeft_->setConstant(insets.left);
  if (contentWithinRight_) contentWithinRight_->setConstant(-insets.right);
  if (contentTop_) contentTop_->setConstant(insets.top);
}

platform::Size QNCollectionTableViewAccessoryContainerView::preferredAccessorySize() {
  platform::Size size = contentView_ ? contentView_->fittingSize() : platform::Size{};
  size.width += contentInsets_.left + contentInsets_.right;
  size.height += contentInsets_.top + contentInsets_.bottom;
  return size;
}

platform::CollectionView* QNCollectionTableViewAccessoryContainerView::parentCollectionView()
    const {
  for (platform::View* view = superview(); view; view = view->superview()) {
    if (auto* collection = dynamic_cast<platform::CollectionView*>(view)) return collection;
  }
  return nullptr;
}

void QNCollectionTableViewAccessoryContainerView::applyLayoutAttributes(
    const platform::CollectionViewLayoutAttributes& attributes) {
  // Cleared directly and not through the setter, so the setter below sees a change for every item
  // accessory, even a reused one, and sets the insets and requests a redraw again.
  isItemAccessory_ = false;
  accessoryIndexPath_ = attributes.indexPath();
  auto* table = dynamic_cast<const QNCollectionTableViewLayoutAttributes*>(&attributes);
  if (table && table->accessoryType() == kQNCollectionTableViewAccessoryTypeItem) {
    setIsItemAccessory(true);
    animationProgress_ = table->animationProgress();
  }
  CollectionViewElement::applyLayoutAttributes(attributes);
}

// A content change of an autosizing item accessory measures it again once
// the layout pass that moved the frame is over.
void QNCollectionTableViewAccessoryContainerView::contentFrameDidChange() {
  if (!contentView_) return;
  const platform::Size size = contentView_->frame().size;
  // A move without a resize needs no new measurement.
  if (size.width == observedWidth_ && size.height == observedHeight_) return;
  observedWidth_ = size.width;
  observedHeight_ = size.height;
  const AccessoryPtr accessory = accessory_;
  // While an accessory animates, or when this view is only a template being measured, a resize
  // must not trigger another layout.
  if (!accessory || accessory->type() != kQNCollectionTableViewAccessoryTypeItem ||
      accessory->isAnimating() || !accessory->itemAccessoryAutosize() || isTemplate_) {
    return;
  }
  // The view may be released before the block runs, so it is held weakly. The record is held
  // strongly, and the result goes to the one that was current when the frame changed.
  std::weak_ptr<platform::Object> weak = weak_from_this();
  platform::OperationQueue::mainQueue().addOperationWithBlock([weak, accessory] {
    auto self = std::dynamic_pointer_cast<QNCollectionTableViewAccessoryContainerView>(weak.lock());
    if (!self) return;
    // Stored before invalidating, because the height formula returns this cached size when the
    // layout asks again. It is kept even if no layout is found below.
    accessory->setItemAccessoryPreferredSize(self->preferredAccessorySize());
    auto* collection = self->parentCollectionView();
    auto* layout =
        collection
            ? dynamic_cast<QNCollectionTableViewLayout*>(collection->collectionViewLayout().get())
            : nullptr;
    if (!layout) return;
    auto context = layout->makeInvalidationContext();
    context->invalidateSupplementaryElementsOfKind(accessory->elementKind(),
                                                   {accessory->targetIndexPath()});
    layout->invalidateLayoutWithContext(*context);
    layout->invalidateLayout();
  });
}

void QNCollectionTableViewAccessoryContainerView::drawRect(const platform::Rect& dirtyRect) {
  if (!accessoryIndexPath_ || !isItemAccessory_) {
    QNContainerView::drawRect(dirtyRect);
    return;
  }
  const auto stroke = borderColor() ? borderColor() : platform::Color::white(0.87, 1);
  const auto fill = backgroundColor() ? backgroundColor() : platform::Color::white(0.98, 1);
  const platform::Rect b = bounds();
  // The arrow takes its room from the top, where y is largest. Bounds of 200 by 50 at the origin
  // give left 0.5, right 198.5, bottom 0.5 and y0 = 50 − 1.5 − 10 = 38.5, with the full tip at
  // 48.5.
  const double left = b.origin.x + 0.5;
  const double right = b.origin.x + b.size.width - 1.5;
  const double bottom = b.origin.y + 0.5;
  const double y0 = b.origin.y + b.size.height - 1.5 - arrowHeight_;
  // Progress scales only the tip: with animateArrow_ on, 0.5 puts it at 43.5 in the example above
  // and 0 leaves a flat edge.
  const double u = animateArrow_ && animationProgress_ != -1 ? animationProgress_ : 1;
  const double tipY = y0 + arrowHeight_ * u;

  double itemMidX = 0;
  if (auto* collection = parentCollectionView()) {
    if (auto item = collection->collectionViewLayout()
                        ? collection->collectionViewLayout()->layoutAttributesForItemAtIndexPath(
                              *accessoryIndexPath_)
                        : nullptr) {
      itemMidX = platform::midX(item->frame());
    }
  }
  // Turns the item's middle into this view's coordinates, which needs frame() and the item's frame
  // to share one coordinate space. An item middle of 150 and a frame starting at 20 give 130.5.
  // Without item attributes the middle counts as 0.
  const double cx = itemMidX - frame().origin.x + left;
  const double h = arrowWidth_ * 0.5;

  auto path = platform::BezierPath::make();
  path->moveTo({left, y0});
  path->lineTo({std::floor(cx - h), y0});
  // The first control point lies on the edge and the second at tip height, so the curve leaves the
  // edge level and arrives at the tip level, giving a rounded point. The next curve mirrors it.
  path->curveTo({cx, tipY}, {cx - arrowWidth_ * 0.25, y0}, {cx - arrowWidth_ / 7, tipY});
  path->curveTo({std::floor(cx + h), y0}, {cx + arrowWidth_ / 7, tipY},
                {cx + arrowWidth_ * 0.25, y0});
  path->lineTo({right, y0});
  path->lineTo({right, bottom});
  path->lineTo({left, bottom});
  path->closePath();
  fill->setFill();
  path->fill();
  // Stroked after the fill, which would otherwise cover the inner half of the outline.
  stroke->setStroke();
  path->stroke();
}
