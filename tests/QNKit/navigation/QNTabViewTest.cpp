/*
 * Tests the tab strip and its items: layout, selection, accessory, mouse handling, drawing and
 * lazy loading of views. Most geometry checks use a subclass whose tab widths are read from the
 * titles, so positions can be worked out by hand in a strip 300 wide and 32 high. A recording
 * delegate keeps the order of selection callbacks, and tests attach it after setting the items so
 * that the initial selection stays out of the log. Mouse tests send events through a window, while
 * drawing tests capture the operations on a canvas and compare rectangles and colours.
 */
#include "QNKit/navigation/QNTabView.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNViewTools.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/host/HostConfiguration.h"
#include "platform/storage/NibRegistry.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace {

namespace pt = platform::testing;

// Tabs as wide as their titles say ("60" is 60 points wide).
class FixedWidthTabView : public QNTabView {
 public:
  using QNTabView::QNTabView;
  // Titles must start with a number here, because std::stod throws on anything else. The height
  // still follows the row height, rounded down.
  platform::Size sizeOfItem(const QNTabViewItem& item) const override {
    return {std::stod(item.title()), std::floor(rowHeight())};
  }
};

// Without an identifier the title serves as both, which lets the tests look tabs up by the text
// they were made with.
std::shared_ptr<QNTabViewItem> tab(const std::string& title, const std::string& identifier = "") {
  return QNTabViewItem::itemWithTitle(title, identifier.empty() ? title : identifier,
                                      std::make_shared<platform::View>());
}

// Logs callbacks in the order they arrive. The allow flag is the answer to the should-select
// question, so a test can refuse a selection halfway through.
class RecordingTabDelegate : public QNTabViewDelegate {
 public:
  std::vector<std::string> heard;
  bool allow = true;
  bool tabViewShouldSelectItem(QNTabView&, QNTabViewItem& item) override {
    heard.push_back("should " + item.identifier());
    return allow;
  }
  void tabViewWillDeselectItem(QNTabView&, QNTabViewItem& item) override {
    heard.push_back("willDeselect " + item.identifier());
  }
  void tabViewWillSelectItem(QNTabView&, QNTabViewItem& item) override {
    heard.push_back("willSelect " + item.identifier());
  }
  void tabViewDidDeselectItem(QNTabView&, QNTabViewItem& item) override {
    heard.push_back("didDeselect " + item.identifier());
  }
  void tabViewDidSelectItem(QNTabView&, QNTabViewItem& item) override {
    heard.push_back("didSelect " + item.identifier());
  }
};

TEST(QNTabViewTest, TheStripIsCentredAndSkipsWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::vector<const char*> widths;
    double spacing;
    std::vector<double> xs;  // of the tabs reported, in order
    std::vector<std::int64_t> indexes;
  };
  // With widths 60, 70 and 80 the total is 210, so the first tab starts at (300 - 210) / 2 = 45
  // and the next ones at 105 and 175. Spacing of 10 adds two gaps: the total is 230 and the start
  // 35. Widths 100, 250 and 50 exceed 300, so the row starts at 0; the second would end at 350 and
  // is skipped, and the third takes its place at 100.
  const Case cases[] = {
      {"centred", {"60", "70", "80"}, 0, {45, 105, 175}, {0, 1, 2}},
      {"centred with spacing", {"60", "70", "80"}, 10, {35, 105, 185}, {0, 1, 2}},
      {"too wide: left-aligned, the wide one skipped", {"100", "250", "50"}, 0, {0, 100}, {0, 2}},
      {"one tab wider than the strip", {"400"}, 0, {}, {}},
      {"none", {}, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto view = std::make_shared<FixedWidthTabView>(platform::makeRect(0, 0, 300, 100));
    view->setItemSpacing(c.spacing);
    QNTabView::Items items;
    for (const char* width : c.widths) items.push_back(tab(width));
    view->setItems(items);
    std::vector<double> xs;
    std::vector<std::int64_t> indexes;
    view->enumerateItemsWithBlock([&](const auto&, const platform::Rect& rect, std::int64_t index,
                                      std::int64_t count, bool, bool&) {
      xs.push_back(rect.origin.x);
      indexes.push_back(index);
      // The count covers the whole item list, including tabs that were skipped, and the reported
      // index is the position in that list too.
      EXPECT_EQ(count, static_cast<std::int64_t>(c.widths.size())) << c.name;
      EXPECT_EQ(rect.origin.y, 0) << c.name;
      EXPECT_EQ(rect.size.height, 32) << c.name;
    });
    EXPECT_EQ(xs, c.xs) << c.name;
    EXPECT_EQ(indexes, c.indexes) << c.name;
  }
}

