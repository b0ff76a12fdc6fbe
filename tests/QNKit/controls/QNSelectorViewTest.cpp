// The selector view: item geometry per style, selection and when the action
// goes, clicks and drags through the window, hover mode, the layers it
// redraws and the window key state; one rendering against its reference.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "QNKit/NSCategories/QNImageTools.h"
#include "QNKit/controls/QNSelectorView.h"
#include "QNKit/theme/QNTheme.h"
#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Window.h"

namespace qn_selector_view_test {

using platform::makeRect;
using platform::Rect;
using platform::testing::ActionTarget;
using platform::testing::runMainFor;
using Items = QNSelectorView::Items;

// The side sets both width and height, and the spotlight test depends on it: pictures of 20 and 48
// points give different fitted sizes. The dot is inset by one point, so its edge stays inside the
// picture.
std::shared_ptr<platform::Image> dotImage(double side = 16) {
  return QNImageTools::imageWithSize({side, side}, 1, [](const Rect& r) {
    platform::Color::blackColor()->setFill();
    platform::BezierPath::oval(platform::insetRect(r, 1, 1))->fill();
  });
}

// A call makes new item objects with the same three identifiers, which lets a test tell "the same
// item" from "another item with the same identifier". The three items share one picture object, or
// have none when withImages is false.
Items threeItems(bool withImages = true) {
  auto image = withImages ? dotImage() : nullptr;
  return {QNSelectorItem::itemWithIdentifier("updates", image, "Updates"),
          QNSelectorItem::itemWithIdentifier("news", image, "News"),
          QNSelectorItem::itemWithIdentifier("more", image, "More")};
}

// Items "a" to "e" with pictures and one-letter labels.
Items fiveItems() {
  Items items;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    std::string label(name);
    // The cast to unsigned char comes first because std::toupper is undefined for negative values,
    // which a plain char can hold.
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    items.push_back(QNSelectorItem::itemWithIdentifier(name, dotImage(), label));
  }
  return items;
}

// The rects are copies, so they go stale once the items, the style or the frame change; call it
// again after such a change.
std::vector<Rect> itemRects(QNSelectorView& view) {
  std::vector<Rect> rects;
  for (const auto& p : view.itemPlacements()) rects.push_back(p.itemRect);
  return rects;
}

// A selector view in a key window, with a target for its action.
class QNSelectorViewFixture : public ::testing::Test {
 protected:
  // The target and action are set before a test gives the view its items, because the first
  // setItems already sends an action and the tests count it. The window is made key up front,
  // since segments look different in a window that is not key.
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 500, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    view = QNSelectorView::initWithFrame(makeRect(20, 20, 300, 60));
    view->setTarget(target);
    view->setAction("takeAction");
    window->contentView()->addSubview(view);
  }
  // The centre of the item's rect, in the view's coordinates.
  platform::Point centreOf(std::size_t index) {
    // The placements are asked for on each call, so the point follows the current style and items.
    // An index past the last item throws from at() instead of clicking at a random place.
    const Rect r = view->itemPlacements().at(index).itemRect;
    return {platform::midX(r), platform::midY(r)};
  }
  // Runs the pending layout first and then the main loop, so that a later look at the layers'
  // contents finds the final pictures and not a running fade.
  void layOut() {
    view->layer()->layoutIfNeeded();
    runMainFor(0.5);  // cross-fades end
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNSelectorView> view;
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

// ----- Styles and geometry -----

TEST(QNSelectorViewStyleTest, EachStyleSetsItsPaddingsAndAnUnknownStyleKeepsThem) {
  struct StyleCase {
    int style;
    double image, text, height;
  };
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 300, 60));
  EXPECT_EQ(view->style(), 0);
  // One view goes through the rows in order, and the order matters: style 9 comes right after
  // style 0 and expects 0's paddings 10, 10 and 24 again, which shows that an unknown style leaves
  // them alone. The style number itself is still stored, so style() reads 9.
  for (StyleCase c : {StyleCase{1, 20, 0, 0}, StyleCase{2, 10, 10, 18}, StyleCase{3, 0, 0, 0},
                      StyleCase{4, 16, 10, 11}, StyleCase{5, 16, 10, 11}, StyleCase{6, 10, 0, 18},
                      StyleCase{0, 10, 10, 24}, StyleCase{9, 10, 10, 24}}) {
    SCOPED_TRACE(c.style);
    view->setStyle(c.style);
    EXPECT_EQ(view->style(), c.style);
    EXPECT_EQ(view->imageInnerPadding(), c.image);
    EXPECT_EQ(view->textInnerPadding(), c.text);
    EXPECT_EQ(view->textHeight(), c.height);
  }
}

