// The guide task selector: lazy item fields, the item-source events and
// their order, filtering by typed words, grouping by category and sorting,
// Proceed following the selection and handed to the item source's handler
// (which pushes what follows), the filter tags, the search field's cancel
// button, the selector's views and layout, and the tiles drawn on the
// recording context.
#include "QNKit/guide/QNGuideTaskSelectorStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/guide/QNGuide.h"
#include "QNKit/guide/QNGuideTask.h"
#include "QNKit/guide/QNGuideTaskDefinition.h"
#include "QNKit/guide/QNGuideTaskSelectorRowItem.h"
#include "QNKit/guide/QNGuideTaskSelectorViewController.h"
#include "QNKit/lists/QNCollectionTableViewHeaderView.h"
#include "QNKit/lists/QNCollectionTableViewLayoutGridDesign.h"
#include "platform/collection/CollectionViewLayoutAttributes.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/QNKit/guide/QNGuideTestSupport.h"

namespace {

namespace pt = platform::testing;
using Items = QNGuideTaskSelectorItem::Items;
using Events = std::vector<QNGuideTaskSelectorItemSourceEvent>;
using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;
using platform::IndexPath;

// The item comes first and the section second, so ip(4, 0) is the fifth item of the first section.
// Swapping them still compiles, since both are plain integers.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

// One task as a test writes it down. A missing category matters once sections are on: such an item
// is then left out, as "loose" in kTasks shows.
struct Definition {
  std::optional<std::string> title;
  std::optional<std::string> category;
  bool picture = false;
};

constexpr double kPictureSide = 32;

// A blue square, for the items that have a picture.
std::shared_ptr<platform::Image> picture() {
  // The bitmap is made from whole pixels while the fill below uses the floating-point side, so
  // keep the side a whole number: 32.5 would be cut to 32 here.
  const int side = static_cast<int>(kPictureSide);
  auto image = platform::Image::imageWithBitmap(platform::BitmapImageRep::make(side, side));
  image->lockFocus();
  platform::Color::deviceRGB(0.2, 0.5, 0.9)->set();
  platform::BezierPath::fillRect({{0, 0}, {kPictureSide, kPictureSide}});
  image->unlockFocus();
  return image;
}

// Items filled through their data source from (title, category) pairs.
Items itemsOf(const std::vector<Definition>& definitions) {
  // wrapItems takes platform objects, so each definition travels inside one. Holder is the only
  // type put into the list, which is what lets the callback cast back without a check.
  struct Holder : platform::Object {
    explicit Holder(Definition d) : definition(std::move(d)) {}
    Definition definition;
  };
  std::vector<std::shared_ptr<platform::Object>> objects;
  for (const auto& d : definitions) objects.push_back(std::make_shared<Holder>(d));
  return QNGuideTaskSelectorItem::wrapItems(
      objects, [](QNGuideTaskSelectorItem& item, const std::shared_ptr<platform::Object>& object,
                  QNGuideTaskSelectorItemField field) {
        const auto& d = std::static_pointer_cast<Holder>(object)->definition;
        // A call asks for one field, so at most one of these lines applies. Setting nullopt leaves
        // the field empty, and so does skipping the image when picture is false; an empty field is
        // asked for again at its next read.
        if (field == QNGuideTaskSelectorItemFieldTitle) item.setTitle(d.title);
        if (field == QNGuideTaskSelectorItemFieldCategoryName) item.setCategoryName(d.category);
        if (field == QNGuideTaskSelectorItemFieldImage && d.picture) item.setImage(picture());
      });
}

// The titles mix upper and lower case so that sorting ignoring case can be told from byte order,
// which would put "Backup disk" before "archive mail". Sorted, items 0 to 5 are archive mail,
// Backup disk, backup Mail, loose, Rename files and zip folder; the guide tests pick tasks by
// these numbers.
const std::vector<Definition> kTasks = {
    {"zip folder", "Files"}, {"Backup disk", "disks"},  {"archive mail", "Mail"},
    {"backup Mail", "Mail"}, {"Rename files", "Files"}, {"loose", std::nullopt},
};

// What the selector shows: each section's name and its items' titles.
Sections shownSections(QNGuideTaskSelectorViewController& controller) {
  // Reads the controller's own answers as data source, not the collection view, so it works before
  // the view is in a window. Section s of those answers goes with entry s of categories().
  Sections sections;
  for (std::int64_t s = 0; s < controller.numberOfSections(); ++s) {
    std::vector<std::string> titles;
    for (std::int64_t i = 0; i < controller.numberOfItemsInSection(s); ++i) {
      auto item =
          std::dynamic_pointer_cast<QNGuideTaskSelectorItem>(controller.itemAtIndexPath(ip(i, s)));
      titles.push_back(item->title().value_or("?"));
    }
    sections.emplace_back(controller.categories()[static_cast<std::size_t>(s)]->name(), titles);
  }
  return sections;
}

// A selector step with a journal of its item-source events.
struct Selector {
  // This builds the step but not its view controller, so no event goes out and nothing is loaded
  // until controller() is first called; until then a test can still replace items. The item source
  // captures this, so a Selector must not be copied or moved while its step is in use.
  explicit Selector(std::vector<Definition> definitions, bool sections = false, bool search = true,
                    std::vector<std::shared_ptr<QNTagBarItem>> tags = {},
                    std::optional<std::string> title = "Pick a task",
                    std::optional<std::string> description = "What should happen next?") {
    // The handler gets its own share of the journal instead of this, because the step's last event
    // comes while the step is being destroyed and has to be recorded even then.
    auto journal = events;
    step = QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
        std::move(title), std::move(description),
        [journal](QNGuideTaskSelectorStep&, QNGuideTaskSelectorItemSourceEvent event) {
          journal->push_back(event);
        },
        [this](QNGuideTaskSelectorStep&) -> std::optional<Items> { return source(); }, sections,
        search, std::move(tags));
    items = itemsOf(definitions);
  }
  std::optional<Items> source() {
    ++loads;
    return items;
  }
  QNGuideTaskSelectorViewController& controller() { return *step->selectorViewController(); }
  // The selector in a window of its own, laid out.
  void show() {
    if (!window) {
      window = platform::Window::make(platform::makeRect(0, 0, 700, 500));
      window->setContentView(controller().view());
    }
    window->layoutIfNeeded();
  }
  // Types into the search field as the user does, then leaves it.
  void type(const std::string& text) {
    // The field must be in a window before it can become first responder, and it has an editor to
    // type into only while it is being edited; hence show() first. The text goes in as one
    // insertion, which reloads the items once. The editor is still there afterwards, and the
    // cancel test relies on that. A failed ASSERT returns from this helper alone, so the calling
    // test goes on.
    auto field = controller().searchField();
    show();
    window->makeFirstResponder(field);
    auto editor = field->currentEditor();
    ASSERT_NE(editor, nullptr);
    editor->insertText(text);
  }

