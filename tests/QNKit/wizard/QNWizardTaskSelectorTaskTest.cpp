// The wizard task selector: which tasks it keeps and in what order, its
// category rows (groups first, group rows taller, a group listing its
// subcategories' tasks once), the tiles a row selection shows, the Next
// state following the tile selection, going on with Next or a double click,
// the button rules it sets, its cleanup, and a tile's drawing.
#include "QNKit/wizard/QNWizardTaskSelectorTask.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/wizard/QNWizard.h"
#include "QNKit/wizard/QNWizardTaskSelectorItemView.h"
#include "platform/core/Log.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/LogCapture.h"
#include "platform/testing/RunLoopPump.h"

namespace {

namespace pt = platform::testing;
using platform::Value;
using Tasks = QNWizardTaskSelectorTask::Tasks;

// Builds the smallest task a wizard can run: one step, whose empty view and title come from the
// default content. Having a single step matters to the tests that go on into a chosen task,
// because its first step is also its last and the Next button there finishes the wizard.
std::shared_ptr<QNWizardTask> makeSelectableTask(const std::string& name,
                                                 const std::string& identifier,
                                                 const std::string& category) {
  auto task = std::make_shared<QNWizardTask>();
  task->setDisplayName(name);
  task->setTaskUniqueIdentifier(identifier);
  task->setTaskCategoryUniqueIdentifier(category);
  auto content = Value::dictionary(
      {{kQNWizardTaskStepContentViewKey, Value(std::make_shared<platform::View>())},
       {kQNWizardTaskStepTitleKey, Value(name)}});
  task->setStepIdentifiers({Value(0)});
  task->setDefaultContent(content);
  return task;
}

// Keeps the order of the tasks, so comparing the result checks sorting as well as membership.
std::vector<std::string> displayNamesOf(const Tasks& tasks) {
  std::vector<std::string> out;
  for (const auto& task : tasks) out.push_back(task->displayName());
  return out;
}

// Gives each test a fresh selector and five tasks, not yet offered to it. A test first offers the
// tasks, then either loads the UI directly or runs the selector in a wizard; the table, the
// collection and the controller are used only after that.
class QNWizardTaskSelectorTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    selector = QNWizardTaskSelectorTask::init();
    // The names mix upper and lower case, so a case-sensitive sort would put "Backup" before
    // "beta" but "beta" after "Zebras"-like capitals and fail. The identifiers cover three
    // prefixes, and "tools" has both a task of its own and a subcategory.
    disk = makeSelectableTask("disk check", "com.a.disk", "tools.disk");
    backup = makeSelectableTask("Backup", "com.a.backup", "tools");
    zip = makeSelectableTask("zip", "org.b.zip", "tools.disk");
    alpha = makeSelectableTask("Alpha", "org.b.alpha", "a");
    beta = makeSelectableTask("beta", "com.c.beta", "B");
  }
  // Offers all five tasks with a display name for each of their categories.
  void offerAll() {
    selector->setCategoryDisplayNameMappingDict(
        {{"tools", "Tools"}, {"tools.disk", "Disks"}, {"a", "A things"}, {"B", "B things"}});
    selector->setAvailableWizardTasks({disk, backup, zip, alpha, beta});
  }
  // The selector as the root task of a running wizard.
  void runWizard() {
    wizard = QNWizard::initWithTask(selector, false);
    // A failed ASSERT here leaves only this helper, not the test that called it. The callback
    // writes to the fixture, and the run loop is then pumped so that the first step is in place
    // before the test goes on.
    ASSERT_TRUE(wizard->runAsSheet(
        nullptr,
        [this](const std::shared_ptr<QNWizard>&, bool canceled) { endings.push_back(canceled); }));
    pt::runMainFor(1);
  }
  // Fetched anew on each call, because the selector gives up its controller when the session ends.
  std::shared_ptr<platform::ArrayController> controller() { return selector->itemsController(); }
  // Selects through the table itself, so the selector learns of the change the way it would from a
  // user. Passing false replaces the earlier selection.
  void selectRow(std::int64_t row) {
    selector->categoryTableView()->selectRowIndexes(platform::IndexSet{std::uint64_t(row)}, false);
  }

  std::shared_ptr<QNWizardTaskSelectorTask> selector;
  std::shared_ptr<QNWizardTask> disk, backup, zip, alpha, beta;
  // Null until runWizard has been called.
  std::shared_ptr<QNWizard> wizard;
  // One entry for each time the wizard ended, true if it was cancelled; comparing the whole list
  // also shows that it ended just once.
  std::vector<bool> endings;
};

