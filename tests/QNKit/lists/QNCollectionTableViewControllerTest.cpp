// The collection table view controller: data updates held back while its
// view is veiled, section background accessories, and drag reordering
// within its own collection view (single and several items, on both AppKit
// branches) with the drops it refuses; in a window: the cover over the row
// or segment whose context menu is open, the navigation insets and the
// first appearance, and drags driven through the event queue.
#include "QNKit/lists/QNCollectionTableViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/controls/QNContainerView.h"
#include "QNKit/navigation/QNNavigationViewControllerItem.h"
#include "platform/graphics/Color.h"
#include "platform/host/HostConfiguration.h"
#include "platform/runtime/Clock.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/LogCapture.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"

namespace collection_table_controller_test {
namespace {

using platform::IndexPath;
using Rows = std::vector<std::vector<std::string>>;

// Item first, section second. The archived pairs in the refused drops below are the other way
// round, section first.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

// Boxes a row's string as an object, the form in which the controller takes rows out of the model
// and puts them back.
struct Name : platform::Object {
  explicit Name(std::string v) : value(std::move(v)) {}
  std::string value;
};

// A model of named rows per section.
class Controller : public QNCollectionTableViewController {
 public:
  std::int64_t numberOfSections() override { return static_cast<std::int64_t>(rows.size()); }
  std::int64_t numberOfItemsInSection(std::int64_t section) override {
    return static_cast<std::int64_t>(rows.at(static_cast<std::size_t>(section)).size());
  }
  // Makes a new box on each call, so two requests for one row give equal values but different
  // objects.
  std::shared_ptr<platform::Object> itemAtIndexPath(const IndexPath& path) override {
    return std::make_shared<Name>(at(path));
  }
  // The path refers to the rows as they are at the call. Removing item 1 turns the old item 2 into
  // item 1, so several removals depend on their order. The item must exist, since erasing at the
  // end is undefined.
  void removeItemAtIndexPath(const IndexPath& path) override {
    auto& section = rows.at(static_cast<std::size_t>(path.section));
    section.erase(section.begin() + path.item);
  }
  // An item equal to the section's size appends. The object must be a `Name`, because the cast
  // result is used without a check.
  void insertItem(const std::shared_ptr<platform::Object>& object, const IndexPath& path) override {
    auto& section = rows.at(static_cast<std::size_t>(path.section));
    section.insert(section.begin() + path.item, std::dynamic_pointer_cast<Name>(object)->value);
  }
  // Both lookups are range checked, so a wrong path throws.
  const std::string& at(const IndexPath& path) const {
    return rows.at(static_cast<std::size_t>(path.section)).at(static_cast<std::size_t>(path.item));
  }
  Rows rows = {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}};
};

// The view is asked for only for its effect: it makes the controller load its view, and the tests
// use the collection view straight away without a window.
std::shared_ptr<Controller> makeController() {
  auto controller = std::make_shared<Controller>();
  controller->view();
  return controller;
}

// A new controller counts as veiled, so the first updates are held. `enqueueDataUpdate` returns
// true when it ran the update at once and false when it did not.
TEST(QNCollectionTableViewControllerTest, UpdatesWaitForTheUnveil) {
  auto controller = makeController();
  std::vector<std::string> ran;
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("first"); }));
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("second"); }));
  // A null update also returns false. It leaves nothing behind in the queue, or the drain below
  // would have to call an empty function.
  EXPECT_FALSE(controller->enqueueDataUpdate(nullptr));
  EXPECT_TRUE(ran.empty());
  controller->viewWillUnveil();
  // The drain keeps the order in which the updates were enqueued.
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

  // Unveiled with an empty queue: at once; one enqueued by a running update
  // runs within the same drain.
  EXPECT_TRUE(controller->enqueueDataUpdate([&](QNCollectionTableViewController& c) {
    ran.push_back("third");
    c.enqueueDataUpdate([&](auto&) { ran.push_back("nested"); });
  }));
  // The nested update was enqueued while the third was running. Finding it last here shows that it
  // had run before the outer call returned.
  EXPECT_EQ(ran.back(), "nested");
  controller->viewDidVeil();
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("later"); }));
  EXPECT_EQ(ran.back(), "nested");
  // This time only the later of the two unveil callbacks is sent, so either one must be able to
  // drain the queue.
  controller->viewDidUnveil();
  EXPECT_EQ(ran.back(), "later");
}

