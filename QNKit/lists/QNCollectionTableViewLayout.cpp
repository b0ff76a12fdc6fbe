/*
 * Stacks a collection table's sections from top to bottom and caches the attributes of their
 * headers, rows, grid lines, accessories and footers in one record per section. prepareLayout
 * walks the sections with a running y; layoutSectionRecord consults the delegate, lets the
 * section's design place the rows, and fits the accessory columns and footer around them. The
 * queries read those records, so frames stay as the last pass left them until resetLayout_ asks
 * for another. Pinning is the exception: it shifts the cached frames themselves to follow the
 * visible bounds, at the end of a section's layout and again in the rect query. A delegate
 * operation that isn't implemented falls back to the layout's own setting, or to nothing for
 * accessories and segments.
 */
#include "QNKit/lists/QNCollectionTableViewLayout.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDecorationViews.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDesign.h"
#include "platform/collection/CollectionView.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/DisplayLink.h"

using platform::CollectionViewLayoutAttributes;
using platform::EdgeInsets;
using platform::IndexPath;
using platform::Rect;
using platform::Size;
using Operation = QNCollectionTableViewLayoutDelegateOperation;

// The decoration kind the constructor registers a view for, and the one kind
// layoutAttributesForDecorationViewOfKind answers; other kinds get null there.
const char* const kQNCollectionTableViewLayoutGridLineIdentifier = "_gridLine";
const char* const kQNCollectionTableViewLayoutInterItemGapIndicatorIdentifier = "_interItemGap";

namespace {

// The rect less the insets, top inset at the smaller y (flipped views).
Rect insetFromTop(const Rect& r, const EdgeInsets& i) {
  return platform::makeRect(r.origin.x + i.left, r.origin.y + i.top,
                            r.size.width - i.left - i.right, r.size.height - i.top - i.bottom);
}

// Compares pointers, not contents. Pinning needs it because an element it moves into view may
// already have been collected at its earlier position, and would then be listed twice.
void appendUnlessPresent(platform::LayoutAttributesList& list,
                         const QNCollectionTableViewLayoutAttributesPtr& attributes) {
  if (std::find(list.begin(), list.end(), attributes) == list.end()) list.push_back(attributes);
}

// A null list stands for the layout pass, where there is no query result to consult: everything
// then counts as held, so elements that don't pin go back to their resting place.
bool holds(const platform::LayoutAttributesList* list,
           const QNCollectionTableViewLayoutAttributesPtr& attributes) {
  return !list || std::find(list->begin(), list->end(), attributes) != list->end();
}

// Whether each row starts and ends no higher than the one before (the
// designs place them so; another design may not).
bool rowsAreInVerticalOrder(const QNCollectionTableViewLayoutSection::AttributesByItem& rows) {
  // Equal tops and bottoms pass, so several items side by side are in order: spans 0-20, 0-20,
  // 20-40 return true. Spans 0-30, 0-20 return false, because the second ends higher than the
  // first. A missing row also returns false, which makes the queries scan every row instead of
  // searching.
  double top = -std::numeric_limits<double>::infinity(), bottom = top;
  for (std::int64_t i = 0; i < rows.endItem(); ++i) {
    const auto& row = rows.at(i);
    if (!row) return false;
    if (platform::minY(row->frame()) < top || platform::maxY(row->frame()) < bottom) return false;
    top = platform::minY(row->frame());
    bottom = platform::maxY(row->frame());
  }
  return true;
}

}  // namespace

// The default design serves each section for which the delegate offers none. The grid line kind
// has to be registered with a factory so that views can be made for the attributes returned under
// it.
QNCollectionTableViewLayout::QNCollectionTableViewLayout()
    : defaultDesign_(std::make_shared<QNCollectionTableViewLayoutDesign>()) {
  registerDecorationView(kQNCollectionTableViewLayoutGridLineIdentifier,
                         [] { return std::make_shared<QNCollectionTableViewLayoutGridCell>(); });
}

// The item accessory's display link stops with the layout.
QNCollectionTableViewLayout::~QNCollectionTableViewLayout() { stopAnimations(); }

// The tableAttributesFor... helpers cast to this type and return null for anything else, so the
// layout's attributes have to be made as this class.
std::shared_ptr<CollectionViewLayoutAttributes> QNCollectionTableViewLayout::makeLayoutAttributes()
    const {
  return std::make_shared<QNCollectionTableViewLayoutAttributes>();
}

std::unique_ptr<platform::CollectionViewLayoutInvalidationContext>
QNCollectionTableViewLayout::makeInvalidationContext() const {
  return std::make_unique<QNCollectionTableViewLayoutInvalidationContext>();
}

// --- Attributes factories ---

QNCollectionTableViewLayoutAttributesPtr QNCollectionTableViewLayout::tableAttributesForItem(
    const IndexPath& path) const {
  // Null when the base returns nothing or attributes of another class. The same holds for the
  // three helpers below, so callers test the result before using it.
  return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
      layoutAttributesForItem(path));
}

QNCollectionTableViewLayoutAttributesPtr
QNCollectionTableViewLayout::tableAttributesForSupplementaryView(const std::string& kind,
                                                                 const IndexPath& path) const {
  return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
      layoutAttributesForSupplementaryView(kind, path));
}

