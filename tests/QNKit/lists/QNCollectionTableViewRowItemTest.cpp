// Row items: their colours in each state, hover, the heights they report to
// a layout of variable row heights (and the template that reports none),
// and component rows: formats, margins, event handlers and editing keys.
#include "QNKit/lists/QNCollectionTableViewRowItem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/lists/QNCollectionTableView.h"
#include "QNKit/lists/QNCollectionTableViewColors.h"
#include "QNKit/lists/QNCollectionTableViewComponent.h"
#include "QNKit/lists/QNCollectionTableViewComponentRowItem.h"
#include "QNKit/lists/QNCollectionTableViewLayout.h"
#include "platform/graphics/Color.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/LogCapture.h"
#include "platform/ui/ClipView.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Window.h"

namespace collection_table_row_item_test {
namespace {

using platform::Color;
using platform::IndexPath;
using platform::makeRect;
using Highlight = platform::CollectionViewItemHighlightState;
using ColorPtr = std::shared_ptr<const Color>;
using Component = QNCollectionTableViewComponent;

// Checks row items by reading back the colours, frames, recorded calls and stored heights that a
// change of state leaves behind. Most cases build a row item alone and, where frames matter, have
// host() pin its row view to a view of known size and lay it out. The height cases need a whole
// chain instead: a constraint inside the row changes, a layout pass resizes the content view, and
// the observed frame puts a new height into the layout under the row's index path. The editing
// case puts its row in a key window, because keys travel through the event queue to the first
// responder.
IndexPath ip(std::int64_t item, std::int64_t section) { return IndexPath::forItem(item, section); }

// A row with a label and a block of `height` points as its content.
class TallRow : public QNCollectionTableViewRowItem {
 public:
  std::shared_ptr<platform::View> block = std::make_shared<platform::View>();
  // Null until loadContentViews has run. Changing its constant alters the height the content asks
  // for at the next layout pass.
  std::shared_ptr<platform::LayoutConstraint> blockHeight;

