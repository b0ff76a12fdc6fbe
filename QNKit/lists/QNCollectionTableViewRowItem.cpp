/*
 * Builds a table row from a container view with a content view pinned inside it, colours it from
 * selection, hover and highlight state, and passes the content's fitting height to the
 * collection's layout. Two index paths carry that reporting: one follows the item's latest known
 * position, the other is the key the height is stored under. Giving the item a path loads the
 * view, starts frame observation where row height varies, lays the content out and reports. Later
 * height changes arrive by notification, until disappearance stops the observation and removes the
 * stored height.
 */
#include "QNKit/lists/QNCollectionTableViewRowItem.h"

#include <map>
#include <string>
#include <utility>

#include "QNKit/lists/QNCollectionTableViewColors.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/collection/CollectionView.h"
#include "platform/core/Log.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/LayoutConstraint.h"

const char* const kQNCollectionTableViewRowItemIdentifier = "CTVRowItem";

using platform::Color;
using platform::IndexPath;

QNCollectionTableViewRowItem::QNCollectionTableViewRowItem() = default;

QNCollectionTableViewRowItem::~QNCollectionTableViewRowItem() {
  // The observer's callback captures a raw this, so it has to be unregistered before the item is
  // gone.
  setContentFrameObservationEnabled(false);
}

