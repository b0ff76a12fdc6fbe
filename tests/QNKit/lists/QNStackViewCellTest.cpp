// Stack view cells: the ten arrangements as solved rects, insets and
// borders around the content, the drawing of fills and borders on the
// recording context, hover tracking and click tracking through the event
// queue, and the accessory.
#include "QNKit/lists/QNStackViewCell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StackViewTestSupport.h"
#include "platform/graphics/BezierPath.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/TrackingArea.h"
#include "platform/ui/Window.h"

namespace stack_view_cell_test {
namespace {

using namespace stackview_testing;
using platform::DrawingOpKind;
using platform::EdgeInsets;
using platform::makeRect;
using platform::Rect;

// With the default margins of 10 the content runs from 10 to 290, which gives the 280 and the
// right edge of 290 in the expected rects.
constexpr double kWidth = 300;

// The measured sizes of the texts, so the expected rects hold for any font.
struct Texts {
  // Height and width of the text, then height and width of the detail.
  double th, tw, dh, dw;
};

// Rects are measured from the cell's top left corner, with y growing downwards. A missing rect
// means that the view is not checked, not that it must be absent; the height is checked in every
// case.
struct Expected {
  double cellHeight = 0;
  std::optional<Rect> text = std::nullopt, detail = std::nullopt, image = std::nullopt,
                      accessory = std::nullopt;
};

struct ArrangementCase {
  const char* name;
  std::uint64_t type;
  // Accessory size (none: no accessory; width < 0: no width of its own).
  std::optional<platform::Size> accessory;
  bool image;
  // A function instead of fixed rects, because the text sizes are known only once the cell has
  // been made.
  std::function<Expected(const Texts&)> expected;
};

std::shared_ptr<platform::View> accessoryOfSize(platform::Size size) {
  return fixedView(size.width, size.height);
}

void expectRect(const std::shared_ptr<platform::View>& view, const std::optional<Rect>& want,
                const platform::View& cell, const char* what) {
  // A case without a rect for this view ends here. The assertion below also leaves only this
  // helper, so the remaining views of the case are still checked.
  if (!want) return;
  ASSERT_TRUE(view) << what;
  const Rect got = topDownRect(*view, cell);
  EXPECT_EQ(got, *want) << what << ": " << describe(got) << " want " << describe(*want);
}

TEST(QNStackViewCellTest, ArrangementsPlaceImageTextDetailAndAccessory) {
  const platform::Size acc{40, 20};
  const std::vector<ArrangementCase> cases = {
      {"1 text", 1, std::nullopt, false,
       [](const Texts& t) {
         // The height is the text plus 10 above and 10 below; the width is 300 less the same
         // margins.
         return Expected{t.th + 20, makeRect(10, 10, 280, t.th)};
       }},
      {"1 text, accessory: text centred, accessory right", 1, acc, false,
       [](const Texts& t) {
         // The accessory is taken as the taller one: 20 plus two margins makes 40. It starts at
         // 290 - 40 = 250, and the text ends 10 before it, at 240, which leaves 230 from the left
         // margin.
         return Expected{40, makeRect(10, (40 - t.th) / 2, 230, t.th), std::nullopt, std::nullopt,
                         makeRect(250, 10, 40, 20)};
       }},
      {"2 text over detail, accessory centred", 2, acc, false,
       [](const Texts& t) {
         // The detail starts 2 below the text. With a text 16 high and a detail 14 high the cell
         // is 52 high, and the accessory's top lies at (52 - 20) / 2 = 16.
         const double h = 10 + t.th + 2 + t.dh + 10;
         return Expected{h, makeRect(10, 10, 230, t.th), makeRect(10, 12 + t.th, 230, t.dh),
                         std::nullopt, makeRect(250, (h - 20) / 2, 40, 20)};
       }},
      {"3 side by side: text pinned, detail centred at the right", 3, std::nullopt, false,
       [](const Texts& t) {
         // Both fields keep their own widths. The detail is placed from the right edge at 290, and
         // the space left over lies between the two.
         const double h = t.th + 20;
         return Expected{h, makeRect(10, 10, t.tw, t.th),
                         makeRect(290 - t.dw, (h - t.dh) / 2, t.dw, t.dh)};
       }},
      {"3 with accessory: detail under it, text centred", 3, acc, false,
       [](const Texts& t) {
         // The detail's top at 34 is the margin of 10, the accessory's 20 and a gap of 4. The text
         // is centred in the whole height, no longer pinned to the top margin.
         const double h = 10 + 20 + 4 + t.dh + 10;
         return Expected{h, makeRect(10, (h - t.th) / 2, t.tw, t.th),
                         makeRect(290 - t.dw, 34, t.dw, t.dh), std::nullopt,
                         makeRect(250, 10, 40, 20)};
       }},
      {"4 text across, accessory over its right end", 4, platform::Size{40, 12}, false,
       [](const Texts& t) {
         // The text keeps all 280 points, so the accessory covers its last 40 rather than
         // shortening it. With a text 16 high the accessory's top is at 10 + (16 - 12) / 2 = 12.
         return Expected{t.th + 20, makeRect(10, 10, 280, t.th), std::nullopt, std::nullopt,
                         makeRect(250, 10 + (t.th - 12) / 2, 40, 12)};
       }},
      {"5 image and text, accessory", 5, acc, true,
       [](const Texts& t) {
         // The text starts at 36, after the margin, the image's 16 and a spacing of 10, and ends
         // at 240, which makes 204. The image view is as high as the content, 20, although its
         // image is 16 high.
         return Expected{40, makeRect(36, (40 - t.th) / 2, 204, t.th), std::nullopt,
                         makeRect(10, 10, 16, 20), makeRect(250, 10, 40, 20)};
       }},
      {"6 image, text over detail", 6, std::nullopt, true,
       [](const Texts& t) {
         // Text and detail share the column from 36 to 290, which is 254 wide; the image view
         // spans the height of both.
         const double h = 10 + t.th + 2 + t.dh + 10;
         return Expected{h, makeRect(36, 10, 254, t.th), makeRect(36, 12 + t.th, 254, t.dh),
                         makeRect(10, 10, 16, h - 20)};
       }},
      {"7 image, then text and detail side by side", 7, std::nullopt, true,
       [](const Texts& t) {
         const double h = t.th + 20;
         return Expected{h, makeRect(36, 10, t.tw, t.th),
                         makeRect(290 - t.dw, (h - t.dh) / 2, t.dw, t.dh),
                         makeRect(10, 10, 16, t.th)};
       }},
      {"8 the accessory fills the content", 8, platform::Size{-1, 20}, false,
       [](const Texts&) {
         return Expected{40, std::nullopt, std::nullopt, std::nullopt, makeRect(10, 10, 280, 20)};
       }},
      {"9 message: column of text, detail, accessory; image right", 9, acc, true,
       [](const Texts& t) {
         // From the top: margin, text, gap of 2, detail, gap of 10, accessory of 20, margin. The
         // image stands at the right from 274 to 290, and the column ends 10 before it, so it is
         // again 254 wide.
         const double h = 10 + t.th + 2 + t.dh + 10 + 20 + 10;
         return Expected{h, makeRect(10, 10, 254, t.th), makeRect(10, 12 + t.th, 254, t.dh),
                         makeRect(274, 10, 16, h - 20),
                         makeRect(10, 12 + t.th + t.dh + 10, 40, 20)};
       }},
  };
  for (const ArrangementCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = c.image ? std::make_shared<platform::Image>(platform::Size{16, 16}) : nullptr;
    auto accessory = c.accessory ? accessoryOfSize(*c.accessory) : nullptr;
    // The type is given outright, and both strings are passed in every case. Types without a field
    // for one of them simply show less.
    auto cell = QNStackViewCell::cellWithImage(image, std::string("Title"), std::string("Detail"),
                                               accessory, c.type, false);
    LayoutHost host(cell, kWidth);
    host.layout();
    // Sizes stay zero where the cell has no such field; the expected rects of those cases do not
    // use them.
    Texts t{};
    if (cell->textField()) {
      t.th = cell->textField()->intrinsicContentSize().height;
      t.tw = cell->textField()->intrinsicContentSize().width;
    }
    if (cell->secondaryTextField()) {
      t.dh = cell->secondaryTextField()->intrinsicContentSize().height;
      t.dw = cell->secondaryTextField()->intrinsicContentSize().width;
    }
    const Expected e = c.expected(t);
    EXPECT_EQ(cell->frame().size, (platform::Size{kWidth, e.cellHeight}));
    // Without content insets or borders the content view covers the whole cell.
    EXPECT_EQ(cell->contentView()->frame().size, cell->frame().size);
    expectRect(cell->textField(), e.text, *cell, "text");
    expectRect(cell->secondaryTextField(), e.detail, *cell, "detail");
    expectRect(cell->imageView(), e.image, *cell, "image");
    expectRect(cell->accessoryView(), e.accessory, *cell, "accessory");
  }
}

TEST(QNStackViewCellTest, SideBySideDetailGivesWayToTheTextKeepingTenPoints) {
  for (std::uint64_t type : {3u, 7u}) {
    SCOPED_TRACE(type);
    // The image is passed for both types, but type 3 has no image view, so only type 7 shows it.
    auto cell = QNStackViewCell::cellWithImage(
        std::make_shared<platform::Image>(platform::Size{16, 16}), std::string("A longer title"),
        std::string("Detail text"), nullptr, type, false);
    const double tw = cell->textField()->intrinsicContentSize().width;
    const double dw = cell->secondaryTextField()->intrinsicContentSize().width;
    // The x at which the text starts: the margin of 10 alone, or 10 + 16 + 10 = 36 after an image.
    const double lead = type == 7 ? 36 : 10;
    // Room for half the detail only.
    LayoutHost host(cell, lead + tw + 10 + dw / 2 + 10);
    // The host's width leaves too little room. With a text of 80 and a detail of 60, type 3 gets
    // 10 + 80 + 10 + 30 + 10 = 140, so 30 points are missing, and the checks want all of them
    // taken from the detail.
    host.layout();
    const Rect text = topDownRect(*cell->textField(), *cell);
    const Rect detail = topDownRect(*cell->secondaryTextField(), *cell);
    EXPECT_DOUBLE_EQ(text.size.width, tw);
    EXPECT_DOUBLE_EQ(detail.origin.x - (text.origin.x + text.size.width), 10);
    EXPECT_DOUBLE_EQ(detail.size.width, dw / 2);
  }
}

TEST(QNStackViewCellTest, MessageWithoutImageViewSpansTheWidth) {
  auto cell = QNStackViewCell::messageCellWithIdentifier("m", nullptr, nullptr, std::string("T"),
                                                         std::string("D"), nullptr, nullptr);
  // The cell has an image view even though no image was given. It has to go before the first
  // layout, so that the constraints are made without it.
  cell->imageView()->removeFromSuperview();
  LayoutHost host(cell, kWidth);
  host.layout();
  // 280 is the full content width; beside an image view the column would be narrower by the image
  // and its spacing.
  EXPECT_EQ(topDownRect(*cell->textField(), *cell).size.width, 280);
  EXPECT_EQ(topDownRect(*cell->secondaryTextField(), *cell).size.width, 280);
}

TEST(QNStackViewCellTest, ContentInsetsAndBordersFrameTheContentView) {
  auto cell =
      QNStackViewCell::cellWithImage(nullptr, std::string("T"), std::nullopt, nullptr, 1, false);
  cell->setCellContentInsets({1, 2, 3, 4});
  // Insets and borders add up on each side, in the order top, left, bottom, right: 1 + 5 = 6 at
  // the top, 3 + 6 = 9 at the bottom, and only the insets 2 and 4 at the sides.
  cell->setCellBorders({5, 0, 6, 0});
  LayoutHost host(cell, kWidth);
  host.layout();
  const double th = cell->textField()->intrinsicContentSize().height;
  // The content view starts at x 2 and y 6 and is 300 - 2 - 4 = 294 wide. The 20 in its height are
  // the inner margins, which belong inside it.
  EXPECT_EQ(topDownRect(*cell->contentView(), *cell), makeRect(2, 6, 294, th + 20));
  EXPECT_EQ(cell->frame().size.height, th + 20 + 6 + 9);
  // Margins wait for the next constraints update.
  cell->setCellContentInnerInsets({20, 20, 20, 20});
  // A layout alone keeps the old constraints, so the height still has the margins of 10 and 10,
  // plus the 15 of insets and borders.
  host.layout();
  EXPECT_EQ(cell->frame().size.height, th + 20 + 15);
  // Marking the constraints as outdated makes the next layout take up the margins of 20 and 20,
  // which turns the 20 in the height into 40.
  cell->setNeedsUpdateConstraints(true);
  host.layout();
  EXPECT_EQ(cell->frame().size.height, th + 40 + 15);
}

TEST(QNStackViewCellTest, TypesMakeTheirViewsWithTheirPriorities) {
  using O = platform::LayoutConstraintOrientation;
  // The flags tell which views a type has. The compression value is read only where there is a
  // detail field, so it is 0 elsewhere.
  struct TypeCase {
    std::uint64_t type;
    bool text, detail, image;
    double detailCompression;
  };
  for (const TypeCase& c :
       {TypeCase{0, false, false, false, 0}, TypeCase{1, true, false, false, 0},
        TypeCase{2, true, true, false, 250}, TypeCase{3, true, true, false, 610},
        TypeCase{4, true, false, false, 0}, TypeCase{5, true, false, true, 0},
        TypeCase{6, true, true, true, 250}, TypeCase{7, true, true, true, 610},
        TypeCase{8, false, false, false, 0}, TypeCase{9, true, true, true, 250}}) {
    SCOPED_TRACE(c.type);
    auto cell = QNStackViewCell::initWithCellType(c.type);
    EXPECT_EQ(cell->textField() != nullptr, c.text);
    EXPECT_EQ(cell->secondaryTextField() != nullptr, c.detail);
    EXPECT_EQ(cell->imageView() != nullptr, c.image);
    EXPECT_FALSE(cell->translatesAutoresizingMaskIntoConstraints());
    // A new cell has its constraints still to be made; setting up content and margins before the
    // first layout therefore needs no extra call.
    EXPECT_TRUE(cell->needsUpdateConstraints());
    EXPECT_EQ(cell->imageTextSpacing(), 10);
    if (c.text) {
      EXPECT_EQ(cell->textField()->contentHuggingPriorityForOrientation(O::Horizontal), 600);
      EXPECT_EQ(cell->textField()->contentHuggingPriorityForOrientation(O::Vertical), 1000);
      // Type 9, the message, is the only one whose text may run over several lines.
      EXPECT_EQ(cell->textField()->cell()->usesSingleLineMode(), c.type != 9);
    }
    if (c.detail) {
      // Under the text the detail resists squeezing with 250, and beside it, in types 3 and 7,
      // with 610.
      EXPECT_EQ(cell->secondaryTextField()->contentCompressionResistancePriorityForOrientation(
                    O::Horizontal),
                c.detailCompression);
      EXPECT_EQ(cell->secondaryTextField()->font()->pointSize(), 11);
    }
  }
}

// --- Drawing -----------------------------------------------------------------

TEST(QNStackViewCellTest, DrawsFillGradientAndBordersInItsOrder) {
  using K = DrawingOpKind;
  const auto red = platform::Color::rgb(1, 0, 0);
  const auto blue = platform::Color::rgb(0, 0, 1);
  // An empty list of fills means that the rects are not checked. The colour is that of the first
  // recorded operation of any kind, clips included.
  struct DrawCase {
    const char* name;
    std::function<void(QNStackViewCell&)> set;
    std::vector<K> kinds;
    std::vector<Rect> fills;
    std::array<double, 4> firstColor;
  };
  const Rect dirty = makeRect(0, 0, 100, 40);
  const std::vector<DrawCase> cases = {
      {"white fill of the dirty part of the content",
       [](QNStackViewCell&) {},
       {K::FillRect},
       {dirty},
       {1, 1, 1, 1}},
      {"content insets shrink the fill",
       [](QNStackViewCell& c) {
         // Drawing coordinates grow upwards, unlike those of the layout tests, so y is the bottom
         // inset 3. The rest is x 2, width 100 - 2 - 4 = 94 and height 40 - 1 - 3 = 36.
         c.setCellContentInsets({1, 2, 3, 4});
       },
       {K::FillRect},
       {makeRect(2, 3, 94, 36)},
       {1, 1, 1, 1}},
      {"hovered with a callback shows the hover colour",
       [](QNStackViewCell& c) {
         // The hover colour needs the callback as well as the flag, so both are set.
         c.setHoverAction([](QNStackViewCell&) {});
         c.setHovered(true);
       },
       {K::FillRect},
       {dirty},
       {0.95, 0.95, 0.95, 1}},
      {"pressed wins over hovered",
       [](QNStackViewCell& c) {
         c.setHovered(true);
         c.setClicked(true);
       },
       {K::FillRect},
       {dirty},
       platform::Color::alternateSelectedControlColor()->rgba()},
      {"rounded: the shape is filled, then the gradient in it",
       [&](QNStackViewCell& c) {
         // A corner radius turns the plain rect fill into a path fill. No rect is recorded then,
         // which is why this case lists no fills.
         c.setCellCornerRadius({4, 4, 0, 0});
         c.setCellBackgroundGradient(platform::Gradient::make(red, blue));
       },
       {K::Fill, K::LinearGradient},
       {},
       {1, 1, 1, 1}},
      {"borders: bottom, top, left, right bands",
       [&](QNStackViewCell& c) {
         // Without a background colour only the four border bands are drawn, so the first
         // operation carries the border's red.
         c.setCellBackgroundColor(nullptr);
         c.setCellBorderColor(red);
         c.setCellBorders({1, 2, 3, 4});
         // The border insets cut 5 points off both ends of the bottom and top bands, leaving 90,
         // and move the side bands inwards: the left one to x 5, the right one to 100 - 5 - 4 =
         // 91. The side bands keep the full height of 40.
         c.setCellBorderInsets({0, 5, 0, 5});
       },
       {K::FillRect, K::FillRect, K::FillRect, K::FillRect},
       {makeRect(5, 0, 90, 3), makeRect(5, 39, 90, 1), makeRect(5, 0, 2, 40),
        makeRect(91, 0, 4, 40)},
       {1, 0, 0, 1}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = QNStackViewCell::initWithCellType(1);
    cell->setFrame(makeRect(0, 0, 100, 40));
    c.set(*cell);
    // The canvas has to exist before the cell draws, since drawRect takes no context of its own
    // and the canvas records what is drawn.
    platform::testing::DrawingCanvas canvas({100, 40});
    cell->drawRect(dirty);
    std::vector<K> kinds;
    for (const auto& op : canvas.ops()) {
      // Clips are left out so that the list holds only what puts colour on the cell.
      if (op.kind != K::Clip && op.kind != K::ClipRect) kinds.push_back(op.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
    if (!c.fills.empty()) {
      EXPECT_EQ(canvas.filledRects(), c.fills);
    }
    // front() on an empty list would be undefined, so the case stops here if nothing was drawn.
    ASSERT_FALSE(canvas.ops().empty());
    EXPECT_EQ(canvas.ops().front().color, c.firstColor);
  }
}

// --- Hover and clicks through the event queue ------------------------------

class QNStackViewCellEventTest : public ::testing::Test {
 protected:
  // The window must be on screen and the driver tied to it before any event is sent. The tests
  // queue events with the driver and then let dispatch deliver them.
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 300, 200));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    cell = QNStackViewCell::initWithCellType(1);
    // Placed by its frame at the height its content asks for.
    cell->setTranslatesAutoresizingMaskIntoConstraints(true);
    // The cell is 100 wide and starts at x 50 in a window 300 wide. A point at x 150 in the cell's
    // coordinates is thus outside the cell but still inside the window.
    cell->setFrame(makeRect(50, 50, 100, cell->fittingSize().height));
    window->contentView()->addSubview(cell);
  }
  std::size_t ownAreas() const {
    std::size_t n = 0;
    for (const auto& area : cell->trackingAreas()) {
      // Only areas carrying the cell's own key count, so an area added by anything else does not
      // disturb the number. The bool adds 0 or 1.
      n += area->userInfo().contains(platform::Value(kQNStackViewCellTrackingAreaKey));
    }
    return n;
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNStackViewCell> cell;
};

TEST_F(QNStackViewCellEventTest, HoverIsTrackedOnlyWithACallback) {
  // The pointer is over the cell before there is a callback, which must neither set the hovered
  // flag nor leave a tracking area behind.
  driver->moveMouse(cell.get(), {10, 10});
  driver->dispatch();
  EXPECT_FALSE(cell->hovered());
  EXPECT_EQ(ownAreas(), 0u);

  std::vector<bool> seen;
  // Setting the callback adds the area at once. As the pointer is already inside, the cell becomes
  // hovered and calls back without waiting for an event; this is the first true in the list.
  cell->setHoverAction([&](QNStackViewCell& c) { seen.push_back(c.hovered()); });
  EXPECT_EQ(ownAreas(), 1u);
  EXPECT_TRUE(cell->hovered());
  // Without a view the point is not taken in the cell's coordinates, and (5, 5) lies off the cell,
  // which starts at (50, 50).
  driver->moveMouse(nullptr, {5, 5});
  driver->moveMouse(cell.get(), {20, 20});
  driver->dispatch();
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));