  // nullopt stands for a source without a list, which shows no sections at all, while an empty
  // list still shows one unnamed section when sections are off.
  std::optional<Items> items;
  int loads = 0;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<QNGuideTaskSelectorStep> step;
  std::shared_ptr<platform::Window> window;
};

TEST(QNGuideTaskSelectorItemTest, FieldsAreFilledLazilyAndAskedAgainWhileEmpty) {
  std::vector<QNGuideTaskSelectorItemField> asked;
  auto object = std::make_shared<platform::Object>();
  auto items = QNGuideTaskSelectorItem::wrapItems(
      {object, std::make_shared<platform::Object>()},
      [&](QNGuideTaskSelectorItem& item, const std::shared_ptr<platform::Object>& represented,
          QNGuideTaskSelectorItemField field) {
        EXPECT_EQ(represented, item.representedObject());
        asked.push_back(field);
        if (field == QNGuideTaskSelectorItemFieldTitle) item.setTitle("Backup");
      });
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->representedObject(), object);
  auto& item = *items[0];
  EXPECT_EQ(item.title(), "Backup");
  EXPECT_EQ(item.title(), "Backup");  // kept: not asked again
  EXPECT_EQ(item.image(), nullptr);
  EXPECT_EQ(item.image(), nullptr);  // left empty: asked again
  EXPECT_EQ(item.categoryName(), std::nullopt);
  // Five reads make four questions: the title is asked for once in two reads because the callback
  // set it, the image twice in two because it stayed null, and the category name once.
  EXPECT_EQ(asked,
            (std::vector<QNGuideTaskSelectorItemField>{
                QNGuideTaskSelectorItemFieldTitle, QNGuideTaskSelectorItemFieldImage,
                QNGuideTaskSelectorItemFieldImage, QNGuideTaskSelectorItemFieldCategoryName}));
}

