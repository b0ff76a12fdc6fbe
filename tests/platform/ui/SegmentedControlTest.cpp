// The segmented control (segments, selection, clicks, sizing, drawing) and
// the toolbar's views for items without one (size by display mode, the
// selected item's highlight, clicks that select and send).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UITestSupport.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ToolbarItemView.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

class SegmentedControlTest : public UITest {
 protected:
  // The control starts 50 points wide, and sizeToFit comes after the labels because the segments'
  // widths follow from them. The tests therefore work with a frame that fits all three segments.
  void SetUp() override {
    window = Window::makeWithContentRect(makeRect(100, 100, 400, 100), kWindowStyleMaskTitled);
    window->makeKeyAndOrderFront();
    control = std::make_shared<SegmentedControl>(makeRect(10, 10, 50, 29));
    control->setSegmentCount(3);
    control->setLabel("One", 0);
    control->setLabel("Two", 1);
    control->setLabel("Three", 2);
    control->setTarget(target);
    control->setAction("takeAction");
    control->sizeToFit();
    window->contentView()->addSubview(control);
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<SegmentedControl> control;
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

TEST_F(SegmentedControlTest, SegmentsLieSideBySideAndSizeToFitSpansThem) {
  const Rect first = control->rectForSegment(0);
  const Rect third = control->rectForSegment(2);
  EXPECT_EQ(first.origin.x, 0);
  EXPECT_DOUBLE_EQ(control->rectForSegment(1).origin.x, maxX(first));
  EXPECT_GT(third.size.width, first.size.width) << "a longer label makes a wider segment";
  EXPECT_DOUBLE_EQ(control->frame().size.width, maxX(third));
  // sizeToFit sets the height too: the control was made 29 points high and must come out at the
  // standard height.
  EXPECT_EQ(control->frame().size.height, SegmentedControl::kStandardHeight);
  // Fixes segment 0 at 100 points whatever its label needs. The segments after it shift, so the
  // third rect has to be read again before it is used for hit testing.
  control->setWidth(100, 0);
  EXPECT_EQ(control->rectForSegment(0).size.width, 100);
  const Rect widened = control->rectForSegment(2);
  EXPECT_EQ(control->segmentAtPoint({midX(widened), 5}), 2);
  // One point past the last segment belongs to no segment, and the answer is not the nearest one.
  EXPECT_EQ(control->segmentAtPoint({maxX(widened) + 1, 5}), SegmentedControl::kNoSegment);
  // With three segments the indexes run from 0 to 2, so 3 is one too far and gives an empty rect.
  EXPECT_EQ(control->rectForSegment(3), Rect{});
}

TEST_F(SegmentedControlTest, AClickSelectsTheSegmentAndSendsTheAction) {
  EventDriver driver(window);
  const Rect second = control->rectForSegment(1);
  driver.click(control.get(), {midX(second), 10});
  EXPECT_EQ(control->selectedSegment(), 1);
  // An assertion that stops the test, because the next line reads the first entry.
  ASSERT_EQ(target->count(), 1u);
  EXPECT_EQ(target->sent[0].sender, control);
  // Selecting from code sends nothing; an index outside clears the selection.
  control->setSelectedSegment(2);
  EXPECT_EQ(control->selectedSegment(), 2);
  // 7 lies outside 0 to 2. It clears the selection, and neither keeps segment 2 nor picks the last
  // one.
  control->setSelectedSegment(7);
  EXPECT_EQ(control->selectedSegment(), SegmentedControl::kNoSegment);
  EXPECT_EQ(target->count(), 1u);
  // Fewer segments drop a selection beyond them.
  control->setSelectedSegment(2);
  // Two segments leave indexes 0 and 1, so the selected 2 no longer exists. The selection is
  // cleared instead of moving to a neighbour, and the dropped label reads as empty.
  control->setSegmentCount(2);
  EXPECT_EQ(control->selectedSegment(), SegmentedControl::kNoSegment);
  EXPECT_EQ(control->labelForSegment(2), "");
}

TEST_F(SegmentedControlTest, TheSelectedSegmentIsFilled) {
  control->setSelectedSegment(0);
  DrawingCanvas canvas(control->frame().size);
  control->drawRect(control->bounds());
  // Both samples sit at the same offset inside their segments, near the top left, so the
  // difference between them comes from the selection.
  const auto selected = canvas.pixelAt({control->rectForSegment(0).origin.x + 3, 4});
  const auto plain = canvas.pixelAt({control->rectForSegment(1).origin.x + 3, 4});
  // Blue has to exceed red by more than 80, which a white or grey fill cannot do since its
  // channels are equal.
  EXPECT_GT(selected[2] - selected[0], 80) << "accent fill";
  EXPECT_GT(plain[0], 230) << "unselected segments stay white";
  EXPECT_GT(plain[2], 230);
}

// Supplies three items without views, of which "c" is not selectable. They all send to one target,
// so its count covers clicks on any of them.
class RespondingDelegate : public Object, public ToolbarDelegate {
 public:
  bool respondsToToolbarOperation(ToolbarDelegateOperation) const override { return true; }
  std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override {
    return {"a", "b", "c"};
  }
  std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar&) override {
    return {"a", "b"};
  }
  std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(Toolbar&, const std::string& id,
                                                            bool) override {
    auto item = std::make_shared<ToolbarItem>(id);
    item->setLabel("Item " + id);
    item->setTarget(target);
    item->setAction("takeAction");
    return item;
  }
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

TEST_F(SegmentedControlTest, ToolbarItemsWithoutViewsAreDrawnAndClickable) {
  auto delegate = std::make_shared<RespondingDelegate>();
  auto toolbar = std::make_shared<Toolbar>("t");
  toolbar->setDelegate(delegate);
  toolbar->setDisplayMode(ToolbarDisplayMode::IconAndLabel);
  // Taken before the toolbar is attached and compared afterwards: the toolbar's room must not come
  // out of the content view.
  const double contentHeight = window->contentView()->frame().size.height;
  window->setToolbar(toolbar);
  std::vector<std::shared_ptr<ToolbarItemView>> views;
  // The item views are children of the window's frame view, not of its content view, and are
  // picked out by type from whatever else is there.
  for (const auto& view : window->frameView()->subviews()) {
    if (auto itemView = std::dynamic_pointer_cast<ToolbarItemView>(view)) views.push_back(itemView);
  }
  // Stops the test here if a view is missing, since the lines below index up to 2.
  ASSERT_EQ(views.size(), 3u);
  EXPECT_GT(views[0]->frame().size.height, 40) << "icon above label";
  EXPECT_GE(toolbar->height(), views[0]->frame().size.height);
  EXPECT_EQ(window->contentView()->frame().size.height, contentHeight);

  EventDriver driver(window);
  driver.click(views[1].get(), {5, 5});
  EXPECT_EQ(toolbar->selectedItemIdentifier(), "b");
  EXPECT_TRUE(views[1]->isSelected());
  ASSERT_EQ(delegate->target->count(), 1u);
  // The sender is the toolbar item and not the view that took the click, so a target can tell
  // items apart without knowing about their views.
  EXPECT_EQ(delegate->target->sent[0].sender, views[1]->item());
  // An item that is not selectable sends without taking the selection.
  driver.click(views[2].get(), {5, 5});
  // The click on "c" still sends, taking the count to 2, but the selection stays on "b".
  EXPECT_EQ(toolbar->selectedItemIdentifier(), "b");
  EXPECT_EQ(delegate->target->count(), 2u);

  // The size is worked out from the item and a display mode passed in, so the icon-only height can
  // be compared without changing the toolbar's own mode.
  EXPECT_LT(ToolbarItemView::sizeForItem(*views[0]->item(), ToolbarDisplayMode::IconOnly).height,
            views[0]->frame().size.height);
}

}  // namespace
}  // namespace platform::testing