 protected:
  // The block sets the content's height: it is tied to the content view's top and bottom, while
  // the label is merely added and has no constraints here.
  void loadContentViews() override {
    setTextField(platform::TextField::labelWithString("Row"));
    contentView()->addSubview(textField());
    // Without this the block's empty frame would be turned into constraints of its own, which
    // would conflict with the ones below.
    block->setTranslatesAutoresizingMaskIntoConstraints(false);
    contentView()->addSubview(block);
    const std::map<std::string, std::shared_ptr<platform::View>> views = {{"block", block}};
    // The horizontal format fixes the left edge and a width of 20 and leaves the right side free.
    // The vertical one pins both ends, so a block of 30 points makes a content view of 30.
    for (const char* format : {"H:|[block(20)]", "V:|[block]|"}) {
      platform::LayoutConstraint::activateConstraints(
          platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
    }
    // Kept in a field, unlike the constraints above, so that a test can later stretch the row from
    // 30 to 52 without building it again.
    blockHeight = block->heightAnchor().constraintEqualToConstant(30);
    blockHeight->setActive(true);
  }
};

// Lays a row's view out at `width` inside a host view.
std::shared_ptr<platform::View> host(QNCollectionTableViewRowItem& item, double width,
                                     double height = 48) {
  auto host = std::make_shared<platform::View>(makeRect(0, 0, width, height));
  auto row = item.rowView();
  host->addSubview(row);
  const std::map<std::string, std::shared_ptr<platform::View>> views = {{"row", row}};
  // Pinning all four edges makes the row exactly as large as the host, so host(item, 300) gives a
  // row of 300 by 48.
  for (const char* format : {"H:|[row]|", "V:|[row]|"}) {
    platform::LayoutConstraint::activateConstraints(
        platform::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  }
  // Constraints move nothing until a layout pass. Running it here lets callers read frames as soon
  // as the function returns.
  host->layoutSubtreeIfNeeded();
  return host;
}

// Compares components and not objects, since two colour objects may hold the same colour. A null
// on either side is a mismatch, even when both are null, so a missing colour cannot pass for an
// expected one.
bool same(const ColorPtr& a, const ColorPtr& b) { return a && b && a->rgba() == b->rgba(); }

// Each case puts a fresh row into one combination of hover, highlight, selection and background
// drawing, then reads the background from the row view and the text colour from the label.
TEST(QNCollectionTableViewRowItemTest, ColoursFollowTheState) {
  struct Case {
    const char* name;
    bool selected, hovered, draws;
    Highlight highlight;
    ColorPtr background, text;
  };
  const auto black = Color::blackColor();
  const auto selectedText = QNCollectionTableViewColors::alternateSelectedControlTextColor();
  // The combined cases settle which state wins. A hovered drop target is light gray and not the
  // 0.95 white of hovering, and a selected row that draws no background turns clear but keeps the
  // text colour of a selected row.
  const std::vector<Case> cases = {
      {"plain", false, false, true, Highlight::None, Color::whiteColor(), black},
      {"selected", true, false, true, Highlight::None, Color::alternateSelectedControlColor(),
       selectedText},
      {"selected without background", true, false, false, Highlight::None, Color::clearColor(),
       selectedText},
      {"about to be selected", false, true, true, Highlight::ForSelection,
       Color::selectedTextBackgroundColor(), black},
      {"hovered", false, true, true, Highlight::None, Color::white(0.95, 1), black},
      {"hovered drop target", false, true, true, Highlight::AsDropTarget,
       platform::Color::lightGrayColor(), black},
      {"drop target", false, false, true, Highlight::AsDropTarget,
       platform::Color::lightGrayColor(), black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = std::make_shared<TallRow>();
    // Tracking has to be on before the row view is told of the hover, because an untracked hover
    // does not reach the item.
    item->setIsTrackingHovering(true);
    item->rowView()->setIsHovered(c.hovered);
    EXPECT_EQ(item->isHovered(), c.hovered);
    item->setDrawsBackground(c.draws);
    item->setHighlightState(c.highlight);
    item->setSelected(c.selected);
    EXPECT_TRUE(same(item->rowView()->backgroundColor(), c.background));
    EXPECT_TRUE(same(item->textField()->textColor(), c.text));
  }
}

// Once a row has been given a background colour, neither selection nor a drop highlight replaces
// it, and the text colour stays put as well.
TEST(QNCollectionTableViewRowItemTest, AColourOfItsOwnStaysInEveryState) {
  auto item = std::make_shared<TallRow>();
  auto own = Color::rgb(0.2, 0.6, 0.3);
  item->setBackgroundColor(own);
  // Read after the colour is set, so the last check covers just what selection and highlighting do
  // to the text.
  const ColorPtr textBefore = item->textField()->textColor();
  item->setSelected(true);
  item->setHighlightState(Highlight::AsDropTarget);
  // Compares pointers, which is stricter than same(): the row view must still hold the very object
  // it was given.
  EXPECT_EQ(item->rowView()->backgroundColor(), own);
  EXPECT_EQ(item->textField()->textColor(), textBefore);
}

// Setting hover to true, true, false, true and then ending the tracking must give became,
// resigned, became, resigned. The repeated true adds no call.
TEST(QNCollectionTableViewRowItemTest, HoverTrackingReportsChangesOnce) {
  struct Hovers : TallRow {
    void viewDidBecomeHovered() override { calls.push_back("became"); }
    void viewDidResignHovered() override { calls.push_back("resigned"); }
    std::vector<std::string> calls;
  };
  auto item = std::make_shared<Hovers>();
  item->setIsTrackingHovering(true);
  item->rowView()->setIsHovered(true);
  item->rowView()->setIsHovered(true);
  item->rowView()->setIsHovered(false);
  item->rowView()->setIsHovered(true);
  // The row view is still hovered at this point, so it is the end of tracking itself that produces
  // the last "resigned".
  item->setIsTrackingHovering(false);
  EXPECT_EQ(item->calls, (std::vector<std::string>{"became", "resigned", "became", "resigned"}));
  EXPECT_FALSE(item->isHovered());
  // Tracking off: the row view's hover no longer reaches the item.
  item->rowView()->setIsHovered(true);
  EXPECT_FALSE(item->isHovered());
}

// Rows of variable height in a collection table view.
class RowHeightTest : public ::testing::Test {
 protected:
  class Source : public platform::CollectionViewDataSource {
   public:
    std::int64_t numberOfSectionsInCollectionView(platform::CollectionView&) override { return 1; }
    std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t) override {
      return 3;
    }
    std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
        platform::CollectionView& view, const IndexPath& path) override {
      // Goes through the view's registered factory, so the rows made for display also land in the
      // fixture's list.
      return view.makeItemWithIdentifier("row", path);
    }
  };

  // Builds the chain from window to clip view to table view, then attaches data and layout, and
  // registers the row class before the first rows are asked for.
  void SetUp() override {
    window->contentView()->addSubview(clip);
    // A flipped clip view has its origin at the top left, so y grows downwards in the direction in
    // which the rows are stacked.
    clip->setFlipped(true);
    clip->setDocumentView(view);
    // A row height of -1 stands for no fixed height: the layout then works with the heights the
    // rows report.
    layout->setRowHeight(-1);
    layout->setRowSpacing(0);
    view->setDataSource(source);
    view->setCollectionViewLayout(layout);
    // emplace_back returns a reference to the stored pointer and the lambda returns a copy of it,
    // so the list and the view share each row. Templates come from this factory too.
    view->registerItemClass([this] { return rows.emplace_back(std::make_shared<TallRow>()); },
                            "row");
    // Makes the view create its visible rows now, so a test body starts with rows already shown.
    view->prepareContentInRect({});
  }

  std::shared_ptr<platform::Window> window = platform::Window::make(makeRect(0, 0, 320, 240));
  std::shared_ptr<platform::ClipView> clip =
      std::make_shared<platform::ClipView>(makeRect(0, 0, 320, 200));
  std::shared_ptr<QNCollectionTableView> view = std::make_shared<QNCollectionTableView>();
  std::shared_ptr<QNCollectionTableViewLayout> layout =
      std::make_shared<QNCollectionTableViewLayout>();
  std::shared_ptr<Source> source = std::make_shared<Source>();
  std::vector<std::shared_ptr<TallRow>> rows;
};

TEST_F(RowHeightTest, ShownRowsReportTheirContentHeight) {
  ASSERT_FALSE(rows.empty());
  std::shared_ptr<TallRow> first;
  for (const auto& row : rows) {
    // Templates are in the list as well and may carry the same index path, so they have to be
    // passed over to find the row on screen.
    if (!row->isTemplate() && row->itemIndexPath() == ip(0, 0)) first = row;
  }
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isObservingContentFrame());
  EXPECT_EQ(first->appliedIndexPath(), ip(0, 0));
  // The 30 is the block's height constant, carried through the content view's frame into the
  // layout.
  EXPECT_EQ(layout->heightForItemAtIndexPath(ip(0, 0)), 30);

