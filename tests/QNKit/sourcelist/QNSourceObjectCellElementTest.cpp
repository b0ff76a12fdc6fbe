// Source-list cell elements: the hover bit their type or visibility brings,
// their size by type (badge rule, button room, menu arrows), the badge
// background and foreground colour tables, their drawing on the recording
// context (pill, gradient button, arrows, fading text), and menu buttons
// running their menu through the cell's delegate.
#include "QNKit/sourcelist/QNSourceObjectCellElement.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QNKit/sourcelist/QNSourceObjectCell.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

namespace source_element_test {

using platform::DrawingOpKind;
using platform::makeRect;
using platform::Rect;
using platform::Size;

// Builds an element from the three values the tests vary. The other arguments are fixed and there
// is no image, so sizes rest on the text and the type.
std::shared_ptr<QNSourceObjectCellElement> make(std::int32_t type, std::string text = "12",
                                                std::int32_t visibility = 0) {
  return QNSourceObjectCellElement::elementWithType(type, 2, 0, visibility, nullptr,
                                                    std::move(text));
}

// Splits a colour into red, green, blue and alpha for comparison by component. The colour is
// dereferenced unchecked, so it must not be null.
std::array<double, 4> rgba(const std::shared_ptr<const platform::Color>& color) {
  return {color->redComponent(), color->greenComponent(), color->blueComponent(),
          color->alphaComponent()};
}

class ElementTest : public ::testing::Test {
 protected:
  // The cell and view are handed to the sizing, colour and drawing calls. They are made anew for
  // each test, so a delegate set in one does not reach the next.
  std::shared_ptr<QNSourceObjectCell> cell = std::make_shared<QNSourceObjectCell>();
  std::shared_ptr<platform::View> view = std::make_shared<platform::View>(makeRect(0, 0, 200, 24));
  // Measures with the attributes the class falls back on, so the expected sizes follow the font's
  // real metrics instead of fixed numbers.
  Size textSize(const std::string& text) const {
    return platform::StringDrawing::sizeWithAttributes(
        text, QNSourceObjectCellElement::defaultBadgeTextAttributes());
  }
};

TEST_F(ElementTest, ElementsThatComeAndGoWithTheMouseHearIt) {
  struct Case {
    std::int32_t type, visibility, mask;
  };
  // Type and visibility can each bring the bit. With type 0, visibilities 1 and 2 set it while 0
  // and 4 do not; with visibility 0, types 1, 4 and 5 set it by themselves.
  for (const Case& c :
       {Case{0, 0, 0}, Case{0, 1, 1}, Case{0, 2, 1}, Case{0, 4, 0}, Case{1, 0, 1}, Case{2, 0, 0},
        Case{3, 0, 0}, Case{4, 0, 1}, Case{5, 0, 1}, Case{6, 0, 0}}) {
    EXPECT_EQ(make(c.type, "x", c.visibility)->eventHandlerMask(), c.mask)
        << c.type << "/" << c.visibility;
  }
  auto element = make(0);
  EXPECT_EQ(element->imageTextSpacing(), 5);
  EXPECT_EQ(element->imageSpacing(), 2);
  EXPECT_EQ(element->dropDownArrowWidth(), 7);
  EXPECT_EQ(element->popupArrowWidth(), 5);
  // Text attributes stay unset until the element is first sized.
  EXPECT_TRUE(element->textAttributes().isNone());
}

TEST_F(ElementTest, SizesFollowTheTypesRules) {
  const Rect frame = makeRect(0, 0, 200, 24);
  const Size text = textSize("12");
  // A badge is the text height plus 6, at least 14 and at most the frame height less 4. For a text
  // 16 high in this 24-point frame that is 22, cut to 20. In a 16-point frame the upper bound is
  // 12 and wins over the minimum of 14.
  const double badgeHeight = std::min(20.0, std::max(14.0, text.height + 6));
  struct Case {
    std::int32_t type, buttonType;
    double width, height;
  };
  // Types 0 and 1 add the badge height to the text width, room for the rounded ends. Types 4 to 6
  // add 10 and take the text height plus 6 without the badge's limits. Button type 3 adds 12 and
  // type 2 adds 10, which matches an arrow of 7 or 5 points plus 5 of spacing. Type 7 has no size
  // at all.
  const Case cases[] = {
      {0, 0, std::ceil(text.width + badgeHeight), std::ceil(badgeHeight)},
      {1, 3, std::ceil(text.width + badgeHeight + 12), std::ceil(badgeHeight)},
      {2, 3, std::ceil(text.width), std::ceil(badgeHeight)},  // icons take no arrow room
      {4, 0, std::ceil(text.width + 10), std::ceil(text.height + 6)},
      {5, 2, std::ceil(text.width + 10 + 10), std::ceil(text.height + 6)},
      {6, 3, std::ceil(text.width + 10 + 12), std::ceil(text.height + 6)},
      {7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto element = make(c.type);
    // The button type is set apart from the element type. The element type decides whether arrow
    // room counts: with button type 3, type 1 grows by 12 and type 2 does not.
    element->setButtonType(c.buttonType);
    EXPECT_EQ(element->sizeForCellFrame(frame, 2, 3, 14, *cell, *view), (Size{c.width, c.height}))
        << c.type;
  }
  // The first sizing sets the class's attributes.
  auto element = make(0);
  // Called for its side effect on the text attributes; the size is not needed.
  element->sizeForCellFrame(frame, 2, 3, 14, *cell, *view);
  EXPECT_EQ(element->textAttributes(), QNSourceObjectCellElement::defaultBadgeTextAttributes());
  // A new text is measured anew.
  const double twoDigits = element->sizeForCellFrame(frame, 2, 3, 14, *cell, *view).width;
  element->setText("12345");
  EXPECT_GT(element->sizeForCellFrame(frame, 2, 3, 14, *cell, *view).width, twoDigits);
  // A badge never grows past the frame less its spacing.
  EXPECT_EQ(make(0)->sizeForCellFrame(makeRect(0, 0, 200, 16), 2, 3, 14, *cell, *view).height, 12);
  // An image adds its fitted width and the spacing to the text.
  auto icon = QNSourceObjectCellElement::elementWithType(
      2, 2, 0, 0, std::make_shared<platform::Image>(Size{40, 40}), "12");
  // The 40 by 40 image is fitted to 20 by 20, the frame height of 24 less 4. The width is then the
  // text plus 20 for the image and 5 of spacing, and the expected height works out at 20.
  EXPECT_EQ(icon->sizeForCellFrame(frame, 2, 3, 14, *cell, *view),
            (Size{std::ceil(text.width + 20 + 5), 26 > 20 ? 20.0 : 26.0}));
}

TEST_F(ElementTest, BadgeBackgroundColoursFollowTheStateTable) {
  using C = std::array<double, 4>;
  const C blueGrey{0.6, 0.66, 0.72, 1}, lightBlueGrey{0.7, 0.76, 0.82, 1};
  const C white{1, 1, 1, 1}, pressed{0.9, 0.9, 0.9, 1};
  struct Case {
    std::int32_t type;
    QNSourceObjectCellState state;
    C colour;
  };
  // Pressed wins over the normal bit. Hovering lightens type 0, from 0.66 to 0.77 when inactive
  // and from blue-grey to its lighter shade when active, but leaves type 1 as it was. Selected
  // gives white, and a state with no bits falls back to blue-grey.
  const Case cases[] = {
      {0, QNSourceObjectCellStatePressed | QNSourceObjectCellStateNormal, pressed},
      {0, QNSourceObjectCellStateNormal | QNSourceObjectCellStateInactive, {0.66, 0.66, 0.66, 1}},
      {0,
       QNSourceObjectCellStateNormal | QNSourceObjectCellStateInactive |
           QNSourceObjectCellStateElementHovered,
       {0.77, 0.77, 0.77, 1}},
      {1,
       QNSourceObjectCellStateNormal | QNSourceObjectCellStateInactive |
           QNSourceObjectCellStateElementHovered,
       {0.66, 0.66, 0.66, 1}},
      {0, QNSourceObjectCellStateNormal, blueGrey},
      {0, QNSourceObjectCellStateNormal | QNSourceObjectCellStateElementHovered, lightBlueGrey},
      {1, QNSourceObjectCellStateNormal | QNSourceObjectCellStateElementHovered, blueGrey},
      {0, QNSourceObjectCellStateSelected, white},
      {0, 0, blueGrey},
  };
  for (const Case& c : cases) {
    const auto colour = make(c.type)->badgeBackgroundColorForState(c.state, *cell, *view);
    // Compared by component with a small tolerance, as colour components may pick up rounding
    // errors.
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(rgba(colour)[i], c.colour[i], 1e-6) << c.type << "/" << c.state;
    }
  }
}

TEST_F(ElementTest, ForegroundColoursFollowTheTypeAndStateTable) {
  using C = std::array<double, 4>;
  const C blueGrey{0.6, 0.66, 0.72, 1}, lightBlueGrey{0.7, 0.76, 0.82, 1};
  const C white{1, 1, 1, 1}, dark{0.1, 0.1, 0.1, 1}, custom{1, 0, 0, 1};
  // The selected states below leave the normal bit out, so they check the selected bit without it.
  const QNSourceObjectCellState none = QNSourceObjectCellStateNormal;
  const QNSourceObjectCellState hov =
      QNSourceObjectCellStateNormal | QNSourceObjectCellStateElementHovered;
  const QNSourceObjectCellState sel = QNSourceObjectCellStateSelected;
  const QNSourceObjectCellState selHov = sel | QNSourceObjectCellStateElementHovered;
  struct Case {
    std::int32_t type;
    bool withUnselected;
    std::array<C, 4> colours;  // none, hovered, selected, selected and hovered
  };
  // Types 0 and 9 share a row: white text, turning blue-grey once selected, where the pill itself
  // is white. Type 1 is blue-grey at rest and white when hovered, which is when it has a pill
  // behind it. The colour set for unselected text shows at rest for types 1 and 5, at rest and
  // hovered for type 3, in all four states for type 6, and not at all for types 0 and 4.
  const Case cases[] = {
      {0, true, {white, white, blueGrey, lightBlueGrey}},
      {9, false, {white, white, blueGrey, lightBlueGrey}},
      {1, false, {blueGrey, white, white, blueGrey}},
      {1, true, {custom, white, white, blueGrey}},
      {2, false, {blueGrey, lightBlueGrey, white, lightBlueGrey}},
      {3, true, {custom, custom, white, lightBlueGrey}},
      {4, true, {dark, dark, dark, dark}},
      {5, false, {dark, dark, {1, 1, 1, 1}, dark}},
      {5, true, {custom, dark, {1, 1, 1, 1}, dark}},
      {6, true, {custom, custom, custom, custom}},
  };
  for (const Case& c : cases) {
    auto element = make(c.type);
    // Pure red appears nowhere else in the table, so it shows exactly where the custom colour is
    // used.
    if (c.withUnselected) element->setUnselectedTextColor(platform::Color::calibratedRGB(1, 0, 0));
    // The order must match the colours array of the cases, which is read with the same index.
    const QNSourceObjectCellState states[] = {none, hov, sel, selHov};
    for (int s = 0; s < 4; ++s) {
      const auto colour = element->badgeForegroundColorForState(states[s], *cell, *view);
      for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(rgba(colour)[i], c.colours[s][i], 1e-6) << c.type << " state " << s;
      }
    }
  }
  // Inactive greys for the badge types, and pressed buttons in white.
  EXPECT_NEAR(
      rgba(make(1)->badgeForegroundColorForState(
          QNSourceObjectCellStateNormal | QNSourceObjectCellStateInactive, *cell, *view))[0],
      0.66, 1e-6);
  // Without the pressed bit this type's text is the dark 0.1, so the bit alone turns it white.
  EXPECT_NEAR(
      rgba(make(4)->badgeForegroundColorForState(QNSourceObjectCellStatePressed, *cell, *view))[0],
      1, 1e-6);
  EXPECT_NEAR(
      rgba(make(0)->badgeForegroundColorForState(QNSourceObjectCellStatePressed, *cell, *view))[0],
      1, 1e-6);  // white as without the pressed bit
}

