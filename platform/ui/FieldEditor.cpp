/*
 * Edits one string with a selection counted in UTF-16 units and reports each step to a weakly held
 * delegate, then to the notification centre. Key events become edits, caret moves or commands;
 * typing and deleting both end in insertText, which calls changed, and that announces the
 * beginning of the session before its first change. A command the delegate declines ends the
 * session through endEditing, as does losing the focus. Mouse hits and drawing measure the same
 * shown text with the same attributes, so the caret is drawn where a click places it.
 */
#include "platform/ui/FieldEditor.h"

#include <algorithm>

#include "platform/core/Utf16.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/ui/UIEvent.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

constexpr char kBullet[] = "\xE2\x80\xA2";  // U+2022

// Null for an empty pointer as well as for an object of another type, so callers test only the
// result.
TextEditingDelegate* editingDelegateOf(const std::shared_ptr<Object>& object) {
  return dynamic_cast<TextEditingDelegate*>(object.get());
}

}  // namespace

FieldEditor::FieldEditor()
    : font_(Font::systemFontOfSize(Font::systemFontSize())),
      textColor_(Color::controlTextColor()) {}

void FieldEditor::setString(std::string string) {
  string_ = std::move(string);
  selectedRange_ = Range{length(), 0};
  setNeedsDisplay(true);
}

std::size_t FieldEditor::length() const { return utf16Length(string_); }

void FieldEditor::setSelectedRange(Range range) {
  const std::size_t total = length();
  const std::size_t location = std::min<std::size_t>(range.location, total);
  // The location is cut first, so the subtraction can't wrap below zero. With 5 units of text, {3,
  // 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
  selectedRange_ = Range{location, std::min<std::size_t>(range.length, total - location)};
  setNeedsDisplay(true);
}

void FieldEditor::selectAll() { setSelectedRange(Range{0, length()}); }

void FieldEditor::setFont(std::shared_ptr<Font> font) {
  // A null font is ignored because drawRect uses font_ unchecked.
  if (font) font_ = std::move(font);
}

void FieldEditor::setFieldDelegate(const std::shared_ptr<Object>& delegate) {
  delegate_ = delegate;
  begun_ = false;
}

Notification FieldEditor::notification(const char* name, Value userInfo) {
  return Notification{name, shared_from_this(), std::move(userInfo)};
}

void FieldEditor::changed() {
  // The delegate or an observer may let go of the editor or the field while it is being told; both
  // are held until the last post.
  auto keepAlive = shared_from_this();
  auto delegate = delegate_.lock();
  auto* listener = editingDelegateOf(delegate);
  if (!begun_) {
    // Set before anyone is told, so a listener that edits the text from its begin callback doesn't
    // cause a second begin notice.
    begun_ = true;
    const Notification began = notification(kTextDidBeginEditingNotification);
    if (listener) listener->textDidBeginEditing(began);
    NotificationCenter::defaultCenter().post(began);
  }
  setNeedsDisplay(true);
  const Notification change = notification(kTextDidChangeNotification);
  if (listener) listener->textDidChange(change);
  NotificationCenter::defaultCenter().post(change);
}

void FieldEditor::insertText(std::string_view text) {
  // The selection is in UTF-16 units but the string is UTF-8, so the range is turned into bytes
  // first. If it has no byte equivalent, nothing changes and nobody is told.
  const auto bytes = utf8RangeForUtf16Range(string_, selectedRange_);
  if (!bytes) return;
  string_.replace(bytes->offset, bytes->length, text);
  // The caret lands after the new text, counted in units: inserting "é" at 2 moves it to 3, though
  // two bytes went in.
  selectedRange_ = Range{selectedRange_.location + utf16Length(text), 0};
  changed();
}

void FieldEditor::deleteBackward() {
  Range range = selectedRange_;
  if (range.length == 0) {
    if (range.location == 0) return;
    // One character: a surrogate pair goes whole.
    const std::u16string units = toUtf16(string_);
    std::size_t start = range.location - 1;
    // For "a" followed by U+1F600 the units are 0061 D83D DE00. With the caret at 3, start is
    // first 2, a low surrogate after a high one, so it steps back to 1 and {1, 2} is deleted.
    if (start > 0 && (units[start] & 0xFC00) == 0xDC00 && (units[start - 1] & 0xFC00) == 0xD800) {
      --start;
    }
    range = Range{start, range.location - start};
  }
  // Deleting is replacing the range with nothing, so the caret and the notices are handled by
  // insertText.
  selectedRange_ = range;
  insertText("");
}

void FieldEditor::endEditing(std::int64_t movement) {
  // A delegate that moves the focus while hearing the end comes back here through
  // resignFirstResponder; the flag stops a second end notice.
  if (ending_) return;
  ending_ = true;
  auto keepAlive = shared_from_this();
  auto delegate = delegate_.lock();
  const Notification ended =
      notification(kTextDidEndEditingNotification,
                   Value::dictionary({{Value(kTextMovementKey), Value(movement)}}));
  if (auto* listener = editingDelegateOf(delegate)) listener->textDidEndEditing(ended);
  NotificationCenter::defaultCenter().post(ended);
  // Cleared only after both have been told, so they can still ask hasBegunEditing whether the text
  // was changed.
  begun_ = false;
  ending_ = false;
}

bool FieldEditor::resignFirstResponder() {
  // Without a delegate no field is being edited, so the focus goes without an end notice.
  if (delegate_.lock()) endEditing(kTextMovementOther);
  return true;
}

