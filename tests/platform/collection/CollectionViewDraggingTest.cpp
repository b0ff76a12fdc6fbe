// Drag sessions of a collection view, driven through the event queue: the
// drop place proposed from the pointer against the item frames, what the
// delegate is asked and told, and the drags that drop nothing.
#include "platform/collection/CollectionViewDragging.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/collection/CollectionView.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/collection/CollectionViewLayout.h"
#include "platform/runtime/Clock.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Window.h"

namespace platform::testing::collection_view_dragging_test {
namespace {

// All items in these tests lie in section 0.
IndexPath ip(std::int64_t item) { return IndexPath::forItem(item, 0); }

// Four rows 20 points high from the top of a 100 × 100 view.
class Rows : public CollectionViewLayout {
 public:
  // The content is 20 points shorter than the view, which leaves a band from y = 80 to 100 where a
  // drop meets no row.
  Size collectionViewContentSize() const override { return {100, 80}; }
  LayoutAttributesList layoutAttributesForElementsInRect(const Rect& rect) override {
    LayoutAttributesList list;
    for (std::int64_t i = 0; i < 4; ++i) {
      auto item = layoutAttributesForItemAtIndexPath(ip(i));
      // Only rows that touch the asked rectangle are returned.
      if (rectsIntersect(item->frame(), rect)) list.push_back(item);
    }
    return list;
  }
  std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(
      const IndexPath& path) override {
    auto item = layoutAttributesForItem(path);
    // Row i covers y from 20i to 20i + 20, growing downwards: row 1 is 20 to 40 and row 3 is 60 to
    // 80.
    item->setFrame(makeRect(0, 20.0 * double(path.item), 100, 20));
    return item;
  }
};

struct Drop {
  IndexPath indexPath;
  CollectionViewDropOperation dropOperation;
  // Lets the tests compare the place and the operation in one expectation.
  bool operator==(const Drop&) const = default;
};

// Drags every item, writes "rows", answers `answer` to every proposal (at
// `moveTo` when set) and accepts; keeps what it was asked.
class Delegate : public CollectionViewDataSource, public CollectionViewDraggingDelegate {
 public:
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 4; }
  bool collectionViewCanDragItemsAtIndexPaths(CollectionView&, const IndexPathSet& paths,
                                              const UIEvent&) override {
    dragged = paths;
    return true;
  }
  bool collectionViewWriteItemsAtIndexPaths(CollectionView&, const IndexPathSet&,
                                            Pasteboard& pasteboard) override {
    pasteboard.declareTypes({"rows"}, nullptr);
    return true;
  }
  DragOperation collectionViewValidateDrop(CollectionView&, const DraggingInfo& info,
                                           IndexPath& proposedIndexPath,
                                           CollectionViewDropOperation& dropOperation) override {
    // Recorded before moveTo is applied, so `proposed` holds what the view suggested while
    // `accepted` holds what came out after the delegate's change.
    proposed.push_back({proposedIndexPath, dropOperation});
    // Written back through the reference. Only the index path changes; the drop operation stays as
    // proposed.
    if (moveTo) proposedIndexPath = *moveTo;
    return answer;
  }
  bool collectionViewAcceptDrop(CollectionView& view, const DraggingInfo& info,
                                const IndexPath& indexPath,
                                CollectionViewDropOperation dropOperation) override {
    accepted = Drop{indexPath, dropOperation};
    // The drag must name this very view as its source and carry exactly the type written when it
    // began.
    fromItself = info.draggingSource.lock() == view.shared_from_this() &&
                 info.draggingPasteboard->types() == std::vector<std::string>{"rows"};
    return true;
  }
  void collectionViewDraggingSessionEnded(CollectionView&, Point,
                                          DragOperation operation) override {
    ended.push_back(operation);
  }

  DragOperation answer = kDragOperationMove;
  std::optional<IndexPath> moveTo;
  IndexPathSet dragged;
  std::vector<Drop> proposed;
  std::optional<Drop> accepted;
  bool fromItself = false;
  std::vector<DragOperation> ended;
};

struct Fixture {
  // With `registered` false the view can still start a drag but does not take one.
  explicit Fixture(bool registered = true) {
    // The clock is shared by the whole process, so the destructor has to put the real one back for
    // later tests.
    Clock::useVirtualClock(800'000'000);
    window->makeKeyAndOrderFront();
    window->contentView()->addSubview(view);
    view->setCollectionViewLayout(std::make_shared<Rows>());
    view->setDataSource(delegate);
    view->setDelegate(delegate);
    if (registered) view->registerForDraggedTypes({"rows"});
  }
  ~Fixture() { Clock::useRealClock(); }

