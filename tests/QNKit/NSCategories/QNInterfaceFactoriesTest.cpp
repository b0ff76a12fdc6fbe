// The interface factories: labels, pop-ups with represented objects, menu
// items in the fonts of control sizes, sheets that end in callbacks, visual
// effect views and their corner mask, and system buttons.
#include <gtest/gtest.h>

#include "QNKit/NSCategories/QNMenuItemTools.h"
#include "QNKit/NSCategories/QNPopUpButton.h"
#include "QNKit/NSCategories/QNSheetTools.h"
#include "QNKit/NSCategories/QNTextFieldTools.h"
#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/NSCategories/QNVisualEffectViewTools.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/testing/ActionTarget.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/Menu.h"

namespace {

using platform::ControlSize;
using platform::Value;

// Packs size and weight into one number, so a table row needs a single column: bold at 13 points
// gives -13. A title without a font gives 0 as well, just like an item without an attributed
// title.
double fontSizeOf(const platform::MenuItem& item) {
  auto title = item.attributedTitle();
  if (!title) return 0;
  auto font = title->attributeAtIndex(platform::kFontAttributeName, 0).asObject<platform::Font>();
  return font ? font->pointSize() * (font->isBold() ? -1 : 1) : 0;
}

TEST(QNMenuItemToolsTest, FontsAndEnablementFollowTheTable) {
  struct ItemCase {
    const char* name;
    std::shared_ptr<platform::MenuItem> item;
    double fontSize;  // negative for bold; 0 for a plain title
    bool enabled;
  };
  // The rows cover the title factories and their overloads. Both bold forms produce disabled
  // items, although the name of menuItemWithBoldTitle does not mention it.
  for (const ItemCase& c : {
           ItemCase{"plain", QNMenuItemTools::menuItemWithTitle("T", "act", "k"), 0, true},
           ItemCase{"regular", QNMenuItemTools::menuItemWithRegularTitle("T"), 13, true},
           ItemCase{"small", QNMenuItemTools::menuItemWithSmallTitle("T"), 11, true},
           ItemCase{"control size",
                    QNMenuItemTools::menuItemWithTitle("T", "", "", ControlSize::Mini), 9, true},
           ItemCase{"bold", QNMenuItemTools::menuItemWithBoldTitle("T"), -13, false},
           ItemCase{"small bold", QNMenuItemTools::menuItemWithDisabledSmallBoldTitle("T"), -11,
                    false},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.item->title(), "T");
    EXPECT_EQ(fontSizeOf(*c.item), c.fontSize);
    EXPECT_EQ(c.item->isEnabled(), c.enabled);
  }
  auto target = platform::testing::ActionTarget::make();
  // This overload takes an action and a target but no key, so the key equivalent has to be empty.
  auto acting = QNMenuItemTools::menuItemWithRegularTitle("Go", "takeAction", target);
  EXPECT_EQ(acting->action(), "takeAction");
  EXPECT_EQ(acting->target(), target);
  EXPECT_EQ(acting->keyEquivalent(), "");
}

TEST(QNPopUpButtonTest, PairsMakeItemsSeparatorsAndSelectionByObject) {
  // Seven elements: item, separator, item; the unpaired seventh is ignored.
  auto popUp = QNPopUpButton::popupButtonWithObjectsAndTitles(
      {Value("a"), Value("Alpha"), Value::null(), Value::null(), Value("b"), Value("Beta"),
       Value("c")},
      ControlSize::Small, true);
  // Asserted, because the lines below index up to 2. Elements are read in pairs, object first and
  // title second; a pair of two nulls makes the separator.
  ASSERT_EQ(popUp->numberOfItems(), 3u);
  EXPECT_FALSE(popUp->pullsDown());
  EXPECT_EQ(popUp->itemAtIndex(0)->title(), "Alpha");
  EXPECT_TRUE(popUp->itemAtIndex(1)->isSeparatorItem());
  // The control size given for the whole pop-up reaches its items: Small means 11 points, as for
  // the menu items above.
  EXPECT_EQ(fontSizeOf(*popUp->itemAtIndex(2)), 11);

  EXPECT_TRUE(QNPopUpButton::selectItemWithRepresentedObject(*popUp, Value("b")));
  EXPECT_EQ(QNPopUpButton::selectedRepresentedObject(*popUp), Value("b"));
  // No item without an object yet: nothing found, the selection stays.
  EXPECT_FALSE(QNPopUpButton::selectItemWithRepresentedObject(*popUp, Value()));
  // Index 2 is "Beta", chosen above. The separator in between counts as an index too.
  EXPECT_EQ(popUp->indexOfSelectedItem(), 2);

  // An item may have no object; from now on a search for an empty Value has something to find.
  auto none = QNPopUpButton::addItemWithTitle(*popUp, "None", ControlSize::Regular, Value());
  EXPECT_TRUE(none->representedObject().isNull());
  QNPopUpButton::setSelectedRepresentedObject(*popUp, Value());
  EXPECT_EQ(popUp->selectedItem(), none);
  // An empty result here does not mean that nothing is selected, since the chosen item simply has
  // no object. Ask selectedItem to tell the two apart.
  EXPECT_FALSE(QNPopUpButton::selectedRepresentedObject(*popUp));
}

TEST(QNSheetToolsTest, SheetsEndInTheirCallbackAndWithoutOneQuietly) {
  auto window = platform::Window::make(platform::makeRect(0, 0, 400, 300));
  // Both callbacks append here, so the list records the order of the endings as well as their
  // codes.
  std::vector<std::int64_t> codes;
  auto alert = std::make_shared<platform::Alert>();
  alert->addButtonWithTitle("OK");
  alert->addButtonWithTitle("Cancel");
  // Queued before the alert begins; it stands in for a click on the second button, which no one is
  // there to make.
  platform::Alert::queueResponseForTesting(platform::kAlertSecondButtonReturn);
  platform::Alert* seen = nullptr;
  // The callback captures locals by reference, so they have to live until the main queue has been
  // drained below.
  QNAlertTools::beginSheetModalForWindow(alert, window, [&](platform::Alert& a, std::int64_t code) {
    seen = &a;
    codes.push_back(code);
  });
  // The alert's answer is delivered through the main queue; before this line the callback cannot
  // be expected to have run.
  platform::testing::drainMainQueue();
  EXPECT_EQ(seen, alert.get());

  auto sheet = platform::Window::make(platform::makeRect(0, 0, 200, 100));
  std::shared_ptr<platform::Window> endedSheet;
  QNApplicationTools::beginSheet(
      sheet, window, [&](const std::shared_ptr<platform::Window>& s, std::int64_t code) {
        endedSheet = s;
        codes.push_back(code);
      });
  // Ending the sheet runs its callback within the call, so the checks follow without draining the
  // queue. The code 7 is passed through unchanged.
  platform::Application::sharedApplication()->endSheet(sheet, 7);
  EXPECT_EQ(endedSheet, sheet);
  EXPECT_EQ(codes, (std::vector<std::int64_t>{platform::kAlertSecondButtonReturn, 7}));

  // No callback: the sheets still end.
  QNAlertTools::beginSheetModalForWindow(std::make_shared<platform::Alert>(), window, nullptr);
  platform::testing::drainMainQueue();
  // The same window is used as a sheet a second time, which works because the first use has ended.
  QNApplicationTools::beginSheet(sheet, window, nullptr);
  platform::Application::sharedApplication()->endSheet(sheet, 1);
  // Still two codes: the callback from the first use of the sheet is not called again when the
  // second one ends.
  EXPECT_EQ(codes.size(), 2u);
}

TEST(QNVisualEffectViewToolsTest, FormsAndTheCornerMask) {
  using Mode = platform::VisualEffectBlendingMode;
  using State = platform::VisualEffectState;
  struct FormCase {
    std::shared_ptr<platform::VisualEffectView> view;
    Mode mode;
    State state;
  };
  // One material for all rows, so the forms differ in blending mode and state alone.
  const auto m = platform::kVisualEffectMaterialDark;
  // The permanent forms stay active whatever the window does, while the other two follow the
  // window's active state.
  for (const FormCase& c : {
           FormCase{QNVisualEffectViewTools::visualEffectViewWithPermanentBehindWindowMaterial(m),
                    Mode::BehindWindow, State::Active},
           FormCase{QNVisualEffectViewTools::visualEffectViewWithBehindWindowMaterial(m),
                    Mode::BehindWindow, State::FollowsWindowActiveState},
           FormCase{QNVisualEffectViewTools::visualEffectViewWithPermanentWithinWindowMaterial(m),
                    Mode::WithinWindow, State::Active},
           FormCase{QNVisualEffectViewTools::visualEffectViewWithWithinWindowMaterial(m),
                    Mode::WithinWindow, State::FollowsWindowActiveState},
       }) {
    EXPECT_EQ(c.view->material(), m);
    EXPECT_EQ(c.view->blendingMode(), c.mode);
    EXPECT_EQ(c.view->state(), c.state);
    // The views start with an empty frame; whoever places them has to give them a size.
    EXPECT_EQ(c.view->frame(), platform::Rect{});
  }
  auto view = QNVisualEffectViewTools::visualEffectViewWithBehindWindowMaterial(m);
  QNVisualEffectViewTools::applyCornerRadiusMask(*view, 5);
  auto mask = view->maskImage();
  ASSERT_TRUE(mask);
  // Twice the radius plus one: 2 * 5 + 1 = 11. The insets of 5 keep the corners fixed and leave a
  // single middle pixel to be tiled, so one small mask serves a view of any larger size.
  EXPECT_EQ(mask->size(), (platform::Size{11, 11}));
  EXPECT_EQ(mask->capInsets(), (platform::EdgeInsets{5, 5, 5, 5}));
  EXPECT_EQ(mask->resizingMode(), platform::ImageResizingMode::Tile);
  // The corner pixel is cut away, the middle is white.
  auto rep = mask->representations().at(0);
  // Compared with a limit and not with zero, because a smoothed curve may leave a trace of
  // coverage in the corner.
  EXPECT_LT(rep->colorAt(0, 0)[3], 0.5);
  // Pixel (5, 5) is the one between the insets; it has to be fully opaque, as it fills the whole
  // inner area.
  EXPECT_EQ(rep->colorAt(5, 5)[3], 1);
}

TEST(QNToolsTest, SystemButtonsAndTitleColours) {
  auto target = platform::testing::ActionTarget::make();
  struct ButtonCase {
    const char* name;
    std::shared_ptr<platform::Button> button;
    platform::ButtonType type;
    std::string key;
  };
  auto image = std::make_shared<platform::Image>(platform::Size{16, 16});
  // The last argument means different things: for a title it makes the default button, which
  // answers to Return, and for an image false means no border. The bezel style stays Rounded even
  // then.
  for (const ButtonCase& c : {
           ButtonCase{"default", QNTools::systemButtonWithTitle("OK", target, "takeAction", true),
                      platform::ButtonType::MomentaryLight, "\r"},
           ButtonCase{"plain", QNTools::systemButtonWithTitle("No", target, "takeAction", false),
                      platform::ButtonType::MomentaryLight, ""},
           ButtonCase{"borderless image",
                      QNTools::systemButtonWithImage(image, target, "takeAction", false),
                      platform::ButtonType::MomentaryChange, ""},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.button->buttonCell()->buttonType(), c.type);
    EXPECT_EQ(c.button->bezelStyle(), platform::BezelStyle::Rounded);
    EXPECT_EQ(c.button->keyEquivalent(), c.key);
    // The buttons are made for layout by constraints; with the mask still translated, its own
    // constraints would compete with the caller's.
    EXPECT_FALSE(c.button->translatesAutoresizingMaskIntoConstraints());
    // Hugging at required priority keeps a button from being stretched beyond its natural width.
    EXPECT_EQ(c.button->contentHuggingPriorityForOrientation(
                  platform::LayoutConstraintOrientation::Horizontal),
              platform::kLayoutPriorityRequired);
    // Clicks go through the button itself, so the count of 3 after the loop shows that target and
    // action are wired in all three rows.
    c.button->performClick(nullptr);
  }
  EXPECT_EQ(target->count(), 3u);

  // A button may be made without target and action.
  auto button = QNTools::systemButtonWithTitle("Tint", nullptr, "", false);
  QNTools::setButtonTitleColor(*button, platform::Color::rgb(1, 1, 1), false);
  // Reads the colour at the first character. The attribute has to be there, since the pointer is
  // used without a check.
  auto colorOf = [](const platform::AttributedString& s) {
    return s.attributeAtIndex(platform::kForegroundColorAttributeName, 0)
        .asObject<platform::Color>()
        ->rgba();
  };
  EXPECT_EQ(colorOf(button->attributedTitle()), (std::array<double, 4>{1, 1, 1, 1}));
  const auto pressed = colorOf(button->attributedAlternateTitle());
  // The alternate title gets a darker tone of the given colour: the 1 of white becomes 0.4. It is
  // a computed value, hence the tolerance.
  EXPECT_NEAR(pressed[0], 0.4, 1e-9);
  // Two attributes at the start of the title: the colour stands beside another one and has not
  // replaced the whole set.
  EXPECT_EQ(button->attributedTitle().attributesAtIndex(0).count(), 2u);
}

TEST(QNTextFieldToolsTest, LabelsAreStaticAndSizedToTheirText) {
  auto label = QNTextFieldTools::labelWithText(std::string("Name:"), ControlSize::Small,
                                               platform::Color::rgb(1, 0, 0), true, false);
  EXPECT_EQ(label->stringValue(), "Name:");
  EXPECT_EQ(label->font()->pointSize(), 11);
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isSelectable());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_FALSE(label->drawsBackground());
  EXPECT_TRUE(label->cell()->usesSingleLineMode());
  EXPECT_GT(label->frame().size.width, 0);
  // Measured against a practically unlimited area, so this is the natural size of the text,
  // without wrapping or cutting.
  EXPECT_EQ(label->frame().size, label->sizeThatFits({1e9, 1e9}));
  // The last argument was false, so the label is placed by its frame. The label below passes true
  // and is left to constraints.
  EXPECT_TRUE(label->translatesAutoresizingMaskIntoConstraints());
  auto laidOut = QNTextFieldTools::labelWithText(std::string("Name:"), ControlSize::Small, nullptr,
                                                 true, true);
  EXPECT_FALSE(laidOut->translatesAutoresizingMaskIntoConstraints());
  // Required resistance keeps the layout from squeezing the label and cutting its text.
  EXPECT_EQ(laidOut->contentCompressionResistancePriorityForOrientation(
                platform::LayoutConstraintOrientation::Horizontal),
            platform::kLayoutPriorityRequired);
  {
    platform::testing::DrawingCanvas canvas({200, 40});
    label->displayInContext(canvas.context());
    const auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
    // Asserted before texts[0] is read. A single operation also shows that the text is drawn in
    // one piece.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Name:");
  }
  // Nothing given: the field's own text and font stay.
  auto bare = QNTextFieldTools::labelWithText(std::nullopt, std::shared_ptr<platform::Font>(),
                                              nullptr, false, false);
  EXPECT_EQ(bare->stringValue(), "");
  // A null font leaves the field's own font in place; the label does not end up without one.
  EXPECT_TRUE(bare->font());
}

}  // namespace