// A callback that sets the flag keeps the cursor where it was: the next tab
// is placed over the flagged one, and the walk still goes on to the end.
TEST(QNTabViewTest, AFlaggedTabLeavesItsPlaceToTheNext) {
  auto view = std::make_shared<FixedWidthTabView>(platform::makeRect(0, 0, 300, 100));
  view->setItems({tab("60"), tab("70"), tab("80")});
  std::vector<double> xs;
  view->enumerateItemsWithBlock([&](const auto&, const platform::Rect& rect, std::int64_t index,
                                    std::int64_t, bool, bool& flag) {
    xs.push_back(rect.origin.x);
    // Only the middle tab sets the flag. Its width of 70 is then not added, so the last tab lands
    // at 105 instead of 175.
    flag = index == 1;
  });
  EXPECT_EQ(xs, (std::vector<double>{45, 105, 105}));
}

// The left accessory stands at the accessory margin (5 unless set), centred
// in the strip's height; a new one takes the old one's place.
TEST(QNTabViewTest, TheLeftAccessoryStandsAtTheMarginCentredInTheStrip) {
  auto view = std::make_shared<FixedWidthTabView>(platform::makeRect(0, 0, 300, 100));
  EXPECT_EQ(view->accessoryHorizontalMargin(), 5);
  // The origin of 40, 40 is there to be overwritten; only the size of the accessory survives
  // placement.
  auto accessory = std::make_shared<platform::View>(platform::makeRect(40, 40, 20, 9));
  view->setLeftAccessoryView(accessory);
  EXPECT_EQ(accessory->frame(), platform::makeRect(5, 11, 20, 9));  // floor((32 - 9) / 2)
  EXPECT_EQ(accessory->superview(), view.get());
  EXPECT_EQ(accessory->autoresizingMask(), platform::kViewMinYMargin);

  // The margin is changed before the next accessory is set, so that the new one is placed with 8.
  // Its y is (32 - 12) / 2 = 10.
  view->setAccessoryHorizontalMargin(8);
  auto next = std::make_shared<platform::View>(platform::makeRect(0, 0, 12, 12));
  view->setLeftAccessoryView(next);
  EXPECT_EQ(next->frame(), platform::makeRect(8, 10, 12, 12));
  EXPECT_EQ(accessory->superview(), nullptr);
  // Null takes the current accessory out without putting anything in its place.
  view->setLeftAccessoryView(nullptr);
  EXPECT_EQ(next->superview(), nullptr);
}

