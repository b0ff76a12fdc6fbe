/*
 * Tests the preferences window from its parts up to the whole: slider labels, the action menu,
 * single rows, then the window with its panes, and last a rendered pane against a reference image.
 * The user defaults are the meeting point, so a test either writes a key and looks at the controls
 * or operates a control and reads the key. Showing, fading and resizing take time, so the main
 * loop has to run before geometry is compared; the fixture's open and showPane do that.
 */
#include "app/shell/TWPrefsWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/Tarnwell.h"
#include "app/engine/TarnwellPreferenceKeys.h"
#include "app/shell/TWPrefs.h"
#include "app/shell/TWPrefsOption.h"
#include "app/shell/TWPrefsSliders.h"
#include "platform/core/KeyValueCoding.h"
#include "platform/storage/UserDefaults.h"
#include "platform/storage/UserDefaultsController.h"
#include "platform/testing/ReferenceImage.h"
#include "platform/testing/RunLoopPump.h"
#include "platform/ui/Application.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ToolbarItem.h"
#include "tests/app/engine/EngineTestSupport.h"

namespace {

using platform::makeRect;
using platform::Rect;
using platform::Value;
namespace pt = platform::testing;

// Writes through the shared controller, so rows and controls that follow the key hear it as a
// change made elsewhere.
void setKey(const std::string& key, const Value& value) {
  platform::setValueForKeyPath(*platform::UserDefaultsController::sharedUserDefaultsController(),
                               "values." + key, value);
}
Value keyValue(const std::string& key) {
  return platform::UserDefaultsController::sharedUserDefaultsController()->valueForPrefsKey(key);
}

// The window object is made on demand by open. A test that needs a handler creates it first, sets
// the handler and then opens, and open keeps that object.
class TWPrefsWindowTest : public tarnwell::testing::EngineTest {
 protected:
  void TearDown() override {
    // Row tests never make a window, so prefs may be null here. An open window is closed before
    // its owner is released.
    if (prefs) prefs->close();
    prefs.reset();
    EngineTest::TearDown();
  }
  // Opens the window and lets the stripes fade in and the window fit.
  void open() {
    if (!prefs) prefs = TWPrefsWindow::create();
    prefs->open();
    settle();
  }
  // One second has to outlast the fade and the resizing. If either is made slower, this has to
  // grow, or frames are read halfway through.
  static void settle() { pt::runMainFor(1); }
  // The window's top edge on the screen.
  double top() const { return platform::maxY(prefs->window()->frame()); }
  void showPane(const char* pane) {
    // switchPaneContents takes the pane from the toolbar's selection, so the selection has to be
    // set before the call.
    prefs->windowToolbar()->setSelectedItemIdentifier(pane);
    prefs->switchPaneContents(nullptr);
    settle();
  }
  // Searches by the exact displayed title, so rewording a row means changing the tests that look
  // it up. A miss is recorded as a failure and returns null.
  std::shared_ptr<TWPrefsOption> row(const std::string& title) {
    for (const auto& option : prefs->options()) {
      if (option->labelText() == title) return option;
    }
    ADD_FAILURE() << "no row " << title;
    return nullptr;
  }