TEST(QNCollectionTableViewControllerTest, AStylerGivesEverySectionABackground) {
  auto controller = makeController();
  auto view = controller->collectionView();
  auto layout = controller->collectionTableViewLayout();
  // Without a styler the answer is an empty optional, not an empty list.
  EXPECT_FALSE(controller->accessoriesForSection(*view, *layout, 0));
  std::vector<IndexPath> styled;
  controller->setSectionBackgroundStyler(
      [&](auto&, const IndexPath& path, platform::View&) { styled.push_back(path); });
  for (std::int64_t section : {0, 1}) {
    auto accessories = controller->accessoriesForSection(*view, *layout, section);
    ASSERT_TRUE(accessories);
    ASSERT_EQ(accessories->size(), 1u);
    EXPECT_EQ(accessories->front()->type(), kQNCollectionTableViewAccessoryTypeSegmentBackground);
    EXPECT_EQ(accessories->front()->elementKind(), "CTVSectionBackgroundView");
  }
  auto background =
      controller->viewForSupplementaryElementOfKind(*view, "CTVSectionBackgroundView", ip(0, 1));
  EXPECT_TRUE(std::dynamic_pointer_cast<QNContainerView>(background));
  // Asking for the accessories did not call the styler; making the view did, once, with the path
  // of the section asked for.
  EXPECT_EQ(styled, (std::vector<IndexPath>{ip(0, 1)}));
  EXPECT_EQ(controller->viewForSupplementaryElementOfKind(*view, "other", ip(0, 0)), nullptr);
}

// A drag of `paths` from the controller's collection view.
platform::DraggingInfo drag(Controller& controller, const platform::IndexPathSet& paths) {
  // Goes through the controller's own writer, so the pasteboard holds what a real drag would put
  // there. Reordering must already be allowed, since the writer refuses otherwise. The collection
  // view is given as the source, which marks the drag as a local one.
  auto pasteboard = std::make_shared<platform::Pasteboard>();
  EXPECT_TRUE(controller.writeItemsAtIndexPaths(paths, *pasteboard));
  return {pasteboard, controller.collectionView()};
}

TEST(QNCollectionTableViewControllerTest, DroppedItemsLandBeforeTheDropTarget) {
  struct Case {
    const char* name;
    platform::IndexPathSet dragged;
    IndexPath drop;
    Rows rows;
  };
  // Drop paths count the rows as they were before anything moved. In "several around the drop", a
  // and e leave b, c, d. The drop at 2 stood before c, and one dragged row lay ahead of it, so the
  // pair goes in at 2 - 1 = 1, giving b, a, e, c, d. In "several from two sections", x leaves from
  // ahead of y, so e, x, z go in at 1 - 1 = 0.
  const std::vector<Case> cases = {
      {"third onto the first", {ip(2, 0)}, ip(0, 0), {{"c", "a", "b", "d", "e"}, {"x", "y", "z"}}},
      {"third before the last", {ip(2, 0)}, ip(4, 0), {{"a", "b", "d", "c", "e"}, {"x", "y", "z"}}},
      {"third onto itself", {ip(2, 0)}, ip(2, 0), {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}}},
      {"third after itself", {ip(2, 0)}, ip(3, 0), {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}}},
      {"to the end", {ip(0, 0)}, ip(5, 0), {{"b", "c", "d", "e", "a"}, {"x", "y", "z"}}},
      {"from another section", {ip(1, 1)}, ip(1, 0), {{"a", "y", "b", "c", "d", "e"}, {"x", "z"}}},
      {"several keep their order",
       {ip(1, 0), ip(3, 0)},
       ip(0, 0),
       {{"b", "d", "a", "c", "e"}, {"x", "y", "z"}}},
      {"several around the drop",
       {ip(0, 0), ip(4, 0)},
       ip(2, 0),
       {{"b", "a", "e", "c", "d"}, {"x", "y", "z"}}},
      {"several from two sections",
       {ip(4, 0), ip(0, 1), ip(2, 1)},
       ip(1, 1),
       {{"a", "b", "c", "d"}, {"e", "x", "z", "y"}}},
  };
  // Both version numbers run the same table, since the two branches must leave the rows in the
  // same order. The setting is shared by the whole process, so it is put back after the loop.
  for (double appKit : {1504.0, 1404.0}) {
    platform::HostConfiguration::setAppKitVersionNumber(appKit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(appKit));
      // Each case needs its own controller, because an accepted drop changes the rows.
      auto controller = makeController();
      controller->setAllowReordering(true);
      auto info = drag(*controller, c.dragged);
      IndexPath proposed = c.drop;
      // Starts as a drop on the row, so that the check below can see `validateDrop` change it
      // through the reference to a drop before the row.
      auto operation = QNCollectionViewDropOperation::On;
      EXPECT_EQ(controller->validateDrop(info, proposed, operation),
                platform::kDragOperationGeneric);
      EXPECT_EQ(operation, QNCollectionViewDropOperation::Before);
      platform::testing::LogCapture log;
      EXPECT_TRUE(controller->acceptDrop(info, c.drop, operation));
      EXPECT_TRUE(log.contains("Starting drop action.."));
      EXPECT_EQ(controller->rows, c.rows);
    }
  }
  platform::HostConfiguration::setAppKitVersionNumber(1671.6);
}