TEST_F(ElementTest, ABadgeIsAPillWithItsTextOnIt) {
  // The drawing calls below are given no context; the canvas records what is drawn while it is in
  // place, sorted out later by kind of operation.
  platform::testing::DrawingCanvas canvas({200, 24}, 1, true);
  auto badge = make(0);
  const Rect rect = makeRect(150, 3, 30, 18);
  badge->drawInRect(rect, QNSourceObjectCellStateNormal, makeRect(0, 0, 200, 24), *cell, *view);
  const auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
  // Asserted because the next line indexes the list, and exactly one because a second fill would
  // mean something else was drawn behind the text.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, rect);
  // Index 2 is the blue component, 0.72 in the blue-grey of an unselected badge.
  EXPECT_NEAR(fills[0].color[2], 0.72, 1e-6);
  const auto texts = canvas.opsOfKind(DrawingOpKind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "12");
  EXPECT_EQ(texts[0].color, (std::array<double, 4>{1, 1, 1, 1}));

  // Selected: a white pill with blue-grey text.
  canvas.recorder().clear();
  // The same element is drawn again with another state, so the colours come from the state passed
  // in and nothing is carried over from the first drawing.
  badge->drawInRect(rect, QNSourceObjectCellStateSelected, makeRect(0, 0, 200, 24), *cell, *view);
  EXPECT_EQ(canvas.opsOfKind(DrawingOpKind::Fill).at(0).color, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_NEAR(canvas.opsOfKind(DrawingOpKind::Text).at(0).color[0], 0.6, 1e-6);

  // A hover badge away from the mouse has no pill.
  canvas.recorder().clear();
  make(1)->drawInRect(rect, QNSourceObjectCellStateNormal, makeRect(0, 0, 200, 24), *cell, *view);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::Fill).empty());
  // The text is drawn even when the pill is left out.
  EXPECT_EQ(canvas.opsOfKind(DrawingOpKind::Text).size(), 1u);
}