void QNCollectionTableViewRowItem::loadView() {
  rowView_ = std::make_shared<QNContainerView>();
  rowView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  rowView_->setPostsFrameChangedNotifications(false);

  contentView_ = std::make_shared<platform::View>();
  contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  contentView_->setPostsFrameChangedNotifications(false);
  rowView_->addSubview(contentView_);
  const std::map<std::string, std::shared_ptr<platform::View>> views = {
      {"contentView", contentView_}};
  for (const char* format : {"H:|[contentView]|", "V:|[contentView]|"}) {
    platform::LayoutConstraint::activateConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
  using Orientation = platform::LayoutConstraintOrientation;
  // Vertically the content neither stretches nor shrinks (1000 is a required priority), so its
  // height comes from its own contents. Horizontally hugging is only 750, which lets the row
  // stretch it to the table's width.
  contentView_->setContentHuggingPriority(1000, Orientation::Vertical);
  contentView_->setContentHuggingPriority(750, Orientation::Horizontal);
  contentView_->setContentCompressionResistancePriority(1000, Orientation::Vertical);
  contentView_->setContentCompressionResistancePriority(1000, Orientation::Horizontal);

  // The view is set before loadContentViews runs, so a subclass hook can already reach the
  // container and content view. Colours come last because the hook may have set the text field
  // they apply to.
  setView(rowView_);
  loadContentViews();
  updateRowAppearance();
}

std::shared_ptr<QNContainerView> QNCollectionTableViewRowItem::rowView() {
  // Called for its side effect: it makes loadView run when needed, and that fills rowView_.
  view();
  return rowView_;
}

QNCollectionTableViewLayout* QNCollectionTableViewRowItem::tableLayout() const {
  auto* collection = collectionView();
  if (!collection) return nullptr;
  // Null when the collection uses another kind of layout, so callers have to check the result even
  // for an item that is in a collection.
  return dynamic_cast<QNCollectionTableViewLayout*>(collection->collectionViewLayout().get());
}

bool QNCollectionTableViewRowItem::hasVariableRowHeight() const {
  auto* layout = tableLayout();
  return layout && layout->rowHeight() == -1;
}

// --- Index path and height reporting ---

std::optional<IndexPath> QNCollectionTableViewRowItem::itemIndexPath() {
  if (auto* collection = collectionView()) {
    // The collection's answer is cached, so the last known path still serves once the collection
    // no longer gives one.
    if (auto path = collection->indexPathForItem(*this)) itemIndexPath_ = path;
  }
  return itemIndexPath_;
}

void QNCollectionTableViewRowItem::setItemIndexPath(const std::optional<IndexPath>& path) {
  itemIndexPath_ = path;
  // Only the first path after a reuse becomes the reporting key. If row 3 is given and then row 5,
  // itemIndexPath_ moves to 5 while heights still go under 3, until applyLayoutAttributes or
  // prepareForReuse changes the key.
  if (!path || appliedIndexPath_) return;
  appliedIndexPath_ = path;
  if (isTemplate_) return;
  view();  // the row is filled before it is shown: its content is measured now
  // Observation starts before the layout pass, so a height change made by that pass is noticed.
  // The explicit updateViewHeight then reports even when the frame's height stayed the same.
  setContentFrameObservationEnabled(true);
  if (contentView_) contentView_->layoutSubtreeIfNeeded();
  updateViewHeight();
}

// The platform observes the frame by key-value observing; our views post
// frame notifications instead, so the content view posts them while it is
// observed and the old height is kept here.
void QNCollectionTableViewRowItem::setContentFrameObservationEnabled(bool enabled) {
  auto& center = platform::NotificationCenter::defaultCenter();
  if (enabled) {
    // Enabling twice is harmless, and for rows of fixed height or items outside a table layout it
    // does nothing. That is why both setItemIndexPath and viewDidAppear may ask for it.
    if (observing_ || !hasVariableRowHeight()) return;
    if (!contentView_) {
      platform::log("Missing content view!");
      return;
    }
    contentView_->setPostsFrameChangedNotifications(true);
    observedHeight_ = contentView_->frame().size.height;
    frameObserver_ = center.addObserver(
        platform::kViewFrameDidChangeNotification, contentView_.get(),
        [this](const platform::Notification&) { contentFrameDidChange(); }, this);
    // The observed view is remembered weakly, so disabling turns notifications off on the very
    // view that was observed, or skips that step if it has gone.
    observedContentView_ = contentView_;
    observing_ = true;
    return;
  }
  if (!observing_) return;
  center.removeObserver(frameObserver_);
  if (auto observed = observedContentView_.lock())
    observed->setPostsFrameChangedNotifications(false);
  observedContentView_.reset();
  observing_ = false;
}

void QNCollectionTableViewRowItem::contentFrameDidChange() {
  auto observed = observedContentView_.lock();
  if (!observing_ || !observed) return;
  const double height = observed->frame().size.height;
  // Frame notifications also come for moves and width changes. Going from 300 by 40 to 320 by 40
  // stops here, while 320 by 56 stores 56 and reports.
  if (height == observedHeight_) return;
  observedHeight_ = height;
  updateViewHeight();
}

void QNCollectionTableViewRowItem::updateViewHeight() {
  if (!appliedIndexPath_ || !contentView_) return;
  auto* layout = tableLayout();
  if (!layout) return;
  // What is reported is the height the constraints ask for, not the current frame height, which
  // may still be the one the layout gave the row earlier.
  layout->setHeight(contentView_->fittingSize().height, appliedIndexPath_);
}

// --- Appearance ---

void QNCollectionTableViewRowItem::setSelected(bool selected) {
  CollectionViewItem::setSelected(selected);
  updateRowAppearance();
}

void QNCollectionTableViewRowItem::setHighlightState(HighlightState state) {
  CollectionViewItem::setHighlightState(state);
  updateRowAppearance();
}

void QNCollectionTableViewRowItem::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  updateRowAppearance();
}

void QNCollectionTableViewRowItem::setBackgroundColor(ColorPtr color) {
  backgroundColor_ = std::move(color);
  // Passing null clears the row's own colour, and updateRowAppearance then puts the automatic one
  // back.
  rowView()->setBackgroundColor(backgroundColor_);
  updateRowAppearance();
}

QNCollectionTableViewRowItem::ColorPtr QNCollectionTableViewRowItem::foregroundColorForSelected(
    bool selected, bool, HighlightState) const {
  return selected ? QNCollectionTableViewColors::alternateSelectedControlTextColor()
                  : Color::blackColor();
}