TEST(QNCollectionTableViewControllerTest, DropsThatCannotBeTrustedAreRefused) {
  // The archive is dereferenced unchecked, so this is meant for values that can be archived.
  auto archive = [](platform::Value root) {
    return *platform::KeyedArchiver::archivedData(root, nullptr);
  };
  using V = platform::Value;
  struct Case {
    const char* name;
    bool reordering;
    bool fromOtherView;
    std::optional<platform::Data> data;
  };
  // Each pair is a section and then an item. The model has five and three rows, so {0, 5} is one
  // past the end of its section and {2, 0} names a third section. The case with too many paths
  // repeats the valid pair {0, 1} nine times, one more than the 5 + 3 = 8 rows, so no single pair
  // in it is out of range.
  const std::vector<Case> cases = {
      {"reordering off", false, false, archive(V::array({V::array({0, 2})}))},
      {"no index paths on the pasteboard", true, false, std::nullopt},
      {"from another view", true, true, archive(V::array({V::array({0, 2})}))},
      {"an item past the section's end", true, false, archive(V::array({V::array({0, 5})}))},
      {"a section that does not exist", true, false, archive(V::array({V::array({2, 0})}))},
      {"a negative item", true, false, archive(V::array({V::array({0, -1})}))},
      {"not index paths", true, false, archive(V::array({V("a"), V("b")}))},
      {"more paths than items", true, false, archive(V(platform::Array(9, V::array({0, 1}))))},
      {"an empty set", true, false, archive(V::array({}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto controller = makeController();
    controller->setAllowReordering(c.reordering);
    auto pasteboard = std::make_shared<platform::Pasteboard>();
    // The type is declared in every case, so the case without data has a pasteboard that names the
    // type but holds nothing for it.
    pasteboard->declareTypes({"CollectionViewIndexSetType"}, nullptr);
    if (c.data) {
      ASSERT_TRUE(pasteboard->setData(*c.data, "CollectionViewIndexSetType"));
    }
    auto other = std::make_shared<QNCollectionTableView>();
    // Both arms are cast to the base type because the conditional needs one common type. Only the
    // source differs between them.
    platform::DraggingInfo info{
        pasteboard, c.fromOtherView
                        ? std::static_pointer_cast<platform::Object>(other)
                        : std::static_pointer_cast<platform::Object>(controller->collectionView())};
    IndexPath proposed = ip(0, 0);
    auto operation = QNCollectionViewDropOperation::Before;
    // With reordering off the refusal comes at each stage: no operation when validating, nothing
    // declared when writing, and a refused drop below.
    if (!c.reordering) {
      EXPECT_EQ(controller->validateDrop(info, proposed, operation), platform::kDragOperationNone);
      auto write = std::make_shared<platform::Pasteboard>();
      EXPECT_FALSE(controller->writeItemsAtIndexPaths({ip(0, 0)}, *write));
      EXPECT_TRUE(write->types().empty());
    }
    // Compared in full afterwards, since a refused drop must not have removed or inserted some of
    // its rows before giving up.
    const Rows before = controller->rows;
    EXPECT_FALSE(controller->acceptDrop(info, ip(0, 0), operation));
    EXPECT_EQ(controller->rows, before);
  }
}

// --- In a window ---

class PlainRow : public platform::CollectionViewItem {
 protected:
  // Supplies an empty view directly, so a row needs no other source for its view.
  void loadView() override { setView(std::make_shared<platform::View>()); }
};

// Rows of 20 points under pinned headers of 30, shown in a 320 × 240 window;
// a context menu over a row calls `cover` for it, and what the cover looked
// like while the menu was open is kept.
class Shown : public Controller {
 public:
  // Copies of the cover's values, because the cover itself is gone once the menu has closed. The
  // defaults differ from what the test expects, so a value that was not filled in fails its check.
  struct Seen {
    bool hidden = true;
    platform::Rect frame;
    QNCornerRadius radius;
    platform::EdgeInsets border;
    std::array<double, 4> borderColor{};
    std::array<double, 4> fill{};
    std::ptrdiff_t indexBelowHeader = -1;  // subview index of the header minus the cover's
  };

  std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
      platform::CollectionView& view, const IndexPath& path) override {
    return view.makeItemWithIdentifier("row", path);
  }
  std::shared_ptr<platform::View> viewForSupplementaryElementOfKind(
      platform::CollectionView& view, const std::string& kind, const IndexPath& path) override {
    // Headers are made here. Other kinds go on to the base class, which makes the section
    // backgrounds.
    if (kind == platform::kCollectionElementKindSectionHeader) {
      return view.makeSupplementaryViewOfKind(kind, "CTVHeaderView", path);
    }
    return QNCollectionTableViewController::viewForSupplementaryElementOfKind(view, kind, path);
  }
  // Adds the menu and click operations to those the base class answers for, without taking any
  // away.
  bool respondsToCollectionTableViewDelegateOperation(
      QNCollectionTableViewDelegateOperation operation) const override {
    return operation == QNCollectionTableViewDelegateOperation::MenuForEvent ||
           operation == QNCollectionTableViewDelegateOperation::ItemClicked ||
           QNCollectionTableViewController::respondsToCollectionTableViewDelegateOperation(
               operation);
  }
  std::shared_ptr<platform::Menu> collectionViewMenuForEvent(
      QNCollectionTableView&, const platform::UIEvent&,
      const std::optional<IndexPath>& path) override {
    // Runs before the menu is returned, so the cover is in place by the time the menu opens. A
    // click outside any row has no path and adds no cover.
    if (path && cover) cover(*this, *path);
    return std::make_shared<platform::Menu>("Row");
  }
  void collectionViewDidCloseMenu(QNCollectionTableView& view,
                                  const std::shared_ptr<platform::Menu>& menu,
                                  const platform::UIEvent& event) override {
    // Cleared first, so a menu that had no cover leaves `seen` empty rather than holding an
    // earlier snapshot.
    seen.reset();
    if (auto shown = menuSelectionCoverView()) {
      Seen now;
      now.hidden = shown->isHidden();
      now.frame = shown->frame();
      now.radius = shown->cornerRadius();
      now.border = shown->borderWidth();
      // A missing colour leaves the four zeros in place, which match neither expected colour.
      if (shown->borderColor()) now.borderColor = shown->borderColor()->rgba();
      if (shown->backgroundColor()) now.fill = shown->backgroundColor()->rgba();
      const auto& subviews = view.subviews();
      // The position among the direct subviews. A view that is not one of them gets the subview
      // count.
      auto at = [&](const platform::View* v) {
        return std::find_if(subviews.begin(), subviews.end(),
                            [&](const auto& s) { return s.get() == v; }) -
               subviews.begin();
      };
      auto header = view.supplementaryViewForElementKind(
          platform::kCollectionElementKindSectionHeader, ip(0, coveredSection));
      // With the cover at 7 and its header at 8 this gives 1: the header is the very next subview,
      // drawn just above the cover.
      if (header) now.indexBelowHeader = at(header.get()) - at(shown.get());
      seen = now;
    }
    // Called last, after the snapshot, because the controller lets go of its cover in the course
    // of closing the menu.
    QNCollectionTableViewController::collectionViewDidCloseMenu(view, menu, event);
  }

  void collectionViewItemClickedAtIndexPath(QNCollectionTableView&,
                                            const IndexPath& path) override {
    clicked.push_back(path);
  }
  bool collectionViewWriteItemsAtIndexPaths(platform::CollectionView& view,
                                            const platform::IndexPathSet& paths,
                                            platform::Pasteboard& pasteboard) override {
    if (!writeNoIndexPaths) {
      return QNCollectionTableViewController::collectionViewWriteItemsAtIndexPaths(view, paths,
                                                                                   pasteboard);
    }
    // Declares the type without data and still reports success, so the drag starts and the missing
    // paths matter only when it is dropped.
    pasteboard.declareTypes({kQNCollectionTableViewIndexSetPasteboardType}, nullptr);
    return true;
  }
  void collectionViewDraggingSessionEnded(platform::CollectionView&, platform::Point,
                                          platform::DragOperation operation) override {
    ended.push_back(operation);
  }

  // While this is empty, a context menu opens without a cover.
  std::function<void(QNCollectionTableViewController&, const IndexPath&)> cover;
  std::int64_t coveredSection = 0;
  std::optional<Seen> seen;
  std::vector<IndexPath> clicked;
  std::vector<platform::DragOperation> ended;  // each drag session's operation
  bool writeNoIndexPaths = false;

 protected:
  void registerClasses() override {
    // The base registrations come first and are kept; headers and backgrounds are made from
    // identifiers not registered here.
    QNCollectionTableViewController::registerClasses();
    collectionView()->registerItemClass([] { return std::make_shared<PlainRow>(); }, "row");
  }
  // Without row spacing neighbouring rows touch, so a point just inside a row's edge cannot fall
  // into a gap.
  void configureCollectionView() override {
    auto layout = collectionTableViewLayout();
    layout->setRowHeight(20);
    layout->setRowSpacing(0);
    layout->setSectionHeaderHeight(30);
  }
};

// The constructor lays everything out once, so item frames can be read as soon as the object
// exists.
struct InWindow {
  InWindow() {
    // The record of opened menus is shared between tests. Clearing it here lets each window count
    // from zero.
    platform::Menu::resetForTesting();
    window->makeKeyAndOrderFront();
    // Given its frame, as a window's content.
    auto scroll = controller->scrollView();
    // The scroll view is placed by its frame rather than by constraints, so the frame set on the
    // next line has to be the one that counts.
    scroll->setTranslatesAutoresizingMaskIntoConstraints(true);
    scroll->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(scroll);
    layOut();
  }
  void layOut() {
    // The collection view is marked first, so that the pass from the window's content view reaches
    // it even when nothing else has asked for layout.
    controller->collectionView()->setNeedsLayout(true);
    window->contentView()->layoutSubtreeIfNeeded();
  }
  // The centre of an item in the collection view's coordinates.
  platform::Point centreOf(const IndexPath& path) {
    // The attributes are used without a null check, so the row must exist and be laid out.
    const platform::Rect frame =
        controller->collectionTableViewLayout()->layoutAttributesForItemAtIndexPath(path)->frame();
    return {platform::midX(frame), platform::midY(frame)};
  }
  // Points of an item: near its top, its middle, near its bottom.
  platform::Point topOf(const IndexPath& path) {
    // Two points inside the edge. In a 20-point row the three helpers give 2, 10 and 18 from the
    // top, all within the row.
    return {platform::midX(frameOf(path)), platform::minY(frameOf(path)) + 2};
  }
  platform::Point bottomOf(const IndexPath& path) {
    return {platform::midX(frameOf(path)), platform::maxY(frameOf(path)) - 2};
  }
  platform::Rect frameOf(const IndexPath& path) {
    return controller->collectionTableViewLayout()
        ->layoutAttributesForItemAtIndexPath(path)
        ->frame();
  }

  std::shared_ptr<platform::Window> window =
      platform::Window::make(platform::makeRect(0, 0, 320, 240));
  // Built in the initialiser so that the rows are set before the constructor body loads the view
  // and lays it out.
  std::shared_ptr<Shown> controller = [] {
    auto made = std::make_shared<Shown>();
    made->rows = {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}};
    return made;
  }();
};

TEST(QNCollectionTableViewControllerTest, AContextMenuShowsACoverOverItsRowOrSegment) {
  using Cover = std::function<void(QNCollectionTableViewController&, const IndexPath&)>;
  const Cover item = [](auto& c, const IndexPath& p) {
    c.addMenuSelectionCoverViewForItemAtIndexPath(p);
  };
  const Cover segment = [](auto& c, const IndexPath& p) {
    c.addMenuSelectionCoverViewForSectionSegmentOfItemAtIndexPath(p);
  };
  struct Case {
    const char* name;
    Cover cover;
    bool backgrounds;
    IndexPath clicked;
    bool covered;
  };
  const std::vector<Case> cases = {
      {"a row", item, false, ip(2, 0), true},
      {"a row of the second section", item, false, ip(1, 1), true},
      {"a segment", segment, true, ip(3, 0), true},
      {"a segment without background", segment, false, ip(3, 0), false},
  };
  // Red and green of the cover's blue. The comparisons are exact, so these have to be worked out
  // as fractions of 255 rather than written as rounded decimals.
  const double r = 0x40 / 255.0, g = 0x87 / 255.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InWindow w;
    auto& controller = *w.controller;
    // The styler can do nothing; having one at all is what gives each section its background.
    if (c.backgrounds) controller.setSectionBackgroundStyler([](auto&&...) {});
    // The window was laid out once before the styler was set, so that pass knew of no backgrounds
    // and has to be repeated.
    controller.collectionTableViewLayout()->invalidateLayout();
    w.layOut();
    controller.cover = c.cover;
    controller.coveredSection = c.clicked.section;
    auto view = controller.collectionView();
    platform::Rect target = w.frameOf(c.clicked);
    if (c.backgrounds) {
      // A background belongs to a whole segment, so it is looked up by the segment's path, not the
      // clicked row's. Its frame then replaces the row's frame as the target.
      auto background = view->supplementaryViewForElementKind(
          "CTVSectionBackgroundView", view->sectionSegmentIndexPathForItemAtIndexPath(c.clicked));
      ASSERT_TRUE(background);
      target = background->frame();
    }
    platform::testing::EventDriver driver(w.window);
    // Queued before the press is dispatched, because the menu opens and closes within the
    // dispatch.
    platform::Menu::queueChoiceForTesting(-1);
    driver.rightPress(view.get(), w.centreOf(c.clicked));
    driver.dispatch();
    ASSERT_EQ(platform::Menu::openedMenusForTesting().size(), 1u);
    // The menu opens in every case; only the cover depends on there being something to cover.
    EXPECT_EQ(controller.seen.has_value(), c.covered);
    if (controller.seen) {
      const Shown::Seen& seen = *controller.seen;
      EXPECT_FALSE(seen.hidden);
      EXPECT_EQ(seen.frame, target);
      EXPECT_EQ(seen.radius, (QNCornerRadius{5, 5, 5, 5}));
      EXPECT_EQ(seen.border, (platform::EdgeInsets{2, 2, 2, 2}));
      EXPECT_EQ(seen.borderColor, (std::array<double, 4>{r, g, 1, 1}));
      EXPECT_EQ(seen.fill, (std::array<double, 4>{r, g, 1, 0.1}));
      EXPECT_EQ(seen.indexBelowHeader, 1);
    }
    // Closed: the cover is gone from the view.
    EXPECT_FALSE(controller.menuSelectionCoverView());
    for (const auto& subview : view->subviews()) {
      // With backgrounds the check is switched off, because the segment's background is itself a
      // container view with exactly the target frame and would be taken for a leftover cover.
      EXPECT_FALSE(std::dynamic_pointer_cast<QNContainerView>(subview) &&
                   subview->frame() == target && !c.backgrounds);
    }
  }
}