bool FieldEditor::delegateHandlesCommand(const std::string& command) {
  auto keepAlive = shared_from_this();
  auto delegate = delegate_.lock();
  auto* listener = editingDelegateOf(delegate);
  return listener && listener->textViewDoCommandBySelector(*this, command);
}

void FieldEditor::keyDown(const UIEvent& event) {
  const std::string& characters = event.characters();
  const bool backtab = event.modifierFlags() & kUIEventModifierFlagShift;
  switch (event.keyCode()) {
    case kKeyCodeReturn:
      if (!delegateHandlesCommand("insertNewline:")) endEditing(kTextMovementReturn);
      return;
    case kKeyCodeTab:
      if (delegateHandlesCommand(backtab ? "insertBacktab:" : "insertTab:")) return;
      endEditing(backtab ? kTextMovementBacktab : kTextMovementTab);
      return;
    case kKeyCodeEscape:
      if (!delegateHandlesCommand("cancelOperation:")) endEditing(kTextMovementCancel);
      return;
    case kKeyCodeDelete:
      deleteBackward();
      return;
    case kKeyCodeLeftArrow:
      // A selection collapses to its start; a bare caret moves back one unit and stops at 0, where
      // the subtraction would wrap.
      setSelectedRange(Range{selectedRange_.length > 0 || selectedRange_.location == 0
                                 ? selectedRange_.location
                                 : selectedRange_.location - 1,
                             0});
      return;
    case kKeyCodeRightArrow:
      // A selection collapses to its end: {2, 3} gives 5. A step past the end of the text is cut
      // back by setSelectedRange.
      setSelectedRange(Range{
          selectedRange_.location + (selectedRange_.length > 0 ? selectedRange_.length : 1), 0});
      return;
    default:
      break;
  }
  // Catches Return and Delete by their character when the key code matched none of the cases
  // above.
  if (characters == "\r" || characters == "\n") {
    if (!delegateHandlesCommand("insertNewline:")) endEditing(kTextMovementReturn);
    return;
  }
  if (characters == "\x7f" || characters == "\b") {
    deleteBackward();
    return;
  }
  // Control characters and command keys type nothing.
  if (characters.empty() || static_cast<unsigned char>(characters[0]) < 0x20 ||
      (event.modifierFlags() & (kUIEventModifierFlagCommand | kUIEventModifierFlagControl))) {
    View::keyDown(event);
    return;
  }
  insertText(characters);
}

void FieldEditor::mouseDown(const UIEvent& event) {
  // The caret goes before the character under the mouse.
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  const std::u16string units = toUtf16(shownText());
  std::size_t caret = units.size();
  const Value attrs = attributes();
  // Measures ever longer prefixes until one passes the mouse; the 2 is the text inset drawRect
  // uses. With characters 8 wide and x at 20, the target is 18: widths 8 and 16 fall short, 24
  // passes at i = 3, and the caret is 2. Past the last character it stays at the end.
  for (std::size_t i = 1; i <= units.size(); ++i) {
    const double width =
        StringDrawing::sizeWithAttributes(fromUtf16(units.substr(0, i)), attrs).width;
    if (width > point.x - 2) {
      caret = i - 1;
      break;
    }
  }
  setSelectedRange(Range{std::min(caret, length()), 0});
}

Value FieldEditor::attributes() const {
  auto style = std::make_shared<ParagraphStyle>(LineBreakMode::Clipping, alignment_);
  return Value::dictionary(
      {{Value(kFontAttributeName), Value(font_)},
       {Value(kParagraphStyleAttributeName), Value(style)},
       {Value(kForegroundColorAttributeName), Value(std::const_pointer_cast<Color>(textColor_))}});
}

std::string FieldEditor::shownText() const {
  if (!showsBullets_) return string_;
  std::string bullets;
  // One bullet per UTF-16 unit, and the bullet is itself one unit, so selection offsets fit the
  // bullets as they fit the text.
  for (std::size_t i = 0; i < length(); ++i) bullets += kBullet;
  return bullets;
}

void FieldEditor::drawRect(const Rect&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->setFillColor(*Color::whiteColor());
  context->fillRect(bounds());
  const Value attrs = attributes();
  const std::string text = shownText();
  const Rect textRect = insetRect(bounds(), 2, 0);
  auto widthOf = [&](std::size_t units) {
    const auto prefix = substringWithUtf16Range(text, Range{0, units});
    return StringDrawing::sizeWithAttributes(prefix.value_or(""), attrs).width;
  };
  const double lineHeight = font_->lineHeight();
  // The selection (or the caret while the editor has the focus) under the text.
  auto window = this->window();
  const bool focused = window && window->firstResponder().get() == this;
  const double start = textRect.origin.x + widthOf(selectedRange_.location);
  // In a flipped view y grows downward and the line starts at the top edge; otherwise the top is
  // maxY, and the line's origin lies one line height below it.
  const double lineY = isFlipped() ? textRect.origin.y : maxY(textRect) - lineHeight;
  if (selectedRange_.length > 0) {
    const double end = textRect.origin.x + widthOf(selectedRange_.location + selectedRange_.length);
    context->setFillColor(*Color::calibratedRGB(0.7, 0.84, 1.0));
    context->fillRect(makeRect(start, lineY, end - start, lineHeight));
  } else if (focused) {
    context->setFillColor(*Color::blackColor());
    context->fillRect(makeRect(start, lineY, 1, lineHeight));
  }
  // Drawn last, or the selection's fill would cover the text.
  StringDrawing::drawInRect(text, textRect, attrs);
}

}  // namespace platform
