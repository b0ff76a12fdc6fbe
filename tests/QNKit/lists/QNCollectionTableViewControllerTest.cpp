// The collection table view controller: data updates held back while its
// view is veiled, section background accessories, and drag reordering
// within its own collection view (single and several items, on both AppKit
// branches) with the drops it refuses.
#include "QNKit/lists/QNCollectionTableViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/controls/QNContainerView.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/KeyedArchiver.h"
#include "platform/testing/LogCapture.h"
#include "platform/ui/Pasteboard.h"

namespace collection_table_controller_test {
namespace {

using platform::IndexPath;
using Rows = std::vector<std::vector<std::string>>;

IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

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
  std::shared_ptr<platform::Object> itemAtIndexPath(const IndexPath& path) override {
    return std::make_shared<Name>(at(path));
  }
  void removeItemAtIndexPath(const IndexPath& path) override {
    auto& section = rows.at(static_cast<std::size_t>(path.section));
    section.erase(section.begin() + path.item);
  }
  void insertItem(const std::shared_ptr<platform::Object>& object, const IndexPath& path) override {
    auto& section = rows.at(static_cast<std::size_t>(path.section));
    section.insert(section.begin() + path.item, std::dynamic_pointer_cast<Name>(object)->value);
  }
  const std::string& at(const IndexPath& path) const {
    return rows.at(static_cast<std::size_t>(path.section)).at(static_cast<std::size_t>(path.item));
  }
  Rows rows = {{"a", "b", "c", "d", "e"}, {"x", "y", "z"}};
};

std::shared_ptr<Controller> makeController() {
  auto controller = std::make_shared<Controller>();
  controller->view();
  return controller;
}

TEST(QNCollectionTableViewControllerTest, UpdatesWaitForTheUnveil) {
  auto controller = makeController();
  std::vector<std::string> ran;
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("first"); }));
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("second"); }));
  EXPECT_FALSE(controller->enqueueDataUpdate(nullptr));
  EXPECT_TRUE(ran.empty());
  controller->viewWillUnveil();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

  // Unveiled with an empty queue: at once; one enqueued by a running update
  // runs within the same drain.
  EXPECT_TRUE(controller->enqueueDataUpdate([&](QNCollectionTableViewController& c) {
    ran.push_back("third");
    c.enqueueDataUpdate([&](auto&) { ran.push_back("nested"); });
  }));
  EXPECT_EQ(ran.back(), "nested");
  controller->viewDidVeil();
  EXPECT_FALSE(controller->enqueueDataUpdate([&](auto&) { ran.push_back("later"); }));
  EXPECT_EQ(ran.back(), "nested");
  controller->viewDidUnveil();
  EXPECT_EQ(ran.back(), "later");
}

TEST(QNCollectionTableViewControllerTest, AStylerGivesEverySectionABackground) {
  auto controller = makeController();
  auto view = controller->collectionView();
  auto layout = controller->collectionTableViewLayout();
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
  EXPECT_EQ(styled, (std::vector<IndexPath>{ip(0, 1)}));
  EXPECT_EQ(controller->viewForSupplementaryElementOfKind(*view, "other", ip(0, 0)), nullptr);
}

// A drag of `paths` from the controller's collection view.
platform::DraggingInfo drag(Controller& controller, const platform::IndexPathSet& paths) {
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
  for (double appKit : {1504.0, 1404.0}) {
    platform::HostConfiguration::setAppKitVersionNumber(appKit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(appKit));
      auto controller = makeController();
      controller->setAllowReordering(true);
      auto info = drag(*controller, c.dragged);
      IndexPath proposed = c.drop;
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
    pasteboard->declareTypes({"CollectionViewIndexSetType"}, nullptr);
    if (c.data) ASSERT_TRUE(pasteboard->setData(*c.data, "CollectionViewIndexSetType"));
    auto other = std::make_shared<QNCollectionTableView>();
    platform::DraggingInfo info{
        pasteboard, c.fromOtherView
                        ? std::static_pointer_cast<platform::Object>(other)
                        : std::static_pointer_cast<platform::Object>(controller->collectionView())};
    IndexPath proposed = ip(0, 0);
    auto operation = QNCollectionViewDropOperation::Before;
    if (!c.reordering) {
      EXPECT_EQ(controller->validateDrop(info, proposed, operation), platform::kDragOperationNone);
      auto write = std::make_shared<platform::Pasteboard>();
      EXPECT_FALSE(controller->writeItemsAtIndexPaths({ip(0, 0)}, *write));
      EXPECT_TRUE(write->types().empty());
    }
    const Rows before = controller->rows;
    EXPECT_FALSE(controller->acceptDrop(info, ip(0, 0), operation));
    EXPECT_EQ(controller->rows, before);
  }
}

}  // namespace
}  // namespace collection_table_controller_test