TEST(QNGuideTaskSelectorTest, ItemsAreFilteredGroupedAndSorted) {
  struct Case {
    const char* name;
    bool sections;
    std::string search;
    Sections expected;
  };
  // In "  BACKUP   mail " the words are backup and mail: "Backup disk" lacks the second in title
  // and category, "archive mail" lacks the first, and "backup Mail" has both. In "zip files", zip
  // is found in the title "zip folder" and files in its category, while "Rename files" has no zip.
  // Section names sort ignoring case too, or "disks" would come after "Mail".
  const std::vector<Case> cases = {
      {"one unnamed section, by title ignoring case",
       false,
       "",
       {{"",
         {"archive mail", "Backup disk", "backup Mail", "loose", "Rename files", "zip folder"}}}},
      {"sections by name, items without a category left out",
       true,
       "",
       {{"disks", {"Backup disk"}},
        {"Files", {"Rename files", "zip folder"}},
        {"Mail", {"archive mail", "backup Mail"}}}},
      {"only blanks filter nothing",
       false,
       "   ",
       {{"",
         {"archive mail", "Backup disk", "backup Mail", "loose", "Rename files", "zip folder"}}}},
      {"every word in the title or the category, any case",
       false,
       "  BACKUP   mail ",
       {{"", {"backup Mail"}}}},
      {"a word may match the category alone",
       true,
       "files",
       {{"Files", {"Rename files", "zip folder"}}}},
      {"each word may match a different text", true, "zip files", {{"Files", {"zip folder"}}}},
      {"no match leaves an empty unnamed section", false, "nothing", {{"", {}}}},
      {"no match leaves no sections", true, "nothing", {}},
  };
  for (const Case& c : cases) {
    Selector selector(kTasks, c.sections);
    auto& controller = selector.controller();
    // An empty search is not typed at all, so those cases check the first load, without a window.
    if (!c.search.empty()) selector.type(c.search);
    EXPECT_EQ(shownSections(controller), c.expected) << c.name;
    // The collection view is asked as well, so a filter that changed the data without reloading
    // the view would show up. An empty unnamed section still counts as one: the seventh case
    // expects 1 and the eighth 0.
    EXPECT_EQ(controller.collectionView()->numberOfSections(),
              static_cast<std::int64_t>(c.expected.size()))
        << c.name;
  }
}

// Titles that differ only in case sort alike and keep the item source's order.
TEST(QNGuideTaskSelectorTest, TitlesEqualButForCaseKeepTheSourcesOrder) {
  // By position the source gives b 0, A 1, B 2, a 3 and c 4. Ignoring case, A ties with a and b
  // with B, and each pair stays in source order: 1 before 3, then 0 before 2. This needs a stable
  // sort; one that may reorder equal titles could swap either pair.
  Selector selector(
      {{"b", "Files"}, {"A", "Files"}, {"B", "Files"}, {"a", "Files"}, {"c", "Files"}}, true);
  EXPECT_EQ(shownSections(selector.controller()), (Sections{{"Files", {"A", "a", "b", "B", "c"}}}));
}

TEST(QNGuideTaskSelectorTest, AMissingListShowsNoSectionsAndAnEmptyOneShowsOneWithoutSections) {
  struct Case {
    std::optional<Items> items;
    bool sections;
    std::size_t shown;
  };
  // With no list there are no sections in either mode. With an empty list the mode decides:
  // without sections the one unnamed section remains, with sections there is no category to make
  // one from.
  for (const Case& c : {Case{std::nullopt, false, 0}, Case{std::nullopt, true, 0},
                        Case{Items{}, false, 1}, Case{Items{}, true, 0}}) {
    Selector selector({}, c.sections);
    selector.items = c.items;
    selector.step->reloadItems();  // not made yet: nothing happens
    EXPECT_EQ(selector.loads, 0);
    EXPECT_EQ(selector.controller().numberOfSections(), static_cast<std::int64_t>(c.shown));
  }
  // Without an item source there is no list and no event.
  auto events = std::make_shared<Events>();
  auto step = QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
      std::nullopt, std::nullopt,
      [events](QNGuideTaskSelectorStep&, QNGuideTaskSelectorItemSourceEvent event) {
        events->push_back(event);
      },
      nullptr, false, false, {});
  // Sections are off, where an empty list would show one section, so 0 means that a missing source
  // is treated as a missing list, not as an empty one.
  EXPECT_EQ(step->selectorViewController()->numberOfSections(), 0);
  EXPECT_TRUE(events->empty());
}

TEST(QNGuideTaskSelectorTest, TheStartEventGoesOnceAndEveryLoadIsAnnounced) {
  Selector selector(kTasks);
  EXPECT_TRUE(selector.events->empty());  // nothing before the view controller is made
  selector.controller();
  EXPECT_EQ(*selector.events, (Events{QNGuideTaskSelectorItemSourceEventStart,
                                      QNGuideTaskSelectorItemSourceEventWillLoadItems}));
  EXPECT_EQ(selector.loads, 1);
  // The first load came with the view controller; this is the second, and typing makes the third.
  // Each is preceded by a will-load event, while the start event stays single at the front.
  selector.step->reloadItems();
  selector.type("zip");
  EXPECT_EQ(*selector.events, (Events{QNGuideTaskSelectorItemSourceEventStart,
                                      QNGuideTaskSelectorItemSourceEventWillLoadItems,
                                      QNGuideTaskSelectorItemSourceEventWillLoadItems,
                                      QNGuideTaskSelectorItemSourceEventWillLoadItems}));
  EXPECT_EQ(selector.loads, 3);
  // Its last word: the dealloc event, once.
  auto events = selector.events;
  // The handler writes to this same vector, so it is emptied in place; a new journal would not
  // receive the last event.
  events->clear();
  selector.window.reset();
  selector.step.reset();
  EXPECT_EQ(*events, (Events{QNGuideTaskSelectorItemSourceEventDealloc}));
}