TEST(QNSelectorViewStyleTest, ButtonAndSegmentStylesSetTheirExtrasWhichLaterStylesKeep) {
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 300, 60));
  EXPECT_EQ(view->controlSize(), platform::ControlSize::Small);
  // Regular differs from the starting size, so the Small expected after style 3 has to come from a
  // change of style and not from the initial value.
  view->setControlSize(platform::ControlSize::Regular);
  view->setStyle(4);
  EXPECT_EQ(view->elementSpacing(), 8);
  EXPECT_EQ(view->margin(), (platform::Size{16, 16}));
  EXPECT_FALSE(view->transparentBackground());
  view->setStyle(3);
  EXPECT_TRUE(view->transparentBackground());
  EXPECT_EQ(view->controlSize(), platform::ControlSize::Small);
  view->setStyle(0);
  // Style 0 leaves the transparent background that style 3 turned on, yet the view is opaque
  // again: the flag counts in style 3 but not in styles 0 and 2. The spacing of 8 likewise dates
  // from style 4.
  EXPECT_TRUE(view->transparentBackground());
  EXPECT_EQ(view->elementSpacing(), 8);
  EXPECT_TRUE(view->isOpaque());
  view->setStyle(3);
  EXPECT_FALSE(view->isOpaque());
  view->setStyle(2);
  EXPECT_TRUE(view->isOpaque());
  EXPECT_FALSE(view->mouseDownCanMoveWindow());
}

TEST(QNSelectorViewGeometryTest, EqualWidthStylesGiveTheLastItemTheRest) {
  struct WidthCase {
    int style;
    std::vector<double> widths;
  };
  // The width of 301 does not divide by three: 301 / 3 is 100.33, rounded down to 100. Two items
  // of 100 leave 101 for the last one. Style 8 gives the last item 100 as well, so one point at
  // the right stays uncovered.
  for (const WidthCase& c : {WidthCase{0, {100, 100, 101}}, WidthCase{2, {100, 100, 101}},
                             WidthCase{6, {100, 100, 101}}, WidthCase{8, {100, 100, 100}}}) {
    SCOPED_TRACE(c.style);
    auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 301, 60));
    view->setStyle(c.style);
    view->setItems(threeItems());
    const auto rects = itemRects(*view);
    ASSERT_EQ(rects.size(), 3u);
    double x = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      // The running sum proves that the items touch: the next one starts exactly where the
      // previous one ends, with no gap or overlap.
      EXPECT_EQ(rects[k].origin.x, x) << k;
      EXPECT_EQ(rects[k].size.width, c.widths[k]) << k;
      x += c.widths[k];
    }
  }
}

TEST(QNSelectorViewGeometryTest, StyleZeroPutsTheLabelBelowThePicture) {
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 300, 80));
  view->setItems(threeItems());
  const auto p = view->itemPlacements()[1];
  // The middle item spans x from 100 to 200, and the text padding of 10 on both sides leaves 110
  // and a width of 80. The label is 24 high and stands at the bottom.
  EXPECT_EQ(p.labelRect, makeRect(110, 0, 80, 24));
  // The picture starts 10 above the label, at 24 + 10 = 34, and ends 10 below the top: 80 - 34 -
  // 10 = 36.
  EXPECT_EQ(p.imageRect, makeRect(110, 34, 80, 36));
  EXPECT_FALSE(p.isFirst);
  EXPECT_FALSE(p.isLast);
  // Nothing was selected by hand here; setItems selected the first item, so the middle one
  // directly follows the selection.
  EXPECT_TRUE(p.isAfterSelected);
}

TEST(QNSelectorViewGeometryTest, ButtonStylesInsetByTheMarginAndSpaceTheItems) {
  struct ButtonCase {
    int style;
    double spacing;
    std::vector<double> xs;
    double width;
  };
  // With spacing 8 the margins leave 400 - 32 = 368, two gaps take 16, and 352 / 3 rounds down to
  // 117; the next item starts at 16 + 117 + 8 = 141. With spacing -1 there are no gaps: style 5
  // gets 368 / 3, so 122, while style 4 stands 3 points further in on both sides and gets 362 / 3,
  // so 120.
  for (const ButtonCase& c :
       {ButtonCase{4, 8, {16, 141, 266}, 117}, ButtonCase{5, 8, {16, 141, 266}, 117},
        ButtonCase{4, -1, {19, 139, 259}, 120}, ButtonCase{5, -1, {16, 138, 260}, 122}}) {
    SCOPED_TRACE(::testing::Message() << c.style << " spacing " << c.spacing);
    auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 400, 100));
    view->setStyle(c.style);
    // The spacing has to follow setStyle, because choosing style 4 sets it to 8 and would
    // overwrite a value given earlier.
    view->setElementSpacing(c.spacing);
    view->setItems(threeItems());
    const auto placements = view->itemPlacements();
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(placements[k].itemRect.origin.x, c.xs[k]) << k;
      EXPECT_EQ(placements[k].itemRect.size.width, c.width) << k;
    }
    // The content stands 3 points inside a spaced item; the label at the bottom.
    const Rect content =
        c.spacing >= 0 ? platform::insetRect(placements[0].itemRect, 3, 3) : placements[0].itemRect;
    EXPECT_EQ(placements[0].labelRect,
              makeRect(content.origin.x + 10, content.origin.y + 16, content.size.width - 20, 11));
    // Counted from the bottom of the content: 16 up to the label, 11 for the label and another 16
    // up to the picture make 43.
    EXPECT_EQ(placements[0].imageRect.origin.y, content.origin.y + 43);
  }
}

