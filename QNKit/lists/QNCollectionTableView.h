// QNCollectionTableView: the collection view of collection tables. It hands
// out off-screen template items and supplementary views for measuring rows
// (one cached per reuse identifier, never shown), scrolls to items and
// sections without hiding them under the pinned section header and footer,
// reports clicks, Return and context menus to its delegate, finds the
// section segment of an item, and on AppKit older than 1504 turns item
// insertions, deletions and moves into a reload. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "QNKit/QNKitExport.h"
#include "platform/collection/CollectionView.h"
#include "platform/collection/IndexPath.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class QNCollectionTableView;
class QNCollectionTableViewLayout;
namespace platform {
class Menu;
class UIEvent;
}  // namespace platform

// Operations a row item or supplementary view may have; the view calls them
// when the object adopts the interface (the row item does).
class QN_KIT_EXPORT QNCollectionTableViewTemplateElement {
 public:
  virtual ~QNCollectionTableViewTemplateElement() = default;
  virtual void setIsTemplate(bool isTemplate) = 0;
};

class QN_KIT_EXPORT QNCollectionTableViewIndexedItem : public QNCollectionTableViewTemplateElement {
 public:
  virtual void setItemIndexPath(const std::optional<platform::IndexPath>& path) = 0;
  // The view the row's content lives in (measured for its height).
  virtual std::shared_ptr<platform::View> contentView() const = 0;
};

enum class QNCollectionTableViewDelegateOperation {
  ItemClicked,
  MenuForEvent,
  WillOpenMenu,
  DidCloseMenu,
};

// The delegate's optional operations; an operation the delegate does not
// say it answers is not called.
class QN_KIT_EXPORT QNCollectionTableViewDelegate
    : public virtual platform::CollectionViewDelegate {
 public:
  virtual bool respondsToCollectionTableViewDelegateOperation(
      QNCollectionTableViewDelegateOperation operation) const {
    return false;
  }
  virtual void collectionViewItemClickedAtIndexPath(QNCollectionTableView& view,
                                                    const platform::IndexPath& path) {}
  // `path` is the item under the event's location, none over empty space.
  virtual std::shared_ptr<platform::Menu> collectionViewMenuForEvent(
      QNCollectionTableView& view, const platform::UIEvent& event,
      const std::optional<platform::IndexPath>& path) {
    return nullptr;
  }
  virtual void collectionViewWillOpenMenu(QNCollectionTableView& view,
                                          const std::shared_ptr<platform::Menu>& menu,
                                          const platform::UIEvent& event) {}
  virtual void collectionViewDidCloseMenu(QNCollectionTableView& view,
                                          const std::shared_ptr<platform::Menu>& menu,
                                          const platform::UIEvent& event) {}
};

// The collection table view's animator proxy (`animator`). From AppKit 1504
// on, what goes through it runs inside an animation group (the current
// context's duration, on the clock): scrolling moves gradually, and an
// update's completion runs once everything animated in its group has ended.
// Below 1504 it stands for the view itself: scrolls land at once, item
// changes become reloads, completions run at once.
class QN_KIT_EXPORT QNCollectionTableViewAnimator {
 public:
  QNCollectionTableViewAnimator(const std::shared_ptr<QNCollectionTableView>& view, bool animates);

  // False: the proxy is the view itself.
  bool animates() const { return animates_; }

  // `completion` (may be empty) hears true once the update is done and
  // whatever it animated has ended.
  void performBatchUpdates(const std::function<void()>& updates,
                           std::function<void(bool finished)> completion = nullptr);
  void insertItemsAtIndexPaths(const platform::IndexPathSet& paths);
  void deleteItemsAtIndexPaths(const platform::IndexPathSet& paths);
  void moveItemAtIndexPath(const platform::IndexPath& from, const platform::IndexPath& to);
  void reloadData();
  void scrollToItemsAtIndexPaths(const platform::IndexPathSet& paths, unsigned scrollPosition);
  void scrollToSection(std::int64_t section, bool includeSelection, unsigned scrollPosition);

 private:
  // Runs `change` in a group of its own while animating, else at once.
  void run(const std::function<void(QNCollectionTableView&)>& change,
           std::function<void()> completion = nullptr);

  std::weak_ptr<QNCollectionTableView> view_;
  bool animates_;
};

class QN_KIT_EXPORT QNCollectionTableView : public platform::CollectionView {
 public:
  explicit QNCollectionTableView(platform::Rect frame = {});
  ~QNCollectionTableView() override;

  // The delegate when it is a collection table view delegate; with an
  // operation, only when it answers that.
  std::shared_ptr<QNCollectionTableViewDelegate> tableDelegate() const;
  std::shared_ptr<QNCollectionTableViewDelegate> delegateFor(
      QNCollectionTableViewDelegateOperation operation) const;
  // The layout when it is a collection table layout.
  QNCollectionTableViewLayout* tableLayout() const;

