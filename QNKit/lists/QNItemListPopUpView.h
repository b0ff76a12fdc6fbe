// A pop-up button that shows the selected item of an item list and opens
// the list below itself, at least as wide as the button. A pick made in the
// list (not a dismissal) becomes the button's selected item; the button's
// own result handler hears every report first. While the list is shown the
// button draws pressed. Main thread only.
#pragma once

#include <memory>

#include "QNKit/QNKitExport.h"
#include "QNKit/controls/QNPopUpButtonView.h"
#include "QNKit/lists/QNItemListViewController.h"
#include "QNKit/theme/QNThemeUIState.h"

class QN_KIT_EXPORT QNItemListPopUpView : public QNPopUpButtonView {
 public:
  using Item = QNItemListViewController::Item;

  // Its action opens the list.
  static std::shared_ptr<QNItemListPopUpView> make(platform::Rect frame = {});
  explicit QNItemListPopUpView(platform::Rect frame = {});
  ~QNItemListPopUpView() override;

  const std::shared_ptr<QNItemListViewController>& viewController() const {
    return viewController_;
  }
  void setViewController(std::shared_ptr<QNItemListViewController> controller) {
    viewController_ = std::move(controller);
  }
  const QNItemListViewController::ResultHandler& resultHandler() const { return resultHandler_; }
  void setResultHandler(QNItemListViewController::ResultHandler handler) {
    resultHandler_ = std::move(handler);
  }
  const Item& selectedItem() const { return selectedItem_; }
  // Shows the item's image (the button's height square) and title, and
  // sizes the button to them.
  void setSelectedItem(Item item);
  void openPopup();

  // The inherited state, pressed while the list is shown.
  QNThemeUIState themeUIState() const;
  bool isHighlighted() const override;

 private:
  std::shared_ptr<QNItemListViewController> viewController_;
  QNItemListViewController::ResultHandler resultHandler_;
  Item selectedItem_;
};