TEST(QNSelectorViewGeometryTest, SegmentsAreAsWideAsTheirLabelsAndSizeToFitAddsThemUp) {
  // The frame is only 50 wide, far less than the labels need, so the widths below cannot come from
  // dividing the frame as in the equal-width styles.
  auto view = QNSelectorView::initWithFrame(makeRect(5, 5, 50, 29));
  view->setStyle(3);
  Items items = threeItems();
  // An item without a picture takes the other branch of the width formula, so both are covered in
  // one row.
  items.push_back(QNSelectorItem::itemWithIdentifier("plain", nullptr, "Plain"));
  view->setItems(items);
  const auto attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
      platform::ControlSize::Small, false, platform::Color::whiteColor(), nullptr,
      platform::LineBreakMode::Clipping);
  double expectedRight = 0;
  const auto placements = view->itemPlacements();
  for (const auto& p : placements) {
    const auto size =
        platform::StringDrawing::sizeWithAttributes(items[p.index]->label(), attributes);
    const double iw = std::ceil(size.width), ih = std::ceil(size.height);
    const bool image = items[p.index]->image() != nullptr;
    SCOPED_TRACE(items[p.index]->label());
    // A label measuring 40 by 14 gives 14 + 40 + 26 = 80 with a picture, whose square is as wide
    // as the label is high, and 40 + 20 = 60 without one. The measures are rounded up first, so a
    // label is not cut by a fraction of a point.
    EXPECT_EQ(p.itemRect.size.width, image ? ih + iw + 26 : iw + 20);
    EXPECT_EQ(p.itemRect.origin.x, expectedRight);
    EXPECT_EQ(p.labelRect.size, (platform::Size{iw, ih}));
    EXPECT_EQ(p.imageRect.size.width, image ? ih : 1);
    // The items leave the lowest point of the view free: they start at y 1 and take 28 of its 29
    // points.
    EXPECT_EQ(p.itemRect.origin.y, 1);
    EXPECT_EQ(p.itemRect.size.height, 28);
    expectedRight += p.itemRect.size.width;
  }
  view->sizeToFit();
  // Only the width follows the items; the origin and the height of 29 stay as they were.
  EXPECT_EQ(view->frame(), makeRect(5, 5, std::ceil(expectedRight), 29));
  // Other styles keep the frame.
  view->setStyle(0);
  view->setFrame(makeRect(5, 5, 50, 29));
  view->sizeToFit();
  EXPECT_EQ(view->frame(), makeRect(5, 5, 50, 29));
}

TEST(QNSelectorViewGeometryTest, SegmentsFollowANewLabelAndANewControlSize) {
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 50, 29));
  view->setStyle(3);
  Items items = threeItems(false);
  view->setItems(items);
  // Measures a label independently of the view, with the same theme attributes the view is
  // expected to use, so the tests hold whatever the font's actual widths are.
  const auto labelWidth = [](const std::string& label, platform::ControlSize size) {
    const auto attributes = QNTheme::sharedTheme()->textAttributesWithControlSize(
        size, false, platform::Color::whiteColor(), nullptr, platform::LineBreakMode::Clipping);
    return std::ceil(platform::StringDrawing::sizeWithAttributes(label, attributes).width);
  };
  const auto secondWidth = [&] { return view->itemPlacements()[1].labelRect.size.width; };
  EXPECT_EQ(secondWidth(), labelWidth("News", platform::ControlSize::Small));
  items[1]->setLabel("Latest news and notes");
  // The label was changed on the item alone, without another setItems; the next placements must
  // already use the new width and not one measured for "News".
  EXPECT_EQ(secondWidth(), labelWidth("Latest news and notes", platform::ControlSize::Small));
  view->setControlSize(platform::ControlSize::Regular);
  EXPECT_EQ(secondWidth(), labelWidth("Latest news and notes", platform::ControlSize::Regular));
  // Guards the check before it: if both control sizes measured the same, a view that ignored the
  // new size would pass.
  EXPECT_GT(secondWidth(), labelWidth("Latest news and notes", platform::ControlSize::Small));
  // Many labels in turn: each is still measured as it is.
  for (int i = 0; i < 100; ++i) {
    // The labels run from one to seven W's and come round again, "Label W" at i = 0, 7, 14 and so
    // on. A width remembered for one label must therefore neither be lost nor handed to another.
    const std::string label = "Label " + std::string(static_cast<std::size_t>(i % 7) + 1, 'W');
    items[1]->setLabel(label);
    ASSERT_EQ(secondWidth(), labelWidth(label, platform::ControlSize::Regular)) << label;
  }
}