TEST(QNTabViewTest, TabsAreAsWideAsTheirBoldTitleWhateverTheSelection) {
  auto view = std::make_shared<QNTabView>(platform::makeRect(0, 0, 300, 100));
  EXPECT_EQ(view->rowHeight(), 32);
  auto general = tab("General"), advanced = tab("Advanced");
  view->setItems({general, advanced});
  const auto& bold = view->textAttributesForItem(nullptr, true);
  const double boldWidth = platform::StringDrawing::sizeWithAttributes("General", bold).width;
  // The expected width is the bold title's width plus 10, rounded up to a whole number. Measuring
  // in bold even for an unselected tab is what keeps the strip from shifting when the selection
  // moves.
  EXPECT_EQ(view->sizeOfItem(*general).width, std::ceil(10 + boldWidth));
  const auto regular = view->textAttributesForItem(nullptr, false).asDictionary();
  auto font = regular.at(platform::Value(platform::kFontAttributeName)).asObject<platform::Font>();
  EXPECT_FALSE(font->isBold());
  EXPECT_TRUE(bold.asDictionary()
                  .at(platform::Value(platform::kFontAttributeName))
                  .asObject<platform::Font>()
                  ->isBold());
  auto color = regular.at(platform::Value(platform::kForegroundColorAttributeName))
                   .asObject<platform::Color>();
  EXPECT_EQ(color->whiteComponent(), 0.1);
  // The width does not change with the selection.
  view->setSelectedIndex(0);
  const double selected = view->sizeOfItem(*general).width;
  view->setSelectedIndex(1);
  EXPECT_EQ(view->sizeOfItem(*general).width, selected);
  // The strip's natural width is the plain sum of its tabs, as no item spacing is set here.
  EXPECT_EQ(view->intrinsicContentSize().width,
            view->sizeOfItem(*general).width + view->sizeOfItem(*advanced).width);
}

TEST(QNTabViewTest, ReplacingTheItemsKeepsTheUsersChoice) {
  struct Case {
    const char* name;
    std::string preferred;
    std::int64_t selectBefore;
    std::vector<std::string> after;
    std::string selected;
  };
  // Before: a b c, with one selected.
  const Case cases[] = {
      {"the preferred identifier", "c", 1, {"a", "b", "c"}, "c"},
      {"the previous selection's identifier", "", 1, {"x", "y", "b"}, "b"},
      {"the same index", "gone", 1, {"x", "y", "z"}, "y"},
      {"the first", "", 2, {"x", "y"}, "x"},
  };
  // The cases follow the order of fallbacks. In the third, neither "gone" nor the previous "b" is
  // in the new list, so index 1 is kept and gives "y". In the last, "c" was selected at index 2,
  // which a list of two does not have, so the first tab is taken.
  for (const auto& c : cases) {
    auto view = std::make_shared<QNTabView>(platform::makeRect(0, 0, 300, 100));
    view->setItems({tab("a"), tab("b"), tab("c")});
    view->setSelectedIndex(c.selectBefore);
    view->setPreferredTabViewItemIdentifier(c.preferred);
    QNTabView::Items after;
    for (const auto& id : c.after) after.push_back(tab(id));
    view->setItems(after);
    EXPECT_EQ(view->selectedTabIdentifier(), c.selected) << c.name;
    // The selected index must be valid for the new list and agree with the selected identifier; an
    // index left over from the old list would fail here.
    EXPECT_EQ(view->items()[static_cast<std::size_t>(view->selectedIndex())]->identifier(),
              c.selected)
        << c.name;
    EXPECT_TRUE(view->selectedTabViewItem()->isSelectedItem()) << c.name;
  }
  // An empty list selects nothing new: the old selection and content stay.
  auto view = std::make_shared<QNTabView>(platform::makeRect(0, 0, 300, 100));
  auto kept = tab("a");
  view->setItems({kept});
  // After this call the view has no items but still has a selected item, so code reading the
  // selection cannot assume that it is in the list.
  view->setItems({});
  EXPECT_EQ(view->selectedTabViewItem(), kept);
  EXPECT_EQ(kept->view()->superview(), view.get());
}