TEST_F(QNWizardTaskSelectorTaskTest, FilteringKeepsTasksWithinBothLimitsByDisplayName) {
  selector->setAvailableWizardTasks({disk, backup, zip, alpha, beta});
  // A limit that is not set and an empty one differ: nullopt lets everything through, while an
  // empty list matches nothing.
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> categories, prefixes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no limits: all, case-insensitively by name",
       std::nullopt,
       std::nullopt,
       {"Alpha", "Backup", "beta", "disk check", "zip"}},
      {"categories", std::vector<std::string>{"tools.disk"}, std::nullopt, {"disk check", "zip"}},
      {"a category is not its subcategories",
       std::vector<std::string>{"tools"},
       std::nullopt,
       {"Backup"}},
      {"prefixes",
       std::nullopt,
       std::vector<std::string>{"org.b.", "com.c"},
       {"Alpha", "beta", "zip"}},
      {"both", std::vector<std::string>{"tools.disk"}, std::vector<std::string>{"org."}, {"zip"}},
      {"an empty prefix list keeps nothing", std::nullopt, std::vector<std::string>{}, {}},
      {"an empty prefix keeps all",
       std::nullopt,
       std::vector<std::string>{""},
       {"Alpha", "Backup", "beta", "disk check", "zip"}},
  };
  for (const auto& c : cases) {
    // Both limits are set in every round, so nothing is left over from the case before. In the
    // "both" case the category leaves "disk check" and "zip", and the prefix "org." then drops the
    // first, whose identifier starts with "com.".
    selector->setLimitToCategoryUIDs(c.categories);
    selector->setLimitToTaskUIDPrefixes(c.prefixes);
    EXPECT_EQ(displayNamesOf(selector->filteredTasks()), c.expected) << c.name;
  }
}

TEST_F(QNWizardTaskSelectorTaskTest, CategoriesAreGroupedUnderTheirTopLevelCategory) {
  offerAll();
  ASSERT_TRUE(selector->loadUI());
  auto& table = *selector->categoryTableView();
  // What one row must show. A group lists the tasks of its subcategories too, so "disk check" and
  // "zip" appear under "tools" as well as under "tools.disk".
  struct Row {
    std::string identifier;
    bool group;
    double height;
    std::vector<std::string> tasks;
  };
  // "a" before "B" (case-insensitively); a group before its subcategories.
  const std::vector<Row> expected = {
      {"a", true, 28, {"Alpha"}},
      {"B", true, 28, {"beta"}},
      {"tools", true, 28, {"Backup", "disk check", "zip"}},
      {"tools.disk", false, 14, {"disk check", "zip"}},
  };
  // An ASSERT, because the loop below indexes the records by the expected rows.
  ASSERT_EQ(selector->sortedCategoryDicts().size(), expected.size());
  EXPECT_EQ(table.numberOfRows(), 4);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].identifier);
    const auto& record = selector->sortedCategoryDicts()[i];
    EXPECT_EQ((*record)[kQNWizardTaskSelectorCategoryUIDKey].asString(), expected[i].identifier);
    EXPECT_EQ(selector->tableViewIsGroupRow(table, std::int64_t(i)), expected[i].group);
    EXPECT_DOUBLE_EQ(selector->tableViewHeightOfRow(table, std::int64_t(i)), expected[i].height);
    // The tasks are read from the row's record, each once and sorted by name: "Backup" belongs to
    // "tools" itself, the others to its subcategory.
    EXPECT_EQ(displayNamesOf(QNWizardTaskSelectorTask::tasksOfCategory(record)), expected[i].tasks);
  }
  // The table shows the mapped display name, not the identifier "tools.disk".
  EXPECT_EQ(selector->tableViewObjectValueForTableColumnRow(table, nullptr, 3), Value("Disks"));

  // Subcategories of one group sort by display name after the group.
  selector->setAvailableWizardTasks(
      {makeSelectableTask("x", "x", "g.z"), makeSelectableTask("y", "y", "g.a")});
  // The names arrive after the tasks here, the reverse of offerAll, and the rows must still follow
  // them.
  selector->setCategoryDisplayNameMappingDict({{"g.z", "Apples"}, {"g.a", "Zebras"}});
  std::vector<std::string> order;
  for (const auto& record : selector->sortedCategoryDicts()) {
    order.push_back((*record)[kQNWizardTaskSelectorCategoryUIDKey].asString());
  }
  // "g.z" is shown as "Apples" and so comes before "g.a", shown as "Zebras"; sorting by identifier
  // would swap them. The group "g" gets a row although no task names it and it has no display
  // name.
  EXPECT_EQ(order, (std::vector<std::string>{"g", "g.z", "g.a"}));
}

