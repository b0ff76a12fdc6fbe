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
// completion that updates the cached children lists, expanded flags and
// badges and settles: it walks the lists as they now stand, rebuilds the
// tool tips and accessibility elements from that walk and, once no other
// change is under way, puts every row where the walk says and drops the
// layers that show no row. Each phase walks every item. Changes wait in a
// serial queue (queueChanges); only the few that must show at once (theme,
// key window, scale, selection highlight) are applied directly, and a
// direct apply never releases the queue. A direct apply may overlap a
// queued change: the settling of the last completion puts right whatever
// the overlap left.
//
// A layout pass of the root layer (a sublayer added or removed, new bounds)
// queues an empty change, which walks every item again unless the rows
// still stand as the last settling walk left them and nothing that walk
// read changed but the length along the bar: then only the length (and
// the upright accessibility frames) follow the bounds.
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
};

class QN_KIT_EXPORT QNSideBarView : public platform::View {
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
  double enumerateItemsWithChanges(const QNSideBarChanges* changes, const EnumerationBlock& block);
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
  // Frames and colour of the highlight layer for the marked item's record.
  void placeHighlight(const QNSideBarItemEnumInfo& info, QNSideBarItem& item, QNThemeUIState state);
  ItemPtr markedItem() const;
  void updateSideLength(double length, double duration);
  // An item's layers on their way to a place, held until the new length is known.
  struct PendingPlacement {
    ItemPtr item;
    platform::Rect before;  // the background layer's frame now
    platform::Rect background;
    platform::Rect content;
    double opacity = 0;
  };
  // Sets the layers of an item to a place, touching only what differs
  // (`current`: the background layer's frame now).
  static void placeItemLayers(QNSideBarItem& item, const platform::Rect& current,
                              const platform::Rect& background, const platform::Rect& content,
                              double opacity);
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
  // Kept from one animation walk to the next, empty: a list of every row
  // made and freed on each change has the allocator hand the memory back
  // to the system and fault it in again every time.
  std::vector<PendingPlacement> outOfSightBuffer_;
  void _addModification(const char* kind, const ItemPtr& object,
                        const std::function<std::optional<QNSideBarItemOperation>()>& itemRecord,
                        const std::function<std::optional<QNSideBarBadgeOperation>()>& badgeRecord);
  // The end of every completion: walks the lists as they now stand and
  // makes the tool tips and accessibility children anew from that walk;
  // drops this change's leavers that show no row. When no other change is
  // under way (`final`) it places the highlight, puts back any row whose
  // layer left this view's tree, and drops every layer that shows no row;
  // when another change overlapped this one (`replace`) it also puts every
  // row where the walk says at once: the phases of overlapping changes may
  // have placed rows for lists another completion then edited. (Without
  // an overlap the animation phase placed every row where the lists now
  // say; the invariant check below holds it to that.)
  void settleRows(const std::vector<ItemPtr>& leavers, bool final, bool replace);
  void rebuildToolTipAndAccessibility(const QNSideBarItemEnumInfo& info, const ItemPtr& item);
  // The one invariant of the change pipeline, checked after every
  // completion that leaves no change under way in builds without NDEBUG
  // (the tests'): every shown row stands where the lists say
  // (its layers, tool tip, accessibility entry and the highlight), and
  // no other layer shows. Aborts with what differs.
  void checkRowsStandWhereListsSay();
  // Turns every accessibility frame upright for a new height.
  void turnAccessibilityFrames(double height);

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
  // What the last settling walk (see settleRows) read: while it all holds,
  // every row still stands where the lists say and a layout pass only
  // follows the length. Dropped whenever a list changes outside a settling
  // walk; item edits (a new size, image or open state) and the view's own
  // settings that only store are part of the record.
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
    std::uint64_t itemEdits = 0;
    bool operator==(const LaidOut&) const = default;
  };
  LaidOut laidOut_;
  // The record a walk now would leave, for `length`.
  LaidOut currentLayoutInputs(double length) const;
  // Whether the rows stand as the last settling walk left them and a walk
  // now would place every item as it did (bounds along the bar aside,
  // unless they were or are empty).
  bool placesHoldForBounds() const;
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
  // One entry per shown row, in walk order.
  std::vector<std::shared_ptr<platform::AccessibilityElement>> accessibilityChildren_;
  // The height the frames were turned upright with.
  double accessibilityHeight_ = 0;
  QNSideBarOrientation orientation_ = QNSideBarOrientationVertical;
  bool showLabels_ = false;
  platform::Value labelAttributes_;
  double imageLabelSpacing_ = 10;
  std::shared_ptr<platform::Layer> rootLayer_;
  // The root layer may outlive the view: its callbacks reach the view
  // through this slot, which the destructor empties.
  std::shared_ptr<QNSideBarView*> layerTarget_;
};