TEST(QNTabViewTest, SelectingSwapsTheContentViewAndTellsTheDelegate) {
  auto view = std::make_shared<QNTabView>(platform::makeRect(0, 0, 300, 100));
  auto delegate = std::make_shared<RecordingTabDelegate>();
  auto a = tab("a"), b = tab("b");
  view->setItems({a, b});
  // Set after the items, because giving the view its items already selects the first one.
  view->setDelegate(delegate);
  EXPECT_EQ(a->view()->superview(), view.get());
  // The content gets what the strip leaves: it starts at 32 and is 100 - 32 = 68 high.
  EXPECT_EQ(a->view()->frame(), platform::makeRect(0, 32, 300, 68));
  view->setSelectedIndex(1);
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->superview(), view.get());
  EXPECT_FALSE(a->isSelectedItem());
  // Both "will" calls come before both "did" calls, with the deselected tab first in each pair.
  // There is no "should" entry: a selection made in code does not ask the delegate for permission.
  EXPECT_EQ(delegate->heard, (std::vector<std::string>{"willDeselect a", "willSelect b",
                                                       "didDeselect a", "didSelect b"}));
  // A new view of the selected item goes in at once.
  auto replacement = std::make_shared<platform::View>();
  // Keeps a reference to the old view so that its superview can still be checked after the item
  // has let go of it.
  auto old = b->view();
  b->setView(replacement);
  EXPECT_EQ(old->superview(), nullptr);
  EXPECT_EQ(replacement->superview(), view.get());
  EXPECT_EQ(replacement->frame(), platform::makeRect(0, 32, 300, 68));
  // Out of range and unknown identifiers are ignored.
  view->setSelectedIndex(5);
  // An unknown identifier is reported by the return value, while an index past the end simply
  // leaves the selection at 1.
  EXPECT_FALSE(view->selectTabItemWithIdentifier("nope"));
  EXPECT_EQ(view->selectedIndex(), 1);
  EXPECT_TRUE(view->selectTabItemWithIdentifier("a"));
  EXPECT_EQ(view->selectedTabViewItem(), a);
}

TEST(QNTabViewTest, ViewControllersOfTabsBecomeChildrenOfTheParent) {
  auto parent = std::make_shared<platform::ViewController>(std::make_shared<platform::View>());
  auto first = std::make_shared<platform::ViewController>(std::make_shared<platform::View>());
  auto second = std::make_shared<platform::ViewController>(std::make_shared<platform::View>());
  first->setTitle("First");
  second->setTitle("Second");
  auto view = std::make_shared<QNTabView>(platform::makeRect(0, 0, 300, 100));
  // The parent is set before the items, so that the selection made by setting them can already
  // attach the first controller.
  view->setParentViewController(parent);
  view->setItems({QNTabViewItem::itemWithViewController(first),
                  QNTabViewItem::itemWithViewController(second)});
  // Only the selected tab's controller is a child; the second one joins when its tab is selected
  // and the first one leaves.
  EXPECT_EQ(parent->childViewControllers(),
            (std::vector<std::shared_ptr<platform::ViewController>>{first}));
  // The identifier was never set explicitly: an item made from a controller is found here by the
  // controller's title.
  EXPECT_TRUE(view->selectTabItemWithIdentifier("Second"));
  EXPECT_EQ(parent->childViewControllers(),
            (std::vector<std::shared_ptr<platform::ViewController>>{second}));
  EXPECT_EQ(second->view()->superview(), view.get());
}

class QNTabViewMouseTest : public ::testing::Test {
 protected:
  // Builds a strip that fills its window, so view coordinates match the tab positions. The window
  // starts at 100, 100 to make a later move easy to read off its origin.
  void SetUp() override {
    window = platform::Window::make(platform::makeRect(100, 100, 300, 100));
    view = std::make_shared<FixedWidthTabView>(platform::makeRect(0, 0, 300, 100));
    window->setContentView(view);
    view->setFrame(platform::makeRect(0, 0, 300, 100));
    view->setItems({tab("60", "a"), tab("70", "b"), tab("80", "c")});  // at 45, 105, 175
    delegate = std::make_shared<RecordingTabDelegate>();
    view->setDelegate(delegate);
  }
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<FixedWidthTabView> view;
  std::shared_ptr<RecordingTabDelegate> delegate;
};