// A new cover replaces the old; a request for a row not shown only removes it.
TEST(QNCollectionTableViewControllerTest, OneCoverAtATime) {
  InWindow w;
  auto& controller = *w.controller;
  controller.addMenuSelectionCoverViewForItemAtIndexPath(ip(0, 0));
  // Holding the old cover keeps it alive after its removal, so its superview can still be asked
  // for and a new cover cannot turn up at the same address.
  auto first = controller.menuSelectionCoverView();
  ASSERT_TRUE(first);
  // Outside a menu the cover is added hidden; the menu test sees it visible while a menu is open.
  EXPECT_TRUE(first->isHidden());
  controller.addMenuSelectionCoverViewForItemAtIndexPath(ip(1, 0));
  EXPECT_NE(controller.menuSelectionCoverView(), first);
  EXPECT_EQ(first->superview(), nullptr);
  auto second = controller.menuSelectionCoverView();
  // The second section has items 0 to 2, so item 5 has no frame to cover. The old cover must go
  // all the same.
  controller.addMenuSelectionCoverViewForItemAtIndexPath(ip(5, 1));  // no such row
  EXPECT_FALSE(controller.menuSelectionCoverView());
  EXPECT_EQ(second->superview(), nullptr);
}

// --- Dragging through the event queue ---