QNCollectionTableViewLayoutAttributesPtr
QNCollectionTableViewLayout::tableAttributesForDecorationView(const std::string& kind,
                                                              const IndexPath& path) const {
  return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
      layoutAttributesForDecorationView(kind, path));
}

QNCollectionTableViewLayoutAttributesPtr
QNCollectionTableViewLayout::tableAttributesForInterItemGap(const IndexPath& path) const {
  return std::dynamic_pointer_cast<QNCollectionTableViewLayoutAttributes>(
      layoutAttributesForInterItemGap(path));
}

// --- Delegate, records and geometry ---

std::shared_ptr<QNCollectionTableViewLayoutDelegate> QNCollectionTableViewLayout::layoutDelegate()
    const {
  // Null without a collection view, and also when its delegate doesn't implement the layout's
  // delegate interface.
  if (!collectionView()) return nullptr;
  return std::dynamic_pointer_cast<QNCollectionTableViewLayoutDelegate>(
      collectionView()->delegate());
}

std::shared_ptr<QNCollectionTableViewLayoutDelegate> QNCollectionTableViewLayout::delegateFor(
    Operation operation) const {
  // The single gate for optional delegate operations. A non-null result implies a collection view,
  // which is why callers dereference collectionView() right after it without a test of their own.
  auto delegate = layoutDelegate();
  if (delegate && delegate->respondsToLayoutDelegateOperation(operation)) return delegate;
  return nullptr;
}

QNCollectionTableView* QNCollectionTableViewLayout::collectionViewTableView() const {
  return dynamic_cast<QNCollectionTableView*>(collectionView());
}

Rect QNCollectionTableViewLayout::visibleBoundsRect() const {
  // The superview's bounds less a clip view's content insets; pinning takes the origin as the
  // scroll position. Without a superview the rect is empty, so a layout pass then works with width
  // 0.
  platform::View* clip = collectionView() ? collectionView()->superview() : nullptr;
  if (!clip) return {};
  EdgeInsets insets;
  if (auto* clipView = dynamic_cast<platform::ClipView*>(clip)) insets = clipView->contentInsets();
  return insetFromTop(clip->bounds(), insets);
}

// Space that pinned headers and footers cover at the edges of the visible area. Unpinned ones
// scroll with the content and reserve nothing, nor does a height of 0 or less.
EdgeInsets QNCollectionTableViewLayout::reservedSpaceInsets() const {
  EdgeInsets insets;
  if (headersPin_ && sectionHeaderHeight_ > 0) insets.top = sectionHeaderHeight_;
  if (footersPin_ && sectionFooterHeight_ > 0) insets.bottom = sectionFooterHeight_;
  return insets;
}

// Where column accessories and the item accessory row may pin without sliding under a pinned
// header or footer. With visible bounds at y 500, 300 high, and pinned 24-point headers, this is y
// 524, 276 high.
Rect QNCollectionTableViewLayout::availableBoundsRect() const {
  return insetFromTop(visibleBoundsRect(), reservedSpaceInsets());
}

// Asked once and kept until sectionCount_ is cleared. The 0 returned without a collection view is
// kept in the same way.
std::int64_t QNCollectionTableViewLayout::dataSourceNumberOfSections() {
  if (!sectionCount_) sectionCount_ = collectionView() ? collectionView()->numberOfSections() : 0;
  return *sectionCount_;
}

std::unique_ptr<QNCollectionTableViewLayout::SectionRecord>
QNCollectionTableViewLayout::makeLayoutSectionForSection(std::int64_t section) const {
  // The record has to know its own section number: pinning builds index paths from it and compares
  // it with the item accessory's section.
  auto record = std::make_unique<SectionRecord>();
  record->setSection(section);
  return record;
}

// The map keeps ownership; the pointer is good only until the record is removed, for instance by
// _resetLayoutState. Queries leave createIfNotExists off, so asking about an unknown section
// doesn't add an empty record.
QNCollectionTableViewLayout::SectionRecord* QNCollectionTableViewLayout::layoutSectionForIndexPath(
    const IndexPath& path, bool createIfNotExists) {
  auto found = sections_.find(path.section);
  if (found != sections_.end()) return found->second.get();
  if (!createIfNotExists) return nullptr;
  return (sections_[path.section] = makeLayoutSectionForSection(path.section)).get();
}

// A null answer from the delegate counts as no answer and gives the default design.
std::shared_ptr<QNCollectionTableViewLayoutDesign>
QNCollectionTableViewLayout::layoutDesignForSection(std::int64_t section) {
  if (auto delegate = delegateFor(Operation::DesignForSection)) {
    if (auto design = delegate->designForSection(*collectionView(), *this, section)) return design;
  }
  return defaultDesign_;
}

double QNCollectionTableViewLayout::sectionSpacingAfterSection(std::int64_t section) {
  if (auto delegate = delegateFor(Operation::SectionSpacingAfterSection)) {
    return delegate->sectionSpacingAfterSection(*collectionView(), *this, section);
  }
  return sectionSpacing_;
}

