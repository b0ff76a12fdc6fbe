// One child view controller per tab. The tab strip is not part of the
// controller's view: it is the adjacent view of the controller's navigation
// item, centred under a navigation bar. The controller's view is a plain
// container that the current tab's controller fills; navigation content
// insets go to that child (or pin it below the inset when it does not take
// them). The preferred sizes suit every tab; the veil hooks are forwarded
// to the current child, and tab switches veil and unveil the children only
// while the controller itself is unveiled. Tabs without a view controller
// are not shown. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "QNKit/QNKitExport.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "QNKit/navigation/QNTabView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"

class QN_KIT_EXPORT QNTabViewController : public platform::ViewController,
                                          public QNNavigationViewControllerItem,
                                          public QNTabViewDelegate {
 public:
  QNTabViewController() = default;
  ~QNTabViewController() override;

  // Made on first request, with the current items.
  const std::shared_ptr<QNTabView>& tabView();
  void setTabView(std::shared_ptr<QNTabView> tabView) { tabView_ = std::move(tabView); }
  const QNTabView::Items& tabViewItems() const { return items_; }
  void setTabViewItems(QNTabView::Items items);
  const std::shared_ptr<QNTabViewItem>& currentTabViewItem() const { return current_; }
  void setCurrentTabViewItem(const std::shared_ptr<QNTabViewItem>& item);
  bool tabViewControllerWasUnveiled() const { return unveiled_; }

  bool respondsToSwitchContent() const override { return true; }
  void tabViewSwitchContent(QNTabView& tabView, const std::shared_ptr<QNTabViewItem>& from,
                            const std::shared_ptr<QNTabViewItem>& to) override;

  std::shared_ptr<QNNavigationItem> navigationControllerItem() override;
  bool navigationContentInsetsSupported() const override { return true; }
  void setNavigationContentInsets(const platform::EdgeInsets& insets) override;
  void viewWillUnveil() override;
  void viewDidUnveil() override;
  void viewWillVeil() override;
  void viewDidVeil() override;
  platform::Size preferredMinimumSize() override;
  platform::Size preferredMaximumSize() override;

 protected:
  void loadView() override;

 private:
  // The current tab's controller, if any.
  std::shared_ptr<platform::ViewController> currentViewController() const;
  void updateInsetConstraints();
  void removeCurrent();
  // Componentwise maximum of 10 x 10 and each tab controller's size.
  platform::Size largestOf(platform::Size (platform::ViewController::*size)());

  std::shared_ptr<QNTabView> tabView_;
  std::shared_ptr<platform::View> containerView_;
  QNTabView::Items items_;
  std::shared_ptr<QNTabViewItem> current_;
  std::shared_ptr<QNTabViewItem> settingItem_;  // the item being shown now
  std::shared_ptr<platform::LayoutConstraint> top_, bottom_, left_, right_;
  bool unveiled_ = false;
};
