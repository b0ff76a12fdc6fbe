// The icon sidebar: a column (or row) of QNSideBarItem icons, optionally
// with titles, in a layer-hosting, flipped view. Every item is drawn by its
// own pair of layers; the view only places them, fades them in and out and
// tells the items when to redraw.
//
// Every visible change (new root items, groups opened or closed, items
// inserted, moved or removed, badge changes, selection, window activation,
// theme and scale) is a QNSideBarChanges applied in three phases: newcomers
// placed at their start without animation, everything animated to its place
// (0.2 s; items out of sight before and after only move there), then a
// completion that drops the leavers' layers, updates the cached children
// lists, expanded flags and badges, rebuilds tool tips and accessibility
// elements, and starts the next queued change. A change that only edits
// lists and badges walks the root items from the first it touches to the
// last: those ahead stand as the last walk left them and those behind only
// shift along the bar, so the phases move their layers and describe them
// from the places recorded on the items. A move of one root passes by the
// roots between its two places as well: they shift as a run, by the moved
// rows' length and a spacing. Rows passed by that shift and are out of
// sight before and after it are not moved one by one: their root owes
// them the shift (a pending shift per root item), paid when the next
// change walks them, comes into sight, or anything outside the phases
// reads them (their layers name the view as their position settler).
// Changes wait in a serial queue (queueChanges); only the few that must
// show at once (theme, key window, scale, selection highlight) are applied
// directly, and a direct apply never releases the queue, so queued changes
// never overlap.
//
// A layout pass of the root layer (a sublayer added or removed, new bounds)
// queues an empty change, which walks every item again only when the side
// across the bar or a setting the walk reads changed since the last walk;
// otherwise the places stand and only the length follows the bounds (the
// upright accessibility frames follow when next read).
//
// Tool tips and accessibility elements are described by the completion
// for the rows the change walked; the rows passed by keep their entries
// (those behind move in the lists by what the walked region gained or
// lost), and a root's pending shift is owed to its rows' tips and frames as
// to their layers: reading the tips or an element's frame settles first.
//
// The item tree itself (rootItems, items' own children) is not edited by
// changes: they edit the view's cached children lists.
//
// Files: QNSideBarView.cpp (set-up, tree, layout, sizing),
// QNSideBarViewThemes.cpp (colour themes), QNSideBarViewChanges.cpp (the
// queue and the phases), QNSideBarViewInteraction.cpp (mouse, selection,
// tool tips and accessibility).
//
// Main thread only. The queue, its busy flag and the start of an entry are
// guarded by the view's monitor, which is recursive: a queued callback runs
// under it (and may queue more), so the delegate and the group, told from
// click callbacks, must only queue changes, never wait for them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNBlockLayerDelegate.h"
#include "QNKit/sidebar/QNSideBarBadge.h"
#include "QNKit/sidebar/QNSideBarChanges.h"
#include "QNKit/sidebar/QNSideBarItem.h"
#include "QNKit/theme/QNThemeUIState.h"
#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/AccessibilityElement.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

class QNSideBarGroup;
class QNSideBarView;

namespace platform {
class KeyedUnarchiver;
}  // namespace platform

using QNSideBarOrientation = std::uint64_t;
inline constexpr QNSideBarOrientation QNSideBarOrientationVertical = 0;
inline constexpr QNSideBarOrientation QNSideBarOrientationHorizontal = 1;

using QNSideBarRevealMode = std::uint64_t;
inline constexpr QNSideBarRevealMode QNSideBarRevealModeExclusive = 0;
inline constexpr QNSideBarRevealMode QNSideBarRevealModeToggle = 1;

// 0 none; 1 a rounded rectangle around the selected item's top-level
// ancestor and its children; 2 the same, only when that ancestor has
// children; 3 a flat bar on the trailing edge of the selected item's row.
using QNSideBarHighlightStyle = std::uint64_t;

// What an item undergoes in the change being applied.
using QNSideBarItemChange = std::uint64_t;
inline constexpr QNSideBarItemChange QNSideBarItemChangeNone = 0;
inline constexpr QNSideBarItemChange QNSideBarItemChangeLeavingWithAncestor = 1;
inline constexpr QNSideBarItemChange QNSideBarItemChangeInserted = 2;
inline constexpr QNSideBarItemChange QNSideBarItemChangeRemoved = 3;