TEST_F(QNTabViewMouseTest, OnlyAReleaseOnTheTabSelectsIt) {
  pt::EventDriver driver(window);
  // x = 120 is inside tab "b", which spans 105 to 175. The release at y = 60 is below the strip's
  // height of 32, so the press is dropped and the pressed index returns to -1.
  driver.press(view.get(), {120, 10});
  driver.release(view.get(), {120, 60});  // outside the strip
  driver.dispatch();
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(view->pressedIndex(), -1);

  driver.press(view.get(), {120, 10});
  driver.dispatch();
  EXPECT_EQ(view->pressedIndex(), 1);
  // The delegate now refuses. Even a release on the pressed tab then changes neither the selection
  // nor the preferred identifier.
  delegate->allow = false;
  driver.release(view.get(), {120, 10});
  driver.dispatch();
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(view->preferredTabViewItemIdentifier(), "");

  delegate->allow = true;
  driver.click(view.get(), {200, 10});
  EXPECT_EQ(view->selectedIndex(), 2);
  // An accepted click, unlike a refused one, also stores the tab as the preferred identifier. That
  // is the first thing consulted when the items are replaced, so the user's choice carries over.
  EXPECT_EQ(view->preferredTabViewItemIdentifier(), "c");
  EXPECT_EQ(view->pressedIndex(), -1);
}

TEST_F(QNTabViewMouseTest, EmptySpaceDragsTheWindowWhenAsked) {
  pt::EventDriver driver(window);
  auto dragBetweenTabs = [&] {
    // Both 20 and 40 lie left of the first tab, which starts at 45, so the whole gesture stays in
    // empty space.
    driver.press(view.get(), {20, 10});
    driver.drag(view.get(), {40, 10});
    driver.release(view.get(), {40, 10});
    driver.dispatch();
  };
  dragBetweenTabs();
  EXPECT_EQ(window->frame().origin, (platform::Point{100, 100}));
  view->setEmptySpaceMovesWindow(true);
  dragBetweenTabs();
  // The window moves by the drag distance, 40 - 20 = 20, from x = 100 to 120. The first drag left
  // it alone because the option was still off.
  EXPECT_EQ(window->frame().origin, (platform::Point{120, 100}));
}

TEST(QNTabViewTest, StylesMarkTheSelectedTab) {
  // In the key window the accent is the active blue.
  auto window = platform::Window::make(platform::makeRect(0, 0, 300, 100));
  // Must come before the accent is looked up, since the colour depends on the state of the window
  // the view is in.
  window->makeKeyAndOrderFront();
  auto view = std::make_shared<FixedWidthTabView>(platform::makeRect(0, 0, 300, 100));
  window->contentView()->addSubview(view);
  view->setItems({tab("60", "a"), tab("70", "b")});  // at 85 and 145
  view->setSelectedIndex(1);
  const auto accent = QNTheme::sharedTheme()
                          ->systemActiveColorForUIState(QNViewTools::themeUIState(*view), 1.0)
                          ->rgba();
  EXPECT_GT(accent[2], accent[0]);  // blue, not the inactive grey
  {
    // A fresh canvas for each style keeps the operations of one drawing pass out of the counts of
    // the next.
    pt::DrawingCanvas canvas({300, 100}, 1, true);
    view->drawRect(view->bounds());
    auto fills = canvas.filledRects();
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back(), platform::makeRect(145, 30, 70, 2));
    EXPECT_EQ(canvas.opsOfKind(platform::DrawingOpKind::FillRect).back().color, accent);
    EXPECT_EQ(canvas.opsOfKind(platform::DrawingOpKind::Text).size(), 2u);
  }
  view->setStyle(1);
  {
    pt::DrawingCanvas canvas({300, 100}, 1, true);
    view->drawRect(view->bounds());
    auto paths = canvas.opsOfKind(platform::DrawingOpKind::Fill);
    ASSERT_EQ(paths.size(), 1u);
    // Style 1 fills a shape behind the tab instead, inset by 2 at the sides and 4 above and below:
    // 145 + 2 = 147, 70 - 4 = 66 and 32 - 8 = 24.
    EXPECT_EQ(paths[0].rect, platform::makeRect(147, 4, 66, 24));
    EXPECT_EQ(paths[0].color, accent);
    auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
    ASSERT_EQ(texts.size(), 2u);
    // Titles are drawn in item order, so the second text belongs to the selected tab, which is
    // white on the accent.
    EXPECT_EQ(texts[1].color, platform::Color::whiteColor()->rgba());
  }
  view->setStyle(7);
  {
    pt::DrawingCanvas canvas({300, 100}, 1, true);
    view->drawRect(view->bounds());
    // A style number such as 7 is accepted by the setter, but no titles are drawn for it.
    EXPECT_TRUE(canvas.opsOfKind(platform::DrawingOpKind::Text).empty());
  }
}