TEST_F(QNWizardTaskSelectorTaskTest, ATaskWithoutACategoryIsLeftOutOfTheListWithALogLine) {
  // Has to be in place before the tasks are set, or the log line could be missed.
  pt::LogCapture log;
  auto loose = makeSelectableTask("Loose", "loose", "");
  selector->setAvailableWizardTasks({loose, backup});
  // Only the category of "Backup" makes a row.
  EXPECT_EQ(selector->sortedCategoryDicts().size(), 1u);
  EXPECT_TRUE(log.contains("not added because of missing category UID"));
  // Without the category list every filtered task is a tile.
  selector->setShowCategoryList(false);
  selector->refreshItems();
  // The task without a category is not lost: it is left out of the category rows only, and appears
  // here sorted by name with the other.
  EXPECT_EQ(displayNamesOf(selector->items()), (std::vector<std::string>{"Backup", "Loose"}));
}

TEST_F(QNWizardTaskSelectorTaskTest, TheSelectedRowsTasksBecomeTheTiles) {
  offerAll();
  // The table and the collection view are used below, so the UI has to be loaded first; loading
  // alone selects no row and shows no tiles.
  ASSERT_TRUE(selector->loadUI());
  EXPECT_TRUE(selector->items().empty());  // no row selected yet
  selectRow(2);                            // tools
  EXPECT_EQ(displayNamesOf(selector->items()),
            (std::vector<std::string>{"Backup", "disk check", "zip"}));
  auto collection = selector->itemCollectionView();
  // Stops the test before the tile at index 1 is fetched from a collection that might be shorter.
  ASSERT_EQ(collection->numberOfItems(), 3u);
  auto tile =
      std::dynamic_pointer_cast<QNWizardTaskSelectorItemView>(collection->itemAtIndex(1)->view());
  ASSERT_NE(tile, nullptr);
  // Tiles follow the sorted items, so index 1 is "disk check" and its tile must stand for that
  // very task object.
  EXPECT_EQ(tile->representedObject(), disk);
  EXPECT_EQ(collection->minItemSize(), (platform::Size{168, 168}));
  EXPECT_EQ(collection->maxItemSize(), (platform::Size{208, 208}));
  // The collection view carries the selector under this key, so code that has only the view can
  // get back to it.
  EXPECT_EQ(collection->associatedObject(kQNWizardTaskSelectorTaskKey).asObject(), selector);
  selectRow(3);  // tools.disk
  EXPECT_EQ(displayNamesOf(selector->items()), (std::vector<std::string>{"disk check", "zip"}));
  // The collection has to shrink along with the items, from three tiles to two.
  EXPECT_EQ(collection->numberOfItems(), 2u);
  // A row out of range leaves the tiles alone.
  selector->categoryTableView()->selectRowIndexes(platform::IndexSet{}, false);
  EXPECT_EQ(collection->numberOfItems(), 2u);
}