// Colour roles asked of the colour theme (0-11).
using QNSideBarThemeElement = std::uint64_t;

using QNSideBarColorThemeBlock = std::function<std::shared_ptr<const platform::Color>(
    std::uint64_t element, QNThemeUIState state, bool active)>;
// Compared by identity: items refill their image caches for a new theme.
using QNSideBarColorTheme = std::shared_ptr<const QNSideBarColorThemeBlock>;

// Supplies the children of items that hold none themselves.
class QNSideBarViewDatasource {
 public:
  virtual ~QNSideBarViewDatasource() = default;
  virtual std::optional<QNSideBarItems> sideBarChildrenOfItem(
      QNSideBarView& view, const QNSideBarItem::ItemPtr& item) = 0;
};

// Told about selections and clicks.
class QNSideBarViewDelegate {
 public:
  virtual ~QNSideBarViewDelegate() = default;
  virtual void sideBarItemSelected(QNSideBarView& view, const QNSideBarItem::ItemPtr& item) = 0;
  // The item's frame and the mouse position, in the view's coordinates.
  virtual void sideBarClickOnItem(QNSideBarView& view, const QNSideBarItem::ItemPtr& item,
                                  const platform::Rect& itemFrame,
                                  platform::Point mousePosition) = 0;
};

// The level record carried down the tree by the layout enumeration.
struct QNSideBarEnumInfo {
  QNSideBarItemChange change = QNSideBarItemChangeNone;
  bool presentAfter = true;
  bool presentBefore = true;
  platform::Rect parentRectBefore;
  platform::Rect parentRectAfter;
  platform::Rect previousRectBefore;
  platform::Rect previousRectAfter;
  double cursorBefore = 0;
  double cursorAfter = 0;
  double zPosition = 0;
  // The items (with their children) of this list the change leaves as the
  // last walk placed them, from the list's start.
  std::size_t unaffectedItems = 0;
  bool unaffected = false;
  // The root list only. The walk starts at `firstItem` (the cursors and
  // previous rects above are where the items before it end), and passes
  // by up to `passTrailing` items at the list's end, which the change
  // only shifts along the bar; the answer holds how many it passed by.
  std::size_t firstItem = 0;
  std::size_t passTrailing = 0;
  // The root list only. Items [middleFrom, middleEnd), the roots from
  // `middleCached` on in the cached list, shift as a whole: the walk
  // passes them by once the cursor has left the start, answering from
  // where, their shift and how many rows it had handed on by then.
  std::size_t middleFrom = 0;
  std::size_t middleEnd = 0;
  std::size_t middleCached = 0;
  double middleShift = 0;
  std::size_t rowsAheadOfMiddle = 0;
  // The root list only: the change moves one root from `movedFrom` to
  // `movedTo` and does nothing else to the list, which the walk then
  // reads in place instead of copying it edited.
  std::size_t movedFrom = 0;
  std::size_t movedTo = 0;
  // The rows this level handed to the block.
  std::size_t rowsVisited = 0;
};

// The root items (with their children) a change's walk may pass by: the
// first `leading` stand where the last walk left them, the last
// `trailing` move by `shift` along the bar and change nothing else.
struct QNSideBarPassedRoots {
  std::size_t leading = 0;
  std::size_t trailing = 0;
  double shift = 0;
  // A move of one root from `movedFrom` to `movedTo` (counted without it;
  // equal for none) may also pass by the roots between its two places,
  // [middleBegin, middleEnd) in the list before the change: they move by
  // `middleShift` along the bar and change nothing else. The walk answers
  // the part it passed by and how many rows it handed on ahead of it.
  std::size_t movedFrom = 0;
  std::size_t movedTo = 0;
  std::size_t middleBegin = 0;
  std::size_t middleEnd = 0;
  double middleShift = 0;
  std::size_t rowsAheadOfMiddle = 0;
  bool passesBy() const { return leading + trailing + (middleEnd - middleBegin) > 0; }
};

