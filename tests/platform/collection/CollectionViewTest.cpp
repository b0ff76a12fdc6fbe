/*
 * Checks the exchange between a collection view, its data source and its layout by the calls that
 * pass between them. Fixture places the view in a clip view 100 by 200 points, with a source whose
 * counts a test can set and a layout that logs calls as strings. Where the log is compared after a
 * first layout, it is cleared in between so that it holds just the calls under test. The closing
 * tests use an invalidation context and a layout by themselves, without a view.
 */
#include "platform/collection/CollectionView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/collection/CollectionViewLayout.h"
#include "platform/collection/CollectionViewLayoutInvalidationContext.h"
#include "platform/ui/ClipView.h"

namespace platform::testing {
namespace {

class Counts : public CollectionViewDataSource {
 public:
  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override {
    return static_cast<std::int64_t>(items.size());
  }
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) override {
    return items[static_cast<std::size_t>(section)];
  }
  std::vector<std::int64_t> items;
};

// Records what the collection view asks, in order.
class RecordingLayout : public CollectionViewLayout {
 public:
  void prepareLayout() override { calls.push_back("prepare"); }
  Size collectionViewContentSize() const override { return contentSize; }
  bool shouldInvalidateLayoutForBoundsChange(const Rect& bounds) override {
    calls.push_back("bounds " + std::to_string(int(bounds.origin.y)));
    // Saying yes to each bounds change makes the view invalidate the layout, so a scroll logs
    // "bounds" and then "invalidate".
    return true;
  }
  void invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& c) override {
    // Logs the widest reason that applies: a context that invalidates everything is logged as that
    // even if its counts flag is set too.
    calls.push_back(c.invalidateEverything()         ? "invalidate everything"
                    : c.invalidateDataSourceCounts() ? "invalidate counts"
                                                     : "invalidate");
    CollectionViewLayout::invalidateLayoutWithContext(c);
  }
  void prepareForCollectionViewUpdates(
      const std::vector<CollectionViewUpdateItem>& items) override {
    calls.push_back("prepare updates");
    updates = items;
  }
  IndexPathSet indexPathsToInsertForDecorationViewOfKind(const std::string& kind) override {
    calls.push_back("insert decoration " + kind);
    // The same path for each kind; the batch update test looks for it in the report.
    return {IndexPath::forItem(1, 0)};
  }
  void finalizeCollectionViewUpdates() override { calls.push_back("finalize"); }

  Size contentSize{100, 500};
  std::vector<std::string> calls;
  std::vector<CollectionViewUpdateItem> updates;
};

struct Fixture {
  Fixture() {
    clip->setFlipped(true);
    clip->setDocumentView(view);
    view->setDataSource(counts);
    view->setCollectionViewLayout(layout);
    counts->items = {3, 2};
  }
  std::shared_ptr<ClipView> clip = std::make_shared<ClipView>(Rect{{0, 0}, {100, 200}});
  std::shared_ptr<CollectionView> view = std::make_shared<CollectionView>();
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
  std::shared_ptr<RecordingLayout> layout = std::make_shared<RecordingLayout>();
};

TEST(CollectionViewTest, BatchUpdateRunsInThePlatformsOrder) {
  Fixture f;
  // Registering the kind is what gives the view a decoration kind to ask about; the factory can be
  // null as this test needs no decoration view.
  f.layout->registerDecorationView("_line", nullptr);
  f.view->layoutIfNeeded();
  // The first layout pass logs calls of its own, which would otherwise head the expected list.
  f.layout->calls.clear();

  CollectionViewUpdateReport report = f.view->performBatchUpdates([&] {
    f.view->insertItemsAtIndexPaths({IndexPath::forItem(3, 0)});
    f.view->deleteItemsAtIndexPaths({IndexPath::forItem(0, 1)});
  });
  EXPECT_EQ(f.layout->calls,
            (std::vector<std::string>{"invalidate counts", "prepare updates", "prepare",
                                      "insert decoration _line", "finalize"}));
  EXPECT_EQ(report.decorationToInsert["_line"], (IndexPathSet{IndexPath::forItem(1, 0)}));
}

TEST(CollectionViewTest, UpdateItemsReachTheLayoutDeletesBackwardsInsertsForwards) {
  Fixture f;
  f.view->performBatchUpdates([&] {
    // The paths come out of order and the calls are mixed; the layout gets reloads, then deletes,
    // then inserts. Deleting row 2 before row 0 keeps the lower index valid, while inserting 1
    // before 4 lets each index mean its final place.
    f.view->insertItemsAtIndexPaths({IndexPath::forItem(4, 0), IndexPath::forItem(1, 0)});
    f.view->deleteItemsAtIndexPaths({IndexPath::forItem(0, 0), IndexPath::forItem(2, 0)});
    f.view->reloadItemsAtIndexPaths({IndexPath::forItem(1, 1)});
    f.view->deleteSections(IndexSet{1});
  });
  struct Expected {
    CollectionUpdateAction action;
    std::optional<IndexPath> before, after;
  };
  const std::vector<Expected> expected = {
      {CollectionUpdateAction::Reload, IndexPath::forItem(1, 1), IndexPath::forItem(1, 1)},
      {CollectionUpdateAction::Delete, IndexPath::forSection(1), std::nullopt},
      {CollectionUpdateAction::Delete, IndexPath::forItem(2, 0), std::nullopt},
      {CollectionUpdateAction::Delete, IndexPath::forItem(0, 0), std::nullopt},
      {CollectionUpdateAction::Insert, std::nullopt, IndexPath::forItem(1, 0)},
      {CollectionUpdateAction::Insert, std::nullopt, IndexPath::forItem(4, 0)},
  };
  // Stops here on a different size, since the loop indexes both lists.
  ASSERT_EQ(f.layout->updates.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.layout->updates[i].updateAction, expected[i].action);
    EXPECT_EQ(f.layout->updates[i].indexPathBeforeUpdate, expected[i].before);
    EXPECT_EQ(f.layout->updates[i].indexPathAfterUpdate, expected[i].after);
  }
}