TEST_F(ElementTest, APressedButtonDrawsTheDarkerGradientAndWhiteText) {
  platform::testing::DrawingCanvas canvas({200, 24}, 1, true);
  auto button = make(4, "Go");
  const Rect rect = makeRect(10, 2, 40, 20);
  button->drawInRect(rect, QNSourceObjectCellStatePressed | QNSourceObjectCellStateNormal,
                     makeRect(0, 0, 200, 24), *cell, *view);
  const auto gradients = canvas.opsOfKind(DrawingOpKind::LinearGradient);
  ASSERT_EQ(gradients.size(), 1u);
  // Both stops are indexed below, so their number is asserted first.
  ASSERT_EQ(gradients[0].stops.size(), 2u);
  EXPECT_NEAR(gradients[0].stops[0].color->whiteComponent(), 0.7, 1e-6);
  EXPECT_NEAR(gradients[0].stops[1].color->whiteComponent(), 0.5, 1e-6);
  const auto strokes = canvas.opsOfKind(DrawingOpKind::Stroke);
  ASSERT_EQ(strokes.size(), 1u);
  // The outline is inset by half a point, to (10.5, 2.5, 39, 19). A line is drawn centred on its
  // path, so a one-point stroke then covers whole pixels and stays inside the button.
  EXPECT_EQ(strokes[0].rect, platform::insetRect(rect, 0.5, 0.5));
  EXPECT_NEAR(strokes[0].color[3], 0.2, 1e-6);
  EXPECT_EQ(canvas.opsOfKind(DrawingOpKind::Text).at(0).color, (std::array<double, 4>{1, 1, 1, 1}));

  // Cleared before the second drawing; otherwise at(0) would find the pressed button's gradient
  // again.
  canvas.recorder().clear();
  button->drawInRect(rect, QNSourceObjectCellStateNormal, makeRect(0, 0, 200, 24), *cell, *view);
  // The stops are copied out of the returned list, so they can be read after it is gone. At rest
  // they sit at 0.2 and 0.8, leaving a flat band of colour at either end of the gradient.
  const auto normal = canvas.opsOfKind(DrawingOpKind::LinearGradient).at(0).stops;
  EXPECT_NEAR(normal[0].location, 0.2, 1e-9);
  EXPECT_NEAR(normal[1].location, 0.8, 1e-9);
  // A hover button draws no button away from the mouse.
  canvas.recorder().clear();
  make(5, "Go")->drawInRect(rect, QNSourceObjectCellStateNormal, makeRect(0, 0, 200, 24), *cell,
                            *view);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::LinearGradient).empty());
}