// The item record handed to the enumeration's callback.
struct QNSideBarItemEnumInfo {
  QNSideBarItemChange change = QNSideBarItemChangeNone;
  bool presentAfter = true;
  bool presentBefore = true;
  std::int64_t index = 0;
  double zPosition = 0;
  platform::Rect parentRectBefore;
  platform::Rect parentRectAfter;
  platform::Rect previousRectBefore;
  platform::Rect previousRectAfter;
  platform::Rect rowRectBefore;
  platform::Rect rowRectAfter;
  platform::Rect rectBefore;
  platform::Rect rectAfter;
  platform::Rect hitRect;
  bool expandedBefore = false;
  bool expandedAfter = false;
  bool selected = false;
  bool first = false;
  bool last = false;
  // Placed, drawn and described by the last walk, and left so by this
  // change: the phases may pass it by.
  bool unaffected = false;
};

class QN_KIT_EXPORT QNSideBarView : public platform::View,
                                    public platform::LayerPositionSettler,
                                    public platform::AccessibilityFrameSettler {
 public:
  using ItemPtr = QNSideBarItem::ItemPtr;
  using Items = QNSideBarItems;
  // Set `stop` to end the list the item belongs to.
  using EnumerationBlock =
      std::function<void(const QNSideBarItemEnumInfo& info, platform::Layer& rootLayer,
                         const ItemPtr& item, bool& stop)>;
  // A queued callback answers a change to apply, or null to go on at once.
  using ChangeBlock = std::function<QNSideBarChangesPtr()>;
  using QueueEntry = std::variant<QNSideBarChangesPtr, ChangeBlock>;

  // Whether the view's window is key, as last seen.
  enum class KeyWindowState : std::int8_t { No = 0, Yes = 1, Unknown = 2 };

  explicit QNSideBarView(platform::Rect frame = {});
  ~QNSideBarView() override;
  static std::shared_ptr<QNSideBarView> initWithFrame(platform::Rect frame);
  // From a window's archive: the view's frame (see platform/ui/ViewCoding.h),
  // then the same set-up as initWithFrame; null when the record is malformed.
  static std::shared_ptr<QNSideBarView> initWithCoder(platform::KeyedUnarchiver& coder);
  // Registers "QNSideBarView", a kind of "NSView", with the archive class
  // registry. Once; later calls do nothing.
  static void registerArchiveClass();

  bool isFlipped() const override { return true; }
  bool isOpaque() const override { return false; }

  // --- Properties (setters only store unless said otherwise) ---
  std::shared_ptr<QNSideBarGroup> group() const { return group_.lock(); }
  void setGroup(const std::shared_ptr<QNSideBarGroup>& group) { group_ = group; }
  QNSideBarRevealMode revealMode() const { return revealMode_; }
  void setRevealMode(QNSideBarRevealMode mode) { revealMode_ = mode; }
  const std::optional<Items>& rootItems() const { return rootItems_; }
  // Drops the cached root list; the items show with the next applied change.
  void setRootItems(std::optional<Items> items);
  const ItemPtr& highlightedItem() const { return highlightedItem_; }
  const ItemPtr& selectedItem() const { return selectedItem_; }
  // Stores only: nothing redraws and nobody is told.
  void setSelectedItem(ItemPtr item) { selectedItem_ = std::move(item); }
  double leadingMargin() const { return leadingMargin_; }
  void setLeadingMargin(double margin) { leadingMargin_ = margin; }
  double trailingMargin() const { return trailingMargin_; }
  void setTrailingMargin(double margin) { trailingMargin_ = margin; }
  double itemSpacing() const { return itemSpacing_; }
  void setItemSpacing(double spacing) { itemSpacing_ = spacing; }
  // Not retained.
  std::shared_ptr<QNSideBarViewDatasource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<QNSideBarViewDatasource>& source) {
    dataSource_ = source;
  }
  std::shared_ptr<QNSideBarViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QNSideBarViewDelegate>& delegate) { delegate_ = delegate; }
  bool automaticBadgeComputation() const { return automaticBadgeComputation_; }
  void setAutomaticBadgeComputation(bool on) { automaticBadgeComputation_ = on; }
  bool drawCircleAroundSelectedProfileItems() const {
    return drawCircleAroundSelectedProfileItems_;
  }
  void setDrawCircleAroundSelectedProfileItems(bool on) {
    drawCircleAroundSelectedProfileItems_ = on;
  }
  bool dimUnselectedProfileItems() const { return dimUnselectedProfileItems_; }
  void setDimUnselectedProfileItems(bool on) { dimUnselectedProfileItems_ = on; }
  QNSideBarHighlightStyle highlightStyle() const { return highlightStyle_; }
  // Shows the highlight layer (radius 5 for styles 1 and 2, 0 for 3) or hides it (0).
  void setHighlightStyle(QNSideBarHighlightStyle style);
  double highlightFlatSize() const { return highlightFlatSize_; }
  void setHighlightFlatSize(double size) { highlightFlatSize_ = size; }
  const std::shared_ptr<platform::Layer>& highlightedBackgroundLayer() const {
    return highlightedBackgroundLayer_;
  }
  void setHighlightedBackgroundLayer(std::shared_ptr<platform::Layer> layer) {
    highlightedBackgroundLayer_ = std::move(layer);
  }
  const QNSideBarColorTheme& colorTheme() const { return colorTheme_; }
  // Flushes every shown item's image cache and applies an empty change directly.
  void setColorTheme(QNSideBarColorTheme theme);
  QNSideBarOrientation orientation() const { return orientation_; }
  void setOrientation(QNSideBarOrientation orientation) { orientation_ = orientation; }
  bool showLabels() const { return showLabels_; }
  void setShowLabels(bool show) { showLabels_ = show; }
  const platform::Value& labelAttributes() const { return labelAttributes_; }
  void setLabelAttributes(platform::Value attributes) { labelAttributes_ = std::move(attributes); }
  double imageLabelSpacing() const { return imageLabelSpacing_; }
  void setImageLabelSpacing(double spacing) { imageLabelSpacing_ = spacing; }
  const std::vector<std::shared_ptr<platform::AccessibilityElement>>& accessibilityChildren()
      const {
    return accessibilityChildren_;
  }
  std::string accessibilityLabel() const { return "Sidebar"; }
  platform::Rect highlightRect() const { return highlightRect_; }
  double viewVariableSideLength() const { return viewVariableSideLength_; }
  const std::shared_ptr<platform::LayoutConstraint>& variableSideLengthConstraint() const {
    return variableSideLengthConstraint_;
  }
  KeyWindowState isInKeyWindow() const { return isInKeyWindow_; }

  // --- Item tree ---
  // The children shown under the item (the root items for null); cached.
  std::optional<Items> childrenOfItem(const ItemPtr& item);
  // The same list, shared with the cache instead of copied (null: none).
  std::shared_ptr<const Items> sharedChildrenOfItem(const ItemPtr& item);
  void _invalidateCacheForChildrenOfItem(const ItemPtr& item);
  ItemPtr itemForRepresentedObjectPath(const std::vector<platform::Value>& path);
  // The item's rect in the current layout; false when it is not shown.
  bool rectangle(platform::Rect* rect, const ItemPtr& item);

  // --- Layout ---
  // Walks the layout that results from the change; answers the content length.
  // `passed`, when given, names the root items the walk may pass by (see
  // passableRootsForChange; valid only while the places the last walk left
  // hold) and is answered with those it did pass by, which the block never
  // sees. The items after them it walks; the items it cannot pass by at
  // the start it walks marked unaffected.
  double enumerateItemsWithChanges(const QNSideBarChanges* changes, const EnumerationBlock& block,
                                   QNSideBarPassedRoots* passed = nullptr);
  QNSideBarEnumInfo _enumerateItems(const std::shared_ptr<const Items>& items,
                                    const ItemPtr& parent, const QNSideBarChanges* changes,
                                    platform::Layer& layer, QNSideBarEnumInfo info,
                                    const EnumerationBlock& block);
  void updateConstraints() override;
  platform::Size intrinsicContentSize() const override;

  // --- Services for items and badges ---
  std::shared_ptr<const platform::Color> themeColorForElement(std::uint64_t element,
                                                              QNThemeUIState state,
                                                              bool active) const;
  static QNSideBarColorTheme defaultTheme();
  static QNSideBarColorTheme lightTheme();
  static QNSideBarColorTheme darkTheme();
  static QNSideBarColorTheme darkLabeledSideBarTheme();
  QNThemeUIState sideBarViewUIState() const;
  platform::Rect sideBarViewBounds() const { return bounds(); }
  platform::Rect sideBarViewFrame() const { return frame(); }
  // 0 without a window.
  double sideBarBackingScaleFactor() const;

  // --- Layer hooks ---
  void qnsvLayoutSublayersOfLayer(platform::Layer& layer);
  platform::Value qnsvActionForLayer(platform::Layer& layer, std::string_view key);
  void viewDidChangeBackingProperties();
  void _adjustContentsScale();
  void viewDidMoveToWindow() override;

  // --- Recording changes (QNSideBarViewChanges.cpp) ---
  // Outside beginUpdates/endUpdates each queues a change of its own; null
  // arguments record nothing. The animation argument has no effect.
  void insertItems(const Items& items, std::uint64_t index, const ItemPtr& parent,
                   std::uint64_t animation = 0);
  void insertItems(const Items& items, std::int64_t offset, const ItemPtr& toItem,
                   const ItemPtr& parent, std::uint64_t animation);
  void moveItem(const ItemPtr& item, std::uint64_t index, std::uint64_t animation = 0);
  void moveItem(const ItemPtr& item, std::int64_t offset, const ItemPtr& toItem,
                std::uint64_t animation);
  void removeItems(const Items& items, const ItemPtr& parent, std::uint64_t animation = 0);
  void addBadges(const QNSideBarBadges& badges, const ItemPtr& item);
  void updateBadges(const QNSideBarBadges& badges, const ItemPtr& item);
  void removeBadges(const QNSideBarBadges& badges, const ItemPtr& item);
  void removeAllBadgesWithTypeIdentifier(const std::optional<std::string>& identifier,
                                         const ItemPtr& item);
  void beginUpdates();
  void endUpdates();

  // --- Queue and application ---
  void queueChanges(QueueEntry entry);
  void performNextChange();
  // A direct apply (not through the queue); null does nothing.
  void applyChangesDict(const QNSideBarChangesPtr& changes);
  // Queues a rebuild of every item from the data.
  void reloadData();
  bool changesQueueBusy() const { return changesQueueBusy_; }
  std::size_t changesQueueCount() const { return changesQueue_.size(); }
  // Runs `changes` in an animation group of `duration`, then lays out the
  // superview (or the view); nothing without changes.
  void sideBarAnimateWithDuration(double duration, const std::function<void()>& changes,
                                  const std::function<void(bool)>& completion);

  // The parent's list (null: none) with the change's item operations
  // applied; none when no operation edits it, so the list stands as it is.
  std::optional<Items> _applyItemChangesDict(const QNSideBarChanges* changes, const Items* children,
                                             const QNSideBarItem* parent, Items* added,
                                             Items* removed, bool deferRemovals) const;
  // The item's badges with the change's badge operations applied.
  std::optional<QNSideBarBadges> _applyBadgeChangesDict(const QNSideBarChanges* changes,
                                                        const QNSideBarItem& item,
                                                        QNSideBarBadges* added,
                                                        QNSideBarBadges* removed,
                                                        bool deferRemovals) const;
  // Every ancestor of the items named under "modifyBadges".
  std::vector<ItemPtr> _determineParentsOfBadgeChangingItemsForChangesDict(
      const QNSideBarChanges* changes) const;

  // --- Mouse, selection, accessibility (QNSideBarViewInteraction.cpp) ---
  void mouseDown(const platform::UIEvent& event) override;
  void mouseDragged(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void _handleMouseEvent(const platform::UIEvent& event);
  void _handleUserInputEventWithPosition(platform::Point point, bool pressed);
  void setHighlightedItem(const ItemPtr& item);
  void eventItemClicked(const ItemPtr& item, const platform::Rect& itemFrame,
                        platform::Point mousePosition);
  void eventSelectItem(const ItemPtr& item);
  QNSideBarChangesPtr _toggleItemDict(const ItemPtr& item, bool updateSelection,
                                      bool* selectedIntoItem);
  void expandItem(const ItemPtr& item, bool updateSelection);
  void collapseItem(const ItemPtr& item, bool updateSelection);
  void setToggleState(bool state, const ItemPtr& item, bool animated);
  void refreshLayerContentOfItem(const ItemPtr& item, bool animated);

  std::size_t childrenCacheCountForTesting() const { return childrenCache_.size(); }
  // What each root item's rows are owed along the bar (see pendingShifts_).
  const std::vector<double>& pendingShiftsForTesting() const { return pendingShifts_; }
  // Whether the view holds a cached children list for the item (null: the root).
  bool hasCachedChildrenForTesting(const ItemPtr& item) const {
    return childrenCache_.count(item ? QNSideBarItemKey(item) : QNSideBarItemKey()) > 0;
  }

 private:
  struct AppliedChange;

  void _sharedInit();
  void keyWindowChanged(const platform::Notification& notification);
  // Applies one change; only a change the queue started releases it.
  void applyChanges(QNSideBarChangesPtr changes, bool startedByQueue);
  void runPlacementPhase(AppliedChange& change);
  void runAnimationPhase(const std::shared_ptr<AppliedChange>& change);
  void runCompletionPhase(const std::shared_ptr<AppliedChange>& change);
  // Runs `phase` with the change when both it and the view are still there.
  static std::function<void()> phaseCallback(
      const std::weak_ptr<platform::Object>& view, const std::weak_ptr<AppliedChange>& change,
      void (QNSideBarView::*phase)(const std::shared_ptr<AppliedChange>&));
  void finishQueuedChange();
  void placeBadges(const QNSideBarItemEnumInfo& info, const ItemPtr& item,
                   const AppliedChange& change, const platform::Rect& background,
                   const platform::Rect& content, bool animating, QNThemeUIState state);
  platform::Rect badgePlacement(QNSideBarBadge& badge, QNSideBarItem& item,
                                const platform::Rect& background, const platform::Rect& content,
                                double scale);
  platform::Rect highlightRectForRecord(const QNSideBarItemEnumInfo& info, QNSideBarItem& item);
  ItemPtr markedItem() const;
  void updateSideLength(double length, double duration);
  // An item's layers on their way to a place, held until the new length is known.
  struct PendingPlacement {
    ItemPtr item;
    platform::Rect before;
    platform::Rect background;
    platform::Rect content;
    double opacity = 0;
  };
  // Sets the layers of an item that has a new place, recording what they got.
  void placeItemLayers(QNSideBarItem& item, const platform::Rect& background,
                       const platform::Rect& content, double opacity);
  // The part of the view on screen (all of it without a window).
  platform::Rect visibleRegion() const;
  // `seen` grown by what a new length may bring into sight: the view's
  // contents move under its superview by at most the difference, either way
  // along the axis.
  platform::Rect mayComeIntoSight(platform::Rect seen, double length) const;
  // Places the items found out of sight, animating only those the new
  // length brings into it.
  void placeOutOfSight(const std::vector<PendingPlacement>& pending, platform::Rect seen,
                       double length);
  void _addModification(const char* kind, const ItemPtr& object,
                        const std::function<std::optional<QNSideBarItemOperation>()>& itemRecord,
                        const std::function<std::optional<QNSideBarBadgeOperation>()>& badgeRecord);
  // One pass of the completion over the change's walk: drops the leavers'
  // layers and brings the tool tips and accessibility children to what the
  // walk shows. Only the entries of items that came, went or moved are
  // touched, unless `whole` (every entry made anew). Answers false when the
  // last description cannot be followed that way (an item shown twice, one
  // gone without leaving, a tip removed from outside): a whole pass is due.
  bool describeShownItems(AppliedChange& change, bool whole);
  struct DescriptionPass;
  void rebuildToolTipAndAccessibility(const QNSideBarItemEnumInfo& info, const ItemPtr& item,
                                      DescriptionPass& pass);
  // Replaces the `count` accessibility entries from slot `at` with [from, to).
  void replaceEntries(std::size_t at, std::size_t count,
                      std::vector<std::shared_ptr<platform::AccessibilityElement>>::iterator from,
                      std::vector<std::shared_ptr<platform::AccessibilityElement>>::iterator to);
  // Whether the record is listed in the description the lists hold.
  bool listsDescription(const QNSideBarItem::SideBarDescription& record) const;
  // Moves a listed row's record, tip and accessibility frame along the bar.
  void shiftDescription(QNSideBarItem& item, double shift);
  // Turns every accessibility frame upright for a new height, by the difference.
  void turnAccessibilityFrames(double height);
  // Brings describedRows_ in step with the root list the completion left:
  // counted anew for the roots the change walked, or for all of them.
  void recountDescribedRows(const QNSideBarPassedRoots& passed, std::size_t rootsBefore, bool all);
  // Told before an element's frame or the tool tips are read: settles every row.
  void settleAccessibilityFrame(platform::AccessibilityElement& element) override;
  void settleToolTipRects() override;

  std::weak_ptr<QNSideBarGroup> group_;
  QNSideBarRevealMode revealMode_ = QNSideBarRevealModeExclusive;
  std::optional<Items> rootItems_;
  ItemPtr highlightedItem_;
  ItemPtr selectedItem_;
  std::shared_ptr<QNBlockLayerDelegate> layerDelegate_;
  std::vector<QueueEntry> changesQueue_;
  bool changesQueueBusy_ = false;
  // The changes between their placement and their completion. Only the
  // view holds them: the transactions' completions refer to them weakly,
  // so that a view that goes mid-change takes its changes along.
  std::vector<std::shared_ptr<AppliedChange>> changesInFlight_;
  // The empty change the last layout pass queued (see qnsvLayoutSublayersOfLayer).
  QNSideBarChangesPtr pendingLayoutChange_;
  // The bounds size and content length of the last walk that placed the
  // items. Places depend on the side across the bar only (and on whether
  // the bounds are empty): a layout pass that finds that side unchanged
  // leaves the places alone.
  // The view's own settings a walk reads are part of the record: setters
  // that only store are picked up by the next full walk.
  struct LaidOut {
    bool valid = false;
    platform::Size bounds;
    double length = 0;
    QNSideBarOrientation orientation = 0;
    double spacing = 0;
    double leadingMargin = 0;
    double trailingMargin = 0;
    bool showLabels = false;
    const QNSideBarItem* selected = nullptr;
    QNSideBarHighlightStyle highlightStyle = 0;
    double highlightFlatSize = 0;
    const void* theme = nullptr;
    QNThemeUIState state = 0;
    double scale = 0;
    // Items edited in place since (QNSideBarItem::editCount) need a walk.
    std::uint64_t itemEdits = 0;
    bool operator==(const LaidOut&) const = default;
  };
  LaidOut laidOut_;
  // The root items (with their children) ahead of and behind everything
  // the change touches; none when it cannot tell.
  QNSideBarPassedRoots passableRootsForChange(const QNSideBarChanges& changes,
                                              const ItemPtr& markedItem);
  // Calls `visit` for the roots [begin, end) of `roots` and the children
  // they show, in walk order (children before their parent).
  template <typename Visit>
  void forEachShownRow(const Items& roots, std::size_t begin, std::size_t end, const Visit& visit);
  template <typename Visit>
  void forEachShownRowOf(const ItemPtr& item, const Visit& visit);
  // Whether the rows of the roots [begin, end) show, drawn, where the
  // placement records say: what a walk may pass by. Not looked at row by
  // row while rowsStand_.
  bool rowsStandAsPlaced(const Items& roots, std::size_t begin, std::size_t end);
  // Every shown row stands as placed: set by a completion that leaves no
  // change in flight (its walk placed the rows it did not pass by, and
  // those it passed by stood), dropped once the next change's placement
  // phase has run (or when another change is under way) and when the rows'
  // lists or layers change outside the phases. Item edits (a new size,
  // image or open state) are not covered: they make the next change walk
  // every item.
  bool rowsStand_ = false;
  // The root's last row in walk order, whose end is where its rows end;
  // null when the walk cannot tell (children it counts but never shows).
  ItemPtr lastShownRow(ItemPtr root);
  // Moves the layers of the rows the change's walk passed by behind it and
  // between a move's two places that may be in sight (of mayComeIntoSight)
  // before or after; the others' roots owe them the shift.
  void shiftPassedRows(const AppliedChange& change, const platform::Rect& seen, double length,
                       std::vector<PendingPlacement>& outOfSight);
  void shiftPassedRun(const Items& roots, std::size_t from, std::size_t to, double shift,
                      const platform::Rect& seen, double length,
                      std::vector<PendingPlacement>& outOfSight);
  // Pending shifts. The rows of root i (itself and the children it shows)
  // stand pendingShifts_[i] further along the bar than their placement
  // records and background layer frames say. Kept in step with the cached
  // root list (empty without one); only rows that stand as placed, out of
  // sight, are ever left owing.
  std::vector<double> pendingShifts_;
  std::size_t owingRoots_ = 0;  // the entries that are not 0
  // Held while the phases place layers or describe rows they have settled:
  // a layer's or an element's settler call then asks for nothing.
  int placingLayers_ = 0;
  struct PlacingLayers;
  // Pays root i's pending shift to its rows' records and layers (no animation).
  void settleRoot(std::size_t index);
  void settleRoots(std::size_t begin, std::size_t end);
  // Free when nothing is owed.
  void settleAllRows();
  void addPendingShift(std::size_t index, double shift);
  // Where root i starts along the bar now: its record and what it is owed.
  double rootStart(const Items& roots, std::size_t index) const;
  // Told before a row's background layer is read: settles every row.
  void settleLayerPosition(platform::Layer& layer) override;
  std::shared_ptr<platform::LayerPositionSettler> positionSettlerForRows();
  // The record a walk now would leave, for `length`.
  LaidOut currentLayoutInputs(double length) const;
  // Whether a walk now would place every item as the recorded one did:
  // the same inputs, bounds along the bar aside (unless they were or are empty).
  bool layoutInputsHold(const LaidOut& walked) const;
  bool placesHoldForBounds() const { return laidOut_.valid && layoutInputsHold(laidOut_); }
  // Walks the items for a phase of the change: the first phase records the
  // walk, the later ones replay it while nothing it read has changed. A
  // replay hands the rows the first walk passed by too, in walk order
  // (their records carry places, presence and selection only; the rows
  // behind at the places the animation phase gave them), unless
  // `passedRows` is false.
  double walkChange(AppliedChange& change, const EnumerationBlock& block, bool passedRows = true);
  // A layout pass that keeps every place: the side length follows the
  // bounds, nothing else moves.
  void applyLengthOnlyLayout();
  // Children per parent, keyed without retaining the parent (root: empty key).
  // Shared, so that a layout walk holds a list without copying it; the
  // completion edits a list in place only while nobody else holds it.
  std::map<QNSideBarItemKey, std::shared_ptr<Items>, std::owner_less<>> childrenCache_;
  // The children this view linked to their parent itself (data-source
  // answers): the only parent links it clears when it goes.
  std::vector<std::weak_ptr<QNSideBarItem>> linkedChildren_;
  KeyWindowState isInKeyWindow_ = KeyWindowState::Unknown;
  double leadingMargin_ = 0;
  double trailingMargin_ = 10;
  double itemSpacing_ = 10;
  std::weak_ptr<QNSideBarViewDatasource> dataSource_;
  std::weak_ptr<QNSideBarViewDelegate> delegate_;
  bool automaticBadgeComputation_ = true;
  bool drawCircleAroundSelectedProfileItems_ = true;
  bool dimUnselectedProfileItems_ = true;
  QNSideBarChangesPtr recordedUpdates_;
  // Counts eventSelectItem calls, so that a click selects its item once.
  std::uint64_t selectionCount_ = 0;
  std::int64_t recordingNestLevel_ = 0;
  double viewVariableSideLength_ = 0;
  std::shared_ptr<platform::LayoutConstraint> variableSideLengthConstraint_;
  platform::Rect highlightRect_;
  QNSideBarHighlightStyle highlightStyle_ = 0;
  double highlightFlatSize_ = 2;
  std::shared_ptr<platform::Layer> highlightedBackgroundLayer_;
  QNSideBarColorTheme colorTheme_;
  // One entry per shown row, in walk order. The rows a root owes a shift
  // keep their tips and frames where their description records say until
  // settled, as their layers do.
  std::vector<std::shared_ptr<platform::AccessibilityElement>> accessibilityChildren_;
  // The height every frame is turned upright with. A new height turns
  // them all when one is next read (see settleAccessibilityFrame).
  double accessibilityHeight_ = 0;
  // The description the lists hold (see QNSideBarItem::SideBarDescription;
  // 0: none yet; a whole pass starts a new one), and the item edit count
  // then: any edit since may have changed a title or a role.
  std::uint64_t describedCompletion_ = 0;
  std::uint64_t describedEdits_ = 0;
  // The entries each root's rows hold, in step with the cached root list:
  // a change finds the slots of the region it walked from them.
  std::vector<std::size_t> describedRows_;
  QNSideBarOrientation orientation_ = QNSideBarOrientationVertical;
  bool showLabels_ = false;
  platform::Value labelAttributes_;
  double imageLabelSpacing_ = 10;
  std::shared_ptr<platform::Layer> rootLayer_;
  // The root layer may outlive the view: its callbacks reach the view
  // through this slot, which the destructor empties.
  std::shared_ptr<QNSideBarView*> layerTarget_;
};
