/*
 * Puts a button's interface on top of the cell that holds its data. Plain title calls go to
 * whatever cell is set, while settings that need a ButtonCell go through buttonCell(); with a cell
 * of another kind those getters return neutral defaults and those setters leave the cell alone.
 * Key events are handled here too: a matching key equivalent becomes a click, and the rest go on
 * to Control.
 */
#include "platform/ui/Button.h"

#include "platform/core/ClassBuilder.h"

namespace platform {

Button::Button(Rect frame, std::string title)
    : Button(frame, std::make_shared<ButtonCell>(std::move(title))) {}

Button::Button(Rect frame, std::shared_ptr<ButtonCell> cell) : Control(frame, std::move(cell)) {
  // Called for its side effect: building the first button commits the class if nothing has asked
  // for it yet.
  runtimeClass();
}

const std::shared_ptr<Class>& Button::runtimeClass() {
  // A function-local static is initialised once, on the first call, and Control's class is fetched
  // first to serve as the parent.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Button>("Button", Control::runtimeClass()).commit();
  return cls;
}

ButtonCell* Button::buttonCell() const { return dynamic_cast<ButtonCell*>(cell().get()); }

std::string Button::title() const { return cell()->title(); }
void Button::setTitle(std::string title) { cell()->setTitle(std::move(title)); }

std::string Button::alternateTitle() const {
  auto* c = buttonCell();
  return c ? c->alternateTitle() : std::string();
}

void Button::setAlternateTitle(std::string title) {
  if (auto* c = buttonCell()) c->setAlternateTitle(std::move(title));
}

AttributedString Button::attributedTitle() const {
  auto* c = buttonCell();
  return c ? c->attributedTitle() : AttributedString(title());
}

void Button::setAttributedTitle(const AttributedString& title) {
  if (auto* c = buttonCell()) c->setAttributedTitle(title);
}

AttributedString Button::attributedAlternateTitle() const {
  auto* c = buttonCell();
  return c ? c->attributedAlternateTitle() : AttributedString();
}

void Button::setAttributedAlternateTitle(const AttributedString& title) {
  if (auto* c = buttonCell()) c->setAttributedAlternateTitle(title);
}

std::shared_ptr<Image> Button::alternateImage() const {
  auto* c = buttonCell();
  return c ? c->alternateImage() : nullptr;
}

void Button::setAlternateImage(std::shared_ptr<Image> image) {
  if (auto* c = buttonCell()) c->setAlternateImage(std::move(image));
}

CellImagePosition Button::imagePosition() const {
  auto* c = buttonCell();
  return c ? c->imagePosition() : CellImagePosition::NoImage;
}

void Button::setImagePosition(CellImagePosition position) {
  if (auto* c = buttonCell()) c->setImagePosition(position);
}

void Button::setButtonType(ButtonType type) {
  if (auto* c = buttonCell()) c->setButtonType(type);
}

BezelStyle Button::bezelStyle() const {
  auto* c = buttonCell();
  return c ? c->bezelStyle() : BezelStyle::Rounded;
}

void Button::setBezelStyle(BezelStyle style) {
  if (auto* c = buttonCell()) c->setBezelStyle(style);
}

std::string Button::keyEquivalent() const {
  auto* c = buttonCell();
  return c ? c->keyEquivalent() : std::string();
}

void Button::setKeyEquivalent(std::string key) {
  if (auto* c = buttonCell()) c->setKeyEquivalent(std::move(key));
  // The key also decides the look: a cell whose key is Return draws as the default button while
  // its window is key.
  setNeedsDisplay(true);
}

std::uint64_t Button::keyEquivalentModifierMask() const {
  auto* c = buttonCell();
  return c ? c->keyEquivalentModifierMask() : 0;
}

void Button::setKeyEquivalentModifierMask(std::uint64_t mask) {
  if (auto* c = buttonCell()) c->setKeyEquivalentModifierMask(mask);
}

bool Button::performKeyEquivalent(const UIEvent& event) {
  const std::string key = keyEquivalent();
  // These four modifiers must equal the mask exactly: with Command as the mask, Shift+Command does
  // not match. Other flag bits are masked out and cannot prevent a match.
  const std::uint64_t modifiers =
      event.modifierFlags() & (kUIEventModifierFlagShift | kUIEventModifierFlagControl |
                               kUIEventModifierFlagOption | kUIEventModifierFlagCommand);
  // The empty check keeps a button without a key equivalent from matching an event that carries no
  // characters.
  if (!key.empty() && isEnabled() && !isHiddenOrHasHiddenAncestor() &&
      event.charactersIgnoringModifiers() == key && modifiers == keyEquivalentModifierMask()) {
    performClick(nullptr);
    return true;
  }
  return Control::performKeyEquivalent(event);
}

}  // namespace platform