  // Without the callback the area goes, and so does the hover colour.
  cell->setHoverAction(nullptr);
  // The pointer is still inside the cell, yet the flag is cleared along with the callback.
  EXPECT_FALSE(cell->hovered());
  // A layout pass is requested as well, since the area must not come back with it or with the
  // pointer's next entry.
  window->contentView()->setNeedsLayout(true);
  driver->moveMouse(nullptr, {5, 5});
  driver->moveMouse(cell.get(), {30, 20});
  driver->dispatch();
  EXPECT_EQ(ownAreas(), 0u);
  EXPECT_FALSE(cell->hovered());
}

TEST_F(QNStackViewCellEventTest, PressedLookFollowsTheDragAndOnlyAReleaseInsideActs) {
  cell->setClickable(true);
  std::vector<bool> clicks;
  int actions = 0;
  // This callback runs at each change of the pressed look, while the action handler below runs
  // only when a click is completed.
  cell->setClickAction([&](QNStackViewCell& c) { clicks.push_back(c.clicked()); });
  cell->setActionHandler([&](QNStackViewCell& c, const std::shared_ptr<platform::Object>&,
                             const std::shared_ptr<platform::Object>& sender) {
    ++actions;
    // For a click on the cell itself the sender is the cell, whereas a control cell passes its
    // control.
    EXPECT_EQ(sender.get(), &c);
  });
  cell->textField()->setStringValue("Row");

  // Out and back in, released inside: one action.
  driver->press(cell.get(), {10, 10});
  driver->dispatch();
  EXPECT_TRUE(cell->clicked());
  // The window reports mouse moves while a press is being followed, and the setting has to be back
  // to off after the release.
  EXPECT_TRUE(window->acceptsMouseMovedEvents());
  EXPECT_EQ(cell->textField()->textColor()->rgba(), platform::Color::whiteColor()->rgba());
  // x 150 is beyond the cell's 100 points, so the pressed look and the white text go while the
  // button is still down.
  driver->drag(cell.get(), {150, 10});
  driver->dispatch();
  EXPECT_FALSE(cell->clicked());
  EXPECT_EQ(cell->textField()->textColor()->rgba(), platform::Color::blackColor()->rgba());
  driver->drag(cell.get(), {20, 10});
  // The drag back in and the release are queued together, and one dispatch handles both in order.
  driver->release(cell.get(), {20, 10});
  driver->dispatch();
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(cell->clicked());
  EXPECT_FALSE(window->acceptsMouseMovedEvents());

  // Released outside: nothing.
  driver->press(cell.get(), {10, 10});
  driver->drag(cell.get(), {150, 10});
  driver->release(cell.get(), {150, 10});
  driver->dispatch();
  EXPECT_EQ(actions, 1);
  // The first press gives true, false on leaving, true on coming back and false on release. The
  // second gives true and false on leaving; its release outside changes nothing and adds no entry.
  EXPECT_EQ(clicks, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(QNStackViewCellEventTest, NotClickableCellsPassPressesOn) {
  int passed = 0;
  // Stands in for a superview that wants the presses its subviews do not take, and counts those
  // that reach it.
  struct Catcher : platform::View {
    int* count;
    void mouseDown(const platform::UIEvent&) override { ++*count; }
  };
  auto catcher = std::make_shared<Catcher>();
  catcher->count = &passed;
  catcher->setFrame(makeRect(0, 0, 300, 200));
  window->contentView()->addSubview(catcher);
  // Adding the cell here moves it out of the content view. The catcher's origin is (0, 0), so the
  // cell stays at the same place in the window.
  catcher->addSubview(cell);
  driver->click(cell.get(), {10, 10});
  EXPECT_EQ(passed, 1);
  EXPECT_FALSE(cell->clicked());
}

TEST(QNStackViewCellTest, AccessoryJoinsTheContentViewOnceAndAReplacementTakesItsPlace) {
  auto cell = QNStackViewCell::initWithCellType(1);
  auto first = fixedView(10, 10);
  auto second = fixedView(10, 10);
  cell->setAccessoryView(first);
  // Setting the same view again must not add it a second time, which the count below confirms.
  cell->setAccessoryView(first);
  EXPECT_EQ(first->superview(), cell->contentView().get());
  EXPECT_EQ(std::count(cell->contentView()->subviews().begin(),
                       cell->contentView()->subviews().end(), first),
            1);
  cell->setAccessoryView(second);
  // The old accessory is taken out of the content view, not just forgotten, so it does not stay
  // visible under the new one.
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->superview(), cell->contentView().get());
  EXPECT_TRUE(cell->needsUpdateConstraints());
}

TEST(QNStackViewCellTest, TextColoursAnswerTheFieldsWhenNoneIsStored) {
  auto cell = QNStackViewCell::initWithCellType(2);
  EXPECT_EQ(cell->cellTextColor(), platform::Color::blackColor());
  // Null removes the stored colour; from then on the getter reads the field, and a colour set on
  // the field directly shows through.
  cell->setCellTextColor(nullptr);
  const auto green = platform::Color::rgb(0, 1, 0);
  cell->textField()->setTextColor(green);
  EXPECT_EQ(cell->cellTextColor(), green);
  cell->setCellSecondaryTextColor(green);
  // Setting the colour on the cell also passes it on to the field.
  EXPECT_EQ(cell->secondaryTextField()->textColor(), green);
  EXPECT_EQ(cell->cellSecondaryTextColor(), green);
}

}  // namespace
}  // namespace stack_view_cell_test
