// The tag bar: tags made as small toggle buttons, exactly one current, clicks
// through the event queue that move the current tag and send the bar's
// action, the buttons' layout side by side, and the tag drawing on the
// recording context.
#include "QNKit/controls/QNTagBarView.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNViewLayoutTools.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/LayoutAnchor.h"
#include "platform/ui/Window.h"

namespace {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::testing::ActionTarget;

// A bar pinned at 20 from the left and 10 from the top, 20 high. No width is given, because the
// bar's own constraints around its tags supply it.
class QNTagBarViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = platform::Window::make(makeRect(100, 100, 500, 100));
    window->makeKeyAndOrderFront();
    driver = std::make_unique<platform::testing::EventDriver>(window);
    bar = QNViewLayoutTools::newForAutoLayout<QNTagBarView>();
    const auto& content = window->contentView();
    content->addSubview(bar);
    bar->leftAnchor().constraintEqualToAnchor(content->leftAnchor(), 20)->setActive(true);
    bar->topAnchor().constraintEqualToAnchor(content->topAnchor(), 10)->setActive(true);
    bar->heightAnchor().constraintEqualToConstant(20)->setActive(true);
  }
  // Lays the window out after adding, since the clicks and the frame checks need the buttons at
  // their final places. The identifier is the label with a prefix, so All becomes id-All.
  void addTags(std::vector<std::string> labels) {
    for (const auto& label : labels) {
      bar->addItem(QNTagBarItem::itemWithIdentifier("id-" + label, label));
    }
    window->layoutIfNeeded();
  }
  // The buttons' states, left to right.
  std::vector<bool> onStates() const {
    std::vector<bool> states;
    for (const auto& item : bar->items()) {
      states.push_back(item->button()->state() == platform::kControlStateValueOn);
    }
    return states;
  }
  void clickTag(std::size_t index) {
    const auto& button = bar->items().at(index)->button();
    // The point is in the button's own coordinates and depends on its width, so the tags must have
    // been laid out first.
    driver->click(button.get(), {button->bounds().size.width / 2, 5});
  }

  std::shared_ptr<platform::Window> window;
  std::unique_ptr<platform::testing::EventDriver> driver;
  std::shared_ptr<QNTagBarView> bar;
  std::shared_ptr<ActionTarget> target = ActionTarget::make();
};

TEST_F(QNTagBarViewTest, ATagIsASmallToggleButtonForLayoutTitledAndIdentified) {
  auto item = QNTagBarItem::itemWithIdentifier("recent", "Recent");
  EXPECT_EQ(item->identifier(), "recent");
  EXPECT_EQ(item->label(), "Recent");
  const auto& button = item->button();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(button->controlSize(), platform::ControlSize::Small);
  EXPECT_EQ(button->buttonCell()->buttonType(), platform::ButtonType::Toggle);
  EXPECT_EQ(button->title(), "Recent");
  EXPECT_EQ(button->identifier(), "recent");
  EXPECT_TRUE(button->drawRectBlock());
  // The hover callback redraws the tag.
  ASSERT_TRUE(button->hoverAction());
  // Cleared first, so that the flag seen below was set by the callback, which is called here
  // without any mouse event.
  button->setNeedsDisplay(false);
  button->hoverAction()(*button);
  EXPECT_TRUE(button->needsDisplay());
}