// The virtual clock, so a tracking loop that waits for more input ends once
// the posted gesture is used up.
struct VirtualTime {
  // The destructor puts the real clock back even when a failed assertion leaves the test early.
  // Declared ahead of the windows, this object also outlives them.
  VirtualTime() { platform::Clock::useVirtualClock(800'000'000); }
  ~VirtualTime() { platform::Clock::useRealClock(); }
};

// Presses the row, drags past the threshold and on to `to`, and releases
// there (in the collection view's coordinates, or the window's when
// `toView` is null).
void dragRow(InWindow& w, const IndexPath& row, const platform::View* toView, platform::Point to) {
  auto view = w.controller->collectionView();
  platform::testing::EventDriver driver(w.window);
  const platform::Point from = w.centreOf(row);
  driver.press(view.get(), from);
  // Six points below the centre is 16 points into a 20-point row, so the pointer is still over the
  // pressed row when the drag begins.
  driver.drag(view.get(), {from.x, from.y + 6});
  driver.drag(toView, to);
  // Released exactly where the last drag event was, so the drop target does not change with the
  // release.
  driver.release(toView, to);
  // The events are posted first and handled here, so the drag's own tracking loop finds the rest
  // of the gesture waiting.
  driver.dispatch();
}

TEST(QNCollectionTableViewControllerTest, DraggedRowsMoveWhereTheyAreReleased) {
  enum Place { Top, Middle, Bottom };
  struct Case {
    const char* name;
    IndexPath row;
    Place place;  // in the target row
    IndexPath target;
    Rows rows;
  };
  const std::vector<std::string> xyz = {"x", "y", "z"};
  // The top and the middle of a row both drop before it, the bottom drops after it. Dragging b
  // onto the top of e gives a, c, d, b, e; dropping c on the bottom of x puts it between x and y.
  const std::vector<Case> cases = {
      {"down, onto the top of a row", ip(1, 0), Top, ip(4, 0), {{"a", "c", "d", "b", "e"}, xyz}},
      {"up, onto the middle of a row",
       ip(3, 0),
       Middle,
       ip(0, 0),
       {{"d", "a", "b", "c", "e"}, xyz}},
      {"onto the bottom of the last row",
       ip(0, 0),
       Bottom,
       ip(4, 0),
       {{"b", "c", "d", "e", "a"}, xyz}},
      {"into another section",
       ip(1, 1),
       Top,
       ip(1, 0),
       {{"a", "y", "b", "c", "d", "e"}, {"x", "z"}}},
      {"onto the bottom of a row of another section",
       ip(2, 0),
       Bottom,
       ip(0, 1),
       {{"a", "b", "d", "e"}, {"x", "c", "y", "z"}}},
  };
  VirtualTime time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InWindow w;
    w.controller->setAllowReordering(true);
    auto view = w.controller->collectionView();
    platform::testing::LogCapture log;
    // Worked out before the drag starts, while the rows are still where the target path says.
    const platform::Point to = c.place == Top      ? w.topOf(c.target)
                               : c.place == Middle ? w.centreOf(c.target)
                                                   : w.bottomOf(c.target);
    dragRow(w, c.row, view.get(), to);
    EXPECT_EQ(w.controller->rows, c.rows);
    EXPECT_TRUE(log.contains("Starting drop action.."));
    // A list with exactly one entry: the session ends once, and as a move that was accepted.
    EXPECT_EQ(w.controller->ended,
              std::vector<platform::DragOperation>{platform::kDragOperationGeneric});
    // The release that ends a drag must not count as a click on the row as well.
    EXPECT_TRUE(w.controller->clicked.empty());
  }
}

