// Text fields and labels: a control with a text field cell. An editable or
// selectable field takes the keyboard focus: the window's field editor then
// edits its text, and the field hears the editor's notifications (the
// overridable textDidBeginEditing, textDidChange and textDidEndEditing) and
// posts the control's own (kControlTextDid…Notification, user information
// "NSFieldEditor"). Ending an edit with Return sends the action; the
// field's delegate may take Return, Tab and Escape first.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Class.h"
#include "platform/ui/Control.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/TextFieldCell.h"

namespace platform {

inline constexpr const char* kControlTextDidBeginEditingNotification =
    "NSControlTextDidBeginEditingNotification";
inline constexpr const char* kControlTextDidChangeNotification =
    "NSControlTextDidChangeNotification";
inline constexpr const char* kControlTextDidEndEditingNotification =
    "NSControlTextDidEndEditingNotification";
inline constexpr const char* kFieldEditorKey = "NSFieldEditor";

// The field's delegate: offered the key commands of its field editor
// (Return "insertNewline:", Tab "insertTab:", Shift-Tab "insertBacktab:",
// Escape "cancelOperation:") before the field ends editing with them.
class ControlTextEditingDelegate {
 public:
  virtual ~ControlTextEditingDelegate() = default;
  // True when it handled the command (the editor then does nothing more).
  virtual bool controlTextViewDoCommandBySelector(Control& control, FieldEditor& textView,
                                                  const std::string& command) = 0;
};

class TextField : public Control, public TextEditingDelegate {
 public:
  // An editable, selectable, bezelled field with a white background.
  explicit TextField(Rect frame = {});
  // With a cell of a subclass (set up as the caller made it).
  TextField(Rect frame, std::shared_ptr<TextFieldCell> cell);

  static const std::shared_ptr<Class>& runtimeClass();
  // A label: not editable, not selectable, no bezel, no background.
  static std::shared_ptr<TextField> labelWithString(std::string text);

  TextFieldCell* textFieldCell() const;

  bool isEditable() const { return cell()->isEditable(); }
  void setEditable(bool editable) { cell()->setEditable(editable); }
  bool isSelectable() const { return cell()->isSelectable(); }
  void setSelectable(bool selectable) { cell()->setSelectable(selectable); }
  bool isBezeled() const { return cell()->isBezeled(); }
  void setBezeled(bool bezeled) { cell()->setBezeled(bezeled); }
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered) { cell()->setBordered(bordered); }
  bool drawsBackground() const;
  void setDrawsBackground(bool draws);
  std::shared_ptr<const Color> backgroundColor() const;
  void setBackgroundColor(std::shared_ptr<const Color> color);
  std::shared_ptr<const Color> textColor() const;
  void setTextColor(std::shared_ptr<const Color> color);
  std::string placeholderString() const;
  void setPlaceholderString(std::string placeholder);
  // See TextFieldCell; the field resizes its intrinsic size to the new text.
  AttributedString attributedStringValue() const;
  void setAttributedStringValue(const AttributedString& value);

  // The field editor while the field is being edited.
  std::shared_ptr<FieldEditor> currentEditor() const;
  // Gives the field the focus with all its text selected.
  void selectText();

  // Editing starts when the field becomes the first responder.
  bool becomeFirstResponder() override;
  void mouseDown(const UIEvent& event) override;

  void textDidBeginEditing(const Notification& notification) override;
  void textDidChange(const Notification& notification) override;
  void textDidEndEditing(const Notification& notification) override;
  // Asks the delegate; false without one.
  bool textViewDoCommandBySelector(FieldEditor& editor, const std::string& command) override;

  // Not retained.
  std::shared_ptr<ControlTextEditingDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ControlTextEditingDelegate>& delegate) {
    delegate_ = delegate;
  }

  Size sizeThatFits(Size size) const override;
  // An editable field takes the width the layout gives it; a label its text's.
  Size intrinsicContentSize() const override;

 private:
  void postControlNotification(const char* name, const Notification& textNotification);

  std::weak_ptr<ControlTextEditingDelegate> delegate_;
};

}  // namespace platform