TEST_F(QNTagBarViewTest, TheFirstTagAddedIsCurrentAndNothingIsSent) {
  // Wired before the tags are added; otherwise an action sent for the first tag could not be
  // counted.
  bar->setTarget(target);
  bar->setAction("takeAction");
  addTags({"All", "Mouse", "Keys"});
  EXPECT_EQ(bar->currentItem(), bar->items()[0]);
  EXPECT_EQ(onStates(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(target->count(), 0u);
  for (const auto& item : bar->items()) {
    // The buttons report to the bar, which settles their states and sends its own action to its
    // own target.
    EXPECT_EQ(item->button()->superview(), bar.get());
    EXPECT_EQ(item->button()->action(), "tagClicked");
    EXPECT_EQ(item->button()->target(), bar);
  }
}

TEST_F(QNTagBarViewTest, ClicksMoveTheCurrentTagAndSendTheAction) {
  bar->setTarget(target);
  bar->setAction("takeAction");
  addTags({"All", "Mouse", "Keys"});
  // The cases build on each other: states and counts carry over from one click to the next, so
  // their order matters. The first click turns tag 2 on by its own toggle, and the bar turns tag 0
  // off.
  struct ClickCase {
    const char* name;
    std::size_t clicked;
    std::vector<bool> states;
    std::size_t sent;  // actions so far
  };
  for (const ClickCase& c : {
           ClickCase{"another tag", 2, {false, false, true}, 1},
           // Its toggle turns it off; the bar turns it back on, and sends again.
           ClickCase{"the current tag", 2, {false, false, true}, 2},
           ClickCase{"the first again", 0, {true, false, false}, 3},
       }) {
    SCOPED_TRACE(c.name);
    clickTag(c.clicked);
    EXPECT_EQ(onStates(), c.states);
    EXPECT_EQ(bar->currentItem(), bar->items()[c.clicked]);
    ASSERT_EQ(target->count(), c.sent);
    EXPECT_EQ(target->sent.back().action, "takeAction");
    // The sender is the bar and not the clicked button, so a receiver finds out which tag was
    // chosen through currentItem.
    EXPECT_EQ(target->sent.back().sender, bar);
  }
}

TEST_F(QNTagBarViewTest, WithoutAnActionClicksChangeTheTagButSendNothing) {
  bar->setTarget(target);
  addTags({"All", "Mouse"});
  clickTag(1);
  EXPECT_EQ(bar->currentItem(), bar->items()[1]);
  EXPECT_EQ(onStates(), (std::vector<bool>{false, true}));
  EXPECT_EQ(target->count(), 0u);
}

TEST_F(QNTagBarViewTest, NoCurrentItemTurnsEveryTagOff) {
  addTags({"All", "Mouse", "Keys"});
  bar->setCurrentItem(bar->items()[1]);
  EXPECT_EQ(onStates(), (std::vector<bool>{false, true, false}));
  bar->setCurrentItem(nullptr);
  EXPECT_EQ(bar->currentItem(), nullptr);
  EXPECT_EQ(onStates(), (std::vector<bool>{false, false, false}));
}

TEST_F(QNTagBarViewTest, ARemovedTagLeavesOnlyTheList) {
  bar->setTarget(target);
  bar->setAction("takeAction");
  addTags({"All", "Mouse", "Keys"});
  // A copy of the pointer, which keeps the tag and its button usable after the list has dropped
  // it.
  const auto removed = bar->items()[1];
  bar->removeItem(removed);
  EXPECT_EQ(bar->items().size(), 2u);
  EXPECT_EQ(removed->button()->superview(), bar.get());  // until constraints are updated
  EXPECT_EQ(bar->currentItem(), bar->items()[0]);
  // Its button belongs to no item: every tag goes off and none is current.
  driver->click(removed->button().get(), {5, 5});
  EXPECT_EQ(bar->currentItem(), nullptr);
  EXPECT_EQ(onStates(), (std::vector<bool>{false, false}));
  // The action goes out even though no tag is current afterwards, so a receiver has to allow for a
  // null currentItem.
  EXPECT_EQ(target->count(), 1u);
}

TEST_F(QNTagBarViewTest, ButtonsSitSideBySideTenApartAsHighAsTheBar) {
  addTags({"All", "Mouse", "Keyboard"});
  double x = 0;
  for (const auto& item : bar->items()) {
    const auto& button = item->button();
    SCOPED_TRACE(item->label());
    EXPECT_EQ(button->frame().origin.x, x);
    EXPECT_EQ(button->frame().origin.y, 0);
    EXPECT_EQ(button->frame().size.height, 20);
    EXPECT_EQ(button->frame().size.width, button->intrinsicContentSize().width);
    // Ends one gap too far: with widths a, b and c, x is a + b + c + 30 after the loop, while the
    // bar is a + b + c + 20 wide, hence the x - 10 below.
    x += button->frame().size.width + 10;
  }
  // The bar's width follows from the buttons.
  EXPECT_EQ(bar->frame().size.width, x - 10);
  EXPECT_EQ(bar->frame().origin.x, 20);
  // Left edge, then per button top, bottom and the next left edge; last the right edge.
  EXPECT_EQ(bar->tagConstraints().size(), 3u * 3 + 1);
  // A new tag rebuilds them: the old ones are let go.
  const auto old = bar->tagConstraints();
  addTags({"Trackpad"});
  EXPECT_EQ(bar->tagConstraints().size(), 4u * 3 + 1);
  // The list was copied before the tag was added, so the old constraints can still be asked here.
  for (const auto& constraint : old) EXPECT_FALSE(constraint->isActive());
}

TEST_F(QNTagBarViewTest, WithoutTagsTheBarHasNoWidth) {
  // No tag was added that would call for new constraints, so the update is requested by hand
  // before the layout.
  bar->setNeedsUpdateConstraints(true);
  window->layoutIfNeeded();
  // Three per tag plus one gives 0 * 3 + 1 = 1: the closing right edge remains, and it holds the
  // bar's width at 0.
  ASSERT_EQ(bar->tagConstraints().size(), 1u);
  EXPECT_EQ(bar->frame().size.width, 0);
}

// The tag's fill and text colour in its states; the fill is the button's
// bounds rounded by 3 and the title is centred in the bounds in its font.
TEST(QNTagBarItemTest, TagDrawingByState) {
  const auto menuBlue = platform::Color::selectedMenuItemColor()->rgba();
  const auto pressedBlue = platform::Color::selectedMenuItemColor()->shadowWithLevel(0.5)->rgba();
  const auto textBlue = platform::Color::selectedTextBackgroundColor()->rgba();
  const std::array<double, 4> white{1, 1, 1, 1}, black{0, 0, 0, 1};
  struct LookCase {
    const char* name;
    bool on, highlighted, hovered;
    // Empty when no fill may be drawn at all; a clear fill would fail the test too.
    std::optional<std::array<double, 4>> fill;
    std::array<double, 4> text;
  };
  // The cases show the order of precedence: pressed wins over on, and on wins over hovered. The
  // text is white as soon as one of the three holds and black otherwise.
  for (const LookCase& c : {
           LookCase{"off", false, false, false, std::nullopt, black},
           LookCase{"on", true, false, false, menuBlue, white},
           LookCase{"pressed", false, true, false, pressedBlue, white},
           LookCase{"pressed while on", true, true, true, pressedBlue, white},
           LookCase{"hovered", false, false, true, textBlue, white},
           LookCase{"hovered while on", true, false, true, menuBlue, white},
       }) {
    SCOPED_TRACE(c.name);
    auto item = QNTagBarItem::itemWithIdentifier("keys", "Keys");
    const auto& button = item->button();
    button->setFrame(makeRect(0, 0, 60, 20));
    button->setState(c.on ? platform::kControlStateValueOn : platform::kControlStateValueOff);
    button->highlight(c.highlighted);
    button->setIsHovered(c.hovered);
    platform::testing::DrawingCanvas canvas({60, 20}, 1, true);
    button->drawRect(button->bounds());
    const auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
    if (c.fill) {
      ASSERT_EQ(fills.size(), 1u);
      EXPECT_EQ(fills[0].color, *c.fill);
      EXPECT_EQ(fills[0].path,
                platform::BezierPath::roundedRect(makeRect(0, 0, 60, 20), 3, 3)->elements());
    } else {
      EXPECT_TRUE(fills.empty());
    }
    const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Keys");
    EXPECT_EQ(texts[0].color, c.text);
    EXPECT_EQ(texts[0].fontName, button->font()->fontName());
    EXPECT_EQ(texts[0].fontSize, button->font()->pointSize());
    // Centred both ways.
    EXPECT_NEAR(texts[0].rect.origin.x * 2 + texts[0].rect.size.width, 60, 1.5);
    EXPECT_NEAR(texts[0].rect.origin.y * 2 + texts[0].rect.size.height, 20, 1.5);
  }
}

}  // namespace