TEST(QNSelectorViewGeometryTest, SpotlightItemsShareOneWidthAndAreCentred) {
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 400, 100));
  view->setStyle(1);
  auto small = dotImage(20), large = dotImage(48);
  view->setItems({QNSelectorItem::itemWithIdentifier("a", small, "A"),
                  QNSelectorItem::itemWithIdentifier("b", large, "B")});
  const auto placements = view->itemPlacements();
  // Style-0 image rects are 133 - 40 wide and 100 - 40 high: the largest
  // picture fits unscaled at 48, the smallest fitted height is 20; the
  // width 2 * 20 + 1.5 * 48 = 112 is capped by the widest picture, 48.
  EXPECT_EQ(view->maxSpotlightWidth(), 48);
  EXPECT_EQ(view->minSpotlightHeight(), 20);
  // Two items of 48 take 96 of the 400 points; the remaining 304 are split evenly, so the first
  // starts at 152 and the second at 200.
  EXPECT_EQ(placements[0].itemRect, makeRect(152, 0, 48, 100));
  EXPECT_EQ(placements[1].itemRect, makeRect(200, 0, 48, 100));
}

// ----- Selection and the action -----

TEST_F(QNSelectorViewFixture, TheFirstItemsSelectTheFirstItemAndActOnce) {
  view->setItems(threeItems());
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(view->selectedItemIdentifier(), "updates");
  // setItems itself selects the first item, and that counts as a change of selection, so one
  // action goes out before any click.
  ASSERT_EQ(target->count(), 1u);
  EXPECT_EQ(target->sent[0].sender, view);
  for (const auto& item : view->items()) EXPECT_EQ(item->selectorView(), view);
}

TEST_F(QNSelectorViewFixture, NewItemsKeepTheSelectionByIdentityThenByIdentifier) {
  Items first = threeItems();
  view->setItems(first);
  view->setSelectedItemWithIdentifier("news");
  ASSERT_EQ(target->count(), 2u);

  // The same selected item: kept, no action.
  Items withSame = {first[1], QNSelectorItem::itemWithIdentifier("x", nullptr, "X")};
  // The selected item moves from index 1 to index 0. The index is found anew, but since the
  // selected object is the same, no action goes out.
  view->setItems(withSame);
  EXPECT_EQ(view->selectedItem(), first[1]);
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(target->count(), 2u);
  EXPECT_EQ(first[0]->selectorView(), nullptr);  // dropped items leave the view

  // A new item with the selected item's identifier: selected, with an action.
  Items renewed = threeItems();
  // These are new objects, so the search by identity fails and "news" is found by its identifier.
  // The selected object has changed, which is why an action goes out this time.
  view->setItems(renewed);
  EXPECT_EQ(view->selectedItem(), renewed[1]);
  EXPECT_EQ(view->selectedIndex(), 1);
  EXPECT_EQ(target->count(), 3u);

  // Neither: the first item.
  view->setItems({QNSelectorItem::itemWithIdentifier("y", nullptr, "Y"),
                  QNSelectorItem::itemWithIdentifier("z", nullptr, "Z")});
  EXPECT_EQ(view->selectedItemIdentifier(), "y");
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(target->count(), 4u);

  // None: the previous selection stays in place.
  auto kept = view->selectedItem();
  // An empty list leaves nothing to select. The old item stays selected although the view no
  // longer lists it, so a selected item is no proof that the view has items.
  view->setItems({});
  EXPECT_EQ(view->selectedItem(), kept);
  EXPECT_EQ(target->count(), 4u);
}