// Covers only sections hidden on request, not those in autoHiddenSections_. The sign test comes
// first because a negative section would turn into a huge index in the unsigned cast.
bool QNCollectionTableViewLayout::sectionAtIndexIsHidden(std::int64_t section) const {
  return section >= 0 && hiddenSections_.containsIndex(static_cast<std::uint64_t>(section));
}

// Drops the cached row heights, accessories and segments with the records, so the next pass asks
// and measures afresh. It doesn't set resetLayout_: without that flag prepareLayout returns early
// and the map stays empty. Record pointers taken earlier dangle afterwards.
void QNCollectionTableViewLayout::_resetLayoutState() { sections_.clear(); }

// Finds or creates the attributes for one kind and path. Reusing the stored object across passes
// lets the pin lists, which hold the same pointers, stay valid. isNew tells the caller that the
// slot was empty before the call, even if creation then fails.
QNCollectionTableViewLayoutAttributesPtr
QNCollectionTableViewLayout::supplementaryAttributesInRecord(SectionRecord& record,
                                                             const std::string& kind,
                                                             const IndexPath& path,
                                                             bool* isNew) const {
  auto* byPath = record.layoutAttributesByIndexPathForSupplementaryViewOfKind(kind, true);
  auto& slot = (*byPath)[path];
  if (isNew) *isNew = !slot;
  if (slot) return slot;
  slot = tableAttributesForSupplementaryView(kind, path);
  if (slot) return slot;
  // The lookup above inserted an empty slot. It has to go again, because collectIntersecting
  // dereferences each stored entry without a null test.
  byPath->erase(path);
  return nullptr;
}

// --- The layout pass ---

// Every section is laid out again: the delegate's answers (designs, spacing,
// accessory sizes) and the settings may have changed for any of them, and
// only a pass over all of them gives what a new layout would. Rows keep the
// heights of their cached attributes, so a pass measures only new or
// invalidated rows.
void QNCollectionTableViewLayout::prepareLayout() {
  const std::int64_t n = dataSourceNumberOfSections();
  if (!resetLayout_) return;  // a scroll: the cached frames stay valid
  resetLayout_ = false;
  // The running top edge: each section receives it by reference and moves it on to where the next
  // one starts.
  double y = collectionInset_.top;
  for (std::int64_t s = 0; s < n; ++s) {
    // An existing record is reused, so its accessories, segments and attributes carry over from
    // the pass before.
    auto& record = sections_[s];
    if (!record) record = makeLayoutSectionForSection(s);
    layoutSectionRecord(*record, s, n, y);
  }
  contentSize_ = {visibleBoundsRect().size.width, y + collectionInset_.bottom};
  adjustScrollingForItemAccessory();
}

// Each column is as wide as its widest accessory: left accessories of 30 and 50 points give a
// 50-point column. Must run before the rows are placed, since the columns narrow the space left
// for them. Types above the right column, such as segment backgrounds, take no part.
QNCollectionTableViewLayout::ColumnWidths QNCollectionTableViewLayout::measureColumns(
    const QNCollectionTableViewAccessoryList& accessories, std::int64_t section) {
  const Rect visible = visibleBoundsRect();
  const Size visibleSize = availableBoundsRect().size;
  ColumnWidths widths;
  for (const auto& accessory : accessories) {
    if (accessory->type() > kQNCollectionTableViewAccessoryTypeRightColumn) continue;
    const double width = accessory->widthForLayout(*this, section, visibleSize, visible.size.width);
    accessory->setPrecomputedWidth(width);
    double& column = accessory->type() == 0 ? widths.left : widths.right;
    column = std::max(column, width);
  }
  return widths;
}

// Stacks the accessories of each column downwards from itemsY and returns the column heights,
// which may make the section taller than its rows. Heights are asked for with the column's full
// width, not the accessory's own. Attributes are keyed by element kind at item 0, so column
// accessories of one section need different kinds to have separate slots.
QNCollectionTableViewLayout::ColumnWidths QNCollectionTableViewLayout::placeColumnAccessories(
    SectionRecord& record, const QNCollectionTableViewAccessoryList& accessories,
    std::int64_t section, const ColumnWidths& widths, double itemsY, const Rect& itemsRect) {
  const double W = visibleBoundsRect().size.width;
  const Size visibleSize = availableBoundsRect().size;
  ColumnWidths heights;  // the running column offsets, at the end the column heights
  for (const auto& accessory : accessories) {
    const unsigned type = accessory->type();
    if (type > kQNCollectionTableViewAccessoryTypeRightColumn) continue;
    const double width = type == 0 ? widths.left : widths.right;
    const double height =
        accessory->heightForLayout(*this, section, width, itemsRect.size, visibleSize);
    accessory->setPrecomputedHeight(height);
    double& offset = type == 0 ? heights.left : heights.right;
    if (!accessory->elementKind().empty()) {
      bool isNew = false;
      auto attributes = supplementaryAttributesInRecord(record, accessory->elementKind(),
                                                        IndexPath::forItem(0, section), &isNew);
      if (attributes) {
        // Only new attributes join the pin lists. The record outlives the pass, and adding them on
        // every pass would make moveGroup shift the same accessory several times.
        if (isNew && accessory->pinning() == kQNCollectionTableViewAccessoryPinningTop) {
          record.pinToTopLayoutAttributes().push_back(attributes);
        } else if (isNew && accessory->pinning() != kQNCollectionTableViewAccessoryPinningNone) {
          record.pinToBottomLayoutAttributes().push_back(attributes);
        }
        accessory->applyToLayoutAttributes(*attributes);
        // The right column is measured from the far edge: with width 400, a right inset of 10 and
        // a 60-point column, x is 330.
        const double x =
            type == 0 ? collectionInset_.left : W - (collectionInset_.right + widths.right);
        attributes->setConvertingFrame(platform::makeRect(x, itemsY + offset, width, height));
        attributes->setZIndex(kQNCollectionTableViewLayoutZColumnAccessory);
      }
    }
    // Grows even when the accessory has no element kind, so one without a view still reserves its
    // height in the column.
    offset += height;
  }
  return heights;
}

