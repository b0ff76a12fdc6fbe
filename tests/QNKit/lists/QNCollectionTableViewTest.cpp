// The collection table view in a window: clicks, Return and context menus
// through the event queue, template items, reuse of the shown items,
// scrolling around the pinned header and footer, and the reload fallback of
// older AppKit.
#include "QNKit/lists/QNCollectionTableView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "QNKit/lists/QNCollectionTableViewLayoutDelegate.h"
#include "platform/host/HostConfiguration.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

namespace collection_table_view_test {
namespace {

using platform::IndexPath;
using platform::IndexPathSet;
using platform::makeRect;
using platform::Point;
using platform::Rect;
using Operation = QNCollectionTableViewDelegateOperation;

// Runs a collection table view inside a window against one model that serves as data source,
// delegate and layout delegate. Clicks, keys and menu requests are queued by an event driver,
// delivered by dispatch(), and come back as calls the model records. Scrolling is read from the
// origin of the clip view's bounds, and layout from the frames and attribute objects the layout
// hands out. A test that changes the model's counts has to reload or announce the insertion before
// it reads the layout again. The AppKit version is a setting of the whole process, so the fixture
// saves and restores it.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }
Point shifted(Point p, double dx, double dy) { return {p.x + dx, p.y + dy}; }

// A row whose view is a plain view; it counts what the table view tells it.
class Row : public platform::CollectionViewItem, public QNCollectionTableViewIndexedItem {
 public:
  // Keeps the whole sequence, including a missing path, so tests can check the order of
  // assignments as well as the last one.
  void setItemIndexPath(const std::optional<IndexPath>& path) override { paths.push_back(path); }
  // The parameter hides the field of the same name, hence the explicit this.
  void setIsTemplate(bool isTemplate) override { this->isTemplate = isTemplate; }
  std::shared_ptr<platform::View> contentView() const override { return content; }
  // Counts the resets, which tells a reused row from one that was just made.
  void prepareForReuse() override { ++reuses; }

  std::vector<std::optional<IndexPath>> paths;
  bool isTemplate = false;
  int reuses = 0;
  std::shared_ptr<platform::View> content = std::make_shared<platform::View>();

 protected:
  // The content view is not placed inside this view. The row offers the two separately, and the
  // table view positions this one.
  void loadView() override { setView(std::make_shared<platform::View>()); }
};

class Header : public platform::View, public QNCollectionTableViewTemplateElement {
 public:
  void setIsTemplate(bool isTemplate) override { this->isTemplate = isTemplate; }
  bool isTemplate = false;
};

// Rows of 20 points in sections of the given counts, a header of 30 pinned;
// the delegate answers the operations it is told to and records the calls.
class Model : public platform::CollectionViewDataSource,
              public QNCollectionTableViewDelegate,
              public QNCollectionTableViewLayoutDelegate {
 public:
  // The number of sections follows the counts, so a test adds rows or sections by editing that
  // vector.
  std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override {
    return static_cast<std::int64_t>(counts.size());
  }
  std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t section) override {
    // at() throws for a section outside the counts, so a request for an unknown section fails
    // loudly instead of reading past the end.
    return counts.at(static_cast<std::size_t>(section));
  }
  std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      platform::CollectionView& view, const IndexPath& path) override {
    auto item = view.makeItemWithIdentifier("row", path);
    if (item) ++itemsAsked;
    return item;
  }
  std::optional<QNCollectionTableViewLayoutSectionSegmentList> segmentsForSection(
      platform::CollectionView&, QNCollectionTableViewLayout&, std::int64_t section) override {
    // The same list answers for all sections, and an empty optional means no segments.
    return segments;
  }
  bool respondsToLayoutDelegateOperation(
      QNCollectionTableViewLayoutDelegateOperation operation) const override {
    // Segments are offered only while a test has set them, so the other tests get a layout without
    // them. Every other layout operation is declined, which leaves the layout's own values in
    // force.
    return operation == QNCollectionTableViewLayoutDelegateOperation::SegmentsForSection &&
           segments.has_value();
  }
  bool respondsToCollectionTableViewDelegateOperation(Operation operation) const override {
    // Taking an operation out of the set makes the model look like a delegate that never
    // implemented it.
    return answers.contains(operation);
  }
  void collectionViewItemClickedAtIndexPath(QNCollectionTableView&,
                                            const IndexPath& path) override {
    clicks.push_back(path);
  }
  std::shared_ptr<platform::Menu> collectionViewMenuForEvent(
      QNCollectionTableView&, const platform::UIEvent&,
      const std::optional<IndexPath>& path) override {
    // The path is empty when the pointer is over no item, and it is recorded that way.
    menuPaths.push_back(path);
    return menu;
  }
  void collectionViewWillOpenMenu(QNCollectionTableView&, const std::shared_ptr<platform::Menu>& m,
                                  const platform::UIEvent&) override {
    // Compares by identity, so a copy or a different menu would show up in the record as another
    // one.
    menuCalls.push_back(m == menu ? "will open" : "will open another");
  }
  void collectionViewDidCloseMenu(QNCollectionTableView&, const std::shared_ptr<platform::Menu>& m,
                                  const platform::UIEvent&) override {
    menuCalls.push_back(m == menu ? "did close" : "did close another");
  }