TEST_F(QNSelectorViewFixture, SelectionCallsThatFindNothingChangeNothing) {
  Items items = threeItems();
  view->setItems(items);
  view->setSelectedIndex(1);
  const std::size_t sent = target->count();
  EXPECT_FALSE(view->setSelectedItemWithIdentifier("missing"));
  EXPECT_FALSE(view->setSelectedItemWithIdentifier(std::nullopt));
  EXPECT_EQ(view->itemWithIdentifier(std::nullopt), nullptr);
  EXPECT_EQ(view->itemWithIdentifier("missing"), nullptr);
  EXPECT_EQ(view->itemWithIdentifier("more"), items[2]);
  // With three items, -1 lies just before the valid range 0 to 2 and 3 just after it; such an
  // index is ignored, not moved to the nearest item.
  for (std::int64_t index : {-1, 3, 100}) view->setSelectedIndex(index);
  // This stranger has the identifier of the selected item but was never given to the view. It must
  // not take the place of items[1], so a matching identifier is not enough here.
  view->setSelectedItem(QNSelectorItem::itemWithIdentifier("news", nullptr, "Other"));
  EXPECT_EQ(view->selectedIndex(), 1);
  EXPECT_EQ(view->selectedItem(), items[1]);
  EXPECT_EQ(target->count(), sent);
}

TEST_F(QNSelectorViewFixture, SelectingSilentlySendsNothingAndALaterClickOnItNeither) {
  view->setItems(threeItems());
  const std::size_t sent = target->count();
  // The second argument suppresses the action while the selection still changes; the calls without
  // it send one.
  EXPECT_TRUE(view->setSelectedItemWithIdentifier("more", false));
  EXPECT_EQ(view->selectedIndex(), 2);
  EXPECT_EQ(target->count(), sent);
  // The item is already selected, so this click changes nothing and sends nothing: the silent
  // selection is not made up for later. The click on another item shows that actions still work.
  driver->click(view.get(), centreOf(2));
  EXPECT_EQ(target->count(), sent);
  driver->click(view.get(), centreOf(1));
  EXPECT_EQ(view->selectedItemIdentifier(), "news");
  ASSERT_EQ(target->count(), sent + 1);
}

// A receiver that reads the sender's selection when the action arrives.
class SelectionReader : public platform::Object {
 public:
  SelectionReader() {
    // The class is registered under its name when the first reader is made; the static keeps later
    // readers from registering it again. The method is found by the name "sectionChanged", which
    // must match the action set on the view. Its type string reads: returns nothing, takes the
    // receiver, the selector and one object, the sender.
    static const auto cls =
        platform::ClassBuilder<SelectionReader>("TestingSelectionReader", platform::Class::root())
            .method(
                "sectionChanged", "v@:@",
                [](SelectionReader& self, const std::vector<platform::Value>& arguments) {
                  auto sender = arguments.at(0).asObject<QNSelectorView>();
                  self.seen.push_back({sender->selectedIndex(), sender->selectedItemIdentifier()});
                  return platform::Value();
                })
            .commit();
    (void)cls;
  }
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> seen;
};

TEST_F(QNSelectorViewFixture, TheReceiverReadsTheNewSelectionWhenTheActionArrives) {
  auto reader = std::make_shared<SelectionReader>();
  view->setTarget(reader);
  view->setAction("sectionChanged");
  // The reader must be the target before this line, because the first entry it records comes from
  // the selection setItems makes. An entry with the old index would mean that the action went out
  // before the selection was updated.
  view->setItems(threeItems());
  driver->click(view.get(), centreOf(2));
  using Seen = std::pair<std::int64_t, std::optional<std::string>>;
  EXPECT_EQ(reader->seen, (std::vector<Seen>{{0, "updates"}, {2, "more"}}));
}

// ----- Pressing and clicking -----

TEST_F(QNSelectorViewFixture, PressingMarksTheItemAndDraggingOffReleasesNothing) {
  view->setItems(threeItems());
  const std::size_t sent = target->count();
  // Press, drag and release are sent one by one, each with its own dispatch, so that the highlight
  // can be read between them; click() does not allow that.
  driver->press(view.get(), centreOf(1));
  driver->dispatch();
  EXPECT_EQ(view->highlightedOffset(), 1);
  // A y of 200 lies well above the 60-point view at the same x, so the drag leaves the item
  // vertically and does not cross a neighbour.
  driver->drag(view.get(), {centreOf(1).x, 200});
  driver->dispatch();
  EXPECT_EQ(view->highlightedOffset(), -1);
  driver->release(view.get(), {centreOf(1).x, 200});
  driver->dispatch();
  EXPECT_EQ(view->selectedIndex(), 0);
  EXPECT_EQ(view->highlightedOffset(), -1);
  EXPECT_EQ(target->count(), sent);
}

TEST_F(QNSelectorViewFixture, AClickSelectsAndActsOnlyOnAChangeOutsideHoverMode) {
  view->setItems(threeItems());
  const std::size_t sent = target->count();
  // The first item has been selected since setItems, so a click on it is no change; the click on
  // the third item is one.
  driver->click(view.get(), centreOf(0));
  EXPECT_EQ(target->count(), sent);
  driver->click(view.get(), centreOf(2));
  EXPECT_EQ(view->selectedIndex(), 2);
  EXPECT_EQ(view->highlightedOffset(), -1);
  EXPECT_EQ(target->count(), sent + 1);
}