QNCollectionTableViewRowItem::ColorPtr QNCollectionTableViewRowItem::backgroundColorForSelected(
    bool selected, bool hovered, HighlightState state) const {
  // The order of these tests is the precedence: selection beats every highlight, and a selection
  // highlight beats hover. A hovered drop target fails the hover test and turns light gray, so the
  // drop highlight stays visible under the pointer.
  if (!drawsBackground_) return Color::clearColor();
  if (selected) return Color::alternateSelectedControlColor();
  if (state == HighlightState::ForSelection) return Color::selectedTextBackgroundColor();
  if (hovered && state != HighlightState::AsDropTarget) return Color::white(0.95, 1);
  if (state == HighlightState::AsDropTarget) return platform::Color::lightGrayColor();
  return Color::whiteColor();
}

void QNCollectionTableViewRowItem::updateRowAppearance() {
  // Setters may run before the view is loaded. They only store their state then, and loadView
  // applies it at its end.
  if (!rowView_) return;
  // A colour of the row's own switches off the automatic text colour as well as the background.
  if (!backgroundColor_) {
    const bool hovered = rowView_->isHovered();
    rowView_->setBackgroundColor(
        backgroundColorForSelected(isSelected(), hovered, highlightState()));
    if (textField_) {
      textField_->setTextColor(foregroundColorForSelected(isSelected(), hovered, highlightState()));
    }
  }
  rowView_->setNeedsDisplay(true);
}

// --- Hover ---

void QNCollectionTableViewRowItem::setIsHovered(bool hovered) {
  if (hovered == isHovered_) return;
  isHovered_ = hovered;
  if (hovered) {
    // The hooks run before the recolouring, so what a subclass changes in them is taken into
    // account by updateRowAppearance.
    viewDidBecomeHovered();
  } else {
    viewDidResignHovered();
  }
  updateRowAppearance();
}

void QNCollectionTableViewRowItem::setIsTrackingHovering(bool tracking) {
  isTrackingHovering_ = tracking;
  auto row = rowView();
  if (!tracking) {
    // The callback is removed first, then hover is ended by hand, since no further callback will
    // come to end it.
    row->setHoverAction(nullptr);
    setIsHovered(false);
    return;
  }
  // The row view's callback must not keep its item alive.
  std::weak_ptr<platform::Object> weak = weak_from_this();
  row->setHoverAction([weak](QNContainerView& view) {
    auto self = std::dynamic_pointer_cast<QNCollectionTableViewRowItem>(weak.lock());
    if (self) self->setIsHovered(view.isHovered());
  });
}

// --- Life cycle ---

void QNCollectionTableViewRowItem::viewDidAppear() {
  CollectionViewItem::viewDidAppear();
  if (hasVariableRowHeight()) setContentFrameObservationEnabled(true);
}

void QNCollectionTableViewRowItem::viewWillDisappear() {
  // Observation stops before the layout pass below. Otherwise a height change in that pass would
  // be reported for a row that is leaving.
  setContentFrameObservationEnabled(false);
  cancelAnimations();
  if (contentView_) contentView_->layoutSubtreeIfNeeded();
  if (auto* layout = tableLayout()) layout->removeHeightForItemAtIndexPath(itemIndexPath());
  CollectionViewItem::viewWillDisappear();
}

void QNCollectionTableViewRowItem::prepareForReuse() {
  cancelAnimations();
  itemIndexPath_.reset();
  // Clearing the applied path lets the next setItemIndexPath choose a new reporting key and
  // measure the row again.
  appliedIndexPath_.reset();
  CollectionViewItem::prepareForReuse();
}

void QNCollectionTableViewRowItem::applyLayoutAttributes(
    const platform::CollectionViewLayoutAttributes& attributes) {
  // Unlike setItemIndexPath, this replaces the reporting key each time and does not measure the
  // content.
  itemIndexPath_ = attributes.indexPath();
  appliedIndexPath_ = attributes.indexPath();
  CollectionViewItem::applyLayoutAttributes(attributes);
}