// Gives each segment a background behind its rows, at the item index of the segment. Called after
// the design has placed the rows, because it reads the finished items rect and the segments' own
// rects.
void QNCollectionTableViewLayout::placeSegmentBackgrounds(
    SectionRecord& record, const QNCollectionTableViewAccessoryList& accessories,
    std::int64_t section, const Rect& itemsRect) {
  const auto& segments = record.segments();
  const std::size_t segmentCount = segments ? segments->size() : 0;
  for (const auto& accessory : accessories) {
    if (accessory->type() != kQNCollectionTableViewAccessoryTypeSegmentBackground ||
        accessory->elementKind().empty()) {
      continue;
    }
    // At least one round: a section without segments gets a single background spanning all its
    // items.
    for (std::size_t j = 0; j < std::max<std::size_t>(segmentCount, 1); ++j) {
      auto attributes = supplementaryAttributesInRecord(
          record, accessory->elementKind(),
          IndexPath::forItem(static_cast<std::int64_t>(j), section));
      if (!attributes) continue;
      accessory->applyToLayoutAttributes(*attributes);
      // Attributes are reused between passes, so a segment left from an earlier pass has to be
      // cleared in case the section no longer has any.
      attributes->setSectionSegment(nullptr);
      attributes->setConvertingFrame(itemsRect);
      if (j < segmentCount) {
        attributes->setSectionSegment((*segments)[j]);
        attributes->setConvertingFrame((*segments)[j]->segmentItemsRect());
      }
      attributes->setZIndex(kQNCollectionTableViewLayoutZSegmentBackground);
    }
  }
}

// A header or footer whose height was set to 0 or less goes with its
// attributes: the queries would otherwise still show it where it last stood.
void QNCollectionTableViewLayout::dropSupplementaryAttributes(SectionRecord& record,
                                                              const std::string& kind,
                                                              std::int64_t section) {
  if (auto* byPath = record.layoutAttributesByIndexPathForSupplementaryViewOfKind(kind, false)) {
    byPath->erase(IndexPath::forItem(0, section));
  }
}