  std::vector<std::int64_t> counts = {10, 10};
  std::optional<QNCollectionTableViewLayoutSectionSegmentList> segments;
  // Tests erase from this set to switch single operations off. The fixture makes a new model for
  // each test, so such changes do not leak.
  std::set<Operation> answers = {Operation::ItemClicked, Operation::MenuForEvent,
                                 Operation::WillOpenMenu, Operation::DidCloseMenu};
  std::vector<IndexPath> clicks;
  std::vector<std::optional<IndexPath>> menuPaths;
  std::vector<std::string> menuCalls;
  std::shared_ptr<platform::Menu> menu = std::make_shared<platform::Menu>("Row");
  int itemsAsked = 0;
};

class QNCollectionTableViewTest : public ::testing::Test {
 protected:
  // Gives the tests their geometry: a visible area of 200 points, a header of 30 and rows of 20
  // without gaps, so item i of section 0 starts at 30 + 20 * i.
  void SetUp() override {
    window = platform::Window::make(makeRect(0, 0, 320, 240));
    // Key events are delivered to the key window, so the window has to be made key before a test
    // sends any.
    window->makeKeyAndOrderFront();
    clip->setFrame(makeRect(0, 0, 320, 200));
    clip->setBounds(makeRect(0, 0, 320, 200));
    clip->setFlipped(true);
    window->contentView()->addSubview(clip);
    clip->setDocumentView(view);
    layout->setRowHeight(20);
    layout->setRowSpacing(0);
    layout->setSectionHeaderHeight(30);
    view->setDataSource(model);
    view->setDelegate(model);
    view->setCollectionViewLayout(layout);
    view->setSelectable(true);
    // Every row made is kept, so a test can compare how many were created with how many are shown.
    view->registerItemClass([this] { return made.emplace_back(std::make_shared<Row>()); }, "row");
    // Creates the visible rows here, so a test can look up items without a layout pass of its own.
    view->prepareContentInRect({});
  }
  // Runs after a failed assertion too, so a test that lowers the version cannot change the
  // behaviour of later ones.
  void TearDown() override { platform::HostConfiguration::setAppKitVersionNumber(saved); }

  // The centre of an item's frame, in the collection view's coordinates.
  Point centreOf(const IndexPath& path) {
    // The path must exist in the current layout, because the attributes are used without a null
    // check. Item 2 of section 0 gives a frame from 70 to 90 and so a centre at (160, 80).
    const Rect frame = layout->layoutAttributesForItemAtIndexPath(path)->frame();
    return {platform::midX(frame), platform::midY(frame)};
  }

  // Initialised while the fixture is constructed, before any test body can change the version.
  const double saved = platform::HostConfiguration::appKitVersionNumber();
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ClipView> clip = std::make_shared<platform::ClipView>();
  std::shared_ptr<QNCollectionTableView> view = std::make_shared<QNCollectionTableView>();
  std::shared_ptr<QNCollectionTableViewLayout> layout =
      std::make_shared<QNCollectionTableViewLayout>();
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::vector<std::shared_ptr<Row>> made;
};

