// The views a collection view shows: items and supplementary views from the
// data source through registered factories, decoration views from the
// layout, placed by their attributes in z order, reused by identifier, and
// items found by position.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/collection/CollectionView.h"
#include "platform/collection/CollectionViewItem.h"
#include "platform/collection/CollectionViewLayout.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Window.h"

namespace platform::testing {
namespace {

// Drives a collection view inside a clip view 100 by 50 points and checks which views it ends up
// showing. Shown joins the view to a data source, a fixed layout and two factories. When a test
// prepares a rect, the layout supplies attributes for it and the data source supplies items and
// headers by calling back into the view's make functions, which reuse one or run a factory. The
// factories keep what they create in Shown's vectors, so the vector sizes tell new views from
// reused ones.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

// One section of rows 10 points high, a header over rows 0 and 1 in front of
// them, a line (decoration) under each row, and a hidden row 7.
class Strip : public CollectionViewLayout {
 public:
  Strip() {
    registerDecorationView("line", [] { return std::make_shared<View>(); });
  }
  Size collectionViewContentSize() const override { return {100, 10.0 * double(rows)}; }
  // Works out the whole strip afresh on each call and keeps what meets the rect. For y 0 to 50
  // that is rows 0 to 4, their five lines and the header, 11 in all; row 5 starts exactly at 50
  // and, sharing just an edge, stays out.
  LayoutAttributesList layoutAttributesForElementsInRect(const Rect& rect) override {
    LayoutAttributesList list;
    for (std::int64_t i = 0; i < rows; ++i) {
      auto item = layoutAttributesForItem(ip(i, 0));
      item->setFrame(makeRect(0, 10.0 * double(i), 100, 10));
      // Row 7 spans y 70 to 80 and is still listed, with the hidden flag set, which is what the
      // lookup at y 75 depends on.
      item->setHidden(i == 7);
      auto line = layoutAttributesForDecorationView("line", ip(i, 0));
      line->setFrame(makeRect(0, 10.0 * double(i) + 9, 100, 1));
      line->setZIndex(1);
      for (auto& a : {item, line}) {
        if (rectsIntersect(a->frame(), rect)) list.push_back(a);
      }
    }
    auto header = layoutAttributesForSupplementaryView("header", ip(0, 0));
    header->setFrame(makeRect(0, 0, 100, 20));
    header->setZIndex(5);
    if (rectsIntersect(header->frame(), rect)) list.push_back(header);
    return list;
  }
  // Has to agree with the count Source gives, which is a separate 30; the content height, 300,
  // comes from this one.
  std::int64_t rows = 30;
};

class Row : public CollectionViewItem {
 public:
  void prepareForReuse() override { ++reuses; }
  void viewWillDisappear() override {
    if (willDisappear) willDisappear(*this);
    CollectionViewItem::viewWillDisappear();
  }
  int reuses = 0;
  std::function<void(Row&)> willDisappear;

 protected:
  void loadView() override { setView(std::make_shared<View>()); }
};

class Header : public View, public CollectionViewElement {
 public:
  void prepareForReuse() override { ++reuses; }
  View& elementView() override { return *this; }
  int reuses = 0;
};

class Source : public CollectionViewDataSource {
 public:
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return 30; }
  std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      CollectionView& view, const IndexPath& path) override {
    // Goes back to the view so that a row let go earlier can be handed out before the factory is
    // asked for a new one.
    return view.makeItemWithIdentifier("row", path);
  }
  std::shared_ptr<View> viewForSupplementaryElementOfKind(CollectionView& view,
                                                          const std::string& kind,
                                                          const IndexPath& path) override {
    // The kind is passed through while the identifier is fixed; they are separate keys even though
    // both are spelled "header" here.
    return view.makeSupplementaryViewOfKind(kind, "header", path);
  }
};

struct Shown {
  // The factories capture this, so a Shown must stay where it was built and not be copied or
  // moved. Each factory stores a shared pointer before returning it, which keeps the object alive
  // for the test after the view lets it go.
  Shown() {
    clip->setFlipped(true);
    clip->setDocumentView(view);
    view->setDataSource(source);
    view->setCollectionViewLayout(layout);
    view->registerItemClass(
        [this] {
          rows.push_back(std::make_shared<Row>());
          return rows.back();
        },
        "row");
    view->registerSupplementaryViewClass(
        [this] {
          headers.push_back(std::make_shared<Header>());
          return headers.back();
        },
        "header", "header");
  }
  std::shared_ptr<ClipView> clip = std::make_shared<ClipView>(Rect{{0, 0}, {100, 50}});
  std::shared_ptr<CollectionView> view = std::make_shared<CollectionView>();
  std::shared_ptr<Source> source = std::make_shared<Source>();
  std::shared_ptr<Strip> layout = std::make_shared<Strip>();
  std::vector<std::shared_ptr<Row>> rows;
  std::vector<std::shared_ptr<Header>> headers;
};