// On entry y is the section's top, on return the top of the next one. The order of the steps
// matters: column widths narrow the rows, the rows' rect goes into the column heights, and the
// tallest of the three decides where the footer stands.
void QNCollectionTableViewLayout::layoutSectionRecord(SectionRecord& record, std::int64_t s,
                                                      std::int64_t sectionCount, double& y) {
  const double W = visibleBoundsRect().size.width;
  const EdgeInsets& ci = collectionInset_;
  const EdgeInsets& si = sectionInset_;
  const auto section = static_cast<std::uint64_t>(s);

  // Hiding.
  const std::int64_t itemCount = record.dataSourceNumberOfItemsForCollectionView(collectionView());
  // Worked out anew on every pass, so a section reappears once it has items. Kept apart from
  // hiddenSections_ so that this doesn't undo a section hidden on request.
  if (itemCount == 0 && hideEmptySections_) {
    autoHiddenSections_.addIndex(section);
  } else {
    autoHiddenSections_.removeIndex(section);
  }
  const bool hidden =
      autoHiddenSections_.containsIndex(section) || hiddenSections_.containsIndex(section);
  record.setIsHidden(hidden);

  // Accessories and segments, asked once per record; a delegate without the
  // operation gives the section none.
  QNCollectionTableViewAccessoryList accessories;
  if (auto delegate = delegateFor(Operation::AccessoriesForSection)) {
    if (!record.accessories()) {
      record.setAccessories(delegate->accessoriesForSection(*collectionView(), *this, s));
    }
    accessories = record.accessories().value_or(QNCollectionTableViewAccessoryList{});
  }
  if (auto delegate = delegateFor(Operation::SegmentsForSection)) {
    if (!record.segments()) {
      record.setSegments(delegate->segmentsForSection(*collectionView(), *this, s));
    }
  }

  // Header: one exists only while its height is positive.
  if (sectionHeaderHeight_ > 0) {
    if (auto header = supplementaryAttributesInRecord(
            record, platform::kCollectionElementKindSectionHeader, IndexPath::forItem(0, s))) {
      header->setFrame(
          platform::makeRect(ci.left, y, W - ci.left - ci.right, sectionHeaderHeight_));
      header->setZIndex(kQNCollectionTableViewLayoutZHeader);
    }
  } else {
    dropSupplementaryAttributes(record, platform::kCollectionElementKindSectionHeader, s);
  }

  // Items, between the accessory columns.
  const ColumnWidths widths = measureColumns(accessories, s);
  const double itemsY = y + sectionHeaderHeight_;
  Rect itemsRect;
  // With width 400, collection insets of 10, section insets of 5 on both sides and a 40-point left
  // column, rows start at x 55 and are 330 wide. The start rect doesn't include the section's top
  // inset; the design gets that through the insets.
  if (auto design = layoutDesignForSection(s)) {
    const Rect start = platform::makeRect(
        ci.left + si.left + widths.left, itemsY,
        W - (si.left + si.right + ci.left + ci.right + widths.left + widths.right), 0);
    const EdgeInsets insets{si.top, ci.left + si.left + widths.left, si.bottom,
                            si.right + ci.right + widths.right};
    // The returned rect is what the accessory columns, segment backgrounds and section height are
    // based on; it stays empty when there is no design.
    itemsRect = design->layoutSection(*this, s, record, start, insets, itemCount);
  }
  record.setRowsInVerticalOrder(rowsAreInVerticalOrder(record.layoutAttributesByItemIndexPath()));
  const ColumnWidths columns =
      placeColumnAccessories(record, accessories, s, widths, itemsY, itemsRect);
  placeSegmentBackgrounds(record, accessories, s, itemsRect);
  // An accessory column longer than the rows pushes the footer down, so the footer doesn't overlap
  // it.
  double bottom = itemsY + std::max({itemsRect.size.height, columns.left, columns.right});

  // Footer.
  if (sectionFooterHeight_ > 0) {
    if (auto footer = supplementaryAttributesInRecord(
            record, platform::kCollectionElementKindSectionFooter, IndexPath::forItem(0, s))) {
      footer->setFrame(
          platform::makeRect(ci.left, bottom, W - ci.left - ci.right, sectionFooterHeight_));
      footer->setZIndex(kQNCollectionTableViewLayoutZFooter);
    }
    bottom += sectionFooterHeight_;
  } else {
    dropSupplementaryAttributes(record, platform::kCollectionElementKindSectionFooter, s);
  }

  // One point taller than the content.
  record.setSectionFrame(platform::makeRect(0, y, W, bottom - y + 1));
  record.setItemsFrame(itemsRect);
  // Needs the section frame set just above, since pinning measures from it. The null list lets
  // unpinned headers and footers settle at their resting place.
  _pinElementsForLayoutSection(record, Rect{}, nullptr);

  // Added after the section frame is set, so the gap belongs to no section, and there is none
  // after the last. With y 0, a 20-point header, 100 points of items, no footer and a spacing of
  // 10, the frame is 121 high and the next section starts at 130.
  if (s < sectionCount - 1) bottom += sectionSpacingAfterSection(s);
  // A hidden section keeps its attributes but takes no space.
  if (hidden) bottom = y;
  y = bottom;
}

platform::Size QNCollectionTableViewLayout::collectionViewContentSize() const {
  // While a transition size with a height is set, it overrides the size computed by the last pass.
  return transitionContentSize_.height != 0 ? transitionContentSize_ : contentSize_;
}

// --- Queries ---

