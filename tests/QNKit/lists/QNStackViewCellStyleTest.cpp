// Cell styles and their presets, and the ready-made cells: the type each
// content gives, control cells whose control reaches the action callback,
// and the pop-up cell's explanations.
#include "QNKit/lists/QNStackViewCellStyle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QNKit/NSCategories/QNPopUpButton.h"
#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/controls/QNSwitchButton.h"
#include "QNKit/lists/QNStackViewCell.h"
#include "QNKit/lists/QNStackViewCellControls.h"
#include "platform/ui/Button.h"

namespace stack_view_cell_style_test {
namespace {

using platform::EdgeInsets;
using platform::Value;
using O = platform::LayoutConstraintOrientation;

// Each call makes a fresh image, so no two cells share one. Nothing in these tests is laid out, so
// the image only decides the cell type or shows up in the image view.
std::shared_ptr<platform::Image> anImage() {
  return std::make_shared<platform::Image>(platform::Size{16, 16});
}

TEST(QNStackViewCellStyleTest, PresetsHoldTheirValues) {
  // The bare style is the baseline: it has insets and margins but no colour or font, and the
  // footer preset is measured against it at the end.
  const auto init = std::make_shared<QNStackViewCellStyle>();
  EXPECT_EQ(init->cellContentInnerInsets(), (EdgeInsets{10, 10, 10, 10}));
  EXPECT_EQ(init->textSecondaryTextMargin(), 2);
  EXPECT_EQ(init->textAccessoryViewMargin(), 10);
  EXPECT_EQ(init->secondaryTextAccessoryViewMargin(), 4);
  EXPECT_FALSE(init->cellBackgroundColor());
  EXPECT_FALSE(init->cellTextFont());

  const auto cell = QNStackViewCellStyle::cellStyle();
  EXPECT_EQ(cell->imageTextSpacing(), 10);
  EXPECT_EQ(cell->cellBackgroundColor(), platform::Color::whiteColor());
  EXPECT_EQ(cell->cellTextColor(), platform::Color::blackColor());
  EXPECT_EQ(cell->cellTextFont()->pointSize(), 13);
  EXPECT_FALSE(cell->cellTextFont()->isBold());
  EXPECT_EQ(cell->cellSecondaryTextColor(), platform::Color::disabledControlTextColor());
  EXPECT_EQ(cell->cellSecondaryTextFont()->pointSize(), 11);

  // The message preset differs from the cell preset in weight and spacing: bold title, detail at
  // 13 points instead of 11, and margins of 10 and 15 where a bare style has 2 and 10.
  const auto message = QNStackViewCellStyle::messageStyle();
  EXPECT_TRUE(message->cellTextFont()->isBold());
  EXPECT_EQ(message->cellSecondaryTextFont()->pointSize(), 13);
  EXPECT_EQ(message->textSecondaryTextMargin(), 10);
  EXPECT_EQ(message->textAccessoryViewMargin(), 15);
  EXPECT_EQ(message->cellBackgroundColor(), platform::Color::whiteColor());

  const auto header = QNStackViewCellStyle::headerStyle();
  // The four components are compared rather than the colour objects, so the check holds whichever
  // object carries the grey.
  EXPECT_EQ(header->cellBackgroundColor()->rgba(), (std::array<double, 4>{0.95, 0.95, 0.95, 1}));
  EXPECT_EQ(header->cellTextColor()->rgba(), (std::array<double, 4>{0.05, 0.05, 0.05, 1}));
  EXPECT_EQ(header->cellTextFont()->weight(), platform::kFontWeightMedium);
  // The insets run top, left, bottom, right, so a header keeps 10 points above and below and none
  // at the sides.
  EXPECT_EQ(header->cellContentInnerInsets(), (EdgeInsets{10, 0, 10, 0}));
  EXPECT_EQ(header->imageTextSpacing(), 0);

  const auto footer = QNStackViewCellStyle::footerStyle();
  EXPECT_FALSE(footer->cellBackgroundColor());
  EXPECT_EQ(footer->cellContentInnerInsets(), init->cellContentInnerInsets());
}

TEST(QNStackViewCellStyleTest, ApplyingCopiesEveryFieldThenRunsTheApplier) {
  // Type 6 has both a text and a detail field, so every font and colour of the style has a field
  // to land in.
  auto cell = QNStackViewCell::initWithCellType(6);
  auto style = QNStackViewCellStyle::messageStyle();
  // Four different widths, so that two swapped sides would show in the comparison below.
  style->setCellBorders({1, 2, 3, 4});
  style->setMinimumVerticalTextMargin(7);
  std::vector<std::string> seen;
  // The applier adds one entry per run, so the vector tells both how often it ran and whether the
  // bold message font had already reached the cell. It says "after" only if it was also handed
  // this very style object.
  style->setStyleApplier([&](QNStackViewCellStyle& s, QNStackViewCell& c) {
    // The fields are in place when the applier runs.
    seen.push_back(c.cellTextFont()->isBold() && &s == style.get() ? "after" : "before");
  });
  // withStyle hands back the cell it was called on, so calls can be chained. The single entry in
  // the next check means that the applier ran exactly once.
  EXPECT_EQ(&cell->withStyle(style), cell.get());
  EXPECT_EQ(seen, std::vector<std::string>{"after"});
  EXPECT_EQ(cell->textSecondaryTextMargin(), 10);
  EXPECT_EQ(cell->textAccessoryViewMargin(), 15);
  EXPECT_EQ(cell->minimumVerticalTextMargin(), 7);
  EXPECT_EQ(cell->cellBorders(), (EdgeInsets{1, 2, 3, 4}));
  EXPECT_EQ(cell->secondaryTextField()->font()->pointSize(), 13);

  // The footer style clears colours and fonts: the fields fall back to their own.
  cell->applyStyle(QNStackViewCellStyle::footerStyle());
  EXPECT_FALSE(cell->cellBackgroundColor());
  // With no colour stored, the getter answers what the text field shows, so the two agree whatever
  // that colour is.
  EXPECT_EQ(cell->cellTextColor(), cell->textField()->textColor());
  EXPECT_FALSE(cell->textField()->font()->isBold());
  // The size is 13 under the message style too. The lost bold weight is what shows that the font
  // was replaced.
  EXPECT_EQ(cell->textField()->font()->pointSize(), 13);
  EXPECT_EQ(cell->imageTextSpacing(), 0);
  EXPECT_EQ(cell->textSecondaryTextMargin(), 2);

  // No style, no change.
  cell->setCellBackgroundColor(platform::Color::whiteColor());
  // White is set first because the cell's background was empty. A null style treated like a bare
  // one would clear it again, as the footer style did.
  cell->applyStyle(nullptr);
  EXPECT_EQ(cell->cellBackgroundColor(), platform::Color::whiteColor());
}

TEST(QNStackViewCellStyleTest, ContentChoosesTheTypeAndDropsStringsWithoutAField) {
  // An empty optional means that no string is handed over. The type is the one expected from the
  // content alone: with an image, 6 if text and detail are both there and 5 otherwise; without
  // one, 2 as soon as there is a detail and 1 for text only.
  struct TypeCase {
    bool image;
    std::optional<std::string> text, detail;
    std::uint64_t type;
    bool detailShown;
  };
  for (const TypeCase& c : {
           TypeCase{true, "T", "D", 6, true},
           TypeCase{true, "T", std::nullopt, 5, false},
           // Image and detail without text: type 5, which has no detail field.
           TypeCase{true, std::nullopt, "D", 5, false},
           TypeCase{false, "T", "D", 2, true},
           TypeCase{false, std::nullopt, "D", 2, true},
           TypeCase{false, "T", std::nullopt, 1, false},
       }) {
    SCOPED_TRACE(c.type);
    // This overload takes no type and works it out from the content. The last argument, false here
    // and true for the flexible cell below, sets how strongly the fields hug their text.
    auto cell = QNStackViewCell::cellWithImage(c.image ? anImage() : nullptr, c.text, c.detail,
                                               nullptr, false);
    EXPECT_EQ(cell->type(), c.type);
    // A type without a detail field answers a null pointer, not an empty field, so callers must
    // check before using it.
    EXPECT_EQ(cell->secondaryTextField() != nullptr, c.detailShown);
    if (c.detailShown) {
      EXPECT_EQ(cell->secondaryTextField()->stringValue(), "D");
    }
    if (c.image) {
      EXPECT_TRUE(cell->imageView()->image());
    }
    if (c.text) {
      EXPECT_EQ(cell->textField()->stringValue(), "T");
    }
  }
  auto flexible =
      QNStackViewCell::cellWithImage(nullptr, std::string("T"), std::string("D"), nullptr, true);
  // 490 lies below the 600 that a text field of a plainly made cell has, so a flexible field
  // stretches more readily than its neighbours.
  EXPECT_EQ(flexible->textField()->contentHuggingPriorityForOrientation(O::Horizontal), 490);
  EXPECT_EQ(flexible->secondaryTextField()->contentHuggingPriorityForOrientation(O::Horizontal),
            490);
  auto single = QNStackViewCell::cellWithSingleView(std::make_shared<platform::View>());
  // A single view becomes the accessory of a type 8 cell, which has no text field, detail field or
  // image view.
  EXPECT_EQ(single->type(), 8u);
  EXPECT_TRUE(single->accessoryView());
  EXPECT_EQ(QNStackViewCell::imageAndTextCell()->type(), 5u);
  EXPECT_EQ(QNStackViewCell::imageWithTextAndDetailCell()->type(), 6u);
}

TEST(QNStackViewCellStyleTest, HeaderCellFloatsWithItsOwnLook) {
  // The cell preset is passed because its white background and black text differ from the header's
  // greys, so using it would fail the checks below.
  auto header = QNStackViewCell::headerCellWithText("Section", QNStackViewCellStyle::cellStyle());
  EXPECT_EQ(header->type(), 1u);
  // Position 1 is the value the scrolling tests give a header to make it float; a header cell has
  // it from the start.
  EXPECT_EQ(header->cellPosition(), 1u);
  EXPECT_EQ(header->textField()->stringValue(), "Section");
  EXPECT_EQ(header->cellTextFont()->weight(), platform::kFontWeightMedium);
  EXPECT_EQ(header->cellTextColor()->rgba(), (std::array<double, 4>{0.05, 0.05, 0.05, 1}));
  EXPECT_EQ(header->cellBackgroundColor()->rgba(), (std::array<double, 4>{0.95, 0.95, 0.95, 1}));
  // The style argument is not used.
  EXPECT_EQ(header->cellContentInnerInsets(), (EdgeInsets{10, 10, 10, 10}));
}

// The last call a handler received. Owner and sender are strong references, so the record itself
// keeps the owner alive until it is reset.
struct Heard {
  QNStackViewCell* cell = nullptr;
  std::shared_ptr<platform::Object> owner, sender;
  int count = 0;
};

// The handler keeps a reference to the record, which must therefore outlive every cell that may
// still call it.
QNStackViewCell::ActionHandler recorder(Heard& heard) {
  return [&heard](QNStackViewCell& cell, const std::shared_ptr<platform::Object>& owner,
                  const std::shared_ptr<platform::Object>& sender) {
    // The whole record is replaced at each call and only the count is carried over. A null owner
    // after a second call thus really came from that call and is no leftover of the first.
    heard = {&cell, owner, sender, heard.count + 1};
  };
}

TEST(QNStackViewCellStyleTest, ControlCellsRouteTheControlsActionToTheCallback) {
  auto owner = std::make_shared<platform::Object>();
  Heard heard;
  // The null after the owner is the image, and the empty optional the detail. Only the text, the
  // button title and the handler matter here.
  auto cell = QNStackViewCellControls::buttonCellWithIdentifier(
      "b", owner, nullptr, std::string("Text"), std::nullopt, "Go", recorder(heard));
  ASSERT_TRUE(cell);
  auto button = std::dynamic_pointer_cast<platform::Button>(cell->accessoryView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->title(), "Go");
  EXPECT_EQ(cell->cellIdentifier(), "b");
  // The button targets the cell, not the handler. A click goes from the button to the cell, which
  // then calls the handler with itself, the owner and the button as sender.
  EXPECT_EQ(button->target(), cell);
  button->performClick(nullptr);
  EXPECT_EQ(heard.count, 1);
  EXPECT_EQ(heard.cell, cell.get());
  EXPECT_EQ(heard.owner, owner);
  EXPECT_EQ(heard.sender, button);

  // The owner is not kept alive by the cell.
  std::weak_ptr<platform::Object> weakOwner = owner;
  owner.reset();
  // The local pointer and the record are the two strong references made here. Once both are gone,
  // the owner can only expire if the cell holds it weakly.
  heard.owner.reset();
  EXPECT_TRUE(weakOwner.expired());
  // The click still arrives after the owner has gone, with a null owner, so handlers must be ready
  // for that.
  button->performClick(nullptr);
  EXPECT_EQ(heard.count, 2);
  EXPECT_FALSE(heard.owner);

  auto switchCell = QNStackViewCellControls::switchCellWithIdentifier(
      "s", nullptr, nullptr, std::string("On?"), std::nullopt, true, recorder(heard));
  auto control = std::dynamic_pointer_cast<QNSwitchButton>(switchCell->accessoryView());
  ASSERT_TRUE(control);
  EXPECT_EQ(control->state(), platform::kControlStateValueOn);
  // The action is passed to the cell directly, without a click, so this checks only the way from
  // the cell to the handler.
  switchCell->handleAction(control);
  EXPECT_EQ(heard.cell, switchCell.get());

  auto message = QNStackViewCell::messageCellWithIdentifier(
      "m", nullptr, anImage(), std::string("T"), std::string("D"),
      QNTools::systemButtonWithTitle("OK", nullptr, "", false), recorder(heard));
  // Only the type is checked for a message cell; its button is not clicked.
  EXPECT_EQ(message->type(), 9u);
}

TEST(QNStackViewCellStyleTest, PopupCellShowsTheExplanationOfTheSelection) {
  // Values and titles alternate in one flat list: "a" is the value shown as Alpha, "b" the one
  // shown as Beta. Item 0 is therefore the pair a and Alpha, item 1 the pair b and Beta.
  const std::vector<Value> options = {Value("a"), Value("Alpha"), Value("b"), Value("Beta")};
  // Explanations are keyed by the value of an option, not by its title. The null key serves the
  // state with no selection.
  const Value explanations = Value::dictionary({{Value("a"), Value("About alpha")},
                                                {Value("b"), Value("About beta")},
                                                {Value::null(), Value("Nothing chosen")}});
  std::vector<Value> picks;
  // The handler receives the value of the chosen option and stores it, so the list also shows how
  // many times it was called.
  auto handler = [&](QNStackViewCell&, const std::shared_ptr<platform::Object>&,
                     platform::PopUpButton&, const Value& selected) { picks.push_back(selected); };
  auto cell = QNStackViewCellControls::popupCellWithIdentifier(
      "p", nullptr, nullptr, std::string("Choice"), std::nullopt, options, explanations, Value("b"),
      handler);
  ASSERT_TRUE(cell);
  // No detail was given, yet the cell has type 3 with a detail field, because the explanations
  // need a place to show.
  EXPECT_EQ(cell->type(), 3u);
  auto popup = std::dynamic_pointer_cast<platform::PopUpButton>(cell->accessoryView());
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->contentHuggingPriorityForOrientation(O::Horizontal), 1000);
  // The explanation of the initial selection "b" is in place before any action was sent.
  EXPECT_EQ(cell->secondaryTextField()->stringValue(), "About beta");