TEST(CollectionViewElementsTest, ViewsShowTheElementsOfTheRectInZOrder) {
  Shown s;
  s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
  EXPECT_EQ(s.view->indexPathsForVisibleItems(),
            (IndexPathSet{ip(0, 0), ip(1, 0), ip(2, 0), ip(3, 0), ip(4, 0)}));
  auto row2 = s.view->itemAtIndexPath(ip(2, 0));
  ASSERT_TRUE(row2);
  EXPECT_EQ(row2->collectionView(), s.view.get());
  EXPECT_EQ(row2->reuseIdentifier(), "row");
  EXPECT_EQ(row2->view()->frame(), makeRect(0, 20, 100, 10));
  auto header = s.view->supplementaryViewForElementKind("header", ip(0, 0));
  ASSERT_EQ(header, s.headers.at(0));
  EXPECT_EQ(header->identifier(), "header");
  // Rows (z 0), then the five lines (z 1), then the header (z 5) in front.
  const auto& subviews = s.view->subviews();
  ASSERT_EQ(subviews.size(), 11u);
  EXPECT_EQ(subviews.front(), s.view->itemAtIndexPath(ip(0, 0))->view());
  EXPECT_EQ(subviews.back(), header);
  // Skips the five rows before the lines and the header after them; a height of 1 marks a line, as
  // rows are 10 high and the header 20.
  EXPECT_EQ(std::count_if(subviews.begin() + 5, subviews.end() - 1,
                          [&](const auto& v) { return v->frame().size.height == 1; }),
            5);
}

TEST(CollectionViewElementsTest, ElementsThatLeaveAreReusedByIdentifier) {
  Shown s;
  s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
  auto first = s.view->itemAtIndexPath(ip(0, 0));
  // Shows rows 10 to 14, none of which were visible before, so the five old rows are free for
  // reuse; the header at y 0 to 20 drops out too.
  s.view->prepareContentInRect(makeRect(0, 100, 100, 50));
  EXPECT_EQ(s.rows.size(), 5u);  // the five rows that left show the five new ones
  EXPECT_EQ(std::dynamic_pointer_cast<Row>(first)->reuses, 1);
  EXPECT_EQ(s.view->supplementaryViewForElementKind("header", ip(0, 0)), nullptr);
  s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
  EXPECT_EQ(s.headers.size(), 1u);
  EXPECT_EQ(s.headers[0]->reuses, 1);

  // A reload lets every view go; unregistered identifiers make nothing.
  s.view->reloadData();
  EXPECT_TRUE(s.view->subviews().empty());
  EXPECT_TRUE(s.view->visibleItems().empty());
  EXPECT_EQ(first->collectionView(), nullptr);
  EXPECT_EQ(s.view->makeItemWithIdentifier("other", ip(0, 0)), nullptr);
  EXPECT_EQ(s.view->makeSupplementaryViewOfKind("header", "other", ip(0, 0)), nullptr);
}

// Views leave together: each leaving item hears that it will disappear
// while it and the others that leave with it are still shown (what it lays
// out then is solved once for all of them).
TEST(CollectionViewElementsTest, ItemsHearTheyWillDisappearWhileAllThatLeaveAreShown) {
  for (bool reload : {false, true}) {
    Shown s;
    s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
    // A copy taken while rows 0 to 4 are shown; the callbacks count within it, so rows the factory
    // makes later do not change the number.
    const auto leaving = s.rows;
    ASSERT_EQ(leaving.size(), 5u);
    std::vector<std::string> heard;
    for (const auto& row : leaving) {
      row->willDisappear = [&](Row& told) {
        const auto path = s.view->indexPathForItem(told);
        const auto stillShown = std::count_if(leaving.begin(), leaving.end(), [&](const auto& r) {
          return r->view()->superview() == s.view.get();
        });
        // Gives the item's index, or -1 if the view has already forgotten it, and how many of the
        // five views are still in the collection view. Removing each one straight after telling it
        // would give "0 5", "1 4" and so on down to "4 1".
        heard.push_back(fmt::format("{} {}", path ? path->item : -1, stillShown));
      };
    }
    if (reload) {
      s.view->reloadData();
    } else {
      s.view->prepareContentInRect(makeRect(0, 100, 100, 50));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"0 5", "1 5", "2 5", "3 5", "4 5"})) << reload;
    // The callbacks refer to heard, leaving and s, locals of this round, so they are cleared
    // before those go out of scope and a late notice could reach them.
    for (const auto& row : leaving) row->willDisappear = nullptr;
  }
}