// Each gesture moves nothing; `ended` is what the source heard.
TEST(QNCollectionTableViewControllerTest, DragsThatMoveNothing) {
  using Ended = std::vector<platform::DragOperation>;
  // An empty `ended` means that no session began, while an entry of no operation means that one
  // began and was refused.
  struct Case {
    const char* name;
    bool reordering;
    bool noIndexPaths;
    bool inView;  // the point is the collection view's, else the window's
    std::function<platform::Point(InWindow&)> to;
    Ended ended;
  };
  // Ten points above the section's first row, which lies within its 30-point header, where there
  // is no item to drop on.
  const auto header = [](InWindow& w) {  // the second section's header
    return platform::Point{100, platform::minY(w.frameOf(ip(0, 1))) - 10};
  };
  // A row released where it was is an accepted drop that changes nothing, so it reports the
  // generic operation even though the rows stay the same. The other drags that begin report none.
  const std::vector<Case> cases = {
      {"reordering off", false, false, true, [](InWindow& w) { return w.topOf(ip(4, 0)); }, {}},
      {"released outside any item", true, false, true, header, {platform::kDragOperationNone}},
      {"released outside the window",
       true,
       false,
       false,
       [](InWindow&) {
         return platform::Point{-40, -40};
       },
       {platform::kDragOperationNone}},
      {"released where it was",
       true,
       false,
       true,
       [](InWindow& w) { return w.centreOf(ip(2, 0)); },
       {platform::kDragOperationGeneric}},
      {"a pasteboard without index paths",
       true,
       true,
       true,
       [](InWindow& w) { return w.topOf(ip(0, 0)); },
       {platform::kDragOperationNone}},
  };
  VirtualTime time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InWindow w;
    w.controller->setAllowReordering(c.reordering);
    w.controller->writeNoIndexPaths = c.noIndexPaths;
    const Rows before = w.controller->rows;
    auto view = w.controller->collectionView();
    // The target is worked out here because it needs the frames of this case's window. A null view
    // makes the driver read the point in window coordinates.
    dragRow(w, ip(2, 0), c.inView ? view.get() : nullptr, c.to(w));
    EXPECT_EQ(w.controller->rows, before);
    EXPECT_EQ(w.controller->ended, c.ended);
  }
}

