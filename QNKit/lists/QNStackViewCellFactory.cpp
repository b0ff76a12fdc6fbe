// The ready-made stack view cells: from an image, texts and an accessory,
// around a control whose action reaches the cell, and the floating header.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QNKit/lists/QNStackViewCell.h"
#include "platform/graphics/Font.h"

namespace {

// Name of the action that wireControlCell gives a control, sent to the cell as target. It is a
// plain string, so a misspelling still compiles.
constexpr const char* kHandleAction = "handleAction";

// Picks the cell type by what is present, the image counting first. Image, text and detail give 6,
// and an image lacking either of the others gives 5. Without an image, a detail gives 2 with or
// without text, and text alone or nothing at all gives 1.
std::uint64_t typeForContents(bool image, bool text, bool detail) {
  if (image && text && detail) return 6;
  if (image) return 5;
  if (detail) return 2;
  return 1;
}

}  // namespace

std::shared_ptr<QNStackViewCell> QNStackViewCell::imageAndTextCell() { return initWithCellType(5); }

std::shared_ptr<QNStackViewCell> QNStackViewCell::imageWithTextAndDetailCell() {
  return initWithCellType(6);
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::cellWithImage(
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::shared_ptr<platform::View> accessoryView,
    bool flexibleWidth) {
  // Worked out in a statement of its own, before the moves below empty the three values it tests.
  const std::uint64_t type =
      typeForContents(image != nullptr, text.has_value(), detail.has_value());
  return cellWithImage(std::move(image), std::move(text), std::move(detail),
                       std::move(accessoryView), type, flexibleWidth);
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::cellWithImage(
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::shared_ptr<platform::View> accessoryView,
    std::uint64_t type, bool flexibleWidth) {
  auto cell = initWithCellType(type);
  // The type decides which views the cell has, so content for a view that is absent is dropped. A
  // missing value leaves the view as it was made, while an empty string counts as present and is
  // set.
  if (image && cell->imageView_) cell->imageView_->setImage(std::move(image));
  if (text && cell->textField_) cell->textField_->setStringValue(std::move(*text));
  if (detail && cell->secondaryTextField_) {
    cell->secondaryTextField_->setStringValue(std::move(*detail));
  }
  if (accessoryView) cell->setAccessoryView(std::move(accessoryView));
  if (flexibleWidth) {
    // The texts give up spare width before anything else does.
    for (const auto& field : {cell->textField_, cell->secondaryTextField_}) {
      if (field)
        field->setContentHuggingPriority(490, platform::LayoutConstraintOrientation::Horizontal);
    }
  }
  return cell;
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::cellWithSingleView(
    std::shared_ptr<platform::View> view) {
  // The type is given outright because typeForContents would answer 1 for a cell with no image or
  // texts.
  return cellWithImage(nullptr, std::nullopt, std::nullopt, std::move(view), 8, false);
}

namespace {

// Control cells: the control is the accessory and sends its action to the cell.
void wireControlCell(QNStackViewCell& cell, std::string identifier,
                     const std::shared_ptr<platform::Object>& owner, platform::Control* control,
                     QNStackViewCell::ActionHandler actionHandler) {
  // Without a control the cell still gets its identifier, owner and handler, but nothing is wired
  // here to send the action.
  if (control) {
    // shared_from_this needs a cell already held by a shared_ptr, which holds for the callers here
    // because cellWithImage returns one.
    control->setTarget(cell.shared_from_this());
    control->setAction(kHandleAction);
  }
  cell.setCellIdentifier(std::move(identifier));
  cell.setOwner(owner);
  cell.setActionHandler(std::move(actionHandler));
}

}  // namespace

std::shared_ptr<QNStackViewCell> QNStackViewCell::controlCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::shared_ptr<platform::Control> control,
    ActionHandler actionHandler) {
  // The control is copied, not moved, because wireControlCell still needs it on the next line.
  auto cell = cellWithImage(std::move(image), std::move(text), std::move(detail), control, true);
  wireControlCell(*cell, std::move(identifier), owner, control.get(), std::move(actionHandler));
  return cell;
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::messageCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::shared_ptr<platform::Control> control,
    ActionHandler actionHandler) {
  // Type 9 applies whatever contents are given, unlike controlCellWithIdentifier, which lets them
  // decide.
  auto cell = cellWithImage(std::move(image), std::move(text), std::move(detail), control, 9, true);
  wireControlCell(*cell, std::move(identifier), owner, control.get(), std::move(actionHandler));
  return cell;
}

std::shared_ptr<QNStackViewCell> QNStackViewCell::headerCellWithText(
    std::string text, const std::shared_ptr<QNStackViewCellStyle>&) {
  auto cell = cellWithImage(nullptr, std::move(text), std::nullopt, nullptr, 1, true);
  // These colours and the font equal those of QNStackViewCellStyle::headerStyle but are set
  // directly on the cell, so a change to one has to be repeated in the other to keep both headers
  // alike.
  cell->setCellBackgroundColor(platform::Color::white(0.95, 1));
  cell->setCellTextFont(platform::Font::systemFontOfSize(
      platform::Font::systemFontSizeForControlSize(platform::ControlSize::Regular),
      platform::kFontWeightMedium));
  cell->setCellTextColor(platform::Color::white(0.05, 1));
  // A non-zero position makes the layout pass give the cell a placeholder guide, provided the
  // stack allows floating cells.
  cell->setCellPosition(1);
  return cell;
}