TEST(CollectionViewElementsTest, ItemsAreFoundByPositionAndFollowTheSelection) {
  Shown s;
  s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
  struct Case {
    Point point;
    std::optional<IndexPath> path;
  };
  const std::vector<Case> cases = {
      {{50, 5}, ip(0, 0)},        // under the header, still the row
      {{50, 29.5}, ip(2, 0)},     // on the line under row 2
      {{50, 75}, std::nullopt},   // the hidden row
      {{50, 305}, std::nullopt},  // below the rows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.view->indexPathForItemAtPoint(c.point), c.path) << c.point.y;
  }
  // Set from code with the rows already shown, so the flag has to reach existing items and not
  // just ones made later.
  s.view->setSelectionIndexPaths({ip(1, 0)});
  EXPECT_TRUE(s.view->itemAtIndexPath(ip(1, 0))->isSelected());
  EXPECT_FALSE(s.view->itemAtIndexPath(ip(0, 0))->isSelected());
}

struct SelectionWatcher : KeyValueObserver {
  void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<Object>&,
                              const KeyValueChange&, const void*) override {
    heard.push_back(keyPath);
  }
  std::vector<std::string> heard;
};

TEST(CollectionViewElementsTest, SelectionChangesAreAnnouncedToObservers) {
  Shown s;
  auto watcher = std::make_shared<SelectionWatcher>();
  KeyValueObserving::addObserver(s.view, watcher, "selectionIndexPaths", 0, nullptr);
  // Each call changes the set, from empty to one path and back, so two announcements are due.
  s.view->setSelectionIndexPaths({ip(1, 0)});
  s.view->setSelectionIndexPaths({});
  EXPECT_EQ(watcher->heard,
            (std::vector<std::string>{"selectionIndexPaths", "selectionIndexPaths"}));
  KeyValueObserving::removeObserver(*s.view, watcher.get(), "selectionIndexPaths");
}

// A row whose content is laid out by constraints: a 20-point tag 4 points
// in from its right edge; the row's own view either translates its frame
// into constraints or, as the collection table's rows, does not.
class TaggedRow : public CollectionViewItem {
 public:
  explicit TaggedRow(bool translates) : translates_(translates) {}
  std::shared_ptr<View> tag = std::make_shared<View>();

 protected:
  // Builds the row and pins the tag inside it. In a row 100 by 10 the tag's right edge is 100 - 4
  // = 96, its left edge 96 - 20 = 76, and top and bottom follow the row, giving (76, 0, 20, 10).
  void loadView() override {
    auto row = std::make_shared<View>();
    row->setTranslatesAutoresizingMaskIntoConstraints(translates_);
    // The tag is placed by the four constraints alone; constraints made from its empty frame as
    // well would conflict with them.
    tag->setTranslatesAutoresizingMaskIntoConstraints(false);
    row->addSubview(tag);
    LayoutConstraint::activateConstraints({
        tag->rightAnchor().constraintEqualToAnchor(row->rightAnchor(), -4),
        tag->widthAnchor().constraintEqualToConstant(20),
        tag->topAnchor().constraintEqualToAnchor(row->topAnchor()),
        tag->bottomAnchor().constraintEqualToAnchor(row->bottomAnchor()),
    });
    setView(row);
  }

 private:
  bool translates_;
};

TEST(CollectionViewElementsTest, ItemViewsLayOutTheirContentInTheFrameTheyAreGiven) {
  struct Case {
    const char* name;
    bool translates;
    bool inWindow;  // laid out by the window's pass, else by prepareContentInRect
  };
  for (const Case& c : std::vector<Case>{{"frame-held view, direct", true, false},
                                         {"frame-held view, window pass", true, true},
                                         {"constraint view, direct", false, false},
                                         {"constraint view, window pass", false, true}}) {
    SCOPED_TRACE(c.name);
    Shown s;
    std::vector<std::shared_ptr<TaggedRow>> tagged;
    // Registered under the same identifier as Shown's own factory and before anything is prepared,
    // so the rows made are TaggedRow objects.
    s.view->registerItemClass(
        [&] {
          tagged.push_back(std::make_shared<TaggedRow>(c.translates));
          return tagged.back();
        },
        "row");
    auto window = Window::make(makeRect(0, 0, 100, 50));
    if (c.inWindow) {
      window->contentView()->addSubview(s.clip);
      s.view->setNeedsLayout(true);
      window->contentView()->layoutSubtreeIfNeeded();
      // A second pass must not move what the first placed.
      s.view->setNeedsLayout(true);
      window->contentView()->layoutSubtreeIfNeeded();
    } else {
      s.view->prepareContentInRect(makeRect(0, 0, 100, 50));
    }
    auto row = std::dynamic_pointer_cast<TaggedRow>(s.view->itemAtIndexPath(ip(2, 0)));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->view()->frame(), makeRect(0, 20, 100, 10));
    // Relative to the row, hence y 0 although the row itself lies at y 20.
    EXPECT_EQ(row->tag->frame(), makeRect(76, 0, 20, 10));
  }
}

}  // namespace
}  // namespace platform::testing
