/*
 * Shows one tab's controller at a time inside a plain container view and keeps the strip's
 * selection in step with it. A click in the strip arrives in tabViewSwitchContent and a call from
 * code in setCurrentTabViewItem; both take the old child down and pin the new one to the
 * container's edges. The four edge constraints are shared state: while they are null, no child is
 * pinned and inset updates have nothing to move. The unveiled flag decides whether a switch sends
 * the veil hooks itself or leaves them to this controller's own hooks.
 */
#include "QNKit/navigation/QNTabViewController.h"

#include <algorithm>
#include <map>
#include <string>

#include "QNKit/NSCategories/QNViewLayoutTools.h"

namespace {

using Item = QNNavigationViewControllerItem;
constexpr platform::Size kSmallestSize{10, 10};

}  // namespace

QNTabViewController::~QNTabViewController() {
  // Without a view there is nothing shown to take down.
  if (current_ && containerView_) removeCurrent();
}

void QNTabViewController::loadView() {
  containerView_ = QNViewLayoutTools::newForAutoLayout<platform::View>();
  setView(containerView_);
}

const std::shared_ptr<QNTabView>& QNTabViewController::tabView() {
  if (!tabView_) {
    // The member is set before the items go in, because the first selection comes back through
    // setCurrentTabViewItem, which calls tabView() again and must find this strip. The delegate
    // also precedes the items, or that selection would go unnoticed. shared_from_this needs a
    // controller already owned by a shared_ptr.
    tabView_ = QNViewLayoutTools::newForAutoLayout<QNTabView>();
    tabView_->setDelegate(std::dynamic_pointer_cast<QNTabViewDelegate>(
        std::static_pointer_cast<platform::ViewController>(shared_from_this())));
    tabView_->setDrawsBackground(false);
    tabView_->setItems(items_);
    tabView_->setStyle(0);
  }
  return tabView_;
}

void QNTabViewController::setTabViewItems(QNTabView::Items items) {
  items_ = std::move(items);
  if (tabView_) tabView_->setItems(items_);
}

void QNTabViewController::tabViewSwitchContent(QNTabView&,
                                               const std::shared_ptr<QNTabViewItem>& from,
                                               const std::shared_ptr<QNTabViewItem>& to) {
  // The tab view reports back a switch this controller is making itself.
  if (to == from || (to && to == settingItem_)) return;
  setCurrentTabViewItem(to);
}

void QNTabViewController::removeCurrent() {
  // Callers check that current_ is not null.
  auto controller = current_->viewController();
  if (!controller) return;
  if (unveiled_) Item::viewWillVeil(*controller);
  // Asking for the view could load it just to remove it, so an unloaded one is left alone.
  if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
  controller->removeFromParentViewController();
  if (unveiled_) Item::viewDidVeil(*controller);
}

void QNTabViewController::setCurrentTabViewItem(const std::shared_ptr<QNTabViewItem>& item) {
  if (!view()) return;
  // Made first: a new strip selects its first tab, which shows it.
  const auto& strip = tabView();
  if (current_) removeCurrent();
  // Cleared before the early returns below, so that a tab with nothing to show leaves no
  // constraints of the previous child for updateInsetConstraints to change.
  top_.reset();
  bottom_.reset();
  left_.reset();
  right_.reset();
  current_ = item;
  if (strip->selectedTabViewItem() != item) {
    // Marks the item so that tabViewSwitchContent ignores the strip's report of this selection.
    // The earlier mark is put back rather than cleared, which keeps an outer call's guard working
    // when calls nest.
    auto previous = settingItem_;
    settingItem_ = item;
    strip->setSelectedTabViewItem(item);
    settingItem_ = previous;
  }
  if (!strip->selectedTabViewItem()) return;
  // A tab without a controller has nothing to show here.
  auto controller = item ? item->viewController() : nullptr;
  if (!controller) return;
  const auto& shown = controller->view();
  if (!shown) return;
  addChildViewController(controller);
  // While this controller is veiled the child gets no hooks here; viewWillUnveil and viewDidUnveil
  // pass them on later.
  if (unveiled_) Item::viewWillUnveil(*controller);
  shown->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The view must be in the container before the constraints are activated, since both ends need a
  // common ancestor.
  containerView_->addSubview(shown);
  top_ = shown->topAnchor().constraintEqualToAnchor(containerView_->topAnchor());
  bottom_ = shown->bottomAnchor().constraintEqualToAnchor(containerView_->bottomAnchor());
  left_ = shown->leftAnchor().constraintEqualToAnchor(containerView_->leftAnchor());
  right_ = shown->rightAnchor().constraintEqualToAnchor(containerView_->rightAnchor());
  platform::LayoutConstraint::activateConstraints({top_, bottom_, left_, right_});
  updateInsetConstraints();
  if (unveiled_) Item::viewDidUnveil(*controller);
}