TEST_F(QNWizardTaskSelectorTaskTest, NextFollowsTheTileSelectionAndPushesTheHighestSelectedTask) {
  offerAll();
  runWizard();
  auto session = wizard->taskSession();
  // The selector supplies its own views: the tiles are the content of the step and the category
  // list stands at its side.
  EXPECT_EQ(wizard->currentContentView(), selector->itemScrollView());
  EXPECT_EQ(wizard->currentSideView(), selector->categoryScrollView());
  EXPECT_EQ(wizard->titleView()->stringValue(), "Choose a task:");
  // No tile is selected at the start, so Next has to be disabled even though the step is showing.
  EXPECT_EQ(session->nextButtonState(), kQNWizardButtonStateDisabled);
  EXPECT_EQ(session->returnBehaviour(), kQNWizardReturnBehaviourEndWizard);
  EXPECT_EQ(wizard->nextButton()->title(), "Next");
  selectRow(2);
  // Row 2 is "tools", whose tiles are "Backup", "disk check" and "zip"; indexes 0 and 2 select the
  // first and the last. More than one selected tile still enables Next.
  controller()->setSelectionIndexes(platform::IndexSet{0, 2});
  EXPECT_EQ(session->nextButtonState(), kQNWizardButtonStateEnabled);
  ASSERT_NE(selector->itemCollectionView()->itemAtIndex(2), nullptr);
  // The selection made in the controller must reach the tile's item as well.
  EXPECT_TRUE(selector->itemCollectionView()->itemAtIndex(2)->isSelected());
  controller()->setSelectionIndexes(platform::IndexSet{});
  EXPECT_EQ(session->nextButtonState(), kQNWizardButtonStateDisabled);
  // Clicking a tile selects it through the controller.
  controller()->setSelectionIndexes(platform::IndexSet{0, 2});
  wizard->nextPressed(wizard->nextButton());
  pt::runMainFor(1);
  // Of the selected indexes 0 and 2 the higher one counts, so "zip" is pushed and not "Backup".
  EXPECT_EQ(wizard->taskSession()->task(), zip);
  // The selector stays on the stack below the chosen task, which is what lets Previous return to
  // it.
  EXPECT_EQ(wizard->taskStackDepthForTesting(), 2u);
  // The chosen task's last step finishes the wizard.
  EXPECT_EQ(wizard->nextButton()->title(), "Finish");
  wizard->nextPressed(wizard->nextButton());
  pt::runMainFor(1);
  // The wizard ended once, and finishing is reported as not cancelled.
  EXPECT_EQ(endings, std::vector<bool>{false});
}