TEST(QNGuideTaskSelectorTest, TheFirstTagIsActiveUntilTheUserPicksAnotherWhichChangesNoItems) {
  auto a = QNTagBarItem::itemWithIdentifier("all", "All");
  auto b = QNTagBarItem::itemWithIdentifier("mail", "Mail");
  Selector selector(kTasks, false, true, {a, b});
  auto& controller = selector.controller();
  ASSERT_NE(controller.filterTagBar(), nullptr);
  EXPECT_EQ(controller.activeFilterItem(), a);
  EXPECT_EQ(controller.filterTagBar()->currentItem(), a);
  // Kept for comparison: choosing a tag sends an event but neither loads nor filters by itself, so
  // both the list and the load count stay as they are.
  const Sections before = shownSections(controller);
  selector.events->clear();
  controller.filterTagBar()->tagClicked(b->button());
  EXPECT_EQ(controller.activeFilterItem(), b);
  EXPECT_EQ(*selector.events, (Events{QNGuideTaskSelectorItemSourceEventFilterChanged}));
  EXPECT_EQ(shownSections(controller), before);
  EXPECT_EQ(selector.loads, 1);
  // Tags need a search field to show.
  Selector noSearch(kTasks, false, false, {a, b});
  EXPECT_EQ(noSearch.controller().filterTagBar(), nullptr);
  EXPECT_EQ(noSearch.controller().activeFilterItem(), a);
}

TEST(QNGuideTaskSelectorTest, CancellingTheSearchEmptiesItTakesTheFocusAndShowsEverything) {
  Selector selector(kTasks);
  auto& controller = selector.controller();
  selector.type("zip");
  // Checked first so that the test cannot pass just because the filter did not take hold. type()
  // leaves the field being edited, so there is a focus to lose.
  ASSERT_EQ(shownSections(controller), (Sections{{"", {"zip folder"}}}));
  auto field = controller.searchField();
  ASSERT_NE(field->currentEditor(), nullptr);
  // The click on the cancel button at the field's right end.
  field->pressCancelButton();
  EXPECT_EQ(field->stringValue(), "");
  EXPECT_EQ(field->currentEditor(), nullptr);
  EXPECT_NE(selector.window->firstResponder(), std::static_pointer_cast<platform::Object>(field));
  // Sections are off, so the front section holds the whole list, and its six titles show that
  // emptying the field also brought back the filtered items.
  EXPECT_EQ(shownSections(controller).front().second.size(), kTasks.size());
}

TEST(QNGuideTaskSelectorTest, TheViewIsThePlainTableWithoutTextsOrSearchField) {
  struct Case {
    const char* name;
    std::optional<std::string> title, description;
    bool search;
    bool wrapped;
  };
  const std::vector<Case> cases = {
      {"nothing above", std::nullopt, std::nullopt, false, false},
      {"a title", "Title", std::nullopt, false, true},
      {"a description", std::nullopt, "Text", false, true},
      {"a search field", std::nullopt, std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    Selector selector(kTasks, false, c.search, {}, c.title, c.description);
    auto& controller = selector.controller();
    // With a title or a description alone, the table lies directly in the surrounding view and has
    // a bezel. With a search field it lies in a group that has a border of its own, so the fourth
    // case expects a wrapped table without one.
    auto scroll = controller.scrollView();
    EXPECT_EQ(controller.view() == std::static_pointer_cast<platform::View>(scroll), !c.wrapped)
        << c.name;
    EXPECT_EQ(controller.selectorTitleLabel() != nullptr, c.title.has_value()) << c.name;
    EXPECT_EQ(controller.selectorDescriptionLabel() != nullptr, c.description.has_value())
        << c.name;
    EXPECT_EQ(controller.searchField() != nullptr, c.search) << c.name;
    // Only a scroll view placed straight in the view gets the bezel.
    EXPECT_EQ(scroll->borderType() == platform::BorderType::Bezel, c.wrapped && !c.search)
        << c.name;
  }
}

TEST(QNGuideTaskSelectorTest, TheGridHasTilesOf160AndHeadersOnlyWithSections) {
  for (const bool sections : {false, true}) {
    Selector selector(kTasks, sections);
    auto& controller = selector.controller();
    auto layout = controller.collectionTableViewLayout();
    // The cast also checks that the selector chose the grid; with another design there would be no
    // tile size to read.
    auto grid =
        std::dynamic_pointer_cast<QNCollectionTableViewLayoutGridDesign>(layout->defaultDesign());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->tileSize(), (platform::Size{160, 160}));
    EXPECT_EQ(layout->sectionInset(), (platform::EdgeInsets{10, 10, 10, 10}));
    EXPECT_EQ(layout->sectionHeaderHeight() == 0, !sections);
  }
}