TEST_F(QNSelectorViewFixture, InHoverModeTheHighlightFollowsTheMouseAndEveryClickActs) {
  view->setItems(threeItems());
  view->setHoverMode(true);
  const std::size_t sent = target->count();
  driver->moveMouse(view.get(), centreOf(1));
  driver->dispatch();
  EXPECT_EQ(view->hoveredIndex(), 1);
  auto placements = view->itemPlacements();
  // Under the mouse an item is placed as selected although selectedIndex stays 0. In hover mode
  // the placements show the hover and not the selection, so code that needs the confirmed choice
  // must not read it from them.
  EXPECT_TRUE(placements[1].isSelected);
  EXPECT_FALSE(placements[0].isSelected);
  EXPECT_EQ(view->selectedIndex(), 0);  // only a click confirms

  driver->moveMouse(view.get(), {centreOf(1).x, 200});
  driver->dispatch();
  EXPECT_EQ(view->hoveredIndex(), -1);
  // With the mouse outside, no item counts as selected and so none as its neighbour either,
  // although the view still has a selected item.
  for (const auto& p : view->itemPlacements()) {
    EXPECT_FALSE(p.isSelected || p.isBeforeSelected || p.isAfterSelected) << p.index;
  }
  EXPECT_NE(view->selectedItem(), nullptr);

  // Outside hover mode this click would send nothing, as the item is already selected; here it
  // sends an action, and so does the next one.
  driver->click(view.get(), centreOf(0));  // the selected item, clicked again
  EXPECT_EQ(target->count(), sent + 1);
  driver->click(view.get(), centreOf(0));
  EXPECT_EQ(target->count(), sent + 2);

  // Leaving hover mode drops the view's tracking areas.
  view->setHoverMode(false);
  // Called directly so that the areas are rebuilt now and can be checked on the next line.
  view->updateTrackingAreas();
  EXPECT_TRUE(view->trackingAreas().empty());
}

// ----- Layers -----

TEST_F(QNSelectorViewFixture, EachItemGetsALayerAndOnlyItemsWhoseLookChangedRedraw) {
  Items items = fiveItems();
  view->setItems(items);
  layOut();
  std::vector<platform::Value> before;
  for (const auto& item : items) {
    ASSERT_NE(item->itemLayer(), nullptr);
    EXPECT_EQ(item->itemLayer()->superlayer(), view->layer().get());
    EXPECT_EQ(item->lastDrawnBounds(), item->itemLayer()->bounds());
    ASSERT_FALSE(item->itemLayer()->contents().isNone());
    before.push_back(item->itemLayer()->contents());
  }
  // The key is 4 for the selected item and 8 for the one right after it.
  EXPECT_EQ(items[0]->lastDrawnSelectState(), 4u);
  EXPECT_EQ(items[1]->lastDrawnSelectState(), 8u);
  // From the first to the last item: the middle item's look is the same.
  view->setSelectedIndex(4);
  layOut();
  // The selection leaves items 0 and 1 and arrives at 4, with 3 now right before it, so these four
  // look different. Item 2 is next to neither the old nor the new selection.
  for (std::size_t k : {0, 1, 3, 4}) {
    EXPECT_NE(items[k]->itemLayer()->contents().asObject(), before[k].asObject()) << k;
  }
  EXPECT_EQ(items[2]->itemLayer()->contents().asObject(), before[2].asObject());
  // Emphasis forces a redraw; an unchanged value does not.
  items[2]->setEmphasized(false);
  EXPECT_EQ(items[2]->itemLayer()->contents().asObject(), before[2].asObject());
  // The new picture is in the layer on the next line without a layout pass, so emphasis redraws
  // the item at once.
  items[2]->setEmphasized(true);
  EXPECT_NE(items[2]->itemLayer()->contents().asObject(), before[2].asObject());
  // A dropped item loses its layer.
  view->setItems({items[0]});
  EXPECT_EQ(items[4]->itemLayer(), nullptr);
  EXPECT_EQ(view->layer()->sublayers().size(), 1u);
}