TEST(CollectionViewTest, ScrollingReportsTheClipViewsBoundsOnce) {
  Fixture f;
  f.view->layoutIfNeeded();
  EXPECT_EQ(f.view->frame().size, (Size{100, 500}));  // follows the content
  f.layout->calls.clear();
  f.view->scrollPoint({0, 120});
  f.view->noteVisibleBoundsChanged();  // nothing new
  EXPECT_EQ(f.layout->calls, (std::vector<std::string>{"bounds 120", "invalidate"}));
  EXPECT_EQ(f.view->visibleRect(), (Rect{{0, 120}, {100, 200}}));
  // The clip view keeps the scroll within the document.
  f.view->scrollPoint({0, 1000});
  // The furthest origin is 500 - 200 = 300, so a request for 1000 ends there.
  EXPECT_EQ(f.view->visibleRect(), (Rect{{0, 300}, {100, 200}}));
}

TEST(CollectionViewTest, CountsAreBoundedAndNeedADataSource) {
  Fixture f;
  // A negative count from the source is read as 0, and one above the maximum is cut to it.
  f.counts->items = {-5, kCollectionViewMaximumCount + 1};
  EXPECT_EQ(f.view->numberOfItemsInSection(0), 0);
  EXPECT_EQ(f.view->numberOfItemsInSection(1), kCollectionViewMaximumCount);
  // Counts has two entries and indexes them directly, so the view must answer for section 2
  // without asking it.
  EXPECT_EQ(f.view->numberOfItemsInSection(2), 0);  // no such section
  f.view->setDataSource({});
  EXPECT_EQ(f.view->numberOfSections(), 0);
}

TEST(CollectionViewLayoutInvalidationContextTest, ListsEachIndexPathOnceInOrder) {
  CollectionViewLayoutInvalidationContext context;
  // No list at all means nothing was named; the empty list after the next call is a different
  // answer, and a caller has to tell the two apart.
  EXPECT_FALSE(context.invalidatedItemIndexPaths());
  context.invalidateItemsAtIndexPaths({});
  EXPECT_EQ(context.invalidatedItemIndexPaths(), std::vector<IndexPath>{});  // present, empty
  context.invalidateSupplementaryElementsOfKind("k", {IndexPath::forItem(2, 0)});
  // Names (2, 0) a second time; the result holds it once, with (0, 1) after it.
  context.invalidateSupplementaryElementsOfKind(
      "k", {IndexPath::forItem(2, 0), IndexPath::forItem(0, 1)});
  EXPECT_EQ(context.invalidatedSupplementaryIndexPaths()->at("k"),
            (std::vector<IndexPath>{IndexPath::forItem(2, 0), IndexPath::forItem(0, 1)}));
  EXPECT_FALSE(context.invalidatedDecorationIndexPaths());
}

TEST(CollectionViewLayoutTest, FactoriesMakeTheLayoutsAttributesClass) {
  class Marked : public CollectionViewLayoutAttributes {
   public:
    // Copies as Marked; without this override the copy would not be a Marked, and the cast in the
    // last check would give null.
    std::shared_ptr<CollectionViewLayoutAttributes> copy() const override {
      return std::make_shared<Marked>(*this);
    }
  };
  class MarkedLayout : public CollectionViewLayout {
   public:
    // The layout's attribute factories start from this object and then fill in category, kind and
    // path, so overriding this one method changes the class for both the header and the gap below.
    std::shared_ptr<CollectionViewLayoutAttributes> makeLayoutAttributes() const override {
      return std::make_shared<Marked>();
    }
  };
  MarkedLayout layout;
  auto header = layout.layoutAttributesForSupplementaryView("h", IndexPath::forItem(0, 3));
  EXPECT_TRUE(std::dynamic_pointer_cast<Marked>(header));
  EXPECT_EQ(header->representedElementCategory(), CollectionElementCategory::SupplementaryView);
  EXPECT_EQ(header->representedElementKind(), "h");
  EXPECT_EQ(header->indexPath(), IndexPath::forItem(0, 3));
  auto gap = layout.layoutAttributesForInterItemGap(IndexPath::forItem(1, 0));
  EXPECT_EQ(gap->representedElementKind(), kCollectionElementKindInterItemGapIndicator);
  EXPECT_TRUE(std::dynamic_pointer_cast<Marked>(gap->copy()));
}

}  // namespace
}  // namespace platform::testing
