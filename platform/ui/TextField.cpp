/*
 * Runs a text field's editing session and passes its look and text on to its TextFieldCell. Taking
 * the focus starts a session: becomeFirstResponder gets the window's field editor and has the cell
 * place it with the field as its delegate. The editor's notifications then come back here and are
 * posted again in the control's name. textDidEndEditing closes the session and, when a key ended
 * it, clears the focus and may send the action.
 */
#include "platform/ui/TextField.h"

#include "platform/core/ClassBuilder.h"
#include "platform/ui/Window.h"

namespace platform {

// The delegated constructor installs the cell before the body runs; the setters below write
// through cell() and need it there.
TextField::TextField(Rect frame) : TextField(frame, std::make_shared<TextFieldCell>()) {
  setEditable(true);
  setBezeled(true);
  setDrawsBackground(true);
}

TextField::TextField(Rect frame, std::shared_ptr<TextFieldCell> cell)
    : Control(frame, std::move(cell)) {
  // Called for its side effect: the first field made builds the runtime class, later ones find it
  // ready.
  runtimeClass();
}

const std::shared_ptr<Class>& TextField::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<TextField>("TextField", Control::runtimeClass())
          .property("stringValue", "T@\"NSString\",C,N", &TextField::stringValue,
                    &TextField::setStringValue)
          .property("placeholderString", "T@\"NSString\",C,N", &TextField::placeholderString,
                    &TextField::setPlaceholderString)
          .commit();
  return cls;
}

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto label =
      std::make_shared<TextField>(Rect{}, std::make_shared<TextFieldCell>(std::move(text)));
  label->cell()->setLineBreakMode(LineBreakMode::Clipping);
  label->setTextColor(Color::controlTextColor());
  // Comes last, since the label starts with an empty frame and is measured with its text in place.
  label->sizeToFit();
  return label;
}

TextFieldCell* TextField::textFieldCell() const {
  // Null when the cell is missing or of another kind. The getters below then fall back to false,
  // null or an empty string, and the simple setters do nothing.
  return dynamic_cast<TextFieldCell*>(cell().get());
}

bool TextField::drawsBackground() const {
  auto* c = textFieldCell();
  return c && c->drawsBackground();
}

void TextField::setDrawsBackground(bool draws) {
  if (auto* c = textFieldCell()) c->setDrawsBackground(draws);
}

std::shared_ptr<const Color> TextField::backgroundColor() const {
  auto* c = textFieldCell();
  return c ? c->backgroundColor() : nullptr;
}

void TextField::setBackgroundColor(std::shared_ptr<const Color> color) {
  if (auto* c = textFieldCell()) c->setBackgroundColor(std::move(color));
}

std::shared_ptr<const Color> TextField::textColor() const {
  auto* c = textFieldCell();
  return c ? c->textColor() : nullptr;
}

void TextField::setTextColor(std::shared_ptr<const Color> color) {
  if (auto* c = textFieldCell()) c->setTextColor(std::move(color));
}

std::string TextField::placeholderString() const {
  auto* c = textFieldCell();
  return c ? c->placeholderString() : std::string();
}

void TextField::setPlaceholderString(std::string placeholder) {
  if (auto* c = textFieldCell()) c->setPlaceholderString(std::move(placeholder));
}

AttributedString TextField::attributedStringValue() const {
  auto* c = textFieldCell();
  return c ? c->attributedStringValue() : AttributedString(stringValue());
}

void TextField::setAttributedStringValue(const AttributedString& value) {
  if (auto* c = textFieldCell()) {
    c->setAttributedStringValue(value);
  } else {
    // A cell of another kind cannot keep attributes, so only the characters survive.
    setStringValue(value.string());
  }
  // The value went straight to the cell, so the field itself has to report that its size may have
  // changed and ask to be redrawn.
  invalidateIntrinsicContentSize();
  setNeedsDisplay(true);
}

std::shared_ptr<FieldEditor> TextField::currentEditor() const {
  auto window = this->window();
  auto editor = window ? window->fieldEditor(false) : nullptr;
  // The editor belongs to the window and may be at work in another field. It counts as this
  // field's only while it is a direct subview of it.
  if (!editor || editor->superview() != this) return nullptr;
  return editor;
}

