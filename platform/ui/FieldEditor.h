// The field editor: the one text view of a window that does the typing for
// whichever text field is being edited. A text cell places it over the
// field's text area and makes it the first responder; it takes key events
// (text, Delete, the arrows, Return, Tab, Escape), keeps a selection, and
// tells its field, the delegate, when editing begins, when the text changes
// and when editing ends (and offers it the Return, Tab and Escape commands
// first), and posts the same as text notifications on the
// default centre with the editor as sender.
//
// Text is counted in UTF-16 units, as the platform counts it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/host/KeyCodes.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/View.h"

namespace platform {

inline constexpr const char* kTextDidBeginEditingNotification = "NSTextDidBeginEditingNotification";
inline constexpr const char* kTextDidChangeNotification = "NSTextDidChangeNotification";
inline constexpr const char* kTextDidEndEditingNotification = "NSTextDidEndEditingNotification";
// The end notification's user information: how editing ended.
inline constexpr const char* kTextMovementKey = "NSTextMovement";
inline constexpr std::int64_t kTextMovementOther = 0;
inline constexpr std::int64_t kTextMovementTab = 0x11;
inline constexpr std::int64_t kTextMovementBacktab = 0x12;
inline constexpr std::int64_t kTextMovementReturn = 0x10;
inline constexpr std::int64_t kTextMovementCancel = 0x17;

// An Escape press, told by its key code or by its character.
inline bool isEscapeKeyEvent(const UIEvent& event) {
  return event.keyCode() == kKeyCodeEscape || event.charactersIgnoringModifiers() == "\x1b";
}

class FieldEditor;

// What the field being edited hears from the editor.
class TextEditingDelegate {
 public:
  virtual ~TextEditingDelegate() = default;
  virtual void textDidBeginEditing(const Notification& notification) = 0;
  virtual void textDidChange(const Notification& notification) = 0;
  virtual void textDidEndEditing(const Notification& notification) = 0;
  // A key command ("insertNewline:", "insertTab:", "insertBacktab:",
  // "cancelOperation:") before the editor runs it; true when the delegate
  // handled it, and the editor then does nothing more.
  virtual bool textViewDoCommandBySelector(FieldEditor& /*editor*/,
                                           const std::string& /*command*/) {
    return false;
  }
};

class FieldEditor : public View {
 public:
  FieldEditor();

  const std::string& string() const { return string_; }
  // Replaces the text without telling the delegate (as the cell loads it).
  void setString(std::string string);
  std::size_t length() const;
  Range selectedRange() const { return selectedRange_; }
  // Cut to the text.
  void setSelectedRange(Range range);
  void selectAll();

  std::shared_ptr<Font> font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
  void setTextColor(std::shared_ptr<const Color> color) { textColor_ = std::move(color); }
  // Shows bullets in place of the characters (secure fields).
  bool showsBullets() const { return showsBullets_; }
  void setShowsBullets(bool bullets) { showsBullets_ = bullets; }

  // The field being edited: an object that is also a TextEditingDelegate;
  // not retained. A new delegate starts a new editing session.
  std::shared_ptr<Object> fieldDelegate() const { return delegate_.lock(); }
  void setFieldDelegate(const std::shared_ptr<Object>& delegate);
  // Whether the text was changed since the session began.
  bool hasBegunEditing() const { return begun_; }

  // Typing: replaces the selection with the text / removes the selection or
  // the character before the caret. Both begin editing on their first use.
  void insertText(std::string_view text);
  void deleteBackward();
  // Ends the session: the delegate hears textDidEndEditing with the movement.
  void endEditing(std::int64_t movement);

  bool acceptsFirstResponder() const override { return true; }
  // Losing the focus ends editing (movement other).
  bool resignFirstResponder() override;
  void keyDown(const UIEvent& event) override;
  void mouseDown(const UIEvent& event) override;
  void drawRect(const Rect& dirtyRect) override;
  bool isOpaque() const override { return true; }

 private:
  // Offers the command to the delegate; true when it handled it.
  bool delegateHandlesCommand(const std::string& command);
  Value attributes() const;
  std::string shownText() const;
  void changed();
  Notification notification(const char* name, Value userInfo = Value());

  std::string string_;
  Range selectedRange_;
  std::shared_ptr<Font> font_;
  TextAlignment alignment_ = TextAlignment::Natural;
  std::shared_ptr<const Color> textColor_;
  bool showsBullets_ = false;
  std::weak_ptr<Object> delegate_;
  bool begun_ = false;
  bool ending_ = false;
};

}  // namespace platform
