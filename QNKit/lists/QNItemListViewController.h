// The item list: a popover showing a data source's items in an outline, one
// to pick (mode pick: a press, Return, or closing the popover over a hovered
// row reports it) or many to tick (mode edit: a checkbox per item). The
// popover is sized to the rows' content, never narrower than minPopupWidth.
// A pick reports (item, not closed), then, as the popover closes with the
// row still selected, (item, closed); a popover dismissed over a hovered row
// reports only (item, closed).
//
// The views come from the controller's interface (loadView): a background
// view holding the outline's scroll view above an action bar with the edit
// button; the outline's cell views are made by identifier
// ("QNItemListDataCellView", "QNItemListSeperatorCellView",
// "QNItemListEditCellView"). Main thread only, except that a source may load
// images in the background (see QNItemListDataSource).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/lists/QNItemListDataSource.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/Popover.h"
#include "platform/ui/ViewController.h"

class QNActionBarView;
class QNBlockView;
class QNItemListOutlineView;
namespace platform {
class Button;
class ImageView;
class ScrollView;
}  // namespace platform

class QN_KIT_EXPORT QNItemListViewController : public platform::ViewController,
                                               public platform::OutlineViewDataSource,
                                               public platform::OutlineViewDelegate,
                                               public platform::PopoverDelegate {
 public:
  using Item = QNItemListDataSource::Item;
  using ResultHandler =
      std::function<void(QNItemListViewController& controller, const Item& item, bool closed)>;

  static constexpr double kSeparatorRowHeight = 7;
  static constexpr double kItemRowHeight = 26;

  QNItemListViewController();
  ~QNItemListViewController() override;

  // Forwarded to the data source; without one, the base source's answers.
  std::vector<Item> childrenOfItem(const Item& item, unsigned mode);
  Item childOfItem(const Item& item, std::int64_t index, unsigned mode);
  std::int64_t numberOfChildrenForItem(const Item& item, unsigned mode);
  std::string titleForItem(const Item& item);
  unsigned typeForItem(const Item& item);
  std::shared_ptr<platform::Image> imageForItem(const Item& item, platform::Size preferredSize);
  bool asyncRequestImageForItem(const Item& item, platform::Size preferredSize);
  std::shared_ptr<platform::Image> imageForItem(const Item& item, platform::Size preferredSize,
                                                QNItemListDataSource::ImageHandler handler);
  std::int64_t stateForItem(const Item& item, bool* disabled);
  void setState(std::int64_t state, const Item& item);

  void showRelativeToRect(platform::Rect rect, const std::shared_ptr<platform::View>& view,
                          platform::RectEdge preferredEdge, bool animates);
  void closePopup();
  // Switches between pick and edit mode (the edit button's action).
  void toggleEdit(const std::shared_ptr<platform::Object>& sender);
  double minPopupWidth() const { return minPopupWidth_; }
  void setMinPopupWidth(double width);
  void adjustSize();
  // adjustSize on a later turn of the main queue.
  void adjustSizeDelayed();

  const std::shared_ptr<QNItemListDataSource>& dataSource() const { return dataSource_; }
  void setDataSource(std::shared_ptr<QNItemListDataSource> dataSource);
  const ResultHandler& resultHandler() const { return resultHandler_; }
  void setResultHandler(ResultHandler handler) { resultHandler_ = std::move(handler); }
  unsigned mode() const { return mode_; }
  void setMode(unsigned mode) { mode_ = mode; }
  const std::shared_ptr<platform::Popover>& popover() const { return popover_; }

  // Outlets.
  const std::shared_ptr<platform::ScrollView>& itemScrollView() const { return itemScrollView_; }
  void setItemScrollView(std::shared_ptr<platform::ScrollView> view);
  const std::shared_ptr<QNItemListOutlineView>& itemOutlineView() const { return itemOutlineView_; }
  void setItemOutlineView(std::shared_ptr<QNItemListOutlineView> view);
  const std::shared_ptr<QNActionBarView>& actionBar() const { return actionBar_; }
  void setActionBar(std::shared_ptr<QNActionBarView> bar) { actionBar_ = std::move(bar); }
  const std::shared_ptr<platform::Button>& editButton() const { return editButton_; }
  void setEditButton(std::shared_ptr<platform::Button> button) { editButton_ = std::move(button); }
  const std::shared_ptr<QNBlockView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<QNBlockView> view) { backgroundView_ = std::move(view); }

  // Outline data source.
  bool respondsToOutlineViewDataSourceOperation(
      platform::OutlineViewDataSourceOperation operation) const override;
  std::int64_t outlineViewNumberOfChildrenOfItem(platform::OutlineView& outlineView,
                                                 const Item& item) override;
  Item outlineViewChildOfItem(platform::OutlineView& outlineView, std::int64_t index,
                              const Item& item) override;
  bool outlineViewIsItemExpandable(platform::OutlineView& outlineView, const Item& item) override;
  // Outline delegate.
  bool respondsToOutlineViewDelegateOperation(
      platform::OutlineViewDelegateOperation operation) const override;
  double outlineViewHeightOfRowByItem(platform::OutlineView& outlineView,
                                      const Item& item) override;
  std::shared_ptr<platform::TableRowView> outlineViewRowViewForItem(
      platform::OutlineView& outlineView, const Item& item) override;
  bool outlineViewShouldShowOutlineCellForItem(platform::OutlineView& outlineView,
                                               const Item& item) override;
  bool outlineViewShouldSelectItem(platform::OutlineView& outlineView, const Item& item) override;
  std::shared_ptr<platform::View> outlineViewViewForTableColumnItem(
      platform::OutlineView& outlineView, platform::TableColumn* column, const Item& item) override;
  // Popover delegate.
  bool respondsToPopoverOperation(platform::PopoverDelegateOperation operation) const override;
  void popoverDidClose(platform::Popover& popover) override;

 protected:
  void loadView() override;
  // Wires the loaded views: action bar style, the outline's action,
  // expansion observers, the first size.
  void viewDidLoad();

 private:
  void _handleSelection(bool closed);
  std::shared_ptr<platform::View> dataCellForItem(const Item& item);
  std::shared_ptr<platform::View> editCellForItem(const Item& item);
  // The dashed placeholder shown while an item's image loads.
  const std::shared_ptr<platform::Image>& templateImageOfSize(double side);
  void reloadOutline();
  void stopObservingDataSource();

  std::shared_ptr<platform::Popover> popover_;
  std::shared_ptr<platform::ScrollView> itemScrollView_;
  std::shared_ptr<QNItemListOutlineView> itemOutlineView_;
  std::shared_ptr<QNActionBarView> actionBar_;
  std::shared_ptr<platform::Button> editButton_;
  std::shared_ptr<QNBlockView> backgroundView_;
  std::shared_ptr<platform::Image> templateImage_;
  unsigned mode_ = QNItemListModePick;
  std::shared_ptr<QNItemListDataSource> dataSource_;
  ResultHandler resultHandler_;
  double minPopupWidth_ = 0;
  platform::NotificationCenter::ObserverToken updateObserver_ = 0;
  std::vector<platform::NotificationCenter::ObserverToken> outlineObservers_;
};