TEST_F(QNWizardTaskSelectorTaskTest, ADoubleClickedTileIsSelectedAndPushedAndPreviousComesBack) {
  offerAll();
  runWizard();
  selectRow(0);  // a: Alpha
  auto collection = selector->itemCollectionView();
  auto tile = collection->itemAtIndex(0)->view();
  pt::EventDriver driver(wizard->wizardWindow());
  // A double click is a full first click followed by a press with click count 2. The point is the
  // middle of a tile of the minimum size, 168 / 2.
  driver.press(tile.get(), {84, 84}, 0, 1);
  driver.release(tile.get(), {84, 84});
  driver.press(tile.get(), {84, 84}, 0, 2);
  driver.release(tile.get(), {84, 84});
  driver.dispatch();
  pt::runMainFor(1);
  // No Next was pressed and no index set by the test: the double click alone has to choose the
  // tile and push its task.
  EXPECT_EQ(wizard->taskSession()->task(), alpha);
  wizard->previousPressed(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(wizard->taskSession()->task(), selector);
  // Coming back must show the selector's own tile view again, not the view of the task that was
  // left.
  EXPECT_EQ(wizard->currentContentView(), selector->itemScrollView());
}

TEST_F(QNWizardTaskSelectorTaskTest, NextWithoutASelectionFallsThroughToTheWizardsNext) {
  offerAll();
  runWizard();
  // From code, so the disabled state is not checked: "1" is the last step.
  wizard->nextPressed(nullptr);
  pt::runMainFor(1);
  // With no tile chosen there is no task to push, so Next acts as on any last step: the wizard
  // ends, and not as cancelled.
  EXPECT_EQ(endings, std::vector<bool>{false});
}

TEST_F(QNWizardTaskSelectorTaskTest, TheSessionsEndDropsTasksTitleAndLimits) {
  offerAll();
  // Set before the run, so that there is a limit for the cleanup to remove.
  selector->setLimitToTaskUIDPrefixes(std::vector<std::string>{"com."});
  runWizard();
  wizard->cancelPressed(nullptr);
  pt::runMainFor(1);
  EXPECT_TRUE(selector->availableWizardTasks().empty());
  EXPECT_TRUE(selector->sortedCategoryDicts().empty());
  EXPECT_TRUE(selector->items().empty());
  EXPECT_EQ(selector->title(), "");
  // The limit has to be unset and not merely empty, because an empty prefix list would keep no
  // task at all the next time.
  EXPECT_FALSE(selector->limitToTaskUIDPrefixes().has_value());
  // The controller and the collection view are given up too, so neither may be used through the
  // selector once the session has ended.
  EXPECT_EQ(selector->itemsController(), nullptr);
  EXPECT_EQ(selector->itemCollectionView(), nullptr);
}

TEST(QNWizardTaskSelectorItemViewTest, ASelectedTileDrawsItsBoxPillPictureAndName) {
  auto task = makeSelectableTask("Backup", "b", "tools");
  auto tile = std::make_shared<QNWizardTaskSelectorItemView>(platform::Rect{{0, 0}, {168, 168}});
  tile->setRepresentedObject(task);
  // Selection decides the number of fills: none when unselected, the box and the pill when
  // selected. The picture and the name are drawn in both cases.
  struct Case {
    bool selected;
    std::size_t fills;  // box and pill when selected
  };
  for (const Case c : {Case{false, 0}, Case{true, 2}}) {
    tile->setSelected(c.selected);
    // drawRect is given no context, so the canvas has to exist before the call. A new one for each
    // case keeps the operations of the two apart.
    pt::DrawingCanvas canvas({168, 168}, 1, true);
    tile->drawRect(tile->bounds());
    auto fills = canvas.opsOfKind(platform::DrawingOpKind::Fill);
    // An ASSERT, because the selected case reads fills[0] and fills[1] next.
    ASSERT_EQ(fills.size(), c.fills) << c.selected;
    if (c.selected) {
      EXPECT_EQ(fills[0].rect, (platform::Rect{{10, 10}, {148, 115}}));  // W-20, H-53
      EXPECT_EQ(canvas.opsOfKind(platform::DrawingOpKind::Stroke).size(), 1u);
      EXPECT_DOUBLE_EQ(canvas.opsOfKind(platform::DrawingOpKind::Stroke)[0].lineWidth, 2);
      // The pill starts at 130, which is 5 beyond the end of the box at 10 + 115 = 125.
      EXPECT_DOUBLE_EQ(fills[1].rect.origin.y, 168 - 38);
    }
    // The placeholder gear, fitted and never enlarged, in the box less 10.
    auto images = canvas.opsOfKind(platform::DrawingOpKind::Image);
    ASSERT_EQ(images.size(), 1u);
    // The box, 148 by 115, has room for a larger picture even after its margin, so this bound
    // would fail if the gear were scaled up to fill it.
    EXPECT_LE(images[0].rect.size.width, 64);
    auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Backup");
    // Saved for looking at; nothing here compares it.
    if (c.selected) canvas.savePNG("wizard-task-selector-tile");
  }
}

}  // namespace