TEST_F(ElementTest, MenuButtonsDrawTheirArrows) {
  platform::testing::DrawingCanvas canvas({200, 24}, 1, true);
  auto pullDown = make(4, "");
  // The arrow depends on the button type, which has to be set before drawing. A pull-down button
  // gets one triangle 7 wide and 5 high, centred in the height of the rectangle.
  pullDown->setButtonType(QNSourceObjectCellElementButtonPullDown);
  pullDown->drawArrowsInRect(makeRect(10, 2, 7, 20), QNSourceObjectCellStateNormal,
                             makeRect(0, 0, 200, 24), *cell, *view);
  auto fills = canvas.opsOfKind(DrawingOpKind::Fill);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, makeRect(10, 9, 7, 5));  // t = 2 + floor(15 / 2)
  canvas.recorder().clear();
  auto popUp = make(6, "");
  popUp->setButtonType(QNSourceObjectCellElementButtonPopUp);
  popUp->drawArrowsInRect(makeRect(10, 2, 7, 20), QNSourceObjectCellStateNormal,
                          makeRect(0, 0, 200, 24), *cell, *view);
  fills = canvas.opsOfKind(DrawingOpKind::Fill);
  // One fill for two triangles means they share a single path, so the recorded rectangle is the
  // bounds of both.
  ASSERT_EQ(fills.size(), 1u);
  // The pair is 10 high, so it starts at 2 + (20 - 10) / 2 = 7. Its width is the pop-up arrow's 5,
  // not the 7 of the rectangle, and it keeps to the left edge.
  EXPECT_EQ(fills[0].rect, makeRect(10, 7, 5, 10));  // both triangles
  // Icons draw none.
  canvas.recorder().clear();
  auto icon = make(2, "");
  // The button type is one that draws arrows elsewhere, so it is the element type that holds them
  // back here.
  icon->setButtonType(QNSourceObjectCellElementButtonPopUp);
  icon->drawArrowsInRect(makeRect(10, 2, 7, 20), QNSourceObjectCellStateNormal,
                         makeRect(0, 0, 200, 24), *cell, *view);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::Fill).empty());
}