  // --- Registration and templates ---
  void registerItemClass(ItemFactory factory, const std::string& identifier) override;
  void registerSupplementaryViewClass(SupplementaryViewFactory factory, const std::string& kind,
                                      const std::string& identifier) override;
  std::shared_ptr<platform::CollectionViewItem> makeItemWithIdentifier(
      const std::string& identifier, const platform::IndexPath& path) override;
  std::shared_ptr<platform::View> makeSupplementaryViewOfKind(
      const std::string& kind, const std::string& identifier,
      const platform::IndexPath& path) override;
  std::shared_ptr<platform::CollectionViewItem> makeTemplateItemWithIdentifier(
      const std::string& identifier, const platform::IndexPath& path);
  std::shared_ptr<platform::View> makeTemplateSupplementaryViewWithIdentifier(
      const std::string& identifier, const platform::IndexPath& path);
  bool makeTemplateItems() const { return makeTemplateItems_; }
  void setMakeTemplateItems(bool make) { makeTemplateItems_ = make; }
  bool honorSectionInsetsWhenScrollingToItem() const { return honorSectionInsets_; }
  void setHonorSectionInsetsWhenScrollingToItem(bool honor) { honorSectionInsets_ = honor; }

  // --- Scrolling ---
  // Where the visible rect's origin goes to show `rect` at the position
  // (CollectionViewScrollPosition bits; the first of Top, Bottom,
  // CenteredVertically, NearestHorizontalEdge that is set decides).
  platform::Point scrollPointForRect(const platform::Rect& rect, bool isItemsRect,
                                     const platform::Rect& fromVisibleRect,
                                     const platform::EdgeInsets& contentInsets,
                                     unsigned scrollPosition) const;
  // Scrolls the clip view there and invalidates the layout; animated, the
  // clip view's animator moves its bounds origin over the current animation
  // context's duration, and the layout hears the bounds where it ends.
  void scrollToRect(const platform::Rect& rect, unsigned scrollPosition, bool isItemsRect,
                    bool animated);
  void scrollToSection(std::int64_t section, bool includeSelection, unsigned scrollPosition,
                       bool animated);
  void scrollToItemsAtIndexPaths(const platform::IndexPathSet& paths, unsigned scrollPosition,
                                 bool animated);
  void scrollToItemsAtIndexPaths(const platform::IndexPathSet& paths, unsigned scrollPosition) {
    scrollToItemsAtIndexPaths(paths, scrollPosition, false);
  }
  // The union of the items' layout frames (an item without attributes
  // counts as the zero rect).
  platform::Rect _itemsRectForItemsAtIndexPaths(const platform::IndexPathSet& paths);
  // The pinned header and footer's room, with the section insets for an
  // items rect, plus the content insets' top and bottom.
  platform::EdgeInsets _reservedSpaceInsetsForVisibelRect(const platform::Rect& visibleRect,
                                                          const platform::EdgeInsets& contentInsets,
                                                          bool includeItemRectSpacing) const;

  // {section, segment number} of the item (segment 0 without a match).
  platform::IndexPath sectionSegmentIndexPathForItemAtIndexPath(const platform::IndexPath& path);

  // Prepares the visible rect whatever is asked: nothing ahead of it.
  void prepareContentInRect(const platform::Rect& rect) override;

  // --- Events ---
  void mouseDown(const platform::UIEvent& event) override;
  void mouseUp(const platform::UIEvent& event) override;
  void insertNewline() override;
  std::shared_ptr<platform::Menu> menuForEvent(const platform::UIEvent& event) override;
  void willOpenMenu(const std::shared_ptr<platform::Menu>& menu,
                    const platform::UIEvent& event) override;
  void didCloseMenu(const std::shared_ptr<platform::Menu>& menu,
                    const platform::UIEvent& event) override;

  // The animator proxy; below AppKit 1504 it is the view itself. (The
  // view's own ViewAnimator stays reachable as View::animator.)
  QNCollectionTableViewAnimator animator();

  // --- Updates (a reload on AppKit older than 1504) ---
  void insertItemsAtIndexPaths(const platform::IndexPathSet& paths) override;
  void deleteItemsAtIndexPaths(const platform::IndexPathSet& paths) override;
  void moveItemAtIndexPath(const platform::IndexPath& from, const platform::IndexPath& to) override;

 private:
  bool makeTemplateItems_ = false;
  bool honorSectionInsets_ = true;
  std::map<std::string, ItemFactory> itemClassesByIdentifier_;
  std::map<std::string, std::shared_ptr<platform::CollectionViewItem>> templateItemsByIdentifier_;
  std::map<std::string, SupplementaryViewFactory> supplementaryViewClassesByIdentifier_;
  std::map<std::string, std::shared_ptr<platform::View>> templateSupplementaryViewsByIdentifier_;
  bool clickValid_ = false;
  platform::Point clickStartPoint_;
};