TEST_F(QNCollectionTableViewTest, AClickReportsOnlyWhenPressAndReleaseHitTheSameItem) {
  platform::testing::EventDriver driver(window);
  const Point empty{160, 10};  // the header of section 0
  struct Case {
    const char* name;
    Point down, up;
    bool answers;
    std::vector<IndexPath> clicks;
  };
  // In the first case the release moves from (160, 80) to (190, 85), still within item 2's 70 to
  // 90, so a small drag inside a row counts as a click.
  const std::vector<Case> cases = {
      {"same item", centreOf(ip(2, 0)), shifted(centreOf(ip(2, 0)), 30, 5), true, {ip(2, 0)}},
      {"other item", centreOf(ip(2, 0)), centreOf(ip(3, 0)), true, {}},
      {"from empty space", empty, centreOf(ip(1, 0)), true, {}},
      {"onto empty space", centreOf(ip(1, 0)), empty, true, {}},
      {"delegate without the operation", centreOf(ip(4, 0)), centreOf(ip(4, 0)), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->clicks.clear();
    // The operation is not put back afterwards, so a case without it has to stay at the end of the
    // table.
    if (!c.answers) model->answers.erase(Operation::ItemClicked);
    driver.press(view.get(), c.down);
    driver.release(view.get(), c.up);
    driver.dispatch();
    EXPECT_EQ(model->clicks, c.clicks);
  }
  // The press selected the row under it.
  EXPECT_EQ(view->selectionIndexPaths(), (IndexPathSet{ip(4, 0)}));
  // The last case reported no click, yet its press still selected item 4: selecting does not
  // depend on the delegate answering clicks.
  EXPECT_TRUE(view->itemAtIndexPath(ip(4, 0))->isSelected());
}

TEST_F(QNCollectionTableViewTest, ReturnClicksTheOnlySelectedItem) {
  platform::testing::EventDriver driver(window);
  // Return reaches the view only while it is the window's first responder.
  window->makeFirstResponder(view);
  view->setSelectionIndexPaths({ip(3, 1)});
  driver.key("\r", 36);
  driver.dispatch();
  EXPECT_EQ(model->clicks, (std::vector<IndexPath>{ip(3, 1)}));

  view->setSelectionIndexPaths({ip(3, 1), ip(4, 1)});
  driver.key("\r", 36);
  view->setSelectionIndexPaths({});
  driver.key("\r", 36);
  driver.dispatch();
  EXPECT_EQ(model->clicks.size(), 1u);
}

TEST_F(QNCollectionTableViewTest, AContextMenuIsAskedForWithTheItemUnderThePointer) {
  platform::testing::EventDriver driver(window);
  platform::Menu::queueChoiceForTesting(-1);
  driver.rightPress(view.get(), centreOf(ip(5, 0)));
  driver.rightRelease(view.get(), centreOf(ip(5, 0)));
  driver.dispatch();
  EXPECT_EQ(model->menuPaths, (std::vector<std::optional<IndexPath>>{ip(5, 0)}));
  // The menu has opened and closed again by the time dispatch() returns, so both calls are on
  // record, and both name the menu the delegate supplied.
  EXPECT_EQ(model->menuCalls, (std::vector<std::string>{"will open", "did close"}));

  // Over empty space the delegate hears of no item; without a menu nothing opens.
  model->menu = nullptr;
  driver.rightPress(view.get(), {160, 10});
  driver.dispatch();
  EXPECT_EQ(model->menuPaths.back(), std::nullopt);
  // The delegate was asked a second time but returned null, so the two calls of the first menu
  // remain the only ones.
  EXPECT_EQ(model->menuCalls.size(), 2u);

  // A delegate that does not answer the operation is not asked.
  model->answers.clear();
  driver.rightPress(view.get(), centreOf(ip(5, 0)));
  driver.dispatch();
  // The record still holds the two earlier requests, although the pointer is over a row again.
  EXPECT_EQ(model->menuPaths.size(), 2u);
}

TEST_F(QNCollectionTableViewTest, ItemsShowForTheVisibleRectAndAreReused) {
  // 200 points hold the header and 9 rows (the ninth in part).
  EXPECT_EQ(view->indexPathsForVisibleItems().size(), 9u);
  // The header and eight rows fill 30 + 8 * 20 = 190 points, so the ninth row shows its upper 10.
  // The count of rows made up to here is the measure for reuse below.
  const std::size_t madeAtFirst = made.size();
  auto first = view->itemAtIndexPath(ip(0, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->view()->superview(), view.get());
  EXPECT_EQ(first->view()->frame(), makeRect(0, 30, 320, 20));
  EXPECT_EQ(std::dynamic_pointer_cast<Row>(first)->paths.back(), ip(0, 0));

  // Scrolling a screen down: the rows that left are reused for the new ones.
  view->scrollPoint({0, 200});
  // Lets the view drop the rows that scrolled out and fill the new area before the items are
  // looked up again.
  view->prepareContentInRect({});
  // Item 0 lies between 30 and 50, well above the visible area that now starts at 200.
  EXPECT_EQ(view->itemAtIndexPath(ip(0, 0)), nullptr);
  // The first row now shows another item.
  const auto firstNow = view->indexPathForItem(*first);
  ASSERT_TRUE(firstNow);
  EXPECT_NE(*firstNow, ip(0, 0));
  EXPECT_EQ(first->view()->superview(), view.get());
  // A view without reuse would make nearly a second screenful. Two extra rows are allowed for.
  EXPECT_LE(made.size(), madeAtFirst + 2);
  int reuses = 0;
  for (const auto& row : made) reuses += row->reuses;
  EXPECT_GT(reuses, 0);
  for (const IndexPath& path : view->indexPathsForVisibleItems()) {
    // The last path a row was told must be the one it is shown at. Otherwise a reused row would
    // act for its former item.
    EXPECT_EQ(std::dynamic_pointer_cast<Row>(view->itemAtIndexPath(path))->paths.back(), path);
  }
}

TEST_F(QNCollectionTableViewTest, TemplatesAreCachedPerIdentifierAndNeverShown) {
  // The factory returns this same object however often it runs, so comparing pointers cannot prove
  // caching. The counter does that.
  auto header = std::make_shared<Header>();
  int headersMade = 0;
  view->registerSupplementaryViewClass(
      [&] {
        ++headersMade;
        return header;
      },
      platform::kCollectionElementKindSectionHeader, "header");
  view->setMakeTemplateItems(true);
  auto once = view->makeItemWithIdentifier("row", ip(7, 1));
  auto twice = view->makeItemWithIdentifier("row", ip(8, 1));
  ASSERT_TRUE(once);
  // The path does not take part in the caching: items 7 and 8 get the same template.
  EXPECT_EQ(once, twice);
  auto row = std::dynamic_pointer_cast<Row>(once);
  EXPECT_TRUE(row->isTemplate);
  // The first request makes the template and the second resets it, so two requests mean one reuse.
  EXPECT_EQ(row->reuses, 1);
  EXPECT_EQ(row->paths, (std::vector<std::optional<IndexPath>>{ip(7, 1), ip(8, 1)}));
  // A template stays outside the view tree, so it can be handed out without appearing in the list.
  EXPECT_EQ(row->view()->superview(), nullptr);
  // An identifier that was never registered yields null and not an empty item, so callers have to
  // check the result.
  EXPECT_EQ(view->makeItemWithIdentifier("unknown", ip(0, 0)), nullptr);
  EXPECT_EQ(view->makeItemWithIdentifier("", ip(0, 0)), nullptr);

  // Supplementary templates go by identifier, whatever the kind.
  auto headerTemplate = view->makeSupplementaryViewOfKind("other kind", "header", ip(0, 0));
  EXPECT_EQ(headerTemplate, header);
  EXPECT_TRUE(header->isTemplate);
  EXPECT_EQ(view->makeSupplementaryViewOfKind("other kind", "header", ip(0, 1)), header);
  // Two requests at different sections ran the factory once. Its registration under the header
  // kind did not stand in the way of the other kind.
  EXPECT_EQ(headersMade, 1);

  // Out of template mode the platform's items come, given their index path.
  view->setMakeTemplateItems(false);
  auto real = std::dynamic_pointer_cast<Row>(view->makeItemWithIdentifier("row", ip(2, 0)));
  ASSERT_TRUE(real);
  // The template is kept apart from the items for display, so leaving template mode must not hand
  // it out.
  EXPECT_NE(real, row);
  EXPECT_FALSE(real->isTemplate);
  EXPECT_EQ(real->paths.back(), ip(2, 0));
}

// Pure arithmetic on a rect, the visible area and the insets: nothing is scrolled. The visible
// area is 100 to 300, and the pinned header and footer leave 130 to 290 of it free.
TEST_F(QNCollectionTableViewTest, ScrollPointsKeepTheRowOutOfThePinnedSpace) {
  layout->setSectionFooterHeight(10);
  layout->setSectionFootersPinToVisibleBounds(true);
  // The insets are ordered top, left, bottom, right, so the section adds 4 above its rows and 6
  // below.
  layout->setSectionInset({4, 0, 6, 0});
  const Rect visible = makeRect(0, 100, 320, 200);
  const Rect row = makeRect(0, 180, 320, 20);
  const unsigned top = platform::kCollectionViewScrollPositionTop;
  const unsigned bottom = platform::kCollectionViewScrollPositionBottom;
  const unsigned centred = platform::kCollectionViewScrollPositionCenteredVertically;
  const unsigned nearest = platform::kCollectionViewScrollPositionNearestHorizontalEdge;
  struct Case {
    const char* name;
    Rect rect;
    // Marks the rect as one of items. Only together with honor does the section inset count, which
    // is the difference between 146 and 150 in the top cases.
    bool itemsRect;
    bool honor;
    platform::EdgeInsets contentInsets;
    unsigned position;
    double y;
  };
  // For the bottom case the row ends at 200, and the footer of 10 and inset of 6 bring that to
  // 216, so a 200-point area starts at 16. For the nearest edge, a row at 110 to 130 lies under
  // the header and goes to 110 - 30 = 80, while one at 290 to 310 goes to 310 + 10 - 200 = 120.
  const std::vector<Case> cases = {
      {"top below the header", row, false, true, {}, top, 180 - 30},
      {"top with the section inset", row, true, true, {}, top, 180 - 30 - 4},
      {"top without honouring insets", row, true, false, {}, top, 180 - 30},
      {"top below content insets", row, false, true, {8, 0, 0, 0}, top, 180 - 30 - 8},
      {"top wins over bottom", row, false, true, {}, top | bottom, 150},
      {"bottom above the footer", row, true, true, {}, bottom, 200 + 10 + 6 - 200},
      {"centred ignores pinned space", row, true, true, {}, centred, 180 + 10 - 100},
      {"nearest: inside stays", row, false, true, {}, nearest, 100},
      {"nearest: taller than the room stays",
       makeRect(0, 90, 320, 300),
       false,
       true,
       {},
       nearest,
       100},
      {"nearest: above goes to top", makeRect(0, 110, 320, 20), false, true, {}, nearest, 80},
      {"nearest: below goes to bottom", makeRect(0, 290, 320, 20), false, true, {}, nearest, 120},
      {"no position stays", row, false, true, {}, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each round, since the view keeps the value from the case before.
    view->setHonorSectionInsetsWhenScrollingToItem(c.honor);
    const Point point =
        view->scrollPointForRect(c.rect, c.itemsRect, visible, c.contentInsets, c.position);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, c.y);
  }
}

TEST_F(QNCollectionTableViewTest, ScrollingToASectionShowsItsSelection) {
  model->counts = {40, 10};
  // The view goes on using the old counts until it reloads, and the pass after it makes the new
  // frames available.
  view->reloadData();
  view->layoutIfNeeded();
  const unsigned top = platform::kCollectionViewScrollPositionTop;
  // Items start at 30; 170 points show between the pinned header and the
  // bottom; a target goes to the top, below the header.
  struct Case {
    const char* name;
    IndexPathSet selection;
    double y;
  };
  // Item 20 has its centre at 30 + 400 + 10 = 440. Half of the 170 free points puts the top of the
  // free area at 355, and the header above it moves the scroll position to 325. The last screenful
  // ends with the section at 831, which gives 831 - 200 = 631.
  const std::vector<Case> cases = {
      {"selection in the first screenful", {ip(2, 0), ip(5, 0)}, 0},
      // The section's frame is a point taller than its rows.
      {"selection in the last screenful", {ip(38, 0)}, 30 + 800 + 1 - 170 - 30},
      {"selection elsewhere is centred", {ip(20, 0)}, 30 + 400 + 10 - 85 - 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the top, so the expected position cannot be left over from the case
    // before.
    view->scrollPoint({0, 0});
    view->setSelectionIndexPaths(c.selection);
    view->scrollToSection(0, true, top, false);
    EXPECT_EQ(clip->bounds().origin.y, c.y);
  }
  // A section the layout does not know leaves the list where it is.
  view->scrollToSection(5, true, top, false);
  EXPECT_EQ(clip->bounds().origin.y, cases.back().y);
}

TEST_F(QNCollectionTableViewTest, TheSegmentOfAnItem) {
  // The first segment covers items 0 to 3 and the second 4 to 8, so item 9 of the ten belongs to
  // neither.
  model->segments = QNCollectionTableViewLayoutSectionSegmentList{
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(0, 3),
      QNCollectionTableViewLayoutSectionSegment::sectionSegmentFromItemIndex(4, 8)};
  view->reloadData();
  view->layoutIfNeeded();
  EXPECT_EQ(view->sectionSegmentIndexPathForItemAtIndexPath(ip(3, 1)), ip(0, 1));
  EXPECT_EQ(view->sectionSegmentIndexPathForItemAtIndexPath(ip(4, 1)), ip(1, 1));
  // In the result the item number is the segment's index and the section stays. An item outside
  // all segments falls back to segment 0.
  EXPECT_EQ(view->sectionSegmentIndexPathForItemAtIndexPath(ip(9, 1)), ip(0, 1));
  // For a section the layout does not have, the path comes back unchanged.
  EXPECT_EQ(view->sectionSegmentIndexPathForItemAtIndexPath(ip(0, 7)), ip(0, 7));
}

TEST_F(QNCollectionTableViewTest, OlderAppKitReloadsInsteadOfUpdating) {
  for (double version : {1504.0, 1500.0}) {
    SCOPED_TRACE(version);
    platform::HostConfiguration::setAppKitVersionNumber(version);
    // On the second pass the section already has the row added by the first, and the attributes
    // read next need an up-to-date layout.
    view->layoutIfNeeded();
    auto row = layout->layoutAttributesForItemAtIndexPath(ip(0, 1));
    // The model has to grow before the insertion is announced, because the view checks its new
    // state against the data source.
    model->counts[1] += 1;
    view->insertItemsAtIndexPaths({ip(0, 1)});
    // A batch update renumbers the cached rows; a reload forgets them.
    if (version >= 1504) {
      // The very attribute object that stood for item 0 now stands for item 1, pushed down by the
      // insertion.
      EXPECT_EQ(layout->layoutAttributesForItemAtIndexPath(ip(1, 1)), row);
    } else {
      EXPECT_TRUE(layout->layoutSectionsBySectionNumber().empty());
    }
  }
}

// Animated, the clip view moves over the animation context's duration on
// the clock; the layout is invalidated at once either way.
TEST_F(QNCollectionTableViewTest, AnAnimatedScrollMovesOnTheClock) {
  model->counts = {40, 10};
  view->reloadData();
  view->layoutIfNeeded();
  const unsigned top = platform::kCollectionViewScrollPositionTop;
  // Item 20 starts at 30 + 400; at the top it sits below the 30-point header.
  for (bool animated : {true, false}) {
    SCOPED_TRACE(animated);
    view->scrollPoint({0, 0});
    view->layoutIfNeeded();
    view->scrollToItemsAtIndexPaths({ip(20, 0)}, top, animated);
    EXPECT_TRUE(layout->resetLayoutForTesting());
    // Item 20 starts at 430, and the header's 30 leaves a scroll position of 400. An animated
    // scroll has not moved yet when the call returns.
    EXPECT_EQ(clip->bounds().origin.y, animated ? 0 : 400);
    // A tenth of a second is meant to catch the animation under way, so the position must lie
    // strictly between its two ends. The unanimated scroll has nothing left to do.
    platform::testing::runMainFor(0.1);
    if (animated) {
      EXPECT_GT(clip->bounds().origin.y, 0);
      EXPECT_LT(clip->bounds().origin.y, 400);
    }
    platform::testing::runMainFor(1);
    EXPECT_EQ(clip->bounds().origin.y, 400);
    // The rows there are what the view shows.
    const auto shown = view->layoutAttributesForVisibleElements();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const auto& a) { return a->indexPath() == ip(20, 0); }));
  }
  // A scroll clamped at the end of the content animates to the end.
  view->scrollPoint({0, 0});
  // Below the top of the last row there is little more than its own 20 points, far too few to fill
  // the 170 under the header, so the wanted position lies beyond the end of the content.
  view->scrollToItemsAtIndexPaths({ip(9, 1)}, top, true);
  platform::testing::runMainFor(1);
  // The clip view is 200 points tall, so this is the furthest position that still shows content
  // throughout.
  EXPECT_EQ(clip->bounds().origin.y, view->frame().size.height - 200);
}