Size TextField::intrinsicContentSize() const {
  Size size = Control::intrinsicContentSize();
  // Only the width is given up; the height stays the one Control worked out.
  if (isEditable()) size.width = kViewNoIntrinsicMetric;
  return size;
}

void TextField::selectText() {
  if (auto window = this->window()) {
    // Only asks for the focus; the editor is set up when the window calls becomeFirstResponder.
    // Without a window nothing happens.
    window->makeFirstResponder(std::static_pointer_cast<Responder>(shared_from_this()));
  }
}

bool TextField::becomeFirstResponder() {
  if (!isSelectable()) return false;
  auto window = this->window();
  if (!window) return false;
  auto editor = window->fieldEditor(true);
  // The editor is the window's, not the field's, so it has to be given this field's colour for
  // each session.
  editor->setTextColor(textColor());
  // Passing the field as delegate is what brings the editor's notifications back to the methods
  // below. The selection runs from 0 for the whole size of the value: "abc" gives start 0, length
  // 3.
  cell()->selectWithFrame(cell()->drawingRectForBounds(bounds()), *this, *editor,
                          shared_from_this(), 0, static_cast<std::int64_t>(stringValue().size()));
  return true;
}

void TextField::mouseDown(const UIEvent& event) {
  if (!isSelectable() || !isEnabled()) {
    // Goes to View's handler and so passes over Control's: a field that cannot be edited or
    // selected does not track the press as a control.
    View::mouseDown(event);
    return;
  }
  auto keepAlive = shared_from_this();
  // The first press installs the editor and is then handed to it, so a single click both focuses
  // the field and acts on the text. The editor is looked up again because the focus may have been
  // refused.
  if (!currentEditor()) selectText();
  if (auto editor = currentEditor()) editor->mouseDown(event);
}

void TextField::postControlNotification(const char* name, const Notification& textNotification) {
  Dictionary userInfo = textNotification.userInfo.isDictionary()
                            ? textNotification.userInfo.asDictionary()
                            : Dictionary{};
  // The editor travels in the user information because the notification's object is the field.
  // Entries already sent by the editor, such as the movement, are kept.
  userInfo[Value(kFieldEditorKey)] = Value(textNotification.object);
  NotificationCenter::defaultCenter().post(name, shared_from_this(), Value(std::move(userInfo)));
}

void TextField::textDidBeginEditing(const Notification& notification) {
  postControlNotification(kControlTextDidBeginEditingNotification, notification);
}

void TextField::textDidChange(const Notification& notification) {
  postControlNotification(kControlTextDidChangeNotification, notification);
}

void TextField::textDidEndEditing(const Notification& notification) {
  // Observers and the action's target run arbitrary code that may drop the last reference to the
  // field; this holds it until the method returns.
  auto keepAlive = shared_from_this();
  auto editor = std::dynamic_pointer_cast<FieldEditor>(notification.object);
  // The cell finishes the edit before observers hear of it, and they hear of it before the action
  // is sent.
  if (editor) cell()->endEditing(*editor);
  postControlNotification(kControlTextDidEndEditingNotification, notification);
  const std::int64_t movement = notification.userInfo[kTextMovementKey].integerValue();
  // No key ended the edit, so the focus is left alone and no action is sent.
  if (movement == kTextMovementOther) return;
  // Editing ended by a key: the window takes the focus back.
  if (auto window = this->window()) window->makeFirstResponder(nullptr);
  // Other keys, such as Tab, get as far as clearing the focus but send no action.
  if (movement == kTextMovementReturn) sendAction(action(), target());
}

bool TextField::textViewDoCommandBySelector(FieldEditor& editor, const std::string& command) {
  auto delegate = delegate_.lock();
  if (!delegate) return false;
  auto keepAlive = shared_from_this();
  // The result goes back to the editor: true means the command is used up, false leaves the editor
  // to carry it out.
  return delegate->controlTextViewDoCommandBySelector(*this, editor, command);
}

Size TextField::sizeThatFits(Size size) const {
  auto* c = textFieldCell();
  if (!c) return Control::sizeThatFits(size);
  // Only the width of the proposed size counts; a wrapping cell works out its height from it.
  return c->cellSizeForBounds(Rect{{0, 0}, size});
}

}  // namespace platform