  // A taller content reports again once laid out.
  first->blockHeight->setConstant(52);
  // Changing the constant alone reports nothing. The pass on the superview resizes the content
  // view from 30 to 52, and that change of frame is what the row observes.
  first->contentView()->superview()->layoutSubtreeIfNeeded();
  EXPECT_EQ(layout->heightForItemAtIndexPath(ip(0, 0)), 52);

  // A reused row reports under its next index path.
  first->prepareForReuse();
  // Between two uses a row has no applied path, so its former item 0 is no longer tied to it while
  // it waits for the next one.
  EXPECT_FALSE(first->appliedIndexPath());
  first->setItemIndexPath(ip(2, 0));
  EXPECT_EQ(first->appliedIndexPath(), ip(2, 0));
}

// Puts a template through the same reuse and index path steps that make a shown row report, and
// expects no observation and no stored height.
TEST_F(RowHeightTest, ATemplateReportsNothing) {
  auto item =
      std::dynamic_pointer_cast<TallRow>(view->makeTemplateItemWithIdentifier("row", ip(1, 0)));
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->isTemplate());
  // A shown row may already have stored a height for this path. Without removing it the last check
  // would find that height and fail, whatever the template did.
  layout->removeHeightForItemAtIndexPath(ip(1, 0));
  item->prepareForReuse();
  item->setItemIndexPath(ip(1, 0));
  EXPECT_FALSE(item->isObservingContentFrame());
  EXPECT_FALSE(layout->hasHeightForItemAtIndexPath(ip(1, 0)));
}

TEST(QNCollectionTableViewRowItemTest, ObservingWithoutContentViewIsLogged) {
  // A row item whose view was made without the base's content view.
  struct Unloaded : QNCollectionTableViewRowItem {
   protected:
    // Replaces the base's loading completely, so the item has a view but no content view to
    // observe.
    void loadView() override { setView(std::make_shared<platform::View>()); }
  };
  auto view = std::make_shared<QNCollectionTableView>();
  auto layout = std::make_shared<QNCollectionTableViewLayout>();
  view->setCollectionViewLayout(layout);
  view->registerItemClass([] { return std::make_shared<Unloaded>(); }, "row");
  auto item = std::dynamic_pointer_cast<Unloaded>(view->makeItemWithIdentifier("row", ip(0, 0)));
  ASSERT_TRUE(item);
  platform::testing::LogCapture log;
  // Enabling fails softly: a message is logged, nothing is thrown, and the item goes on saying
  // that it is not observing.
  item->setContentFrameObservationEnabled(true);
  EXPECT_TRUE(log.contains("Missing content view!"));
  EXPECT_FALSE(item->isObservingContentFrame());
}

// --- Component rows ---

std::shared_ptr<Component> block(double width, unsigned alignment,
                                 platform::EdgeInsets margin = {10, 10, 10, 10}) {
  // Makes a component of the given width and a height of 20. Alignment 0 places it in the left
  // group of the row and 1 in the right group. The margin is ordered top, left, bottom, right.
  auto view = std::make_shared<platform::View>();
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto component =
      Component::componentOfType(kQNCollectionTableViewComponentTypeImage, "", alignment, view)
          ->withSize({width, 20});
  component->setMinimumMargin(margin);
  return component;
}

// Format 1 gives an image and a label, and format 2 adds the arrow. The shared parts must sit at
// the same places in both.
TEST(QNCollectionTableViewComponentRowItemTest, FormatsLayOutImageLabelAndArrow) {
  struct Case {
    unsigned format;
    std::size_t components;
  };
  for (const Case& c : std::vector<Case>{{1, 2}, {2, 3}}) {
    SCOPED_TRACE(c.format);
    auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
    item->setFormat(c.format);
    ASSERT_EQ(item->components().size(), c.components);
    EXPECT_EQ(item->rowHeight(), 48);
    item->textField()->setStringValue("Documents");
    auto shown = host(*item, 300);
    EXPECT_EQ(item->contentView()->frame().size.height, 48);
    auto image = item->componentForIdentifier("imageView")->view()->frame();
    // A 32-point image centred in 48 points leaves (48 - 32) / 2 = 8 above and below.
    EXPECT_EQ(image, makeRect(10, 8, 32, 32));
    EXPECT_EQ(item->imageView(), item->componentForIdentifier("imageView")->view());
    auto label = item->textField()->frame();
    // The image ends at 10 + 32 = 42, and a gap of 10 puts the label at 52.
    EXPECT_EQ(label.origin.x, 52);
    auto arrow = item->componentForIdentifier("disclosureIndicator");
    EXPECT_EQ(arrow != nullptr, c.format == 2);
    if (arrow) {
      // Measured from the right edge: 300 less a margin of 10 and the arrow's 32 gives x = 258,
      // however long the label is.
      EXPECT_EQ(arrow->view()->frame(), makeRect(300 - 10 - 32, 8, 32, 32));
    }
  }
}

// Shown by a collection table view in a window, every row's arrow sits at
// the right edge of the row's frame, not after its label, whether the
// window's pass or a scroll lays the rows out.
TEST(QNCollectionTableViewComponentRowItemTest, ShownRowsPutTheArrowAtTheirRightEdge) {
  class Source : public platform::CollectionViewDataSource {
   public:
    std::int64_t numberOfItemsInSection(platform::CollectionView&, std::int64_t) override {
      return 12;
    }
    std::shared_ptr<platform::CollectionViewItem> itemForRepresentedObjectAtIndexPath(
        platform::CollectionView& view, const IndexPath& path) override {
      auto item = std::dynamic_pointer_cast<QNCollectionTableViewComponentRowItem>(
          view.makeItemWithIdentifier("row", path));
      // Set on every request, so a reused item gets its format and text anew just like a fresh
      // one.
      item->setFormat(kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure);
      // Neighbouring rows alternate between a short and a long label, so an arrow that followed
      // its text would land at different places from row to row.
      item->textField()->setStringValue(path.item % 2 ? "Documents" : "A");
      return item;
    }
  };
  auto window = platform::Window::make(makeRect(0, 0, 320, 240));
  auto clip = std::make_shared<platform::ClipView>(makeRect(0, 0, 320, 240));
  clip->setFlipped(true);
  window->contentView()->addSubview(clip);
  auto view = std::make_shared<QNCollectionTableView>();
  clip->setDocumentView(view);
  auto layout = std::make_shared<QNCollectionTableViewLayout>();
  layout->setRowSpacing(0);
  auto source = std::make_shared<Source>();
  view->setDataSource(source);
  view->setCollectionViewLayout(layout);
  view->registerItemClass([] { return std::make_shared<QNCollectionTableViewComponentRowItem>(); },
                          "row");
  // A failing ASSERT inside the lambda leaves the lambda and not the test, so the checks after the
  // scroll still run.
  auto expectArrowsAtTheRight = [&] {
    // Guards the loop, which would pass without checking anything if no row were shown.
    ASSERT_FALSE(view->visibleItems().empty());
    for (const auto& shown : view->visibleItems()) {
      auto item = std::dynamic_pointer_cast<QNCollectionTableViewComponentRowItem>(shown);
      ASSERT_TRUE(item);
      EXPECT_EQ(item->view()->frame().size.width, 320);
      auto arrow = item->componentForIdentifier("disclosureIndicator")->view();
      // The arrow's frame is relative to its own superview. Converting its bounds to the item's
      // view gives a position that can be compared with the row's edge.
      EXPECT_EQ(arrow->convertRectToView(arrow->bounds(), item->view().get()),
                makeRect(320 - 10 - 32, 8, 32, 32))
          << item->textField()->stringValue();
    }
  };
  window->contentView()->layoutSubtreeIfNeeded();
  expectArrowsAtTheRight();
  view->scrollPoint({0, 200});
  window->contentView()->layoutSubtreeIfNeeded();
  // With rows of 48 points item 8 spans 384 to 432, which is below the first 240 points but inside
  // 200 to 440. Its presence shows that the scroll brought in new rows.
  EXPECT_TRUE(view->indexPathsForVisibleItems().contains(ip(8, 0)));
  expectArrowsAtTheRight();
}

// Between neighbours the larger of the two facing margins counts, not their sum, while the outer
// margins keep the groups off the row's edges.
TEST(QNCollectionTableViewComponentRowItemTest, MarginsSeparateNeighboursAndGroups) {
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  item->setRowHeight(40);
  auto a = block(30, 0, {10, 10, 10, 10});
  auto b = block(30, 0, {10, 4, 10, 10});  // 4 on the side facing a: 10 wins
  // The 30 faces the left group and the 6 faces the row's right edge.
  auto right = block(50, 1, {10, 30, 10, 6});
  item->setComponents({a, b, right});
  auto shown = host(*item, 300, 40);
  EXPECT_EQ(a->view()->frame().origin.x, 10);
  // a spans 10 to 40, and the larger facing margin of 10 puts b at 50. Adding the margins would
  // have put it at 54.
  EXPECT_EQ(b->view()->frame().origin.x, 10 + 30 + 10);
  EXPECT_EQ(right->view()->frame().origin.x, 300 - 6 - 50);
  // Squeezed, the right group still keeps the larger facing margin (30).
  auto narrow = host(*item, 50 + 30 + 30 + 30 + 10 + 6 + 20, 40);
  // The row is now 176 wide, so the right component starts at 176 - 6 - 50 = 120. b ends at 50 +
  // 30 = 80, and with the margin of 30 the lowest allowed start is 110.
  EXPECT_GE(right->view()->frame().origin.x, b->view()->frame().origin.x + 30 + 30);
}

// Lookup has to follow the current components: an identifier is found after adding and gives null
// again after removal, and the component's view enters and leaves the content view with it.
TEST(QNCollectionTableViewComponentRowItemTest, ComponentsAreFoundByIdentifierAfterChanges) {
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  EXPECT_EQ(item->componentForIdentifier("badge"), nullptr);
  auto badge = block(20, 1)->withIdentifier("badge");
  item->addComponent(badge);
  EXPECT_EQ(item->componentForIdentifier("badge"), badge);
  EXPECT_EQ(item->contentView()->subviews().size(), 1u);
  item->removeComponent(badge);
  EXPECT_EQ(item->componentForIdentifier("badge"), nullptr);
  EXPECT_TRUE(item->contentView()->subviews().empty());
  EXPECT_EQ(item->componentForIdentifier(""), nullptr);
}

TEST(QNCollectionTableViewComponentRowItemTest, EventHandlersChainInOrder) {
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  auto component = block(20, 0);
  std::vector<std::string> calls;
  component->addEventHandler(
      [&](auto&, auto&, unsigned code) { calls.push_back("first " + std::to_string(code)); });
  // A second handler joins the first and does not replace it. Both get the same code, in the order
  // in which they were added.
  component->addEventHandler(
      [&](auto&, auto&, unsigned code) { calls.push_back("second " + std::to_string(code)); });
  item->setComponents({component});
  // Drops whatever setting the components may have sent, so the next check sees the calls for code
  // 7 and nothing earlier.
  calls.clear();
  item->sendComponentEvent(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 7", "second 7"}));
  // The row's own appearance changes send code 0.
  calls.clear();
  item->setSelected(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 0", "second 0"}));
}

// The arrow is drawn by the border of a container view, so its colour is read from there. It must
// change with the selection as the row's text does.
TEST(QNCollectionTableViewComponentRowItemTest, TheArrowTakesTheRowsForegroundColour) {
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  item->setFormat(kQNCollectionTableViewComponentRowItemFormatImageTextDisclosure);
  auto* arrow = dynamic_cast<QNContainerView*>(
      item->componentForIdentifier("disclosureIndicator")->view().get());
  ASSERT_TRUE(arrow);
  item->setSelected(false);
  // Blending 0.6 of white into black gives a gray of 0.6 for the unselected row.
  EXPECT_TRUE(same(arrow->borderColor(),
                   Color::blackColor()->blendedColorWithFraction(0.6, *Color::whiteColor())));
  item->setSelected(true);
  EXPECT_TRUE(same(arrow->borderColor(), Color::whiteColor()));
}

// Keys posted to the application's queue for the window that holds the row:
// Return and Tab end the editing without the field's action, which only a
// Return the row item did not take would send; other keys type.
TEST(QNCollectionTableViewComponentRowItemTest, ReturnAndTabEndEditingWithoutTheAction) {
  struct Case {
    const char* name;
    const char* characters;
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    bool endsEditing;
    const char* text;
  };
  auto window = platform::Window::make(makeRect(0, 0, 300, 100));
  window->makeKeyAndOrderFront();
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  std::vector<std::shared_ptr<platform::Object>> senders;
  item->setActionHandler(
      [&](auto&, const std::shared_ptr<platform::Object>& sender) { senders.push_back(sender); });
  // The row item passed last becomes the field's delegate, which is how it gets to see Return and
  // Tab before the field acts on them.
  auto field = Component::editableTextFieldComponentWithText("Name", nullptr, Color::blackColor(),
                                                             "name", item);
  item->setComponents({field});
  auto shown = host(*item, 300);
  // The field can become first responder, and receive keys, only as part of a window.
  window->contentView()->addSubview(shown);
  auto control = std::dynamic_pointer_cast<platform::TextField>(field->view());
  ASSERT_TRUE(control);
  EXPECT_EQ(control->identifier(), "name");
  EXPECT_EQ(control->delegate(), item);
  platform::testing::EventDriver driver(window);
  for (const Case& c : std::vector<Case>{
           {"Return", "\r", platform::kKeyCodeReturn, 0, true, "Name"},
           {"Tab", "\t", platform::kKeyCodeTab, 0, true, "Name"},
           {"Letter", "x", 7, 0, false, "x"},  // typed over the selected text
       }) {
    SCOPED_TRACE(c.name);
    // Restores the text in each round, so that a case does not start from what an earlier one
    // typed.
    control->setStringValue("Name");
    window->makeFirstResponder(control);
    ASSERT_TRUE(control->currentEditor());
    // While a text field is edited, the first responder is its field editor and not the field, so
    // the keys go to the editor.
    ASSERT_EQ(window->firstResponder(), control->currentEditor());
    // Cleared after the focus has moved, so that calls caused by the start of editing are not
    // counted against the key.
    senders.clear();
    driver.key(c.characters, c.keyCode, c.modifiers);
    driver.dispatch();
    EXPECT_EQ(control->currentEditor() == nullptr, c.endsEditing);
    EXPECT_EQ(control->stringValue(), c.text);
    // Typing reports a text change; nothing sends the field's action.
    if (c.endsEditing) {
      EXPECT_TRUE(senders.empty());
    } else {
      EXPECT_EQ(senders, (std::vector<std::shared_ptr<platform::Object>>{control}));
    }
    // Ends any editing still open, as after the letter, so the next round begins a new one with a
    // new selection.
    window->makeFirstResponder(nullptr);
  }
  // Without the row item as delegate, Return ends the editing with the action.
  control->setDelegate(nullptr);
  window->makeFirstResponder(control);
  senders.clear();
  driver.key("\r", platform::kKeyCodeReturn);
  driver.dispatch();
  EXPECT_EQ(control->currentEditor(), nullptr);
  // The same key now reaches the field's own handling, which sends its action once. That contrast
  // shows it was the delegate that held the action back before.
  EXPECT_EQ(senders, (std::vector<std::shared_ptr<platform::Object>>{control}));
}

TEST(QNCollectionTableViewComponentRowItemTest, OnlyReturnAndTabAreConsumed) {
  auto item = std::make_shared<QNCollectionTableViewComponentRowItem>();
  auto control = std::make_shared<platform::TextField>();
  auto editor = std::make_shared<platform::FieldEditor>();
  for (const char* command : {"cancelOperation:", "insertBacktab:", "moveLeft:"}) {
    SCOPED_TRACE(command);
    // False tells the text system that the command was not handled, so cancelling, tabbing
    // backwards and moving the caret keep their usual behaviour.
    EXPECT_FALSE(item->controlTextViewDoCommandBySelector(*control, *editor, command));
  }
}

}  // namespace
}  // namespace collection_table_row_item_test
