/*
 * Gives the platform's table and outline views source-list behaviour by overriding their drawing,
 * tracking and mouse hooks and passing the work to the QNSourceViewCategory functions. Drawing
 * forks on whether a callback is stored: with one, the category code paints the rows; without one,
 * the base class does. The mouse overrides fork on a returned flag, where true means the event was
 * not a source cell's and still has to reach the base class.
 */
#include "QNKit/sourcelist/QNSourceTableView.h"

#include <utility>

#include "platform/ui/ViewCoding.h"

QNSourceTableView::QNSourceTableView(platform::Rect frame) : TableView(frame) {
  _sharedInitialization();
}

std::shared_ptr<QNSourceTableView> QNSourceTableView::initWithCoder(
    platform::KeyedUnarchiver& coder) {
  return platform::makeViewWithCoder<QNSourceTableView>(coder);
}

void QNSourceTableView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNSourceTableView>("QNSourceTableView");
}

void QNSourceTableView::setBackgroundDrawingBlock(
    QNSourceViewCategory::BackgroundDrawingBlock block) {
  storeBackgroundDrawingBlock(std::move(block));
  setNeedsDisplay(true);
}

// With a callback the base class is not called, so the callback itself has to show the selection,
// using the selected flag it is given for each row.
void QNSourceTableView::highlightSelectionInClipRect(const platform::Rect& clipRect) {
  if (backgroundDrawingBlock()) {
    QNSourceViewCategory::sourceHighlightSelectionInClipRect(*this, clipRect);
  } else {
    TableView::highlightSelectionInClipRect(clipRect);
  }
}

void QNSourceTableView::updateTrackingAreas() {
  // Takes away only the areas that carry a source row entry, so areas the base class keeps for
  // itself are left alone.
  QNSourceViewCategory::sourceUpdateTrackingAreas(*this);
  TableView::updateTrackingAreas();
}

void QNSourceTableView::mouseEntered(const platform::UIEvent& event) {
  if (QNSourceViewCategory::sourceMouseEntered(*this, event)) TableView::mouseEntered(event);
}

void QNSourceTableView::mouseExited(const platform::UIEvent& event) {
  if (QNSourceViewCategory::sourceMouseExited(*this, event)) TableView::mouseExited(event);
}

QNSourceOutlineView::QNSourceOutlineView(platform::Rect frame) : OutlineView(frame) {
  _sharedInitialization();
}

std::shared_ptr<QNSourceOutlineView> QNSourceOutlineView::initWithCoder(
    platform::KeyedUnarchiver& coder) {
  return platform::makeViewWithCoder<QNSourceOutlineView>(coder);
}

void QNSourceOutlineView::registerArchiveClass() {
  platform::registerViewClassArchivingOnce<QNSourceOutlineView>("QNSourceOutlineView");
}

// Called from the constructor, and not virtual, so a subclass cannot change these defaults by
// redefining it.
void QNSourceOutlineView::_sharedInitialization() {
  setIndentationPerLevel(18);
  hideOutlineCellsForGroupItems_ = true;
}

void QNSourceOutlineView::setBackgroundDrawingBlock(
    QNSourceViewCategory::BackgroundDrawingBlock block) {
  storeBackgroundDrawingBlock(std::move(block));
  setNeedsDisplay(true);
}

// Runs the same callback as the selection pass below. When both passes run for one clip rect, each
// row is painted twice, so a callback should give the same result when painted over itself.
void QNSourceOutlineView::drawBackgroundInClipRect(const platform::Rect& clipRect) {
  if (backgroundDrawingBlock()) {
    QNSourceViewCategory::sourceHighlightSelectionInClipRect(*this, clipRect);
  } else {
    OutlineView::drawBackgroundInClipRect(clipRect);
  }
}

void QNSourceOutlineView::highlightSelectionInClipRect(const platform::Rect& clipRect) {
  if (backgroundDrawingBlock()) {
    QNSourceViewCategory::sourceHighlightSelectionInClipRect(*this, clipRect);
  } else {
    OutlineView::highlightSelectionInClipRect(clipRect);
  }
}

platform::Rect QNSourceOutlineView::frameOfOutlineCellAtRow(std::int64_t row) const {
  // The tests run in order: the delegate must exist and say it answers the group question before
  // it is asked, and the row's item is looked up only then. The cast is needed because this
  // override is const while the delegate takes a mutable view. An empty rect leaves the triangle
  // no room.
  if (hideOutlineCellsForGroupItems_) {
    auto delegate = this->delegate();
    if (delegate &&
        delegate->respondsToOutlineViewDelegateOperation(
            platform::OutlineViewDelegateOperation::IsGroupItem) &&
        delegate->outlineViewIsGroupItem(const_cast<QNSourceOutlineView&>(*this), itemAtRow(row))) {
      return {};
    }
  }
  return OutlineView::frameOfOutlineCellAtRow(row);
}

void QNSourceOutlineView::updateTrackingAreas() {
  QNSourceViewCategory::sourceUpdateTrackingAreas(*this);
  OutlineView::updateTrackingAreas();
}

void QNSourceOutlineView::mouseEntered(const platform::UIEvent& event) {
  if (QNSourceViewCategory::sourceMouseEntered(*this, event)) OutlineView::mouseEntered(event);
}

void QNSourceOutlineView::mouseExited(const platform::UIEvent& event) {
  if (QNSourceViewCategory::sourceMouseExited(*this, event)) OutlineView::mouseExited(event);
}
