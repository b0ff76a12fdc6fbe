/*
 * Builds stack view cells that carry a button, a switch or a pop-up as their accessory. Each
 * builder makes its control, returns null if that fails, and otherwise hands it to
 * controlCellWithIdentifier, which connects the control's action to the cell's action callback.
 * The pop-up builder also wraps the caller's handler, so that a choice first updates the
 * explanation in the detail text and then reaches the handler with the selected object.
 */
#include "QNKit/lists/QNStackViewCellControls.h"

#include <utility>

#include "QNKit/NSCategories/QNPopUpButton.h"
#include "QNKit/NSCategories/QNTools.h"
#include "QNKit/controls/QNSwitchButton.h"

namespace QNStackViewCellControls {

namespace {

// The explanation of the pop-up's selection (null when nothing is selected).
void showExplanation(QNStackViewCell& cell, const platform::PopUpButton& popup,
                     const platform::Value& explanations) {
  platform::Value selected = QNPopUpButton::selectedRepresentedObject(popup);
  if (!selected) selected = platform::Value::null();
  const platform::Value explanation = explanations[selected];
  if (cell.secondaryTextField()) {
    // An explanation that is missing or not a string empties the field, so the text of the
    // previous choice does not linger.
    cell.secondaryTextField()->setStringValue(explanation.stringIfString().value_or(""));
  }
}

}  // namespace

std::shared_ptr<QNStackViewCell> buttonCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, std::string buttonTitle,
    QNStackViewCell::ActionHandler actionHandler) {
  // No target or action is given here, because the cell receives the control's action once the
  // control is its accessory.
  auto button = QNTools::systemButtonWithTitle(std::move(buttonTitle), nullptr, "", false);
  if (!button) return nullptr;
  return QNStackViewCell::controlCellWithIdentifier(std::move(identifier), owner, std::move(image),
                                                    std::move(text), std::move(detail), button,
                                                    std::move(actionHandler));
}

std::shared_ptr<QNStackViewCell> switchCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, bool initialState,
    QNStackViewCell::ActionHandler actionHandler) {
  auto control = QNSwitchButton::switchButtonWithTarget(nullptr, "", initialState);
  if (!control) return nullptr;
  return QNStackViewCell::controlCellWithIdentifier(std::move(identifier), owner, std::move(image),
                                                    std::move(text), std::move(detail), control,
                                                    std::move(actionHandler));
}

std::shared_ptr<QNStackViewCell> popupCellWithIdentifier(
    std::string identifier, const std::shared_ptr<platform::Object>& owner,
    std::shared_ptr<platform::Image> image, std::optional<std::string> text,
    std::optional<std::string> detail, const std::vector<platform::Value>& popupOptions,
    const platform::Value& explanationsByObject, const platform::Value& selectedObject,
    PopupHandler popupHandler) {
  auto popup = QNPopUpButton::popupButtonWithObjectsAndTitles(
      popupOptions, platform::ControlSize::Regular, /*forAutoLayout=*/true);
  if (!popup) return nullptr;
  // Selected before the cell is built, so that the first explanation below already matches it. An
  // empty value leaves the pop-up's own selection alone.
  if (selectedObject) QNPopUpButton::setSelectedRepresentedObject(*popup, selectedObject);
  // At 1000 the pop-up refuses to grow beyond its natural width, and spare room goes to the other
  // views.
  popup->setContentHuggingPriority(1000, platform::LayoutConstraintOrientation::Horizontal);

  const bool explained = static_cast<bool>(explanationsByObject);
  // An empty detail still gives the cell a field for the explanation.
  if (!detail && explained) detail = std::string();
  // Has to be read before `image` is moved into the cell below; the type chosen at the end depends
  // on it.
  const bool withImage = image != nullptr;
  // The cell keeps the handler, so a strong reference in it would hold the pop-up alive even after
  // the accessory was replaced.
  std::weak_ptr<platform::PopUpButton> weakPopup = popup;
  auto handler = [weakPopup, explanationsByObject, explained,
                  popupHandler = std::move(popupHandler)](
                     QNStackViewCell& cell, const std::shared_ptr<platform::Object>& cellOwner,
                     const std::shared_ptr<platform::Object>&) {
    auto popup = weakPopup.lock();
    if (!popupHandler || !popup) return;
    // Runs before the caller's handler, which can therefore still put its own text in the detail
    // field.
    if (explained) showExplanation(cell, *popup, explanationsByObject);
    popupHandler(cell, cellOwner, *popup, QNPopUpButton::selectedRepresentedObject(*popup));
  };
  auto cell = QNStackViewCell::controlCellWithIdentifier(std::move(identifier), owner,
                                                         std::move(image), std::move(text),
                                                         std::move(detail), popup, handler);
  // Only the type number changes: the views made with the cell stay, and the next constraints
  // update arranges them anew.
  if (explained) {
    // The detail moves under the pop-up.
    cell->setType(withImage ? 7 : 3);
    // The handler runs only on an action, so the explanation of the initial selection is filled in
    // here.
    showExplanation(*cell, *popup, explanationsByObject);
  }
  return cell;
}

}  // namespace QNStackViewCellControls