namespace {

// The first item at or after which rows may reach below `top`: rows are in
// vertical order, so the search halves.
std::int64_t firstRowReaching(const QNCollectionTableViewLayoutSection::AttributesByItem& rows,
                              double top) {
  // Halves the range until low is the first row whose bottom lies below top. With row bottoms 20,
  // 40, 60 and top 40 it returns 2: the row ending exactly at 40 doesn't reach below it. If no row
  // does, the result is endItem() and the caller's loop doesn't run.
  std::int64_t low = 0, high = rows.endItem();
  while (low < high) {
    const std::int64_t mid = low + (high - low) / 2;
    const auto& row = rows.at(mid);
    if (row && platform::maxY(row->frame()) <= top) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

void collectRows(const QNCollectionTableViewLayoutSection::AttributesByItem& rows, const Rect& rect,
                 bool ordered, platform::LayoutAttributesList& into) {
  const std::int64_t first = ordered ? firstRowReaching(rows, platform::minY(rect)) : 0;
  for (std::int64_t i = first; i < rows.endItem(); ++i) {
    const auto& row = rows.at(i);
    if (!row) continue;
    // In vertical order no later row can start higher than this one, so the rest can't meet the
    // rect either. Without that order the loop has to test every row.
    if (ordered && platform::minY(row->frame()) >= platform::maxY(rect)) break;
    if (platform::rectsIntersect(row->frame(), rect)) into.push_back(row);
  }
}

}  // namespace

void QNCollectionTableViewLayout::collectIntersecting(SectionRecord& record, const Rect& rect,
                                                      platform::LayoutAttributesList& into) const {
  const bool ordered = record.rowsInVerticalOrder();
  collectRows(record.layoutAttributesByItemIndexPath(), rect, ordered, into);
  // Items of the item accessory row may be pinned away from their place.
  if (ordered && itemIndexPathsInItemAccessoryRow_) {
    // Needed only after the ordered search, which can pass over a pinned item; the full scan tests
    // each item by its current frame. A pinned item may still have been found already, hence the
    // check for presence.
    for (const IndexPath& path : *itemIndexPathsInItemAccessoryRow_) {
      if (path.section != record.section()) continue;
      const auto& item = record.layoutAttributesByItemIndexPath().at(path.item);
      if (item && platform::rectsIntersect(item->frame(), rect)) appendUnlessPresent(into, item);
    }
  }
  // Searched with the flag computed from the rows, so a design has to place its grid lines in the
  // same vertical order as its rows.
  collectRows(record.layoutAttributesByGridLineIndexPath(), rect, ordered, into);
  for (const auto& [kind, byPath] : record.layoutAttributesBySuppByIndexPath()) {
    for (const auto& [path, attributes] : byPath) {
      if (platform::rectsIntersect(attributes->frame(), rect)) into.push_back(attributes);
    }
  }
}

// Not a pure read: pinning moves cached frames while the query runs. Collecting comes first, and
// pinning then adds the headers and footers that stick inside the view although their old frames
// lay outside the rect. Hidden sections are skipped because their frames overlap the section that
// follows.
platform::LayoutAttributesList QNCollectionTableViewLayout::layoutAttributesForElementsInRect(
    const Rect& rect) {
  platform::LayoutAttributesList result;
  for (auto& [section, record] : sections_) {
    if (record->isHidden() || !platform::rectsIntersect(record->sectionFrame(), rect)) continue;
    collectIntersecting(*record, rect, result);
    _pinElementsForLayoutSection(*record, rect, &result);
  }
  return result;
}

std::shared_ptr<CollectionViewLayoutAttributes>
QNCollectionTableViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath& path) {
  SectionRecord* record = layoutSectionForIndexPath(path);
  if (!record) return nullptr;
  return record->layoutAttributesByItemIndexPath().at(path.item);
}

std::shared_ptr<CollectionViewLayoutAttributes>
QNCollectionTableViewLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                        const IndexPath& path) {
  if (SectionRecord* record = layoutSectionForIndexPath(path)) {
    // Stored attributes win; the gap indicator and the placeholder below are for elements without
    // any.
    if (auto stored = record->supplementaryAttributes(kind, path)) return stored;
  }
  if (kind == platform::kCollectionElementKindInterItemGapIndicator) {
    // The gap indicator is answered only for the path last passed to
    // layoutAttributesForInterItemGapBeforeIndexPath; any other path is out of date.
    if (lastRequestedInterItemGapIndexPath_ != path) return nullptr;
    auto design = layoutDesignForSection(path.section);
    return design ? design->layoutAttributesForInterItemGapBeforeIndexPath(*this, path) : nullptr;
  }
  // A hidden placeholder, not stored.
  auto placeholder = tableAttributesForSupplementaryView(kind, path);
  if (!placeholder) return nullptr;
  placeholder->setHidden(true);
  if (kind == platform::kCollectionElementKindSectionHeader) {
    placeholder->setZIndex(kQNCollectionTableViewLayoutZHeader);
  } else if (kind == platform::kCollectionElementKindSectionFooter) {
    placeholder->setZIndex(kQNCollectionTableViewLayoutZFooter);
  }
  return placeholder;
}

std::shared_ptr<CollectionViewLayoutAttributes>
QNCollectionTableViewLayout::layoutAttributesForDecorationViewOfKind(const std::string& kind,
                                                                     const IndexPath& path) {
  if (kind != kQNCollectionTableViewLayoutGridLineIdentifier) return nullptr;
  if (SectionRecord* record = layoutSectionForIndexPath(path)) {
    // A grid line without stored attributes gets a hidden placeholder at the grid line depth, made
    // anew for each request.
    if (const auto& line = record->layoutAttributesByGridLineIndexPath().at(path.item)) return line;
  }
  auto placeholder = tableAttributesForDecorationView(kind, path);
  if (!placeholder) return nullptr;
  placeholder->setHidden(true);
  placeholder->setZIndex(kQNCollectionTableViewLayoutZGridLine);
  return placeholder;
}

std::shared_ptr<CollectionViewLayoutAttributes>
QNCollectionTableViewLayout::layoutAttributesForInterItemGapBeforeIndexPath(const IndexPath& path) {
  // Recorded before the design is asked, because the supplementary query compares its path with
  // this one.
  lastRequestedInterItemGapIndexPath_ = path;
  auto design = layoutDesignForSection(path.section);
  return design ? design->layoutAttributesForInterItemGapBeforeIndexPath(*this, path) : nullptr;
}

// --- Pinning ---