// The selector laid out in a window: the texts, the search field 160 wide
// 3 points inside the group's right border, and the tags at its left.
TEST(QNGuideTaskSelectorTest, TheSearchGroupIsLaidOutAroundTheTable) {
  auto a = QNTagBarItem::itemWithIdentifier("all", "All");
  Selector selector(kTasks, true, true, {a, QNTagBarItem::itemWithIdentifier("m", "Mail")});
  auto root = selector.controller().view();
  auto window = platform::Window::make(platform::makeRect(0, 0, 700, 500));
  window->setContentView(root);
  window->layoutIfNeeded();
  auto& controller = selector.controller();
  // The views lie at different depths, so their own frames cannot be compared. Converting the
  // bounds of each to the root puts them in one coordinate system.
  auto frameOf = [&](const std::shared_ptr<platform::View>& view) {
    return view->convertRectToView(view->bounds(), root.get());
  };
  const auto title = frameOf(controller.selectorTitleLabel());
  const auto description = frameOf(controller.selectorDescriptionLabel());
  const auto search = frameOf(controller.searchField());
  const auto tags = frameOf(controller.filterTagBar());
  const auto scroll = frameOf(controller.scrollView());
  // The group is reached as the view right above the scroll view. shared_from_this() returns a
  // base pointer, hence the cast back to a view.
  const auto group = frameOf(std::static_pointer_cast<platform::View>(
      controller.scrollView()->superview()->shared_from_this()));
  EXPECT_DOUBLE_EQ(search.size.width, 160);
  // In these sums the 1 is the group's border and the other number the spacing inside it. The
  // table has no such spacing and loses just the two borders, so a group 600 wide would hold a
  // table of 598.
  EXPECT_DOUBLE_EQ(group.origin.x + group.size.width - (search.origin.x + search.size.width),
                   1 + 3);
  EXPECT_DOUBLE_EQ(tags.origin.x - group.origin.x, 1 + 5);
  EXPECT_NEAR(tags.origin.y + tags.size.height / 2, search.origin.y + search.size.height / 2, 0.5);
  EXPECT_DOUBLE_EQ(scroll.size.width, group.size.width - 2);
  // From the top (the root is not flipped): title, description, group.
  const double top = root->bounds().size.height;
  // With y growing upwards, a view's top edge is its origin plus its height. The gap below the
  // title is therefore the title's origin minus the description's top edge, and the group's origin
  // is itself the distance from the bottom.
  EXPECT_DOUBLE_EQ(top - (title.origin.y + title.size.height), 20);
  EXPECT_DOUBLE_EQ(title.origin.y - (description.origin.y + description.size.height), 10);
  EXPECT_DOUBLE_EQ(description.origin.y - (group.origin.y + group.size.height), 10);
  EXPECT_DOUBLE_EQ(group.origin.y, 20);
  EXPECT_DOUBLE_EQ(scroll.origin.y, group.origin.y + 1);
}

// The selector as the guide shows it: Proceed follows the selection, and
// pressing it goes to the item source's handler, which pushes the task of
// the selected definition; the guide's own move does not happen.
class QNGuideTaskSelectorGuideTest : public ::testing::Test {
 protected:
  // Builds two tasks: the selector followed by "after", and "chosen" by itself. The guide's own
  // Proceed would lead from the selector to "after", so arriving at "chosen" is the handler's
  // doing. The delegate is set before the first push, because without one a push records the step
  // and nothing follows.
  void SetUp() override {
    delegate = std::make_shared<guide_testing::Delegate>();
    guide = QNGuide::init();
    guide->setInterfaceDelegate(delegate);
    after = std::make_shared<guide_testing::JournalStep>("after", &journal);
    chosen = std::make_shared<guide_testing::JournalStep>("chosen", &journal);
    selector = QNGuideTaskSelectorStep::selectorStepWithSelectorTitle(
        "Choose", std::nullopt,
        [this](QNGuideTaskSelectorStep& step, QNGuideTaskSelectorItemSourceEvent event) {
          // The handler also hears the start and load events; returning here keeps those from
          // pushing a step.
          if (event != QNGuideTaskSelectorItemSourceEventProceed) return;
          for (const auto& item : step.selectedItems()) picked.push_back(item->title().value());
          guide->pushStep(chosen, false, nullptr);
        },
        [](QNGuideTaskSelectorStep&) -> std::optional<Items> { return itemsOf(kTasks); }, false,
        false, {});
    guide->appendTask(QNGuideTask::guideTaskWithDefinition(nullptr, {selector, after}));
    guide->appendTask(QNGuideTask::guideTaskWithDefinition(nullptr, {chosen}));
    guide->pushStep(selector, false, nullptr);
    pt::runMainFor(1);
  }
  std::shared_ptr<QNGuideTaskStep> shown() { return guide->currentTask()->currentStep(); }