  std::shared_ptr<TWPrefsWindow> prefs;
};

// --- Sliders -------------------------------------------------------------

struct SegmentRow {
  const char* label;
  double from, to;
  unsigned alignment;
};

TEST(TWPrefsSlidersTest, SegmentsAreTheTable) {
  // The sizes are asserted first because the loop indexes both lists. A failed ASSERT leaves the
  // lambda alone, so the other table is still checked.
  auto check = [](const QNLabelSliderSegments& segments, const std::vector<SegmentRow>& rows) {
    ASSERT_EQ(segments.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(segments[i]->label(), rows[i].label);
      EXPECT_EQ(segments[i]->fromValue, rows[i].from) << rows[i].label;
      EXPECT_EQ(segments[i]->toValue, rows[i].to) << rows[i].label;
      EXPECT_EQ(segments[i]->sliderLabelAlignment, rows[i].alignment) << rows[i].label;
      EXPECT_TRUE(segments[i]->showInSlider);
      EXPECT_TRUE(segments[i]->labelForValueBlock);
    }
  };
  // The three sensitivity ranges meet at -1 and 1 and cover -100 to 100 without a gap.
  check(TWPrefsSliders::sensitivitySegments(),
        {{"Later", -100, -1, 0}, {"Default", -1, 1, 2}, {"Sooner", 1, 100, 1}});
  // "Never" is the single point 0, where the second range also begins. The label of that range is
  // the text for its upper end: 1.25 + 0.5 = 1.75, shown as 1.8.
  check(TWPrefsSliders::delaySegments(), {{"Never", 0, 0, 0}, {"After 1.8 seconds", 0, 1.25, 1}});
}

struct KnobCase {
  double value;
  const char* text;
};

TEST(TWPrefsSlidersTest, SensitivityKnobShowsDefaultOrAPercentage) {
  // The percentage is minus half the value, cut toward zero: 41.7 gives -20.85 and shows -20 %,
  // and -3 gives 1.5 and shows 1 %. Strictly between -1 and 1 the text is "Default"; 1 itself is
  // already a percentage, and its -0.5 shows as 0 % without a sign.
  const KnobCase cases[] = {{0, "Default"}, {0.5, "Default"}, {-0.9, "Default"},
                            {40, "-20 %"},  {41.7, "-20 %"},  {-100, "50 %"},
                            {100, "-50 %"}, {1, "0 %"},       {-3, "1 %"}};
  for (const KnobCase& c : cases) {
    EXPECT_EQ(TWPrefsSliders::sensitivityKnobLabel(c.value), c.text) << c.value;
  }
  // The segments' callbacks answer the same.
  auto segments = TWPrefsSliders::sensitivitySegments();
  EXPECT_EQ(segments[2]->labelForValue(40), "-20 %");
}

TEST(TWPrefsSlidersTest, DelayKnobShowsNeverOrTheEnginesDelay) {
  // The text is the value plus half a second, to one decimal: 0.1 becomes 0.6 and 1.25 becomes
  // 1.75, shown as 1.8. Zero is the exception and means never, not half a second.
  const KnobCase cases[] = {{0, "Never"},
                            {0.1, "After 0.6 seconds"},
                            {1.25, "After 1.8 seconds"},
                            {0.5, "After 1.0 seconds"}};
  for (const KnobCase& c : cases) {
    EXPECT_EQ(TWPrefsSliders::delayKnobLabel(c.value), c.text) << c.value;
  }
}

// --- Action menus ----------------------------------------------------------

TEST(TWPrefsActionMenuTest, ItemIndexIsTheActionCodeAndTheCurrentOneIsChecked) {
  auto menu = TWPrefsWindow::puckActionsMenuPreselect(kTarnwellActionNextSpace);
  EXPECT_EQ(menu->title(), "");
  ASSERT_EQ(menu->numberOfItems(), 10u);
  for (TarnwellActionCode code = 0; code < 10; ++code) {
    auto item = menu->itemAtIndex(code);
    // The separator takes up code 1. Removing it would move each later item down by one, and a
    // chosen index would then stand for the wrong action.
    if (code == 1) {
      EXPECT_TRUE(item->isSeparatorItem());
      continue;
    }
    EXPECT_EQ(item->title(), Tarnwell::nameForActionCode(code));
    // The items have no action of their own; the pop-up button that holds the menu sends its
    // action once an item is selected.
    EXPECT_EQ(item->action(), "");
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_EQ(item->state(), code == kTarnwellActionNextSpace ? platform::MenuItemState::On
                                                              : platform::MenuItemState::Off);
  }
}

// --- Rows ------------------------------------------------------------------

TEST_F(TWPrefsWindowTest, SwitchRowGeometry) {
  auto option = TWPrefsOption::initWithImage(nullptr, "Title", "PuckEnabled", nullptr);
  option->compose();
  EXPECT_EQ(option->labelBackgroundView()->frame(), makeRect(0, 0, 500, 48));
  ASSERT_TRUE(option->labelSwitchView());
  // The numbers follow from the 500 by 48 bar: 500 - 64 - 20 = 416 leaves 20 points at the right,
  // and (48 - 30) / 2 = 9 centres the switch.
  EXPECT_EQ(option->labelSwitchView()->frame(), makeRect(416, 9, 64, 30));
  // A flexible left margin keeps the switch at the right edge when the bar gets wider.
  EXPECT_EQ(option->labelSwitchView()->autoresizingMask(), platform::kViewMinXMargin);
  EXPECT_EQ(option->labelSwitchView()->superview(), option->labelBackgroundView().get());
  EXPECT_FALSE(option->labelButtonView());
  EXPECT_EQ(option->labelStripeStackItem()->view(), option->labelBackgroundView());
  EXPECT_FALSE(option->labelStripeStackItem()->showTitle());
  EXPECT_TRUE(option->labelStripeStackItem()->visible());
  // No options view was passed in, so there is no second stripe to show or hide.
  EXPECT_FALSE(option->optionsStripeStackItem());
  // The title runs from x = 64 to 10 points before the switch.
  EXPECT_EQ(option->titleRect(), makeRect(64, 0, 416 - 10 - 64, 48));
  // Composing again makes nothing new.
  auto bar = option->labelBackgroundView();
  // A second compose has to keep the existing views, since the stack item already refers to the
  // bar.
  option->compose();
  EXPECT_EQ(option->labelBackgroundView(), bar);
}

TEST_F(TWPrefsWindowTest, ButtonRowKeepsItsButton15PointsFromTheRightEdge) {
  // Two texts of different length show that the right edge stays put while the button grows to the
  // left.
  for (const char* text : {"Settings..", "A much longer translation of Settings.."}) {
    auto option = TWPrefsOption::initWithImage(nullptr, "Updates", std::nullopt, nullptr);
    option->setLabelButtonText(std::string(text));
    option->compose();
    auto button = option->labelButtonView();
    ASSERT_TRUE(button);
    EXPECT_FALSE(option->labelSwitchView());
    const Rect frame = button->frame();
    EXPECT_EQ(frame.origin.x + frame.size.width, 500 - 15) << text;
    // Centred, rounded down and then raised or lowered by the fixed 2 points: a height of 20 gives
    // 14 - 2 = 12, and 21 gives 13.5, cut to 13, minus 2 = 11.
    EXPECT_EQ(frame.origin.y, std::floor(static_cast<float>((48 - frame.size.height) * 0.5)) - 2);
    EXPECT_EQ(button->autoresizingMask(), platform::kViewMinXMargin);
    EXPECT_EQ(button->title(), text);
    // The title gives way to the button, ending 10 points before it, so a wide button leaves a
    // narrow title.
    EXPECT_EQ(option->titleRect().size.width, frame.origin.x - 10 - 64);
  }
  // A longer title makes a wider button.
  auto shortRow = TWPrefsOption::initWithImage(nullptr, "", std::nullopt, nullptr);
  shortRow->setLabelButtonText(std::string("Go"));
  shortRow->compose();
  auto longRow = TWPrefsOption::initWithImage(nullptr, "", std::nullopt, nullptr);
  longRow->setLabelButtonText(std::string("Go somewhere far away"));
  longRow->compose();
  EXPECT_GT(longRow->labelButtonView()->frame().size.width,
            shortRow->labelButtonView()->frame().size.width);
}

TEST_F(TWPrefsWindowTest, KeyRowFollowsItsKeyWhoeverChangesIt) {
  auto options = std::make_shared<QNBlockView>(makeRect(0, 0, 500, 80));
  // Set before compose, so the row has to read the key while it is being built and not wait for a
  // change.
  setKey("PuckEnabled", Value(false));
  auto option = TWPrefsOption::initWithImage(nullptr, "Gesture Puck", "PuckEnabled", options);
  option->compose();
  EXPECT_FALSE(option->labelSwitchView()->on());
  EXPECT_FALSE(option->optionsStripeStackItem()->visible());
  // A single write moves both the switch and the options stripe, without composing again.
  setKey("PuckEnabled", Value(true));
  EXPECT_TRUE(option->labelSwitchView()->on());
  EXPECT_TRUE(option->optionsStripeStackItem()->visible());
  // Another key changes nothing.
  setKey("NavigatorEnabled", Value(false));
  EXPECT_TRUE(option->labelSwitchView()->on());
  // The switch writes the key as a boolean.
  option->labelSwitchView()->setOn(false);
  // Setting the switch from code does not report a change, so the handler is called by hand, as
  // the switch would do for a click.
  option->switchValueChanged(option->labelSwitchView());
  // The type is checked too, because a stored number 0 would also read as false.
  EXPECT_TRUE(keyValue("PuckEnabled").isBool());
  EXPECT_FALSE(keyValue("PuckEnabled").boolValue());
  EXPECT_FALSE(option->optionsStripeStackItem()->visible());
  // Only the row's own switch counts as sender.
  option->labelSwitchView()->setOn(true);
  // The row's switch is now on but the sender is a stranger, so the key has to stay false.
  option->switchValueChanged(std::make_shared<QNSwitchView>());
  EXPECT_FALSE(keyValue("PuckEnabled").boolValue());
}

TEST_F(TWPrefsWindowTest, RowWithoutKeyUsesItsCallbacks) {
  // Stands in for a setting that lives outside the user defaults, reached through the two
  // callbacks.
  bool stored = true;
  std::vector<bool> sets;
  auto option = TWPrefsOption::initWithImage(nullptr, "Login", std::nullopt, nullptr);
  EXPECT_FALSE(option->prefsValue());  // neither key nor callback
  // Set before compose, which takes the switch's first state from this callback.
  option->setGetPrefsValueHandler([&](TWPrefsOption&) { return stored; });
  option->setSetPrefsValueHandler([&](TWPrefsOption&, bool value) {
    sets.push_back(value);
    stored = value;
  });
  option->compose();
  EXPECT_TRUE(option->labelSwitchView()->on());
  option->setPrefsValue(false);
  EXPECT_EQ(sets, std::vector<bool>{false});
  // A key and a callback: both hear the value.
  option->setPrefsKey("PuckShowLabels");
  // The callback is called in addition to the key write, so sets grows by one entry while the key
  // turns true.
  option->setPrefsValue(true);
  EXPECT_TRUE(keyValue("PuckShowLabels").boolValue());
  EXPECT_EQ(sets, (std::vector<bool>{false, true}));
  EXPECT_EQ(option->prefsValue(), true);
}

// --- The window ------------------------------------------------------------

TEST_F(TWPrefsWindowTest, OpeningBuildsThePanesAndShowsGeneral) {
  open();
  auto window = prefs->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(prefs->windowToolbar()->selectedItemIdentifier(), "general");
  const auto& panes = prefs->paneContents();
  // Each pane ends up with two stripes for different reasons: general has two plain rows, while
  // the others have one row and its options panel.
  ASSERT_EQ(panes.size(), 4u);
  EXPECT_EQ(panes.at("general").size(), 2u);  // login and updates: no options
  EXPECT_EQ(panes.at("mousewheel").size(), 2u);
  EXPECT_EQ(panes.at("navigator").size(), 2u);
  EXPECT_EQ(panes.at("puck").size(), 2u);
  EXPECT_EQ(prefs->stackView()->items(), panes.at("general"));
  EXPECT_FALSE(prefs->stackView()->fillEmptySpaceWithFillerView());
  EXPECT_FALSE(prefs->stackScrollView()->hasVerticalScroller());
  EXPECT_EQ(prefs->stackScrollView()->autoresizingMask(), 18u);
  EXPECT_EQ(prefs->stackView()->autoresizingMask(), 18u);
  // The rows' titles, in order.
  std::vector<std::string> titles;
  // The rows of all four panes are listed, although the general pane is the one on show.
  for (const auto& option : prefs->options()) titles.push_back(option->labelText());
  EXPECT_EQ(titles,
            (std::vector<std::string>{
                "Launch Tarnwell at Login", "Updates, news and anonymous statistics",
                "Space Switching via Mousewheel (left/right)", "Navigator", "Gesture Puck"}));
  EXPECT_EQ(prefs->options()[1]->labelButtonView()->title(), "Settings..");
  // The window fits the two rows exactly.
  EXPECT_EQ(prefs->stackScrollView()->frame().size.height, 2 * 49);
  // Option panels without a drawing get the linen background.
  EXPECT_TRUE(prefs->puckOptionView()->drawRectBlock());
  EXPECT_TRUE(prefs->puckSeperatorView()->drawRectBlock());
}

TEST_F(TWPrefsWindowTest, OpeningTwiceBringsTheSameWindowBack) {
  open();
  auto window = prefs->window();
  auto firstRow = prefs->options().front();
  // Hiding leaves the window and its panes in place, unlike closing, so the next open must bring
  // back the same objects and not build new ones.
  window->orderOut();
  open();
  EXPECT_EQ(prefs->window(), window);
  EXPECT_EQ(prefs->options().front(), firstRow);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(TWPrefsWindowTest, SwitchingPanesResizesTheWindowKeepingItsTop) {
  // Turned on before opening, so the puck pane starts with its panel visible and the first height
  // includes it.
  setKey("PuckEnabled", Value(true));
  open();
  const double generalTop = top();
  const double generalHeight = prefs->window()->frame().size.height;
  showPane("puck");
  EXPECT_EQ(prefs->stackView()->items(), prefs->paneContents().at("puck"));
  // The general pane has two rows, the puck pane one and its panel.
  const double oneRow = generalHeight - 49;
  const double puckPanel = prefs->puckOptionView()->frame().size.height;
  // The panel needs its own height and the same extra point as a row.
  EXPECT_EQ(prefs->window()->frame().size.height, oneRow + puckPanel + 1);
  // Screen coordinates grow upwards from the bottom, so keeping the top while the height changes
  // means moving the origin: 100 points taller puts it 100 points lower.
  EXPECT_EQ(top(), generalTop);

  // Turning the row off hides its panel and shrinks the window; on again shows it.
  auto puck = row("Gesture Puck");
  puck->labelSwitchView()->setOn(false);
  puck->switchValueChanged(puck->labelSwitchView());
  settle();
  EXPECT_TRUE(puck->optionsStripeStackItem()->isHidden());
  EXPECT_EQ(prefs->window()->frame().size.height, oneRow);
  EXPECT_EQ(top(), generalTop);
  // Written from outside this time; the panel and the window have to follow just as they do after
  // a click.
  setKey("PuckEnabled", Value(true));
  settle();
  EXPECT_FALSE(puck->optionsStripeStackItem()->isHidden());
  EXPECT_EQ(prefs->window()->frame().size.height, oneRow + puckPanel + 1);
  EXPECT_EQ(top(), generalTop);
}

TEST_F(TWPrefsWindowTest, ClickingAPaneButtonShowsThatPane) {
  open();
  auto buttonFor = [&](const std::string& id) -> std::shared_ptr<platform::Button> {
    for (const auto& item : prefs->windowToolbar()->items()) {
      if (item->itemIdentifier() == id) {
        // The cast gives null for an item whose view is not a button, which is why the result is
        // asserted before use.
        return std::dynamic_pointer_cast<platform::Button>(item->view());
      }
    }
    return nullptr;
  };
  ASSERT_TRUE(buttonFor("puck"));
  EXPECT_EQ(buttonFor("general")->state(), 1);
  EXPECT_EQ(buttonFor("puck")->state(), 0);
  // Goes through the button's own action, where showPane sets the selection itself, so this covers
  // the link between the button, the selection and the contents.
  buttonFor("puck")->performClick(nullptr);
  settle();
  EXPECT_EQ(prefs->windowToolbar()->selectedItemIdentifier(), "puck");
  EXPECT_EQ(prefs->stackView()->items(), prefs->paneContents().at("puck"));
  EXPECT_EQ(buttonFor("general")->state(), 0);
  EXPECT_EQ(buttonFor("puck")->state(), 1);
}

TEST_F(TWPrefsWindowTest, WithoutASelectionNothingSwitches) {
  open();
  // An empty identifier means that no pane is selected, and the current contents then have to
  // stay.
  prefs->windowToolbar()->setSelectedItemIdentifier("");
  auto items = prefs->stackView()->items();
  prefs->switchPaneContents(nullptr);
  EXPECT_EQ(prefs->stackView()->items(), items);
}

TEST_F(TWPrefsWindowTest, TheCloseButtonClosesShortlyAfterAndTheNextOpenRebuilds) {
  open();
  auto window = prefs->window();
  window->performClose();
  // The close is put off to a later turn of the main loop, so right after the click the window is
  // still there and a close is pending.
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(prefs->isClosePendingForTesting());
  // Long enough for the delayed close to run; a longer delay in the window would need more time
  // here.
  pt::runMainFor(0.02);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(prefs->window(), nullptr);
  EXPECT_EQ(prefs->stackView(), nullptr);
  EXPECT_TRUE(prefs->paneContents().empty());
  open();
  ASSERT_TRUE(prefs->window());
  // The local pointer still holds the old window, so the new one cannot land at the same address
  // and pass for it.
  EXPECT_NE(prefs->window(), window);
  EXPECT_EQ(prefs->paneContents().size(), 4u);
  EXPECT_TRUE(prefs->window()->isVisible());
}

TEST_F(TWPrefsWindowTest, ControlsShowAndWriteTheirKeys) {
  // Written before opening, so the controls have to take their first state from the keys.
  setKey("BorderSensitivity", Value(40.0));
  setKey("NavigatorNearBorderDelay", Value(0.3));
  setKey("PuckBindToMouseButton", Value(std::int64_t{2}));
  // This test makes no TWPrefs that would carry the key to the engine, so the engine's action is
  // set by hand beside it.
  Tarnwell::sharedTarnwell()->setPuckActionLeft(kTarnwellActionNextSpace);
  setKey("PuckActionLeft", Value(std::int64_t{3}));
  open();
  EXPECT_EQ(prefs->navigatorBorderSensitivitySlider()->doubleValue(), 40);
  EXPECT_EQ(prefs->navigatorBorderAppearDelaySlider()->doubleValue(), 0.3);
  // The mouse button menu is matched by tag, while the action menus go by index, because there the
  // index is the action code.
  EXPECT_EQ(prefs->puckMouseButtonPopupView()->selectedItem()->tag(), 2);
  auto left = prefs->puckLeftActionPopupView();
  EXPECT_EQ(left->indexOfSelectedItem(), 3);
  EXPECT_EQ(left->itemAtIndex(3)->state(), platform::MenuItemState::On);
  EXPECT_EQ(left->titleOfSelectedItem(), Tarnwell::nameForActionCode(3));

  // Changed elsewhere: the controls follow.
  setKey("BorderSensitivity", Value(-20.0));
  EXPECT_EQ(prefs->navigatorBorderSensitivitySlider()->doubleValue(), -20);
  // Changed in the window: the keys follow.
  auto slider = prefs->navigatorBorderAppearDelaySlider();
  slider->setDoubleValue(1.0);
  // Setting a value from code sends nothing, so the action is sent by hand to play the user's
  // part. The pop-ups and the switch below need the same.
  slider->sendAction(slider->action(), slider->target());
  EXPECT_EQ(keyValue("NavigatorNearBorderDelay").doubleValue(), 1.0);
  auto mouseButton = prefs->puckMouseButtonPopupView();
  mouseButton->selectItemWithTag(6);
  mouseButton->sendAction(mouseButton->action(), mouseButton->target());
  EXPECT_EQ(keyValue("PuckBindToMouseButton").integerValue(), 6);
  left->selectItemAtIndex(kTarnwellActionMissionControl);
  left->sendAction(left->action(), left->target());
  EXPECT_EQ(keyValue("PuckActionLeft").integerValue(), kTarnwellActionMissionControl);
  // The switches of the panels too, while nobody else binds them.
  auto reverse = prefs->mouseWheelReverseDirectionSwitch();
  reverse->setOn(true);
  platform::Application::sharedApplication()->sendAction(reverse->action(), reverse->target(),
                                                         reverse);
  EXPECT_TRUE(keyValue("ReverseMouseWheelSwitchingDirection").boolValue());
  setKey("PuckShowLabels", Value(false));
  EXPECT_FALSE(prefs->puckShowLabelsSwitch()->on());
}

TEST_F(TWPrefsWindowTest, SwitchOutletsGoToTheirHandlerInsteadWhenOneIsSet) {
  // Created ahead of open, because the handler has to be known when the panes and their switches
  // are built.
  prefs = TWPrefsWindow::create();
  std::shared_ptr<QNSwitchView> reverse, labels;
  prefs->setSwitchOutletsHandler([&](const auto& r, const auto& l) {
    reverse = r;
    labels = l;
  });
  open();
  EXPECT_EQ(reverse, prefs->mouseWheelReverseDirectionSwitch());
  EXPECT_EQ(labels, prefs->puckShowLabelsSwitch());
  ASSERT_TRUE(reverse);
  // With a handler set, the window leaves the switch without a target. Otherwise both the window
  // and the new owner would write the key.
  EXPECT_EQ(reverse->target(), nullptr);  // not bound here
}

TEST_F(TWPrefsWindowTest, UpdatesButtonShowsTheUpdateSettings) {
  prefs = TWPrefsWindow::create();
  platform::Button* shownFor = nullptr;
  prefs->setUpdatesSettingsHandler([&](platform::Button& button) { shownFor = &button; });
  open();
  auto updates = row("Updates, news and anonymous statistics");
  auto button = updates->labelButtonView();
  button->performClick(nullptr);
  // Compares addresses: the handler has to receive the very button that was clicked, not another
  // one.
  EXPECT_EQ(shownFor, button.get());
}

TEST_F(TWPrefsWindowTest, ThePreferencesControllerOpensTheWindowAndKeepsItsSwitches) {
  // The fixture's prefs stays empty in this test, so TearDown closes nothing and the test ends by
  // closing the controller itself.
  auto controller = TWPrefs::init();
  controller->setWindowPresenter(makeTWPrefsWindowPresenter());
  controller->open();
  settle();
  // The presenter owns the window and the test has no pointer to it, so the window is found as the
  // key window.
  auto window = platform::Window::keyWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  auto reverse = controller->mouseWheelReverseDirectionSwitch();
  ASSERT_TRUE(reverse);
  ASSERT_TRUE(controller->puckShowLabelsSwitch());
  // The controller's connections, not the window, keep the switches in step.
  setKey(kTarnwellPrefsMouseWheelSwitchingReverseDirection, Value(true));
  EXPECT_TRUE(reverse->on());
  setKey(kTarnwellPrefsPuckShowLabels, Value(false));
  EXPECT_FALSE(controller->puckShowLabelsSwitch()->on());
  controller->close();
  // Closing through the controller takes effect at once, without a turn of the main loop, unlike
  // the window's close button.
  EXPECT_FALSE(window->isVisible());
  controller->open();
  settle();
  // Reopening builds new switches and hands them over again. The old one is still held here, so
  // the two addresses are bound to differ.
  EXPECT_NE(controller->mouseWheelReverseDirectionSwitch(), reverse);
  controller->close();
}

TEST_F(TWPrefsWindowTest, NavigatorPaneLooksAsItShould) {
  // The values are fixed because they show in the picture: the panel is visible, 40 puts "-20 %"
  // on the knob, and 0.1 gives "After 0.6 seconds".
  setKey("NavigatorEnabled", Value(true));
  setKey("BorderSensitivity", Value(40.0));
  setKey("NavigatorNearBorderDelay", Value(0.1));
  open();
  showPane("navigator");
  // Rendered after showPane has let the fade and the resizing finish; a picture taken during
  // either would not match.
  auto bitmap = prefs->window()->frameView()->renderToBitmap(1);
  ASSERT_TRUE(bitmap);
  // Text drawn a few points off moves a few hundred pixels: 0.2 % of them.
  EXPECT_TRUE(pt::matchesReferenceImage(*bitmap, "prefs-navigator", {24, 0.002}));
}

}  // namespace