// Escape ends the drag at once with no operation, and the rest of the
// gesture is the drag's: released back on its row, neither a drop nor a
// click. The next drag works.
TEST(QNCollectionTableViewControllerTest, EscapeCancelsADrag) {
  VirtualTime time;
  InWindow w;
  w.controller->setAllowReordering(true);
  auto view = w.controller->collectionView();
  const Rows before = w.controller->rows;
  platform::testing::EventDriver driver(w.window);
  const platform::Point from = w.centreOf(ip(2, 0));
  driver.press(view.get(), from);
  driver.drag(view.get(), {from.x, from.y + 6});
  // Over the first row, where a release would move the dragged row, so there is a real drop for
  // Escape to call off.
  driver.drag(view.get(), w.topOf(ip(0, 0)));
  driver.key("\x1b", platform::kKeyCodeEscape);
  // These events come after the cancellation. Were they handled as a new gesture, the release on
  // the row could count as a click.
  driver.drag(view.get(), from);
  driver.release(view.get(), from);
  driver.dispatch();
  EXPECT_EQ(w.controller->rows, before);
  // A completed drop on the row itself would have reported the generic operation, so this value
  // tells the cancelled drag from one that merely moved nothing.
  EXPECT_EQ(w.controller->ended,
            std::vector<platform::DragOperation>{platform::kDragOperationNone});
  EXPECT_TRUE(w.controller->clicked.empty());

  // Shows that the cancelled drag left no state behind that blocks the next: c now moves ahead of
  // a.
  dragRow(w, ip(2, 0), view.get(), w.topOf(ip(0, 0)));
  EXPECT_EQ(w.controller->rows, (Rows{{"c", "a", "b", "d", "e"}, {"x", "y", "z"}}));
}

