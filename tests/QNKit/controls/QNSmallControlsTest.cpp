// The small controls: the default-display pop-up over the simulated
// displays, the growing field while the user types, and the link button's
// size and drawing.
#include <gtest/gtest.h>

#include "QNKit/controls/QNAppDefaultDisplayPopUpButton.h"
#include "QNKit/controls/QNGrowingTextField.h"
#include "QNKit/controls/QNLinkButton.h"
#include "QNKit/system/QNScreenID.h"
#include "platform/host/Displays.h"
#include "platform/testing/DrawingTestSupport.h"
#include "platform/testing/EventDriver.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

namespace {

using platform::Display;
using platform::makeRect;

// Displays made here differ only in id, x, serial number and name; the rest is the same for all of
// them. They are 800 wide, so x 0 and 800 put two side by side without overlap.
Display namedDisplay(std::uint32_t id, double x, std::uint32_t serial, std::string name) {
  return Display{id, platform::Rect{{x, 0}, {800, 600}}, 1, 7, 8, serial, false, id, name, ""};
}

// Gives null when no screen has the id. The tests dereference the result directly, so the id must
// belong to a display they have just set.
std::shared_ptr<platform::Screen> screenWithID(std::uint32_t id) {
  for (const auto& screen : platform::Screen::screens()) {
    if (QNScreenID::directDisplayID(*screen) == id) return screen;
  }
  return nullptr;
}

struct MenuShape {
  std::vector<std::string> titles;  // "-" for separators
  // An index into titles that counts separators too, or -1 when no item is marked.
  std::int64_t marked;
};

MenuShape shapeOf(const platform::PopUpButton& popUp) {
  MenuShape shape{{}, -1};
  const auto items = popUp.itemArray();
  for (std::size_t i = 0; i < items.size(); ++i) {
    shape.titles.push_back(items[i]->isSeparatorItem() ? "-" : items[i]->title());
    if (items[i]->state() == platform::MenuItemState::On) {
      // A second marked item is reported here, but the loop goes on and keeps the last one found.
      EXPECT_EQ(shape.marked, -1) << "two items marked";
      shape.marked = static_cast<std::int64_t>(i);
    }
  }
  return shape;
}

TEST(QNAppDefaultDisplayPopUpButtonTest, TheMenuMarksTheStoredDisplay) {
  // Both displays have the same name and differ by serial number, 11 and 22, so the menu cannot
  // find the stored one by its title.
  platform::Displays::setDisplays(
      {namedDisplay(1, 0, 11, "Office"), namedDisplay(2, 800, 22, "Office")});
  const auto secondOffice = QNScreenID::fingerprint(*screenWithID(2));
  // Built by hand from a name and a serial number that neither display has, which stands for a
  // screen that was unplugged after it was chosen.
  const auto gone = QNScreenID::_QNScreenIDFingerprintFromDictionary(
      platform::Value::dictionary({{platform::Value("deviceName"), platform::Value("Beamer")},
                                   {platform::Value("serialNumber"), platform::Value(99)}}));
  const auto nameless = QNScreenID::_QNScreenIDFingerprintFromDictionary(
      platform::Value::dictionary({{platform::Value("serialNumber"), platform::Value(99)}}));
  const std::vector<std::string> base{"Primary display", "Secondary display", "-", "Office",
                                      "Office"};
  auto with = [&base](std::vector<std::string> more) {
    auto all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct MenuCase {
    const char* name;
    std::optional<QNScreenID::Fingerprint> stored;  // none: leave the default
    std::vector<std::string> titles;
    std::int64_t marked;
  };
  // The first row must stay first: it stores nothing and relies on the default still being in
  // force, while the later rows store theirs and leave it behind. The five base entries take
  // indexes 0 to 4, so a disconnected display follows a separator at 5 and is marked at 6.
  for (const MenuCase& c : {
           MenuCase{"the default: primary", std::nullopt, base, 0},
           MenuCase{"a connected screen", secondOffice, base, 4},
           MenuCase{"a disconnected one", gone, with({"-", "Beamer (disconnected)"}), 6},
           MenuCase{"one without a name", nameless, with({"-", "Unknown (disconnected)"}), 6},
       }) {
    SCOPED_TRACE(c.name);
    if (c.stored) QNScreenID::setAppDefaultDisplayFingerprint(*c.stored);
    // The pop-up is made after the fingerprint is stored, so that its menu is built with the new
    // default.
    auto popUp = QNAppDefaultDisplayPopUpButton::appDefaultDisplayPopUpButton();
    const MenuShape shape = shapeOf(*popUp);
    EXPECT_EQ(shape.titles, c.titles);
    EXPECT_EQ(shape.marked, c.marked);
    EXPECT_EQ(popUp->indexOfSelectedItem(), c.marked);
  }
}

TEST(QNAppDefaultDisplayPopUpButtonTest, ChoosingStoresTheEntrysFingerprint) {
  platform::Displays::setDisplays(
      {namedDisplay(1, 0, 11, "Left"), namedDisplay(2, 800, 22, "Right")});
  auto window = platform::Window::make(makeRect(0, 0, 400, 200));
  platform::testing::EventDriver driver(window);
  auto popUp = QNAppDefaultDisplayPopUpButton::make(makeRect(10, 10, 200, 24), false);
  window->contentView()->addSubview(popUp);
  struct ChoiceCase {
    std::int64_t index;
    QNScreenID::Fingerprint expected;
  };
  // Index 2 is the separator, so 3 is "Left" and 4 is "Right", the display with id 2. The primary
  // display is chosen last because the check after the loop expects it to be stored still.
  for (const ChoiceCase& c : {ChoiceCase{1, QNScreenID::secondaryDisplayFingerprint()},
                              ChoiceCase{4, QNScreenID::fingerprint(*screenWithID(2))},
                              ChoiceCase{0, QNScreenID::primaryDisplayFingerprint()}}) {
    // The choice has to wait in the queue before the click, since the click opens the menu and
    // takes it from there.
    platform::Menu::queueChoiceForTesting(c.index);
    driver.click(popUp.get(), {20, 12});
    EXPECT_EQ(QNScreenID::appDefaultDisplayFingerprint(), c.expected);
  }
  // Another sender changes nothing.
  popUp->selectItemAtIndex(1);
  popUp->appDefaultDisplay_otherItemSelected(window->contentView());
  EXPECT_EQ(QNScreenID::appDefaultDisplayFingerprint(), QNScreenID::primaryDisplayFingerprint());
}

TEST(QNGrowingTextFieldTest, IsWiderWhileEditedAndFollowsTheTypedText) {
  auto window = platform::Window::make(makeRect(0, 0, 400, 200));
  window->makeKeyAndOrderFront();
  platform::testing::EventDriver driver(window);
  auto field = QNGrowingTextField::horizontallyGrowingTextField();
  field->setFrame(makeRect(10, 10, 100, 22));
  window->contentView()->addSubview(field);
  EXPECT_FALSE(field->translatesAutoresizingMaskIntoConstraints());
  EXPECT_FALSE(field->isBordered());
  // Taken before editing starts and with no text, as the base for the comparison.
  const double empty = field->intrinsicContentSize().width;

  field->selectText();
  driver.type("wide text");
  driver.dispatch();
  const double editing = field->intrinsicContentSize().width;
  EXPECT_GT(editing, empty + 20);
  // Moving the first responder away ends editing, and the typed text must survive that as the
  // field's value.
  window->makeFirstResponder(window->contentView());  // ends editing
  EXPECT_EQ(field->stringValue(), "wide text");
  // The text is the same as before, so the 3 points are what the field adds only while it is
  // edited.
  EXPECT_EQ(field->intrinsicContentSize().width, editing - 3);

  QNTextFieldWithoutVibrancy plain;
  EXPECT_FALSE(plain.allowsVibrancy());
}

TEST(QNLinkButtonTest, SizeAndDrawingFollowImageTitleAndState) {
  auto image = std::make_shared<platform::Image>(platform::Size{16, 16});
  auto button = QNLinkButton::linkButtonWithTitle(std::string("Open"), image, nullptr, "");
  const auto title = button->currentAttributedTitle();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->attributesAtIndex(0).count(), 3u);
  EXPECT_EQ(button->imagePosition(), platform::CellImagePosition::ImageLeft);
  // The picture's 16 points, a gap of 10 and the title; without a title the gap goes too, which
  // leaves 16.
  EXPECT_EQ(button->intrinsicContentSize().width, 16 + 10 + title->size().width);
  auto bare = QNLinkButton::linkButtonWithTitle(std::string(""), image, nullptr, "");
  EXPECT_EQ(bare->intrinsicContentSize().width, 16);

  button->setFrame(makeRect(0, 0, 120, 20));
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    button->setEnabled(enabled);
    // A new canvas for each state, made before drawing, so that it records this one drawing and
    // the counts of one image and one text hold.
    platform::testing::DrawingCanvas canvas({120, 20});
    button->drawRect(button->bounds());
    const auto images = canvas.opsOfKind(platform::DrawingOpKind::Image);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FLOAT_EQ(images[0].alpha, enabled ? 1.0 : 0.4);
    const auto texts = canvas.opsOfKind(platform::DrawingOpKind::Text);
    ASSERT_EQ(texts.size(), 1u);
    // The text may not start before the picture and the gap have ended, at 16 + 10 = 26.
    EXPECT_GE(texts[0].rect.origin.x, 26);
  }
}

}  // namespace