  popup->selectItemAtIndex(0);
  // Selecting an item in code changes only the pop-up. Sending its action to its target is what
  // tells the cell, as a user's choice would.
  popup->sendAction(popup->action(), popup->target());
  EXPECT_EQ(cell->secondaryTextField()->stringValue(), "About alpha");
  // One entry only: the initial selection did not call the handler.
  EXPECT_EQ(picks, std::vector<Value>{Value("a")});

  // Nothing selected: the explanation given for null.
  popup->selectItemAtIndex(-1);
  popup->sendAction(popup->action(), popup->target());
  EXPECT_EQ(cell->secondaryTextField()->stringValue(), "Nothing chosen");
  EXPECT_EQ(picks.back(), Value());

  // With an image the detail sits in the side-by-side arrangement with it.
  auto withImage = QNStackViewCellControls::popupCellWithIdentifier(
      "p", nullptr, anImage(), std::string("Choice"), std::nullopt, options, explanations, Value(),
      nullptr);
  EXPECT_EQ(withImage->type(), 7u);
  // Without a handler a change is not followed.
  auto silentPopup = std::dynamic_pointer_cast<platform::PopUpButton>(withImage->accessoryView());
  const std::string before = withImage->secondaryTextField()->stringValue();
  // Item 1 is "b", whose explanation reads "About beta". An unchanged text shows that the cell was
  // not told.
  silentPopup->selectItemAtIndex(1);
  silentPopup->sendAction(silentPopup->action(), silentPopup->target());
  EXPECT_EQ(withImage->secondaryTextField()->stringValue(), before);

  // No explanations: the detail is only what was given.
  auto plain = QNStackViewCellControls::popupCellWithIdentifier("p", nullptr, nullptr,
                                                                std::string("Choice"), std::nullopt,
                                                                options, Value(), Value(), nullptr);
  // With neither a detail nor explanations the cell falls back to type 1, which has text but no
  // detail field, although it has options.
  EXPECT_EQ(plain->type(), 1u);
  EXPECT_FALSE(plain->secondaryTextField());
}

}  // namespace
}  // namespace stack_view_cell_style_test