  // Presses row 1, drags past the threshold, releases at `to`.
  void dragRowOneTo(Point to) {
    EventDriver driver(window);
    // y = 30 is the middle of row 1 (20 to 40), and the 5 points to y = 35 are enough to begin the
    // drag. That first step is itself over a row and so already brings one proposal.
    driver.press(view.get(), {50, 30});
    driver.drag(view.get(), {50, 35});
    driver.drag(view.get(), to);
    driver.release(view.get(), to);
    // Comes last, once the whole gesture from press to release has been given to the driver.
    driver.dispatch();
  }

  std::shared_ptr<Window> window = Window::make(makeRect(0, 0, 100, 100));
  std::shared_ptr<CollectionView> view = std::make_shared<CollectionView>(makeRect(0, 0, 100, 100));
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST(CollectionViewDraggingTest, TheDropGoesWhereThePointerIsOverARow) {
  using enum CollectionViewDropOperation;
  struct Case {
    const char* name;
    Point releasedAt;
    Drop drop;
  };
  // A row's outer quarters are 5 points high. In row 2 (40 to 60), y = 50 is the middle and gives
  // On 2, while 56 is past 55 and gives Before 3. In row 3, 61 is above 65 and gives Before 3 as
  // well, so both sides of a boundary mean the same gap. 78 is past 75 and gives Before 4, an
  // index one beyond the last item.
  const std::vector<Case> cases = {
      {"top quarter: before the row", {50, 61}, {ip(3), Before}},
      {"middle: on the row", {50, 50}, {ip(2), On}},
      {"bottom quarter: before the next", {50, 56}, {ip(3), Before}},
      {"bottom of the last row: after it", {50, 78}, {ip(4), Before}},
      {"top of the first row", {50, 0}, {ip(0), Before}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, because the delegate's lists keep growing over its lifetime.
    Fixture f;
    f.dragRowOneTo(c.releasedAt);
    EXPECT_EQ(f.delegate->dragged, IndexPathSet{ip(1)});
    ASSERT_FALSE(f.delegate->proposed.empty());
    // Earlier proposals belong to places passed on the way, so only the last one has to match the
    // release.
    EXPECT_EQ(f.delegate->proposed.back(), c.drop);
    EXPECT_EQ(f.delegate->accepted, c.drop);
    EXPECT_TRUE(f.delegate->fromItself);
    // The session ends exactly once and reports the operation the delegate answered with.
    EXPECT_EQ(f.delegate->ended, std::vector<DragOperation>{kDragOperationMove});
  }
}

// The delegate may move the proposal; the drop goes where it said.
TEST(CollectionViewDraggingTest, TheDropGoesWhereTheDelegateMovedIt) {
  Fixture f;
  // At y = 50 the view proposes On 2. The delegate changes the path to item 0, and the operation
  // remains On.
  f.delegate->moveTo = ip(0);
  f.dragRowOneTo({50, 50});
  EXPECT_EQ(f.delegate->accepted, (Drop{ip(0), CollectionViewDropOperation::On}));
}

TEST(CollectionViewDraggingTest, DragsThatDropNothing) {
  struct Case {
    const char* name;
    Point releasedAt;
    DragOperation answer;
    bool registered;
    std::size_t validations;  // the first drag's, then the pointer's and the release's places
  };
  // The start at y = 35 is over row 1 and is validated in every registered case. y = 90 lies below
  // the last row's end at 80 and x = 150 beyond the width of 100, so those two stop at 1. The
  // refused place is asked about on the move and again on release, which makes 3.
  const std::vector<Case> cases = {
      {"below the rows", {50, 90}, kDragOperationMove, true, 1},
      {"outside the view", {150, 50}, kDragOperationMove, true, 1},
      {"a place the delegate refuses", {50, 50}, kDragOperationNone, true, 3},
      {"a view not registered for the type", {50, 50}, kDragOperationMove, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.registered);
    f.delegate->answer = c.answer;
    f.dragRowOneTo(c.releasedAt);
    // The drag itself starts in every case, even when the view is not registered; only the drop is
    // missing.
    EXPECT_EQ(f.delegate->dragged, IndexPathSet{ip(1)});
    EXPECT_EQ(f.delegate->proposed.size(), c.validations);
    EXPECT_FALSE(f.delegate->accepted);
    // The source is still told that the session ended, once, with no operation.
    EXPECT_EQ(f.delegate->ended, std::vector<DragOperation>{kDragOperationNone});
  }
}

}  // namespace
}  // namespace platform::testing::collection_view_dragging_test