std::shared_ptr<platform::ViewController> QNTabViewController::currentViewController() const {
  return current_ ? current_->viewController() : nullptr;
}

void QNTabViewController::updateInsetConstraints() {
  auto controller = currentViewController();
  if (!controller) return;
  const platform::EdgeInsets insets = Item::navigationContentInsets(*this);
  if (Item::navigationContentInsetsSupported(*controller)) {
    Item::setNavigationContentInsets(*controller, insets);
    return;
  }
  if (!top_) return;
  // Bottom and right are negated because their constants are offsets from the container's far
  // edges. With top 30 and bottom 10 in a container 300 high, the child runs from 30 to 290.
  top_->setConstant(insets.top);
  bottom_->setConstant(-insets.bottom);
  left_->setConstant(insets.left);
  right_->setConstant(-insets.right);
}

std::shared_ptr<QNNavigationItem> QNTabViewController::navigationControllerItem() {
  auto item = QNNavigationViewControllerItem::navigationControllerItem();
  // An adjacent view already in place means the strip was set up before, so repeated calls build
  // no second holder.
  if (item->adjacentView()) return item;
  auto holder = QNViewLayoutTools::newForAutoLayout<platform::View>();
  const auto& strip = tabView();
  holder->addSubview(strip);
  const std::map<std::string, std::shared_ptr<platform::View>> views = {{"tabView", strip}};
  for (const char* format : {"V:|[tabView]|", "H:|-(>=0)-[tabView]-(>=0)-|"}) {
    platform::LayoutConstraint::activateConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
  // The horizontal format only keeps the strip inside the holder. This fixes its position: a strip
  // 300 wide in a holder of 500 gets 100 on either side.
  strip->centerXAnchor().constraintEqualToAnchor(holder->centerXAnchor())->setActive(true);
  item->setAdjacentView(holder);
  return item;
}

void QNTabViewController::setNavigationContentInsets(const platform::EdgeInsets& insets) {
  // Stored first, because updateInsetConstraints reads the insets back from this controller.
  QNNavigationViewControllerItem::setNavigationContentInsets(insets);
  updateInsetConstraints();
}

void QNTabViewController::viewWillUnveil() {
  if (auto controller = currentViewController()) {
    Item::viewWillUnveil(*controller);
  }
}

void QNTabViewController::viewDidUnveil() {
  if (auto controller = currentViewController()) {
    Item::viewDidUnveil(*controller);
  }
  // From here on, tab switches send the hooks to the children themselves.
  unveiled_ = true;
}

void QNTabViewController::viewWillVeil() {
  if (auto controller = currentViewController()) {
    Item::viewWillVeil(*controller);
  }
}

void QNTabViewController::viewDidVeil() {
  if (auto controller = currentViewController()) {
    Item::viewDidVeil(*controller);
  }
  unveiled_ = false;
}

platform::Size QNTabViewController::largestOf(platform::Size (platform::ViewController::*size)()) {
  // Width and height grow separately, so the result may match no single tab: 200 x 5 and 50 x 80
  // give 200 x 80. Without any controllers it stays 10 x 10.
  platform::Size largest = kSmallestSize;
  for (const auto& item : items_) {
    auto controller = item->viewController();
    if (!controller) continue;
    const platform::Size each = ((*controller).*size)();
    largest.width = std::max(largest.width, each.width);
    largest.height = std::max(largest.height, each.height);
  }
  return largest;
}

platform::Size QNTabViewController::preferredMinimumSize() {
  return largestOf(&platform::ViewController::preferredMinimumSize);
}

platform::Size QNTabViewController::preferredMaximumSize() {
  return largestOf(&platform::ViewController::preferredMaximumSize);
}