// From AppKit 1504 on the animator animates scrolls and updates in place;
// below it is the view itself: scrolls land at once and updates reload.
TEST_F(QNCollectionTableViewTest, TheAnimatorIsTheViewItselfBelow1504) {
  model->counts = {40, 10};
  const unsigned top = platform::kCollectionViewScrollPositionTop;
  for (double version : {1504.0, 1500.0}) {
    SCOPED_TRACE(version);
    const bool animates = version >= 1504;
    platform::HostConfiguration::setAppKitVersionNumber(version);
    // Brings in the rows that the previous pass added to the model, so each version starts from a
    // layout that matches the counts.
    view->reloadData();
    view->layoutIfNeeded();
    view->scrollPoint({0, 0});
    EXPECT_EQ(view->animator().animates(), animates);

    view->animator().scrollToItemsAtIndexPaths({ip(20, 0)}, top);
    EXPECT_EQ(clip->bounds().origin.y, animates ? 0 : 400);
    platform::testing::runMainFor(1);
    // Both versions end at the same place and differ only in when they get there.
    EXPECT_EQ(clip->bounds().origin.y, 400);

    // Holding the old attribute object makes the two behaviours distinguishable later: an update
    // moves this object to item 1, while a reload puts a different one there.
    auto row = layout->layoutAttributesForItemAtIndexPath(ip(0, 1));
    std::vector<bool> completions;
    model->counts[1] += 1;
    view->animator().performBatchUpdates([&] { view->insertItemsAtIndexPaths({ip(0, 1)}); },
                                         [&](bool finished) { completions.push_back(finished); });
    // The completion has run exactly once, with true, by the time performBatchUpdates returns,
    // whether the view updated or reloaded.
    EXPECT_EQ(completions, std::vector<bool>{true});
    // An update renumbers the cached rows; a reload makes them anew.
    EXPECT_EQ(layout->layoutAttributesForItemAtIndexPath(ip(1, 1)) == row, animates);

    // Fetched again because the first insertion put a new row at item 0, and it is that row which
    // the second insertion must push to item 1.
    row = layout->layoutAttributesForItemAtIndexPath(ip(0, 1));
    model->counts[1] += 1;
    view->animator().insertItemsAtIndexPaths({ip(0, 1)});
    // A reload forgets its attributes, so a pass has to run before item 1 can be looked up.
    view->layoutIfNeeded();
    EXPECT_EQ(layout->layoutAttributesForItemAtIndexPath(ip(1, 1)) == row, animates);
  }
}

}  // namespace
}  // namespace collection_table_view_test