TEST(QNTabViewTest, ANibItemIsBuiltByItsNamedBuilderAndLocalised) {
  namespace fs = std::filesystem;
  const fs::path app = pt::currentStateRoot() / "Tabs.app";
  const fs::path table = app / "Contents" / "Resources" / "de.lproj" / "Pane.strings";
  fs::create_directories(table.parent_path());
  // The temporary stream closes at the end of this statement, so the table is fully written before
  // the bundle is opened.
  std::ofstream(table) << "\"Options\" = \"Optionen\";\n";
  // The locale de_DE is served from the de.lproj folder, so a language folder without the region
  // is enough.
  platform::HostConfiguration::setLocaleIdentifier("de_DE");
  auto bundle = platform::Bundle::bundleWithPath(app);
  int builds = 0;
  platform::NibRegistry::registerNib(
      *bundle, "Pane",
      [&](const platform::NibRegistry::LoadContext& context)
          -> std::optional<std::vector<std::shared_ptr<platform::Object>>> {
        ++builds;
        // The item being loaded is the owner passed to the builder. The builder has to hand its
        // view back through setNibView, because that is the view the item returns later.
        auto item = std::dynamic_pointer_cast<QNTabViewItem>(context.owner);
        if (!item) return std::nullopt;
        auto pane = std::make_shared<platform::View>();
        auto label = std::make_shared<platform::TextField>(platform::makeRect(0, 0, 80, 20));
        label->setStringValue("Options");
        pane->addSubview(label);
        item->setNibView(pane);
        return std::vector<std::shared_ptr<platform::Object>>{pane};
      });
  auto item = QNTabViewItem::itemWithTitle("Pane", "pane", "Pane", bundle);
  // Creating the item does not run the builder; the first call to view() does.
  EXPECT_FALSE(item->hasView());
  auto pane = item->view();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(item->nibView(), pane);
  auto label = std::dynamic_pointer_cast<platform::TextField>(pane->subviews().at(0));
  // The label was built with the English text, so the item must have translated the loaded view's
  // subviews. The strings table has the same name as the nib, "Pane".
  EXPECT_EQ(label->stringValue(), "Optionen");
  EXPECT_EQ(item->localize("Options"), "Optionen");
  // A key that is not in the table comes back unchanged.
  EXPECT_EQ(item->localize("Other"), "Other");
  item->view();
  EXPECT_EQ(builds, 1);
  // A callback item makes its view once.
  int made = 0;
  auto callback = QNTabViewItem::itemWithTitle("Made", "made", [&](QNTabViewItem&) {
    ++made;
    return std::make_shared<platform::View>();
  });
  // Two calls must give the same pointer, so the callback's result is kept by the item and the
  // callback runs once.
  EXPECT_EQ(callback->view(), callback->view());
  EXPECT_EQ(made, 1);
}

}  // namespace
