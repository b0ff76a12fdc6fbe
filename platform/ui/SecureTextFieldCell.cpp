#include "platform/ui/SecureTextFieldCell.h"

#include "platform/core/Utf16.h"
#include "platform/ui/FieldEditor.h"

namespace platform {

SecureTextFieldCell::SecureTextFieldCell(std::string text) : TextFieldCell(std::move(text)) {}

std::string SecureTextFieldCell::shownText() const {
  if (!echosBullets_) return {};
  std::string bullets;
  const std::size_t count = utf16Length(stringValue());
  for (std::size_t i = 0; i < count; ++i) bullets += "\xE2\x80\xA2";  // U+2022
  return bullets;
}

void SecureTextFieldCell::selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                                          const std::shared_ptr<Object>& delegate,
                                          std::int64_t start, std::int64_t length) {
  editor.setShowsBullets(true);
  TextFieldCell::selectWithFrame(frame, controlView, editor, delegate, start, length);
}

void SecureTextFieldCell::endEditing(FieldEditor& editor) {
  TextFieldCell::endEditing(editor);
  editor.setShowsBullets(false);
  // The editor is shared by the window's fields: the secret leaves it.
  editor.setString(std::string());
}

std::string SecureTextFieldCell::description() const {
  // Appended rather than "<" + className(): g++ 12 takes the inlined insert at
  // the front of a temporary for an overlapping copy (-Wrestrict).
  std::string text = "<";
  text += className();
  text += '>';
  return text;
}

}  // namespace platform