TEST_F(ElementTest, TextWiderThanItsRoomFadesOutOverItsLastPoints) {
  struct Case {
    double overflow, fade;
  };
  // One label is too long by 50 points and the other by just 6.
  for (const Case& c : {Case{50, 20}, Case{6, 6}}) {
    platform::testing::DrawingCanvas canvas({300, 24}, 1, true);
    auto plain = make(2, "A rather long label");
    // The room is the measured text less the overflow, so the label is too wide by that amount
    // whatever the font measures.
    const double width = textSize("A rather long label").width - c.overflow;
    plain->drawInRect(makeRect(10, 2, width, 20), QNSourceObjectCellStateNormal,
                      makeRect(0, 0, 300, 24), *cell, *view);
    const auto masks = canvas.opsOfKind(DrawingOpKind::ClipMask);
    // The text is drawn once, under a single mask, rather than being cut short or drawn in pieces.
    ASSERT_EQ(masks.size(), 1u) << c.overflow;
    ASSERT_EQ(canvas.opsOfKind(DrawingOpKind::Text).size(), 1u);
  }
  // Text that fits draws without a mask.
  platform::testing::DrawingCanvas canvas({300, 24}, 1, true);
  make(2, "Short")
      ->drawInRect(makeRect(10, 2, 200, 20), QNSourceObjectCellStateNormal, makeRect(0, 0, 300, 24),
                   *cell, *view);
  EXPECT_TRUE(canvas.opsOfKind(DrawingOpKind::ClipMask).empty());
}

// Hands out a menu and hears what came of it.
class MenuDelegate : public QNSourceObjectCellDelegate {
 public:
  // Answers for the two operations this delegate implements and no others, so the element can tell
  // which calls it may make.
  bool respondsToSourceObjectCellOperation(QNSourceObjectCellDelegateOperation op) const override {
    return op == QNSourceObjectCellDelegateOperation::MenuForElement ||
           op == QNSourceObjectCellDelegateOperation::ItemWasSelectedInMenu;
  }
  std::shared_ptr<platform::Menu> sourceObjectCellMenuForElement(QNSourceObjectCell&,
                                                                 QNSourceObjectCellElement&,
                                                                 std::int64_t* index) override {
    // The index works both ways: the caller's value is noted first, then replaced by 1, which
    // picks the second item as the one the menu opens at. A null menu means there is nothing to
    // show.
    askedIndex = *index;
    *index = 1;
    return menu;
  }
  void sourceObjectCellItemWasSelectedInMenu(QNSourceObjectCell&,
                                             const std::shared_ptr<platform::MenuItem>& item,
                                             bool chosen,
                                             const std::shared_ptr<platform::Menu>&) override {
    // Both outcomes are kept, the chosen flag telling a choice from a dismissal.
    heard.push_back({item, chosen});
  }
  std::shared_ptr<platform::Menu> menu;
  std::int64_t askedIndex = 0;
  std::vector<std::pair<std::shared_ptr<platform::MenuItem>, bool>> heard;
};

