// The prototype collection view with an array controller: one item per
// arranged object made from the prototype, tiles in a grid between the
// smallest and largest sizes, selections kept the same both ways, a click
// selecting its tile, and a content binding following another object's key.
#include "platform/collection/PrototypeCollectionView.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/KeyValueObserving.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// An object whose "things" key the controller's content follows.
class ThingsOwner : public Object {
 public:
  void setThings(std::vector<std::shared_ptr<Object>> things) {
    KeyValueChangeScope scope(*this, "things");
    things_ = std::move(things);
  }
  const std::vector<std::shared_ptr<Object>>& things() const { return things_; }

 private:
  std::vector<std::shared_ptr<Object>> things_;
};

std::vector<std::shared_ptr<Object>> someThings(int count) {
  std::vector<std::shared_ptr<Object>> made;
  for (int i = 0; i < count; ++i) made.push_back(std::make_shared<Object>());
  return made;
}

struct PrototypeFixture {
  PrototypeFixture() {
    window = Window::make(makeRect(0, 0, 500, 400));
    view = std::make_shared<PrototypeCollectionView>(makeRect(0, 0, 500, 400));
    window->contentView()->addSubview(view);
    auto prototype = std::make_shared<PrototypeCollectionViewItem>();
    prototype->setView(std::make_shared<View>(makeRect(0, 0, 100, 100)));
    view->setItemPrototype(prototype);
    view->setMinItemSize({160, 120});
    view->setMaxItemSize({200, 150});
    controller = ArrayController::make();
    owner = std::make_shared<ThingsOwner>();
    std::weak_ptr<ThingsOwner> weak = owner;
    controller->bindContentArray(owner, "things", [weak] {
      auto o = weak.lock();
      return o ? o->things() : ArrayController::Content{};
    });
    view->bindToArrayController(controller);
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<PrototypeCollectionView> view;
  std::shared_ptr<ArrayController> controller;
  std::shared_ptr<ThingsOwner> owner;
};

TEST(PrototypeCollectionViewTest, ItemsFollowTheBoundContentInAGrid) {
  PrototypeFixture f;
  auto things = someThings(5);
  f.owner->setThings(things);
  ASSERT_EQ(f.view->numberOfItems(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f.view->itemAtIndex(i)->representedObject(), things[i]);
    EXPECT_EQ(f.view->itemAtIndex(i)->collectionView(), f.view.get());
  }
  // 500 wide: three columns of at least 160, each 166 wide; rows 120 high.
  EXPECT_EQ(f.view->frameForItemAtIndex(0), makeRect(0, 0, 166, 120));
  EXPECT_EQ(f.view->frameForItemAtIndex(4), makeRect(166, 120, 166, 120));
  EXPECT_EQ(f.view->itemAtIndex(4)->view()->frame(), makeRect(166, 120, 166, 120));
  f.owner->setThings(someThings(2));
  EXPECT_EQ(f.view->numberOfItems(), 2u);
  f.controller->unbindContentArray();
  f.owner->setThings(someThings(7));
  EXPECT_EQ(f.view->numberOfItems(), 2u);
}

TEST(PrototypeCollectionViewTest, SelectionsStayTheSameBothWaysAndInRange) {
  PrototypeFixture f;
  f.owner->setThings(someThings(4));
  EXPECT_TRUE(f.controller->setSelectionIndexes(IndexSet{1, 3, 9}));
  EXPECT_EQ(f.controller->selectionIndexes(), (IndexSet{1, 3}));
  EXPECT_EQ(f.view->selectionIndexes(), (IndexSet{1, 3}));
  EXPECT_TRUE(f.view->itemAtIndex(3)->isSelected());
  EXPECT_FALSE(f.view->itemAtIndex(0)->isSelected());
  f.view->setSelectionIndexes(IndexSet{0});
  EXPECT_EQ(f.controller->selectionIndexes(), IndexSet{0});
  EXPECT_FALSE(f.controller->setSelectionIndexes(IndexSet{0}));  // no change
  // Content that shrinks drops the selected indexes past its end.
  f.controller->setSelectionIndexes(IndexSet{3});
  f.owner->setThings(someThings(2));
  EXPECT_EQ(f.controller->selectionIndexes().count(), 0u);
  EXPECT_EQ(f.view->selectionIndexes().count(), 0u);
}

TEST(PrototypeCollectionViewTest, AClickSelectsTheTileUnderIt) {
  PrototypeFixture f;
  f.owner->setThings(someThings(4));
  EventDriver driver(f.window);
  driver.click(f.view.get(), {200, 50});  // flipped: row 0, column 1
  EXPECT_EQ(f.controller->selectionIndexes(), IndexSet{1});
  driver.click(f.view.get(), {480, 390});  // no tile there
  EXPECT_EQ(f.controller->selectionIndexes(), IndexSet{1});
}

}  // namespace
}  // namespace platform::testing
