// QNCollectionTableViewLayout: a collection view layout that makes a
// vertical, table-like list. Sections stack from top to bottom over the full
// width; each can have a header, a footer, accessory columns left and right,
// backgrounds behind its segments, and an items area whose content a design
// places per section (one row per item, or a grid of tiles). It hides
// sections on request and empty ones by itself, keeps headers, footers and
// pinned accessories in view while scrolling, draws grid lines between rows,
// answers the drop-gap indicator, and shows item accessory rows.
//
// Settings are plain properties: changing one does not invalidate the layout;
// the owner invalidates when it changes them after the first pass.
//
// Cached state lives in section records (QNCollectionTableViewLayoutSection)
// that persist between passes; invalidation drops or renumbers them, the
// pass after any invalidation lays out every section (rows keep the heights
// of their cached attributes), and a scroll costs no pass
// (QNCollectionTableViewLayoutUpdates.cpp holds the invalidation,
// batch-update and row-height-cache side). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNCollectionTableViewAccessory.h"
#include "QNKit/lists/QNCollectionTableViewLayoutAttributes.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "QNKit/lists/QNCollectionTableViewLayoutInvalidationContext.h"
#include "QNKit/lists/QNCollectionTableViewLayoutSection.h"
#include "platform/collection/CollectionViewLayout.h"
#include "platform/collection/IndexPath.h"
#include "platform/core/IndexSet.h"
#include "platform/graphics/Image.h"

class QNCollectionTableView;
class QNCollectionTableViewLayout;
class QNCollectionTableViewLayoutDesign;
namespace platform {
class DisplayLink;
}

// The display link's output callback: hands one animation step of the
// layout (held weakly: a layout being freed gets none) to the main queue;
// kDisplayLinkError without a layout.
QN_KIT_EXPORT int QNCollectionTableViewLayoutDisplayLinkCallback(
    platform::DisplayLink& link, double now, double outputTime, std::uint64_t flagsIn,
    std::uint64_t* flagsOut, const std::weak_ptr<QNCollectionTableViewLayout>& context);

// The decoration kind of grid lines, and the identifier under which the
// controller registers the gap indicator view.
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewLayoutGridLineIdentifier;
QN_KIT_EXPORT extern const char* const kQNCollectionTableViewLayoutInterItemGapIndicatorIdentifier;

// The z order of the elements (higher is in front).
enum : int {
  kQNCollectionTableViewLayoutZSegmentBackground = -11,
  kQNCollectionTableViewLayoutZCurrentGridItemAccessory = 2,
  kQNCollectionTableViewLayoutZItemAccessoryRow = 12,
  kQNCollectionTableViewLayoutZColumnAccessory = 13,
  kQNCollectionTableViewLayoutZRestingAccessoryRowItem = 13,
  kQNCollectionTableViewLayoutZPinnedAccessoryRowItem = 14,
  kQNCollectionTableViewLayoutZGridLine = 15,
  kQNCollectionTableViewLayoutZFooter = 16,
  kQNCollectionTableViewLayoutZHeader = 17,
  kQNCollectionTableViewLayoutZGapIndicator = 18,
};

