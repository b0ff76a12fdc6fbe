#include "QNKit/navigation/QNTabViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Window.h"

namespace {

using Hooks = QNNavigationViewControllerItem;
using Journal = std::vector<std::string>;

// The four hooks only write to the journal, so an entry proves that the tab controller forwarded
// the call. Preferred sizes are plain public fields that a test fills in before reading the
// combined result.
class Pane : public platform::ViewController, public QNNavigationViewControllerItem {
 public:
  Pane(std::string name, Journal* journal, bool takesInsets = false)
      : name_(std::move(name)), journal_(journal), takesInsets_(takesInsets) {
    setTitle(name_);
  }
  void viewWillUnveil() override { journal_->push_back(name_ + ":willUnveil"); }
  void viewDidUnveil() override { journal_->push_back(name_ + ":didUnveil"); }
  void viewWillVeil() override { journal_->push_back(name_ + ":willVeil"); }
  void viewDidVeil() override { journal_->push_back(name_ + ":didVeil"); }
  bool navigationContentInsetsSupported() const override { return takesInsets_; }
  platform::Size preferredMinimumSize() override { return minimum; }
  platform::Size preferredMaximumSize() override { return maximum; }
  platform::Size minimum, maximum;

 protected:
  void loadView() override { setView(std::make_shared<platform::View>()); }

 private:
  std::string name_;
  // Borrowed from the fixture, so the journal has to outlive the pane.
  Journal* journal_;
  bool takesInsets_;
};

class QNTabViewControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<Pane> pane(const std::string& name, bool takesInsets = false) {
    return std::make_shared<Pane>(name, &journal, takesInsets);
  }
  QNTabView::Items itemsFor(const std::vector<std::shared_ptr<Pane>>& panes) {
    QNTabView::Items items;
    for (const auto& each : panes) items.push_back(QNTabViewItem::itemWithViewController(each));
    return items;
  }
  // Shows the controller in a window, as a navigation controller would.
  void show() {
    window = platform::Window::make(platform::makeRect(0, 0, 300, 200));
    const auto& content = window->contentView();
    const auto& view = tabs->view();
    content->addSubview(view);
    // Pinning all four edges makes the controller's view take the full 300 by 200 of the window,
    // which the frame checks count on.
    platform::LayoutConstraint::activateConstraints(
        {view->topAnchor().constraintEqualToAnchor(content->topAnchor()),
         view->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
         view->leftAnchor().constraintEqualToAnchor(content->leftAnchor()),
         view->rightAnchor().constraintEqualToAnchor(content->rightAnchor())});
    tabs->tabView();  // as the navigation item asks for it
    window->layoutIfNeeded();
  }

  // Declared before the controller so that it is destroyed after it; panes still held by the tabs
  // never point to a dead journal.
  Journal journal;
  std::shared_ptr<QNTabViewController> tabs = std::make_shared<QNTabViewController>();
  std::shared_ptr<platform::Window> window;
};

TEST_F(QNTabViewControllerTest, PreferredSizesSuitEveryTab) {
  // Without items both sizes come out as 10 by 10.
  EXPECT_EQ(tabs->preferredMinimumSize(), (platform::Size{10, 10}));
  EXPECT_EQ(tabs->preferredMaximumSize(), (platform::Size{10, 10}));
  auto a = pane("A"), b = pane("B"), c = pane("C");
  a->minimum = {200, 100};
  b->minimum = {300, 50};
  c->minimum = {150, 150};
  a->maximum = {400, 300};
  b->maximum = {500, 200};
  c->maximum = {450, 600};
  auto items = itemsFor({a, b, c});
  // A tab without a controller counts for nothing.
  items.push_back(
      QNTabViewItem::itemWithTitle("Plain", "plain", std::make_shared<platform::View>()));
  tabs->setTabViewItems(items);
  // Width and height are maximised separately, so the result need not match a single pane: 300
  // comes from B and 150 from C.
  EXPECT_EQ(tabs->preferredMinimumSize(), (platform::Size{300, 150}));
  // The maximum also takes the largest value per dimension, here 500 from B and 600 from C, not
  // the smallest limit.
  EXPECT_EQ(tabs->preferredMaximumSize(), (platform::Size{500, 600}));
}