void QNCollectionTableViewLayout::_pinElementsForLayoutSection(
    SectionRecord& record, const Rect& addIntersectingWith,
    platform::LayoutAttributesList* toArray) {
  // V is the visible area and A the part of it free of pinned headers and footers. T and B are
  // one-point strips along V's top and bottom edges: the section meeting T pins its header, the
  // one meeting B its footer.
  const Rect V = visibleBoundsRect();
  const Rect A = availableBoundsRect();
  const Rect T = platform::makeRect(V.origin.x, V.origin.y, V.size.width, 1);
  const Rect B = platform::makeRect(V.origin.x, platform::maxY(V) - 1, V.size.width, 1);
  const Rect SF = record.sectionFrame();
  const double hh = sectionHeaderHeight_;
  const double fh = sectionFooterHeight_;
  const IndexPath ip0 = IndexPath::forItem(0, record.section());
  const bool headersPin = headersPin_ && hh > 0;
  const bool footersPin = footersPin_ && fh > 0;
  if (!headersPin && !footersPin && record.pinToTopLayoutAttributes().empty() &&
      record.pinToBottomLayoutAttributes().empty()) {
    return;
  }
  if (headersPin) {
    if (auto header =
            record.supplementaryAttributes(platform::kCollectionElementKindSectionHeader, ip0)) {
      Rect f = header->frame();
      if (platform::rectsIntersect(SF, T)) {
        // The header sticks to the visible top until the section's end pushes it out. For a
        // section frame of 0 to 201 and a 30-point header, a visible top of 100 gives y 100. At
        // 180 the header would end at 210, past the content's end at 200, so it stands at 170. The
        // 1 taken off is the extra point of the section frame.
        f.origin.y = V.origin.y + f.size.height >= platform::maxY(SF) - 1
                         ? platform::maxY(SF) - 1 - f.size.height
                         : V.origin.y;
        if (toArray) appendUnlessPresent(*toArray, header);
      } else if (holds(toArray, header)) {
        f.origin.y = SF.origin.y;
      }
      header->setFrame(f);
    }
  }
  // Both columns pin within A, so their accessories stop below a pinned header and above a pinned
  // footer.
  pinColumnAccessories(record, kQNCollectionTableViewAccessoryTypeLeftColumn, A);
  pinColumnAccessories(record, kQNCollectionTableViewAccessoryTypeRightColumn, A);
  pinItemAccessoryRow(record, A);
  if (footersPin) {
    if (auto footer =
            record.supplementaryAttributes(platform::kCollectionElementKindSectionFooter, ip0)) {
      Rect f = footer->frame();
      const Rect r =
          platform::makeRect(SF.origin.x, SF.origin.y + hh, SF.size.width, SF.size.height - hh);
      if (platform::rectsIntersect(r, B)) {
        // The footer sticks to the visible bottom but doesn't rise over its own header. With the
        // visible bottom at 500, a 20-point footer and a header ending at 490, it stands at 490
        // rather than 480.
        f.origin.y = std::max(platform::maxY(V) - f.size.height, SF.origin.y + hh);
        if (toArray) appendUnlessPresent(*toArray, footer);
      } else if (holds(toArray, footer)) {
        f.origin.y = platform::maxY(SF) - 1 - f.size.height;
      }
      footer->setFrame(f);
    }
  }
  (void)addIntersectingWith;  // the query collected what intersects before pinning
}

namespace {

// The vertical span of a group of accessories; the flag tells a group without members from one
// that really starts at 0.
struct GroupExtent {
  bool empty = true;
  double minY = 0, maxY = 0;
};

// The pin lists mix both columns, so members of the other type are skipped. Measured from the
// current frames, which may already be pinned.
GroupExtent extentOf(const std::vector<QNCollectionTableViewLayoutAttributesPtr>& group,
                     unsigned type) {
  GroupExtent extent;
  for (const auto& attributes : group) {
    if (attributes->accessoryType() != type) continue;
    const Rect slot = attributes->convertingFrame();
    extent.minY = extent.empty ? platform::minY(slot) : std::min(extent.minY, platform::minY(slot));
    extent.maxY = extent.empty ? platform::maxY(slot) : std::max(extent.maxY, platform::maxY(slot));
    extent.empty = false;
  }
  return extent;
}

// Shifts the members by one common distance, so their spacing stays: with fromY 120 and toY 200, a
// slot at 130 moves to 210.
void moveGroup(const std::vector<QNCollectionTableViewLayoutAttributesPtr>& group, unsigned type,
               double fromY, double toY) {
  for (const auto& attributes : group) {
    if (attributes->accessoryType() != type) continue;
    Rect slot = attributes->convertingFrame();
    slot.origin.y = slot.origin.y - fromY + toY;
    attributes->setConvertingFrame(slot);
  }
}

}  // namespace