TEST_F(QNSelectorViewFixture, SegmentsRedrawOnlyTheItemsWhoseLookChanged) {
  view->setStyle(3);
  Items items = fiveItems();
  view->setItems(items);
  view->sizeToFit();
  layOut();
  // Pictures are compared by object and not by pixels: the same object means no redraw took place.
  // The shared pointers also keep the old pictures alive, so a new one cannot turn up at an old
  // address and pass for it.
  const auto contents = [&] {
    std::vector<std::shared_ptr<platform::Object>> all;
    for (const auto& item : items) all.push_back(item->itemLayer()->contents().asObject());
    return all;
  };
  const auto before = contents();
  for (const auto& item : items) EXPECT_EQ(item->lastDrawnBounds(), item->itemLayer()->bounds());
  // From the first item to the second: the slider bar shows the selection,
  // and of the items only the first looks different (the selection now
  // follows it, so it has no separator), though the keys of the first three
  // changed.
  view->setSelectedIndex(1);
  layOut();
  auto after = contents();
  EXPECT_NE(after[0], before[0]);
  for (std::size_t k : {1, 2, 3, 4}) EXPECT_EQ(after[k], before[k]) << k;
  // The keys are 1 for the item right before the selection, 4 for the selected one and 8 for the
  // one right after it. Before the change they were 4, 8 and 0, yet only the first item was
  // redrawn.
  EXPECT_EQ(items[0]->lastDrawnSelectState(), 1u);
  EXPECT_EQ(items[1]->lastDrawnSelectState(), 4u);
  EXPECT_EQ(items[2]->lastDrawnSelectState(), 8u);
  // Placing the view again where it is, or laying it out, redraws nothing.
  view->setFrame(view->frame());
  view->layer()->setNeedsLayout();
  layOut();
  EXPECT_EQ(contents(), after);
  // A new height changes every item's bounds.
  Rect taller = view->frame();
  taller.size.height += 4;
  view->setFrame(taller);
  layOut();
  const auto resized = contents();
  for (std::size_t k = 0; k < items.size(); ++k) EXPECT_NE(resized[k], after[k]) << k;
  // Without the last item the fourth is last now, with no separator on its
  // right, though its key is unchanged.
  const auto fourth = items[3]->itemLayer()->contents().asObject();
  items.pop_back();
  view->setItems(items);
  layOut();
  EXPECT_NE(items[3]->itemLayer()->contents().asObject(), fourth);
}

// The pixels of a layer's picture, row by row.
std::vector<std::uint8_t> pixelsOf(const platform::Layer& layer) {
  auto image = std::dynamic_pointer_cast<platform::Image>(layer.contents().asObject());
  if (!image || image->representations().empty()) return {};
  const auto& rep = *image->representations().front();
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < rep.pixelsHigh(); ++y) {
    const std::uint8_t* row = rep.pixelBytes() + static_cast<std::ptrdiff_t>(y) * rep.bytesPerRow();
    // Copies just the visible pixels at four bytes each. A row may be longer in memory, and its
    // padding could differ between two equal pictures.
    pixels.insert(pixels.end(), row, row + 4 * rep.pixelsWide());
  }
  return pixels;
}

TEST_F(QNSelectorViewFixture, SegmentsLeftAloneLookAsIfJustDrawn) {
  view->setStyle(3);
  view->setControlSize(platform::ControlSize::Regular);
  Items items = {QNSelectorItem::itemWithIdentifier("a", dotImage(), "Alpha"),
                 QNSelectorItem::itemWithIdentifier("b", dotImage(), "Beta"),
                 QNSelectorItem::itemWithIdentifier("c", dotImage(), "Gamma"),
                 QNSelectorItem::itemWithIdentifier("d", dotImage(), "Delta")};
  view->setItems(items);
  items[2]->setEmphasized(true);
  view->sizeToFit();
  layOut();
  // Visits the items out of order, so that they become selected, lose the selection and stand next
  // to it on either side; a redraw wrongly skipped in one of these steps would leave an old
  // picture behind.
  for (std::int64_t index : {3, 1, 2, 0, 2}) {
    view->setSelectedIndex(index);
    layOut();
  }
  auto other = platform::Window::make(makeRect(0, 0, 100, 100));
  other->makeKeyAndOrderFront();
  runMainFor(0.5);
  // The selection changes while the other window is key, so the items have to get through both
  // changes, the selection's and the window's, in mixed order.
  view->setSelectedIndex(1);
  window->makeKeyAndOrderFront();
  runMainFor(0.5);
  view->setSelectedIndex(3);
  layOut();
  // Each item's picture is the one a forced redraw gives now.
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto kept = pixelsOf(*items[k]->itemLayer());
    ASSERT_FALSE(kept.empty()) << k;
    // The kept pixels were copied before this line, because the forced redraw replaces the picture
    // in the layer.
    view->redrawItem(*items[k]);
    layOut();
    EXPECT_TRUE(kept == pixelsOf(*items[k]->itemLayer())) << "item " << k;
  }
}