  // Declared first and so destroyed last, because the steps below were given its address.
  guide_testing::Journal journal;
  std::shared_ptr<guide_testing::Delegate> delegate;
  std::shared_ptr<QNGuide> guide;
  std::shared_ptr<QNGuideTaskStep> after, chosen;
  std::shared_ptr<QNGuideTaskSelectorStep> selector;
  std::vector<std::string> picked;
};

TEST_F(QNGuideTaskSelectorGuideTest, ProceedIsAvailableOnlyWithASelection) {
  auto view = selector->selectorViewController()->collectionView();
  struct Case {
    platform::IndexPathSet selection;
    QNGuideButtonAvailability availability;
  };
  EXPECT_EQ(selector->proceedButtonAvailability(), kQNGuideButtonDisabled);
  EXPECT_FALSE(delegate->proceed->isEnabled());
  // Goes from one selected item to none and then to two, so the button is seen changing in both
  // directions. The main loop is not run in between, so the step and the shown button must be
  // updated within the selection change itself.
  for (const Case& c : {Case{{ip(1, 0)}, kQNGuideButtonAvailable}, Case{{}, kQNGuideButtonDisabled},
                        Case{{ip(0, 0), ip(2, 0)}, kQNGuideButtonAvailable}}) {
    view->setSelectionIndexPaths(c.selection);
    EXPECT_EQ(selector->proceedButtonAvailability(), c.availability);
    EXPECT_EQ(delegate->proceed->isEnabled(), c.availability == kQNGuideButtonAvailable);
  }
}

TEST_F(QNGuideTaskSelectorGuideTest, ProceedGoesToTheItemSourceWhichPushesTheChosenTask) {
  selector->selectorViewController()->collectionView()->setSelectionIndexPaths(
      {ip(1, 0), ip(4, 0)});
  guide->proceed(nullptr);
  pt::runMainFor(1);
  EXPECT_EQ(picked, (std::vector<std::string>{"Backup disk", "Rename files"}));
  EXPECT_EQ(shown(), chosen);  // not "after", where the guide itself would go
  // Standing on "chosen" at the end would not rule out a short visit to "after"; the journal does.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "after.willBecome"), 0);
}

TEST_F(QNGuideTaskSelectorGuideTest, ProceedIsEvaluatedAgainWhenTheStepComesBack) {
  auto view = selector->selectorViewController()->collectionView();
  view->setSelectionIndexPaths({ip(0, 0)});
  guide->pushStep(after, false, nullptr);
  pt::runMainFor(1);
  // Changed behind the step's back while it is not shown...
  selector->setProceedButtonAvailability(kQNGuideButtonDisabled);
  guide->back(nullptr);
  pt::runMainFor(1);
  ASSERT_EQ(shown(), selector);
  // ...and set from the selection again as the step becomes active.
  EXPECT_EQ(selector->proceedButtonAvailability(), kQNGuideButtonAvailable);
  EXPECT_TRUE(delegate->proceed->isEnabled());
}