class QN_KIT_EXPORT QNCollectionTableViewLayout
    : public platform::CollectionViewLayout,
      public std::enable_shared_from_this<QNCollectionTableViewLayout> {
 public:
  using SectionRecord = QNCollectionTableViewLayoutSection;
  using AccessoryPtr = std::shared_ptr<QNCollectionTableViewAccessory>;

  QNCollectionTableViewLayout();
  ~QNCollectionTableViewLayout() override;

  // --- The platform's layout operations ---
  std::shared_ptr<platform::CollectionViewLayoutAttributes> makeLayoutAttributes() const override;
  std::unique_ptr<platform::CollectionViewLayoutInvalidationContext> makeInvalidationContext()
      const override;
  void prepareLayout() override;
  platform::Size collectionViewContentSize() const override;
  platform::LayoutAttributesList layoutAttributesForElementsInRect(
      const platform::Rect& rect) override;
  std::shared_ptr<platform::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const platform::IndexPath& path) override;
  std::shared_ptr<platform::CollectionViewLayoutAttributes>
  layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                             const platform::IndexPath& path) override;
  std::shared_ptr<platform::CollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
      const std::string& kind, const platform::IndexPath& path) override;
  std::shared_ptr<platform::CollectionViewLayoutAttributes>
  layoutAttributesForInterItemGapBeforeIndexPath(const platform::IndexPath& path) override;
  bool shouldInvalidateLayoutForBoundsChange(const platform::Rect& newBounds) override {
    return true;
  }

  // --- Invalidation and updates (QNCollectionTableViewLayoutUpdates.cpp) ---
  std::unique_ptr<platform::CollectionViewLayoutInvalidationContext>
  invalidationContextForBoundsChange(const platform::Rect& newBounds) override;
  void invalidateLayoutWithContext(
      const platform::CollectionViewLayoutInvalidationContext& context) override;
  void prepareForCollectionViewUpdates(
      const std::vector<platform::CollectionViewUpdateItem>& items) override;
  platform::IndexPathSet indexPathsToInsertForSupplementaryViewOfKind(
      const std::string& kind) override;
  platform::IndexPathSet indexPathsToDeleteForSupplementaryViewOfKind(
      const std::string& kind) override;
  platform::IndexPathSet indexPathsToInsertForDecorationViewOfKind(
      const std::string& kind) override;
  platform::IndexPathSet indexPathsToDeleteForDecorationViewOfKind(
      const std::string& kind) override;
  std::shared_ptr<platform::CollectionViewLayoutAttributes>
  initialLayoutAttributesForAppearingSupplementaryElementOfKind(
      const std::string& kind, const platform::IndexPath& path) override;
  void finalizeCollectionViewUpdates() override;

  // The row-height cache that row items fill.
  bool hasHeightForItemAtIndexPath(const std::optional<platform::IndexPath>& path);
  // -1 when none.
  double heightForItemAtIndexPath(const std::optional<platform::IndexPath>& path);
  // Stores a changed height and invalidates its row, grid line and the layout.
  void setHeight(double height, const std::optional<platform::IndexPath>& forItemAtIndexPath);
  void removeHeightForItemAtIndexPath(const std::optional<platform::IndexPath>& path);

  // Attributes of the layout's class for each category; none when the
  // attributes class is not a collection table one.
  QNCollectionTableViewLayoutAttributesPtr tableAttributesForItem(
      const platform::IndexPath& path) const;
  QNCollectionTableViewLayoutAttributesPtr tableAttributesForSupplementaryView(
      const std::string& kind, const platform::IndexPath& path) const;
  QNCollectionTableViewLayoutAttributesPtr tableAttributesForDecorationView(
      const std::string& kind, const platform::IndexPath& path) const;
  QNCollectionTableViewLayoutAttributesPtr tableAttributesForInterItemGap(
      const platform::IndexPath& path) const;
  // The record's attributes of a supplementary element, made and stored when
  // it holds none (`isNew` then says so); null when none can be made.
  QNCollectionTableViewLayoutAttributesPtr supplementaryAttributesInRecord(
      SectionRecord& record, const std::string& kind, const platform::IndexPath& path,
      bool* isNew = nullptr) const;

  // The collection view's delegate when it is a layout delegate; with an
  // operation, only when it implements that.
  std::shared_ptr<QNCollectionTableViewLayoutDelegate> layoutDelegate() const;
  std::shared_ptr<QNCollectionTableViewLayoutDelegate> delegateFor(
      QNCollectionTableViewLayoutDelegateOperation operation) const;

  // --- Own operations ---
  // The clip view's bounds inset by its content insets; zero without one.
  platform::Rect visibleBoundsRect() const;
  // Room the pinned header and footer take at the top and bottom.
  platform::EdgeInsets reservedSpaceInsets() const;
  platform::Rect availableBoundsRect() const;
  // Cached until invalidated.
  std::int64_t dataSourceNumberOfSections();
  std::unique_ptr<SectionRecord> makeLayoutSectionForSection(std::int64_t section) const;
  SectionRecord* layoutSectionForIndexPath(const platform::IndexPath& path,
                                           bool createIfNotExists = false);
  std::shared_ptr<QNCollectionTableViewLayoutDesign> layoutDesignForSection(std::int64_t section);
  double sectionSpacingAfterSection(std::int64_t section);
  // The collection view when it is a collection table view (rows are
  // measured on its template items).
  QNCollectionTableView* collectionViewTableView() const;
  void showSectionAtIndex(std::int64_t section);
  void hideSectionAtIndex(std::int64_t section);
  // Hidden on request (auto-hidden empty sections answer no).
  bool sectionAtIndexIsHidden(std::int64_t section) const;
  // Moves the pinned elements of the record for the current scroll position;
  // with an array, adds those that intersect the rect.
  void _pinElementsForLayoutSection(SectionRecord& record,
                                    const platform::Rect& addIntersectingWith,
                                    platform::LayoutAttributesList* toArray);
  void _resetLayoutState();

  // --- Item accessories (QNCollectionTableViewLayoutAnimation.cpp) ---
  // Opens the accessory under its target item while the current one closes,
  // both over transitionDuration (none, or one without a target, only
  // closes the current one).
  void setItemAccessory(AccessoryPtr accessory);
  const AccessoryPtr& itemAccessory() const { return itemAccessory_; }
  // Every item accessory still on screen: the current one and those closing.
  const std::vector<AccessoryPtr>& displayedItemAccessories() const {
    return displayedItemAccessories_;
  }
  void setDisplayedItemAccessories(std::vector<AccessoryPtr> accessories) {
    displayedItemAccessories_ = std::move(accessories);
  }
  // The display link that steps the transitions, while one runs.
  void startAnimations();
  void stopAnimations();
  // One step of every transition (main thread).
  void advanceAnimations();
  // 4x³ up to the middle, then 0.5 × (2x − 2)³ + 1.
  static double easeInOutTranslation(double x);
  const std::map<platform::IndexPath, AccessoryPtr>& displayedItemAccessoriesByIndexPath() const {
    return displayedItemAccessoriesByIndexPath_;
  }
  void setDisplayedItemAccessoriesByIndexPath(std::map<platform::IndexPath, AccessoryPtr> byPath) {
    displayedItemAccessoriesByIndexPath_ = std::move(byPath);
  }
  // The displayed accessory targeting the item, or none.
  AccessoryPtr itemAccessoryForIndexPath(const std::optional<platform::IndexPath>& path) const;
  const std::optional<platform::IndexPathSet>& itemIndexPathsInItemAccessoryRow() const {
    return itemIndexPathsInItemAccessoryRow_;
  }
  // Records the items of the row above the item accessory, saving their
  // resting frames (and restoring those of the row recorded before).
  void setItemIndexPathsInItemAccessoryRow(std::optional<platform::IndexPathSet> paths);

  // --- Settings ---
  const platform::EdgeInsets& collectionInset() const { return collectionInset_; }
  void setCollectionInset(const platform::EdgeInsets& inset) { collectionInset_ = inset; }
  const platform::EdgeInsets& sectionInset() const { return sectionInset_; }
  void setSectionInset(const platform::EdgeInsets& inset) { sectionInset_ = inset; }
  double rowSpacing() const { return rowSpacing_; }
  void setRowSpacing(double spacing) { rowSpacing_ = spacing; }
  // -1: none.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height) { sectionHeaderHeight_ = height; }
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height) { sectionFooterHeight_ = height; }
  double sectionSpacing() const { return sectionSpacing_; }
  void setSectionSpacing(double spacing) { sectionSpacing_ = spacing; }
  double sectionSegmentSpacing() const { return sectionSegmentSpacing_; }
  void setSectionSegmentSpacing(double spacing) { sectionSegmentSpacing_ = spacing; }
  double gridLineHeight() const { return gridLineHeight_; }
  void setGridLineHeight(double height) { gridLineHeight_ = height; }
  const platform::EdgeInsets& gridLineInsets() const { return gridLineInsets_; }
  void setGridLineInsets(const platform::EdgeInsets& insets) { gridLineInsets_ = insets; }
  bool sectionHeadersPinToVisibleBounds() const { return headersPin_; }
  void setSectionHeadersPinToVisibleBounds(bool pin) { headersPin_ = pin; }
  bool sectionFootersPinToVisibleBounds() const { return footersPin_; }
  void setSectionFootersPinToVisibleBounds(bool pin) { footersPin_ = pin; }
  bool itemAccessoryRowsPinToVisibleBounds() const { return accessoryRowsPin_; }
  void setItemAccessoryRowsPinToVisibleBounds(bool pin) { accessoryRowsPin_ = pin; }
  bool hideEmptySections() const { return hideEmptySections_; }
  void setHideEmptySections(bool hide) { hideEmptySections_ = hide; }
  const std::shared_ptr<QNCollectionTableViewLayoutDesign>& defaultDesign() const {
    return defaultDesign_;
  }
  void setDefaultDesign(std::shared_ptr<QNCollectionTableViewLayoutDesign> design) {
    defaultDesign_ = std::move(design);
  }
  double transitionDuration() const { return transitionDuration_; }
  void setTransitionDuration(double seconds) { transitionDuration_ = seconds; }
  const platform::IndexSet& hiddenSections() const { return hiddenSections_; }

  // The records by section number (for the designs and tests).
  const std::map<std::int64_t, std::unique_ptr<SectionRecord>>& layoutSectionsBySectionNumber()
      const {
    return sections_;
  }

  // --- Test-only ---
  bool resetLayoutForTesting() const { return resetLayout_; }
  const std::shared_ptr<platform::DisplayLink>& displayLinkForTesting() const {
    return displayLink_;
  }
  void setItemAccessoryForTesting(AccessoryPtr accessory) { itemAccessory_ = std::move(accessory); }

 private:
  void layoutSectionRecord(SectionRecord& record, std::int64_t section, std::int64_t sectionCount,
                           double& y);
  void dropSupplementaryAttributes(SectionRecord& record, const std::string& kind,
                                   std::int64_t section);
  // setHeight's whole-layout invalidation drops the records; the row-height
  // cache they hold is carried over (rows report a height once per use).
  std::map<std::int64_t, std::map<platform::IndexPath, double>> takeRowHeightCache();
  void restoreRowHeightCache(std::map<std::int64_t, std::map<platform::IndexPath, double>> cache);
  void pinItemAboveAvailableArea(const platform::IndexPath& target);
  // After a pass while a transition runs: keeps the pinned item in place and
  // scrolls the opening accessory into view.
  void adjustScrollingForItemAccessory();
  struct ColumnWidths {
    double left = 0, right = 0;
  };
  ColumnWidths measureColumns(const QNCollectionTableViewAccessoryList& accessories,
                              std::int64_t section);
  // Returns the heights of the left and right columns.
  ColumnWidths placeColumnAccessories(SectionRecord& record,
                                      const QNCollectionTableViewAccessoryList& accessories,
                                      std::int64_t section, const ColumnWidths& widths,
                                      double itemsY, const platform::Rect& itemsRect);
  void placeSegmentBackgrounds(SectionRecord& record,
                               const QNCollectionTableViewAccessoryList& accessories,
                               std::int64_t section, const platform::Rect& itemsRect);
  void pinColumnAccessories(SectionRecord& record, unsigned type, const platform::Rect& available);
  void pinItemAccessoryRow(SectionRecord& record, const platform::Rect& available);
  void collectIntersecting(SectionRecord& record, const platform::Rect& rect,
                           platform::LayoutAttributesList& into) const;

  // Settings.
  platform::EdgeInsets collectionInset_;
  platform::EdgeInsets sectionInset_;
  double rowSpacing_ = 1.0;
  double rowHeight_ = -1.0;
  double sectionHeaderHeight_ = 32.0;
  double sectionFooterHeight_ = 0;
  double sectionSpacing_ = 0;
  double sectionSegmentSpacing_ = 0;
  double gridLineHeight_ = 1.0;
  platform::EdgeInsets gridLineInsets_{0, 20, 1, 0};
  bool headersPin_ = true;
  bool footersPin_ = false;
  bool accessoryRowsPin_ = false;
  bool hideEmptySections_ = true;
  std::shared_ptr<QNCollectionTableViewLayoutDesign> defaultDesign_;
  double transitionDuration_ = 0.2;
  platform::IndexSet hiddenSections_;

  // Pass state.
  // Cached until invalidated.
  std::optional<std::int64_t> sectionCount_;
  std::map<std::int64_t, std::unique_ptr<SectionRecord>> sections_;
  platform::Size contentSize_;
  platform::Size transitionContentSize_;
  bool resetLayout_ = true;
  platform::IndexSet autoHiddenSections_;
  std::optional<platform::IndexPath> lastRequestedInterItemGapIndexPath_;

  // Update bookkeeping.
  platform::Rect lastBounds_;
  platform::IndexSet committedHiddenSections_;
  platform::IndexSet sectionsToHide_, sectionsToShow_;
  platform::IndexSet committedAutoHiddenSections_;
  platform::IndexSet sectionsToAutoHide_, sectionsToAutoShow_;
  platform::IndexPathSet insertedItems_, deletedItems_;
  platform::IndexSet insertedSections_, deletedSections_;
  std::map<std::string, platform::IndexPathSet> supplementaryToInsert_, supplementaryToDelete_;
  std::map<std::int64_t, std::int64_t> lastItemCountBySection_;

  // Item accessories.
  AccessoryPtr itemAccessory_;
  std::vector<AccessoryPtr> displayedItemAccessories_;
  std::shared_ptr<platform::DisplayLink> displayLink_;
  std::optional<platform::IndexPath> pinnedItem_;
  double pinnedItemOffset_ = 0;
  std::map<platform::IndexPath, AccessoryPtr> displayedItemAccessoriesByIndexPath_;
  std::optional<platform::IndexPathSet> itemIndexPathsInItemAccessoryRow_;
};