TEST_F(QNTabViewControllerTest, SwitchesVeilChildrenOnlyAfterTheControllerWasUnveiled) {
  auto a = pane("A"), b = pane("B"), c = pane("C");
  tabs->setTabViewItems(itemsFor({a, b, c}));
  show();
  tabs->tabView();  // the first tab is shown
  EXPECT_EQ(tabs->currentTabViewItem()->viewController(), a);
  // The child is already in place, but the controller itself has not been unveiled, so the pane
  // hears nothing yet.
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(a->view()->superview(), tabs->view().get());

  tabs->viewWillUnveil();
  tabs->viewDidUnveil();
  EXPECT_EQ(journal, (Journal{"A:willUnveil", "A:didUnveil"}));
  journal.clear();
  tabs->tabView()->setSelectedIndex(1);
  // The old pane is veiled completely before the new one starts to unveil; the two sequences do
  // not interleave.
  EXPECT_EQ(journal, (Journal{"A:willVeil", "A:didVeil", "B:willUnveil", "B:didUnveil"}));
  EXPECT_EQ(tabs->childViewControllers(),
            (std::vector<std::shared_ptr<platform::ViewController>>{b}));
  EXPECT_EQ(a->view()->superview(), nullptr);

  journal.clear();
  tabs->viewWillVeil();
  tabs->viewDidVeil();
  EXPECT_EQ(journal, (Journal{"B:willVeil", "B:didVeil"}));
  journal.clear();
  // Set directly: the tab view follows, and the child comes in once.
  tabs->setCurrentTabViewItem(tabs->tabViewItems()[2]);
  // The controller is veiled again at this point, so changing the tab swaps the child without any
  // hook calls.
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(tabs->tabView()->selectedIndex(), 2);
  EXPECT_EQ(tabs->childViewControllers(),
            (std::vector<std::shared_ptr<platform::ViewController>>{c}));
  // A count of one shows that C's view was not added a second time when the tab view followed the
  // selection, and that B's view is gone.
  EXPECT_EQ(tabs->view()->subviews().size(), 1u);
}

TEST_F(QNTabViewControllerTest, InsetsPinAChildOrReachIt) {
  auto plain = pane("Plain"), insetted = pane("Insetted", true);
  tabs->setTabViewItems(itemsFor({plain, insetted}));
  show();
  Hooks::setNavigationContentInsets(*tabs, {39, 0, 0, 0});
  window->layoutIfNeeded();
  // This pane does not support insets, so the controller shortens its frame instead: 200 - 39 =
  // 161.
  EXPECT_EQ(plain->view()->frame(), platform::makeRect(0, 0, 300, 161));
  tabs->tabView()->setSelectedIndex(1);
  window->layoutIfNeeded();
  EXPECT_EQ(insetted->view()->frame(), platform::makeRect(0, 0, 300, 200));
  // A pane that supports insets keeps the full height of 200 and receives the 39 itself, to apply
  // to its own content.
  EXPECT_EQ(Hooks::navigationContentInsets(*insetted), (platform::EdgeInsets{39, 0, 0, 0}));
}

TEST_F(QNTabViewControllerTest, TheStripIsTheItemsAdjacentViewMadeOnce) {
  tabs->setTabViewItems(itemsFor({pane("A")}));
  auto item = Hooks::navigationControllerItem(*tabs);
  auto adjacent = item->adjacentView();
  ASSERT_NE(adjacent, nullptr);
  EXPECT_EQ(tabs->tabView()->superview(), adjacent.get());
  // Asking again must return the same view, since the tab view already lives inside the first one.
  EXPECT_EQ(Hooks::navigationControllerItem(*tabs)->adjacentView(), adjacent);
  EXPECT_EQ(adjacent->fittingSize().height, 32);
  EXPECT_FALSE(tabs->tabView()->drawsBackground());
}

TEST_F(QNTabViewControllerTest, ATabWithoutAControllerShowsNothing) {
  auto a = pane("A");
  auto items = itemsFor({a});
  items.insert(items.begin(),
               QNTabViewItem::itemWithTitle("Plain", "plain", std::make_shared<platform::View>()));
  tabs->setTabViewItems(items);
  show();
  tabs->tabView();
  // The plain tab is still the current item; it just contributes no child and no subview, and its
  // own view is not used here.
  EXPECT_EQ(tabs->currentTabViewItem(), items[0]);
  EXPECT_TRUE(tabs->view()->subviews().empty());
  tabs->tabView()->setSelectedIndex(1);
  EXPECT_EQ(a->view()->superview(), tabs->view().get());
  tabs->tabView()->setSelectedIndex(0);
  // Going back to the plain tab must also remove the pane that was showing, not leave it behind.
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_TRUE(tabs->childViewControllers().empty());
}

}  // namespace