// Pins a tile's row view to the host's edges.
void activateTileFrame(const std::shared_ptr<platform::View>& row,
                       const std::shared_ptr<platform::View>& host) {
  // The formats refer to the names in this map. In them | is the host's edge, and with no gap
  // written between it and [row] the row takes the host's full size, which a collection view's
  // layout would otherwise give it.
  const std::map<std::string, std::shared_ptr<platform::View>> views = {{"row", row}};
  for (const char* format : {"H:|[row]|", "V:|[row]|"}) {
    platform::LayoutConstraint::activateConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
}

// Tiles: the title box one line (plus 5 above and below) at the bottom, the
// image box above it, both on the row's colours; a long title is cut with
// an ellipsis. Section headers: the category's name on a light band.
TEST(QNGuideTaskSelectorRowItemTest, TilesShowTheTitleInOneLineOnTheRowsColours) {
  // Sections sort by name, so "zip" in Files is section 0 and the long title in Mail is section 1;
  // hence ip(0, 1) below, for the tile and again for the header.
  Selector selector(
      {{"Archive the whole mail folder every evening at nine", "Mail"}, {"zip", "Files"}}, true);
  auto& controller = selector.controller();
  auto view = controller.collectionView();
  auto tile = std::dynamic_pointer_cast<QNGuideTaskSelectorRowItem>(
      controller.itemForRepresentedObjectAtIndexPath(*view, ip(0, 1)));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->textField()->stringValue(),
            "Archive the whole mail folder every evening at nine");
  auto row = tile->rowView();
  auto host = std::make_shared<platform::View>(platform::makeRect(0, 0, 160, 160));
  host->addSubview(row);
  activateTileFrame(row, host);
  host->layoutSubtreeIfNeeded();
  const auto text = tile->textFieldContainer()->frame();
  const auto box = tile->imageViewContainer()->frame();
  // The text box follows the line height and the image box takes the rest: with a line height of
  // 16, for example, 26 and 134 make up the 160.
  EXPECT_DOUBLE_EQ(text.size.height, tile->lineHeight() + 10);
  EXPECT_DOUBLE_EQ(box.size.height + text.size.height, 160);
  EXPECT_DOUBLE_EQ(tile->textField()->frame().size.height, tile->lineHeight());

  struct Case {
    bool selected;
    bool hovered;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    tile->rowView()->setHoverAction([](QNContainerView&) {});
    tile->rowView()->setIsHovered(c.hovered);
    tile->setSelected(c.selected);
    const auto none = platform::CollectionViewItemHighlightState::None;
    // The expected colours come from the tile's own functions, so this checks that the boxes and
    // the label follow the state, whatever the colours are.
    auto expected = tile->backgroundColorForSelected(c.selected, c.hovered, none);
    EXPECT_EQ(tile->textFieldContainer()->backgroundColor()->rgba(), expected->rgba());
    // The image box has the same colour blended four fifths towards white: a component of 0.5
    // becomes 0.5 * 0.2 + 0.8 = 0.9.
    EXPECT_EQ(tile->imageViewContainer()->backgroundColor()->rgba(),
              expected->blendedColorWithFraction(0.8, *platform::Color::whiteColor())->rgba());
    EXPECT_EQ(tile->textField()->textColor()->rgba(),
              tile->foregroundColorForSelected(c.selected, c.hovered, none)->rgba());
  }
  // The last case left the tile hovered, so this is undone before the tile is drawn.
  tile->rowView()->setIsHovered(false);

  // A long title wraps within the one line's box and cuts its last line.
  auto* cell = tile->textField()->cell().get();
  // Wrapping breaks the title into lines, and the truncation puts the ellipsis on the last one
  // that fits. Single-line mode has to be off, since a cell in that mode does not wrap.
  EXPECT_TRUE(cell->wraps() && cell->truncatesLastVisibleLine() && !cell->usesSingleLineMode());
  pt::DrawingCanvas canvas({160, 160}, 1, false);
  host->displayInContext(canvas.context());
  // One text operation carries the whole string: the cut happens inside its rectangle, which is
  // one line high, and the string itself is not shortened.
  auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Archive the whole mail folder every evening at nine");
  EXPECT_DOUBLE_EQ(texts[0].rect.size.height, tile->lineHeight());
  canvas.savePNG("guide-task-selector-tile");

  auto header = std::dynamic_pointer_cast<QNCollectionTableViewHeaderView>(
      controller.viewForSupplementaryElementOfKind(
          *view, platform::kCollectionElementKindSectionHeader, ip(0, 1)));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->titleTextField()->stringValue(), "Mail");
  EXPECT_FALSE(header->visualEffectEnabled());
  EXPECT_EQ(header->backgroundColor()->rgba(), platform::Color::white(0.98, 1)->rgba());
  EXPECT_EQ(header->borderWidth(), (platform::EdgeInsets{1, 0, 1, 0}));
}

// Tiles as the collection view places them in a window: each takes the
// grid's 160 × 160, and a long title wraps inside its tile.
TEST(QNGuideTaskSelectorRowItemTest, ALongTitleWrapsInsideATileOfTheGridsSize) {
  // Sections are off, so the tiles come sorted by title: the long one is item 0, "backup" 1 and
  // "zip" 2, unlike the order given here.
  Selector selector({{"zip", "Files"},
                     {"Archive the whole mail folder every evening at nine", "Mail"},
                     {"backup", "Mail"}});
  selector.show();
  auto view = selector.controller().collectionView();
  std::vector<platform::Rect> frames;
  for (std::int64_t i = 0; i < 3; ++i) {
    auto tile = view->itemAtIndexPath(ip(i, 0));
    ASSERT_NE(tile, nullptr) << i;
    frames.push_back(tile->view()->frame());
    EXPECT_EQ(frames.back().size, (platform::Size{160, 160})) << i;
  }
  // Equal steps mean one row with even spacing. Three tiles take 480 of the window's 700, so none
  // has to move to a second row, where its x would jump back.
  EXPECT_DOUBLE_EQ(frames[1].origin.x - frames[0].origin.x,
                   frames[2].origin.x - frames[1].origin.x);
  auto tile =
      std::dynamic_pointer_cast<QNGuideTaskSelectorRowItem>(view->itemAtIndexPath(ip(0, 0)));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->textField()->stringValue(),
            "Archive the whole mail folder every evening at nine");
  // The label keeps 5 free on either side, which leaves 150 of the tile's 160 for the text.
  EXPECT_DOUBLE_EQ(tile->textField()->frame().size.width, 160 - 2 * 5);
}