TEST_F(ElementTest, AMenuButtonRunsItsMenuAndEndsTheTrackingWithoutAClick) {
  // The test keeps its own reference to the delegate, to swap its menu and read what it heard.
  auto delegate = std::make_shared<MenuDelegate>();
  cell->setDelegate(delegate);
  const Rect rect = makeRect(100, 4, 30, 16);
  // The point (110, 10) lies inside the element's rectangle, which runs from 100 to 130 and from 4
  // to 20.
  const auto event = platform::UIEvent::mouseEventWithType(platform::kUIEventTypeLeftMouseDown,
                                                           {110, 10}, 0, 0, 0, 1, 1);
  auto element = make(4, "Sort");
  // True means tracking goes on as for an ordinary click. No button type has been set yet, so no
  // menu is involved.
  EXPECT_TRUE(element->beginTrackingInRect(rect, *event, {110, 10}, true, *cell, *view));
  element->setButtonType(QNSourceObjectCellElementButtonPopUp);
  // No menu from the delegate: an ordinary clickable element.
  EXPECT_TRUE(element->beginTrackingInRect(rect, *event, {110, 10}, true, *cell, *view));

  delegate->menu = std::make_shared<platform::Menu>();
  delegate->menu->setAutoenablesItems(false);
  delegate->menu->addItemWithTitle("Name", "", "");
  auto date = delegate->menu->addItemWithTitle("Date", "", "");
  // The choice is queued before the menu opens, because the menu runs inside beginTrackingInRect
  // and has finished when that returns. Index 1 is "Date".
  platform::Menu::queueChoiceForTesting(1);
  // False tells the caller that the press is used up: the menu has already run, so no click
  // follows.
  EXPECT_FALSE(element->beginTrackingInRect(rect, *event, {110, 10}, true, *cell, *view));
  // The recorded value started at 0, so -1 shows that the delegate was asked and that no item was
  // proposed to it.
  EXPECT_EQ(delegate->askedIndex, -1);
  ASSERT_EQ(delegate->heard.size(), 1u);
  EXPECT_EQ(delegate->heard[0].first, date);
  EXPECT_TRUE(delegate->heard[0].second);

  // The queued choice was used up by the first menu, so this one closes without a choice. The
  // delegate is told all the same, with the flag false.
  element->setButtonType(QNSourceObjectCellElementButtonPullDown);
  EXPECT_FALSE(element->beginTrackingInRect(rect, *event, {110, 10}, true, *cell, *view));
  ASSERT_EQ(delegate->heard.size(), 2u);
  EXPECT_FALSE(delegate->heard[1].second);  // nothing queued: dismissed
  const auto popUps = platform::Menu::popUpsForTesting();
  // Two menus were shown: the earlier attempts, without a button type or without a menu, opened
  // none.
  ASSERT_EQ(popUps.size(), 2u);
  // The pop-up menu opens over the button, offset by -16 and 3 from its origin (100, 4), and is
  // positioned by the item at the delegate's index.
  EXPECT_EQ(popUps[0].location, (platform::Point{84, 7}));
  EXPECT_EQ(popUps[0].positioningItem, date);
  // The pull-down menu opens at the button's left edge, 5 points past its far side: 4 + 16 + 5 =
  // 25. It has no positioning item, although the delegate gave index 1 again.
  EXPECT_EQ(popUps[1].location, (platform::Point{100, 25}));
  EXPECT_EQ(popUps[1].positioningItem, nullptr);
  EXPECT_EQ(popUps[1].view, view.get());
}

}  // namespace source_element_test