void QNCollectionTableViewLayout::pinColumnAccessories(SectionRecord& record, unsigned type,
                                                       const Rect& A) {
  const Rect SF = record.sectionFrame();
  const double hh = sectionHeaderHeight_;
  const double fh = sectionFooterHeight_;
  const auto& top = record.pinToTopLayoutAttributes();
  const auto& bottom = record.pinToBottomLayoutAttributes();
  const GroupExtent t = extentOf(top, type);
  const GroupExtent b = extentOf(bottom, type);
  // One point more than the group's height, which keeps a point free between the top and bottom
  // groups. The -1 for a missing bottom group gives that point back in the limit below.
  const double topSpan = t.empty ? 0 : t.maxY - t.minY + 1;
  const double bottomHeight = b.empty ? -1 : b.maxY - b.minY;
  if (!t.empty) {
    // Rests at the top of the items, follows the top of the available area,
    // and leaves room for the bottom group.
    const double start = SF.origin.y + hh;
    const double limit = start + SF.size.height - hh - fh - bottomHeight - 1;
    // The limit wins over the wish to follow the scroll position. With a section at y 100, a
    // 20-point header, 300 points of items and no footer, the items end at 420. A 50-point top
    // group goes down to 370 at most, or to 329 when a 40-point bottom group needs room too.
    const double target = std::min(std::max(start, A.origin.y), limit - topSpan);
    moveGroup(top, type, t.minY, target);
  }
  if (!b.empty) {
    // Follows the bottom of the available area, between the top group and
    // the end of the items.
    const double start = SF.origin.y + hh + topSpan;
    const double limit = start + SF.size.height - hh - fh - topSpan - 1;
    // In the same example the start is 171 and the limit 420, so the bottom group stands at 380 at
    // the lowest, ending with the items and one point clear of the top group.
    const double target =
        std::min(std::max(start, platform::maxY(A) - bottomHeight), limit - bottomHeight);
    moveGroup(bottom, type, b.minY, target);
  }
}

void QNCollectionTableViewLayout::pinItemAccessoryRow(SectionRecord& record, const Rect& A) {
  // Applies only to the section that holds the item accessory's target.
  if (!itemIndexPathsInItemAccessoryRow_ || !accessoryRowsPin_ || !itemAccessory_ ||
      itemAccessory_->targetIndexPath().section != record.section()) {
    return;
  }
  const double top = A.origin.y;
  double limit = top;
  if (!itemAccessory_->elementKind().empty()) {
    if (auto row = record.supplementaryAttributes(itemAccessory_->elementKind(),
                                                  itemAccessory_->targetIndexPath())) {
      // The bottom edge of the accessory's own view. It pushes the pinned items out as it scrolls
      // away; without such a view limit stays at top and nothing pins.
      limit = platform::maxY(row->frame());
    }
  }
  for (const IndexPath& path : *itemIndexPathsInItemAccessoryRow_) {
    const auto& item = record.layoutAttributesByItemIndexPath().at(path.item);
    if (!item || path.section != record.section()) continue;
    // Starts from the resting frame on each run, not from the current one, so repeated pinning
    // doesn't add up and an item returns once its place is visible again.
    Rect f = item->originalFrame();
    int z = kQNCollectionTableViewLayoutZRestingAccessoryRowItem;
    if (f.origin.y < top) {
      // With top 100 and a 20-point item, an accessory ending at 300 lets the item stand at 100.
      // Once the accessory ends at 110, the item is pushed up to 90, and when it ends at 100 or
      // above, the item stays in its resting place.
      if (limit > top + f.size.height) {
        f.origin.y = top;
        z = kQNCollectionTableViewLayoutZPinnedAccessoryRowItem;
      } else if (limit > top) {
        f.origin.y = limit - f.size.height;
        z = kQNCollectionTableViewLayoutZPinnedAccessoryRowItem;
      }
    }
    item->setFrame(f);
    item->setZIndex(z);
  }
}

// --- Item accessories ---

QNCollectionTableViewLayout::AccessoryPtr QNCollectionTableViewLayout::itemAccessoryForIndexPath(
    const std::optional<IndexPath>& path) const {
  // No path and a path without a displayed accessory both give null.
  if (!path) return nullptr;
  auto found = displayedItemAccessoriesByIndexPath_.find(*path);
  return found == displayedItemAccessoriesByIndexPath_.end() ? nullptr : found->second;
}

void QNCollectionTableViewLayout::setItemIndexPathsInItemAccessoryRow(
    std::optional<platform::IndexPathSet> paths) {
  auto itemAt = [this](const IndexPath& path) -> QNCollectionTableViewLayoutAttributesPtr {
    // Looks up without creating: a path whose section has no record is skipped.
    SectionRecord* record = layoutSectionForIndexPath(path);
    return record ? record->layoutAttributesByItemIndexPath().at(path.item) : nullptr;
  };
  // Items of the old set go back to their resting frames before the new set's frames are saved
  // below. In the other order, an item in both sets would save its pinned position as its resting
  // place.
  if (itemIndexPathsInItemAccessoryRow_ && paths != itemIndexPathsInItemAccessoryRow_) {
    for (const IndexPath& path : *itemIndexPathsInItemAccessoryRow_) {
      if (auto item = itemAt(path)) item->setFrame(item->originalFrame());
    }
  }
  itemIndexPathsInItemAccessoryRow_ = std::move(paths);
  if (!itemIndexPathsInItemAccessoryRow_) return;
  for (const IndexPath& path : *itemIndexPathsInItemAccessoryRow_) {
    // The frame pinItemAccessoryRow later starts from, so it has to be taken while the item stands
    // where the design put it.
    if (auto item = itemAt(path)) item->setOriginalFrame(item->frame());
  }
}