// A press and a release on one row, still or moved less than the
// threshold, select and click it; no drag starts.
TEST(QNCollectionTableViewControllerTest, APressAndReleaseOnARowIsAClick) {
  VirtualTime time;
  // The second round moves by the whole threshold on both axes, and even that is still a click.
  for (double moved : {0.0, platform::kCollectionViewDragThreshold}) {
    SCOPED_TRACE(moved);
    InWindow w;
    w.controller->setAllowReordering(true);
    auto view = w.controller->collectionView();
    const Rows before = w.controller->rows;
    platform::testing::EventDriver driver(w.window);
    const platform::Point at = w.centreOf(ip(2, 0));
    driver.press(view.get(), at);
    driver.drag(view.get(), {at.x + moved, at.y - moved});
    driver.release(view.get(), {at.x + moved, at.y - moved});
    driver.dispatch();
    EXPECT_EQ(view->selectionIndexPaths(), platform::IndexPathSet{ip(2, 0)});
    EXPECT_EQ(w.controller->clicked, std::vector<IndexPath>{ip(2, 0)});
    // No session was ended, so none had begun; a drag that moved nothing would have left an entry.
    EXPECT_TRUE(w.controller->ended.empty());
    EXPECT_EQ(w.controller->rows, before);
  }
}

// Insets changing in a burst keep the same content at the top; a change
// after a pause takes the point under the bar anew. The first appearance
// shows the first row below the bar, once.
TEST(QNCollectionTableViewControllerTest, NavigationInsetsKeepTheTopContentInPlace) {
  // Whether two inset changes belong to one burst depends on the time between them, so the test
  // sets the clock and advances it by hand.
  platform::Clock::useVirtualClock(800'000'000);
  InWindow w;
  // Forty rows of 20 points are 800 points of content in a 240-point window, enough to scroll to
  // 100.
  w.controller->rows = {std::vector<std::string>(40, "r")};
  // The window was laid out with the earlier rows, so the view has to count them again before the
  // new layout.
  w.controller->collectionView()->reloadData();
  w.layOut();
  auto& controller = *w.controller;
  auto clip = controller.scrollView()->contentView();
  // The top edge of the clip view in content coordinates. The content just under the bar is at
  // this value plus the top inset.
  auto top = [&] { return clip->bounds().origin.y; };
  auto setInsets = [&](double topInset) {
    QNNavigationViewControllerItem::setNavigationContentInsets(controller, {topInset, 0, 0, 0});
  };
  EXPECT_TRUE(QNNavigationViewControllerItem::navigationContentInsetsSupported(controller));

  controller.viewDidAppear();
  // The flag turns true once the first appearance has happened; the fresh controller below still
  // reads false before its own.
  EXPECT_TRUE(controller.firstAppearance());
  EXPECT_EQ(top(), 0);
  controller.collectionView()->scrollPoint({0, 100});
  ASSERT_EQ(top(), 100);

  setInsets(40);  // content point 100 stays under the 40-point bar
  EXPECT_EQ(controller.scrollView()->contentInsets().top, 40);
  // 100 - 40 = 60: the clip view moves up by the height of the bar.
  EXPECT_EQ(top(), 60);
  EXPECT_EQ(QNNavigationViewControllerItem::navigationContentInsets(controller).top, 40);
  platform::Clock::advance(0.1);
  // Within the burst the same content point comes back, even when the clip
  // view moved meanwhile (clamped while the bar grew).
  controller.collectionView()->scrollPoint({0, 0});
  setInsets(50);
  // 100 - 50 = 50, from the point remembered at the start of the burst. Working from the clip
  // view's current origin would give 0 + 40 - 50 = -10.
  EXPECT_EQ(top(), 50);
  platform::Clock::advance(1);
  setInsets(20);  // after a pause: the point under the old 50-point bar
  // The pause ends the burst, so the point is taken again: 50 + 50 = 100 lies under the old bar,
  // and 100 - 20 = 80.
  EXPECT_EQ(top(), 80);

  // Appearing again does not scroll; a fresh controller's first does.
  controller.viewDidAppear();
  EXPECT_EQ(top(), 80);
  InWindow fresh;
  fresh.controller->rows = {std::vector<std::string>(40, "r")};
  fresh.controller->collectionView()->reloadData();
  fresh.layOut();
  QNNavigationViewControllerItem::setNavigationContentInsets(*fresh.controller, {30, 0, 0, 0});
  // Moved away from the start on purpose, so that the first appearance has a position to correct.
  fresh.controller->collectionView()->scrollPoint({0, 15});
  EXPECT_FALSE(fresh.controller->firstAppearance());
  fresh.controller->viewDidAppear();
  // With a 30-point bar, an origin of -30 puts the start of the content exactly at the bar's lower
  // edge.
  EXPECT_EQ(fresh.controller->scrollView()->contentView()->bounds().origin.y, -30);
  platform::Clock::useRealClock();
}

}  // namespace
}  // namespace collection_table_controller_test