TEST_F(QNSelectorViewFixture, SpotlightItemsShrinkUnlessSelected) {
  view->setStyle(1);
  Items items = threeItems();
  view->setItems(items);
  layOut();
  EXPECT_EQ(items[0]->itemLayer()->transform(), platform::Transform3D::identity());
  EXPECT_EQ(items[1]->itemLayer()->transform(), platform::Transform3D::scale(0.95, 0.95, 1));
  // A layer is scaled about its anchor point, so the item shrinks towards a point on its middle
  // line at 0.4 of its height, not towards its centre.
  EXPECT_EQ(items[1]->itemLayer()->anchorPoint(), (platform::Point{0.5, 0.4}));
  view->setSelectedIndex(1);
  layOut();
  EXPECT_EQ(items[1]->itemLayer()->transform(), platform::Transform3D::identity());
  EXPECT_EQ(items[0]->itemLayer()->transform(), platform::Transform3D::scale(0.95, 0.95, 1));
}

TEST_F(QNSelectorViewFixture, TheSliderBarFollowsTheSelectionAndEmphasisRedisplaysIt) {
  view->setStyle(3);
  Items items = threeItems();
  view->setItems(items);
  view->sizeToFit();
  layOut();
  ASSERT_NE(view->sliderBarLayer(), nullptr);
  EXPECT_EQ(view->sliderBarLayer()->superlayer(), view->layer().get());
  // Layers left at the default position 0 lie below it, whatever their order among the sublayers.
  EXPECT_EQ(view->sliderBarLayer()->zPosition(), 1);
  EXPECT_EQ(view->sliderBarLayer()->frame(), view->itemPlacements()[0].itemRect);
  view->setSelectedIndex(2);
  // The bar's frame is right at once, before any layout pass.
  EXPECT_EQ(view->sliderBarLayer()->frame(), view->itemPlacements()[2].itemRect);
  layOut();
  // The layout has used up earlier display requests, so the one found after the emphasis can come
  // from nothing else. The emphasised item must be the selected one, which is where the bar
  // stands.
  EXPECT_FALSE(view->sliderBarLayer()->needsDisplay());
  items[2]->setEmphasized(true);
  EXPECT_TRUE(view->sliderBarLayer()->needsDisplay());
}

TEST_F(QNSelectorViewFixture, SegmentsHalveTheirOpacityWhileTheWindowIsNotKey) {
  view->setStyle(3);
  Items items = threeItems();
  view->setItems(items);
  layOut();
  EXPECT_EQ(view->isInKeyWindow(), QNSelectorView::KeyWindowState::Yes);
  EXPECT_EQ(items[1]->lastDrawnSelectState(), 8u);
  auto other = platform::Window::make(makeRect(0, 0, 100, 100));
  other->makeKeyAndOrderFront();
  // Lets the main loop run so that the view learns of the lost key state before it is read.
  runMainFor(0.1);
  EXPECT_EQ(view->isInKeyWindow(), QNSelectorView::KeyWindowState::No);
  EXPECT_EQ(view->layer()->opacity(), 0.5);
  // The inactive window adds 2 to the 8 of the item after the selection.
  EXPECT_EQ(items[1]->lastDrawnSelectState(), 10u);  // the key counts the inactive window
  view->setFrame(makeRect(20, 20, 320, 60));         // a move keeps the opacity
  EXPECT_EQ(view->layer()->opacity(), 0.5);
  window->makeKeyAndOrderFront();
  runMainFor(0.1);
  EXPECT_EQ(view->layer()->opacity(), 1);
  EXPECT_EQ(items[1]->lastDrawnSelectState(), 8u);
}

TEST(QNSelectorViewLifetimeTest, AnItemOutlivingItsViewForgetsIt) {
  Items items = threeItems();
  auto view = QNSelectorView::initWithFrame(makeRect(0, 0, 300, 60));
  view->setItems(items);
  // This drops the last reference the test holds while the items live on, so their link to the
  // view has to be cleared and must not dangle.
  view.reset();
  EXPECT_EQ(items[0]->selectorView(), nullptr);
  items[0]->setEmphasized(true);  // reaches no view
}

TEST_F(QNSelectorViewFixture, TheTitleBarSegmentsMatchTheirReference) {
  view->setStyle(3);
  view->setControlSize(platform::ControlSize::Regular);
  Items items = threeItems();
  view->setItems(items);
  items[1]->setEmphasized(true);
  // A width of 10 is far too narrow for three segments, so the rendering can match only if
  // sizeToFit has widened the view first.
  view->setFrame(makeRect(20, 20, 10, 29));
  view->sizeToFit();
  layOut();
  auto rendering = view->renderToBitmap(1);
  EXPECT_TRUE(
      platform::testing::matchesReferenceImage(*rendering, "selector-view-segments", {24, 0.01}));
}

}  // namespace qn_selector_view_test