// The tile drawn as the collection view places it, moved to the canvas.
void drawAsPlaced(QNGuideTaskSelectorRowItem& tile, pt::DrawingCanvas& canvas) {
  // The row's frame is its place in the collection view, and moving by the negative origin brings
  // it to the canvas corner: a tile at x 180 is shifted by -180 and starts at 0. Without this,
  // later tiles would fall outside the 160-point canvas.
  auto row = tile.rowView();
  canvas.context().concatCTM(
      platform::AffineTransform::translation(-row->frame().origin.x, -row->frame().origin.y));
  row->displayInContext(canvas.context());
}

// Typing brings the tiles back from the reuse queue for other tasks: a tile
// shows its new task's title, measured for that title, and draws it.
TEST(QNGuideTaskSelectorRowItemTest, ATileReusedForAnotherTaskShowsItsTitleAndSize) {
  // Sorted, "Hello, world" is item 0 and "zip" item 1, so the tile taken below is the one for
  // "zip".
  Selector selector({{"zip", "Files"}, {"Hello, world", "Mail"}});
  selector.show();
  auto view = selector.controller().collectionView();
  auto first =
      std::dynamic_pointer_cast<QNGuideTaskSelectorRowItem>(view->itemAtIndexPath(ip(1, 0)));
  ASSERT_NE(first, nullptr);
  auto label = first->textField();
  EXPECT_EQ(label->stringValue(), "zip");
  const double zipWidth = label->intrinsicContentSize().width;

  selector.type("hello");
  selector.show();
  const auto shown = view->visibleItems();
  // What follows is about reuse, so the test stops here if the view made a new tile instead of
  // taking the old one back.
  ASSERT_NE(std::find(shown.begin(), shown.end(), first), shown.end()) << "no reuse";
  EXPECT_EQ(view->indexPathForItem(*first), ip(0, 0));
  EXPECT_EQ(label->stringValue(), "Hello, world");
  // "Hello, world" in the 13-point system font is 77.01 wide, plus the
  // label's insets of 2 on each side.
  EXPECT_DOUBLE_EQ(label->intrinsicContentSize().width, 82);
  // 77.01 plus 4 is 81.01, and 82 is that rounded up to a whole point. A width kept from "zip"
  // would fail here.
  EXPECT_GT(label->intrinsicContentSize().width, zipWidth);
  pt::DrawingCanvas canvas({160, 160}, 1, view->isFlipped());
  drawAsPlaced(*first, canvas);
  auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Hello, world");
}

// A tile draws its item's picture whether or not it is selected.
TEST(QNGuideTaskSelectorRowItemTest, ASelectedTileDrawsItsPicture) {
  Selector selector({{"backup", "Mail", true}, {"zip", "Files", true}});
  selector.show();
  auto view = selector.controller().collectionView();
  // Item 1 is "zip" after sorting. Selecting one of the two lets the loop compare a selected and
  // an unselected tile with the same picture.
  view->setSelectionIndexPaths({ip(1, 0)});
  selector.window->layoutIfNeeded();
  for (std::int64_t i = 0; i < 2; ++i) {
    auto tile =
        std::dynamic_pointer_cast<QNGuideTaskSelectorRowItem>(view->itemAtIndexPath(ip(i, 0)));
    ASSERT_NE(tile, nullptr) << i;
    EXPECT_EQ(tile->isSelected(), i == 1);
    pt::DrawingCanvas canvas({160, 160}, 1, view->isFlipped());
    drawAsPlaced(*tile, canvas);
    auto images = canvas.opsOfKind(platform::DrawingOpKind::Image);
    // One image for each tile, at its own 32 by 32 and not stretched to the box around it.
    ASSERT_EQ(images.size(), 1u) << i;
    EXPECT_EQ(images[0].rect.size, (platform::Size{kPictureSide, kPictureSide})) << i;
    if (i == 1) canvas.savePNG("guide-task-selector-selected-tile");
  }
}

}  // namespace
