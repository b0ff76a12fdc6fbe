/*
 * Turns a control's stored value and flags into text, pictures and click handling. The setters
 * here for value, image, state, font and frame style end in redrawControlView, which only marks
 * the control's view. When drawn, drawWithFrame paints the edge and hands the rect from
 * drawingRectForBounds to drawInteriorWithFrame. stringValue supplies the text for drawing,
 * measuring and editing alike. A completed click, tracked or made by performClick, takes the next
 * state first and sends the action after it. For editing, selectWithFrame lends the text to a
 * field editor and endEditing stores it back.
 */
#include "platform/ui/Cell.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/StringDrawing.h"
#include "platform/runtime/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// Space between a bezel or border and the text inside it.
constexpr double kCellTextInset = 2;

// A line of `width` just inside the rect, in the fill colour.
void frameCellRect(GraphicsContext& context, const Rect& r, double width) {
  // Four filled strips, all inside the rect, so the edge never paints beyond the cell's frame.
  context.fillRect(makeRect(r.origin.x, r.origin.y, r.size.width, width));
  context.fillRect(makeRect(r.origin.x, maxY(r) - width, r.size.width, width));
  context.fillRect(makeRect(r.origin.x, r.origin.y, width, r.size.height));
  context.fillRect(makeRect(maxX(r) - width, r.origin.y, width, r.size.height));
}

}  // namespace

Cell::Cell() = default;

std::shared_ptr<Cell> Cell::textCell(std::string text) {
  auto cell = std::make_shared<Cell>();
  cell->setType(CellType::Text);
  cell->setStringValue(std::move(text));
  return cell;
}

std::shared_ptr<Cell> Cell::imageCell(std::shared_ptr<Image> image) {
  auto cell = std::make_shared<Cell>();
  cell->setType(CellType::Image);
  cell->setImage(std::move(image));
  return cell;
}

// The string, double and integer setters all come through here, so a subclass that overrides this
// method sees those changes too. It redraws even when the new value equals the old one.
void Cell::setObjectValue(Value value) {
  objectValue_ = std::move(value);
  redrawControlView();
}

// Reads through the virtual objectValue, so a subclass that computes its value gets matching text.
// None and null both read as the empty string.
std::string Cell::stringValue() const {
  const Value value = objectValue();
  if (value.isString()) return value.asString();
  if (value.isNone() || value.isNull()) return {};
  if (value.isNumber()) {
    // Integers without a fraction, as the platform's formatter-less cells.
    const double d = value.doubleValue();
    // The limit keeps the cast well inside the 64-bit range and below the point where doubles stop
    // holding every integer. 3.0 gives "3"; infinity and NaN fail the test and go on to
    // std::to_string.
    if (!value.isBool() && std::floor(d) == d && std::fabs(d) < 1e15) {
      return std::to_string(static_cast<std::int64_t>(d));
    }
    if (value.isBool()) return value.boolValue() ? "1" : "0";
    std::string text = std::to_string(d);
    // std::to_string writes six decimals, so 0.5 arrives as "0.500000" and leaves as "0.5". A
    // whole number of 1e15 or more loses all its decimals and then the bare point. Anything that
    // rounds to zero at six places ends as "0".
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
  return value.description();
}

void Cell::setStringValue(std::string value) { setObjectValue(Value(std::move(value))); }
double Cell::doubleValue() const { return objectValue().doubleValue(); }
void Cell::setDoubleValue(double value) { setObjectValue(Value(value)); }
std::int64_t Cell::integerValue() const { return objectValue().integerValue(); }
void Cell::setIntegerValue(std::int64_t value) { setObjectValue(Value(value)); }

void Cell::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  redrawControlView();
}

// Only off, on and mixed are ever stored: 5 or -2 becomes on, and so does mixed while it is not
// allowed. The comparison comes after this mapping, so setting 5 on a cell that is already on
// causes no redraw.
void Cell::setState(ControlStateValue state) {
  if (state == kControlStateValueMixed && !allowsMixedState_) state = kControlStateValueOn;
  if (state != kControlStateValueMixed && state != kControlStateValueOff) {
    state = kControlStateValueOn;
  }
  if (state == state_) return;
  state_ = state;
  redrawControlView();
}

// The cycle is off, on, off, or off, on, mixed, off when mixed is allowed.
ControlStateValue Cell::nextState() const {
  if (state_ == kControlStateValueOff) return kControlStateValueOn;
  if (state_ == kControlStateValueOn && allowsMixedState_) return kControlStateValueMixed;
  return kControlStateValueOff;
}

void Cell::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  redrawControlView();
}

void Cell::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  redrawControlView();
}

// The fallback is worked out at each call and not stored, so a cell without its own font follows
// later changes of control size.
std::shared_ptr<Font> Cell::font() const {
  if (font_) return font_;
  return Font::systemFontOfSize(Font::systemFontSizeForControlSize(controlSize_));
}

void Cell::setFont(std::shared_ptr<Font> font) {
  font_ = std::move(font);
  redrawControlView();
}

// Together with setSelectable this keeps one rule: an editable cell is also selectable. Turning
// editing off leaves the text selectable, while turning selection off also ends editing.
void Cell::setEditable(bool editable) {
  editable_ = editable;
  if (editable) selectable_ = true;
}

void Cell::setSelectable(bool selectable) {
  selectable_ = selectable;
  if (!selectable) editable_ = false;
}

// Border and bezel exclude each other. Setting one clears the other, but clearing one does not
// bring the other back.
void Cell::setBordered(bool bordered) {
  bordered_ = bordered;
  if (bordered) bezeled_ = false;
  redrawControlView();
}

void Cell::setBezeled(bool bezeled) {
  bezeled_ = bezeled;
  if (bezeled) bordered_ = false;
  redrawControlView();
}

UIEventMask Cell::sendActionOn(UIEventMask mask) {
  const UIEventMask previous = sendActionOn_;
  sendActionOn_ = mask;
  return previous;
}

// Does nothing until a control has set its view. The pointer is not owning, so it must be reset
// before that view is destroyed.
void Cell::redrawControlView() const {
  if (controlView_) controlView_->setNeedsDisplay(true);
}

Value Cell::textAttributes() const {
  auto style = std::make_shared<ParagraphStyle>(lineBreakMode_, alignment_);
  std::shared_ptr<const Color> color =
      enabled_ ? Color::controlTextColor() : Color::calibratedWhite(0, 0.25);
  return Value::dictionary(
      {{Value(kFontAttributeName), Value(font())},
       {Value(kParagraphStyleAttributeName), Value(style)},
       {Value(kForegroundColorAttributeName), Value(std::const_pointer_cast<Color>(color))}});
}

// A 100 by 22 frame leaves 96 by 18 inside a bezel and 98 by 20 inside a border. cellSize adds the
// same amounts back, so the two must change together.
Rect Cell::drawingRectForBounds(const Rect& bounds) const {
  if (!bezeled_ && !bordered_) return bounds;
  const double inset = bezeled_ ? 2 : 1;
  return insetRect(bounds, inset, inset);
}

Size Cell::cellSize() const {
  Size content;
  if (type_ == CellType::Text) {
    // Text 30.2 wide and 14 high in a bezelled cell needs 30.2 + 4 + 4 = 38.2 by 18, rounded up to
    // 39 by 18 so that the fraction is not cut off. The first 4 is the text inset on both sides,
    // which drawInteriorWithFrame takes off again.
    content = StringDrawing::sizeWithAttributes(stringValue(), textAttributes());
    content.width += 2 * kCellTextInset;
  } else if (type_ == CellType::Image && image_) {
    content = image_->size();
  }
  const double frame = bezeled_ ? 4 : (bordered_ ? 2 : 0);
  return Size{std::ceil(content.width + frame), std::ceil(content.height + frame)};
}

void Cell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  if (bezeled_) {
    // A white well with a grey edge, darker along the top.
    context->setFillColor(*Color::whiteColor());
    context->fillRect(cellFrame);
    context->setFillColor(*Color::calibratedWhite(0.7));
    frameCellRect(*context, cellFrame, 1);
  } else if (bordered_) {
    context->setFillColor(*Color::blackColor());
    frameCellRect(*context, cellFrame, 1);
  }
  drawInteriorWithFrame(drawingRectForBounds(cellFrame), controlView);
}

void Cell::drawInteriorWithFrame(const Rect& cellFrame, View&) {
  if (type_ == CellType::Text) {
    const Rect textRect = insetRect(cellFrame, kCellTextInset, 0);
    StringDrawing::drawInRect(stringValue(), textRect, textAttributes());
  } else if (type_ == CellType::Image && image_) {
    // Centred, scaled down to fit, never enlarged.
    Size size = image_->size();
    // Must come before the scale, which divides by both sides.
    if (size.width <= 0 || size.height <= 0) return;
    // A 40 by 20 image in a 20 by 20 frame gets min(1, 0.5, 1) = 0.5, so it is drawn 20 by 10 with
    // 5 left above and below.
    const double scale =
        std::min({1.0, cellFrame.size.width / size.width, cellFrame.size.height / size.height});
    size = {size.width * scale, size.height * scale};
    const Rect target{{cellFrame.origin.x + (cellFrame.size.width - size.width) / 2,
                       cellFrame.origin.y + (cellFrame.size.height - size.height) / 2},
                      size};
    image_->drawInRect(target, Rect{}, CompositingOperation::SourceOver, enabled_ ? 1 : 0.5, true);
  }
}

void Cell::drawFocusRingMaskWithFrame(const Rect& cellFrame, View&) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  context->fillRect(cellFrame);
}

CellHitResult Cell::hitTestForEvent(const UIEvent& event, const Rect& cellFrame,
                                    View& controlView) {
  const Point point = controlView.convertPointFromView(event.locationInWindow(), nullptr);
  if (!controlView.mouseInRect(point, cellFrame)) return kCellHitNone;
  if (type_ == CellType::Text && editable_) return kCellHitContentArea | kCellHitEditableTextArea;
  return kCellHitContentArea;
}

// Default hooks for subclasses. Returning false from startTrackingAt refuses the gesture before
// the cell is highlighted.
bool Cell::startTrackingAt(Point, View&) { return true; }
bool Cell::continueTracking(Point, Point, View&) { return true; }
void Cell::stopTracking(Point, Point, View&, bool) {}

bool Cell::trackMouse(const UIEvent& event, const Rect& cellFrame, View& controlView,
                      bool untilMouseUp) {
  if (!enabled_) return false;
  // The nested event loop and the actions sent from it can run code that drops the last outside
  // reference to the cell or its view, so both are held until the method returns. Both must
  // already be owned by a shared_ptr.
  auto keepAlive = shared_from_this();
  auto controlKeepAlive = controlView.shared_from_this();
  Point last = controlView.convertPointFromView(event.locationInWindow(), nullptr);
  if (!startTrackingAt(last, controlView)) return false;
  bool inside = controlView.mouseInRect(last, cellFrame);
  setHighlighted(inside);
  auto* control = dynamic_cast<Control*>(&controlView);
  // A view that is not a Control still gets highlighting and state changes, but no action is sent.
  const bool periodic = continuous_ && control;
  bool mouseIsUp = isMouseUpEventType(event.type());
  auto window = controlView.window();
  while (!mouseIsUp) {
    std::optional<UIEvent> next =
        window ? window->nextEventMatchingMask(kCellTrackingEventMask) : std::nullopt;
    // Nothing more can come: the gesture is abandoned.
    if (!next) {
      setHighlighted(false);
      stopTracking(last, last, controlView, false);
      return false;
    }
    // Crossing events are let through by the mask but ignored; whether the mouse is inside is
    // worked out from the position of the other events.
    if (next->type() == kUIEventTypeMouseEntered || next->type() == kUIEventTypeMouseExited) {
      continue;
    }
    const Point point = controlView.convertPointFromView(next->locationInWindow(), nullptr);
    inside = controlView.mouseInRect(point, cellFrame);
    mouseIsUp = isMouseUpEventType(next->type());
    // With untilMouseUp, dragging out and back in and then releasing still counts as a click.
    // Without it, the first event outside ends the gesture, with no change of state and no action.
    if (!inside && !untilMouseUp) {
      setHighlighted(false);
      stopTracking(last, point, controlView, mouseIsUp);
      return false;
    }
    setHighlighted(inside);
    if (mouseIsUp) {
      stopTracking(last, point, controlView, true);
      last = point;
      break;
    }
    if (!continueTracking(last, point, controlView)) break;
    // A continuous cell also sends its action for each drag event inside. The state has not
    // advanced at that point; that happens only after the loop.
    if (periodic && inside) control->sendAction(action_, target());
    last = point;
  }
  // The highlight goes and the state advances before the action is sent, so the receiver finds the
  // cell in its new state.
  setHighlighted(false);
  if (!inside) return false;
  setNextState();
  if (control) control->sendAction(action_, target());
  return true;
}

void Cell::performClick(View& controlView) {
  if (!enabled_) return;
  auto keepAlive = shared_from_this();
  setHighlighted(true);
  setNextState();
  setHighlighted(false);
  if (auto* control = dynamic_cast<Control*>(&controlView)) control->sendAction(action_, target());
}

// Selects nothing at first, then puts the insertion point after the last character.
void Cell::editWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                         const std::shared_ptr<Object>& delegate, const UIEvent*) {
  selectWithFrame(frame, controlView, editor, delegate, static_cast<std::int64_t>(0), 0);
  editor.setSelectedRange(Range{editor.length(), 0});
}

void Cell::selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                           const std::shared_ptr<Object>& delegate, std::int64_t start,
                           std::int64_t length) {
  if (type_ != CellType::Text) return;
  editor.setFrame(frame);
  editor.setFont(font());
  editor.setAlignment(alignment_);
  // The text is loaded before the new delegate is attached, so that delegate is not yet connected
  // while the editor is being filled.
  editor.setString(stringValue());
  editor.setFieldDelegate(delegate);
  controlView.addSubview(std::static_pointer_cast<View>(editor.shared_from_this()));
  const std::size_t total = editor.length();
  // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers. With 10 characters, start 7 and length 9 select 3 characters from 7. As from
  // never exceeds total, the subtraction cannot wrap.
  const std::size_t from =
      std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(start, 0)), total);
  const std::size_t count = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), total - from);
  editor.setSelectedRange(Range{from, count});
  if (auto window = controlView.window()) {
    window->makeFirstResponder(std::static_pointer_cast<Responder>(editor.shared_from_this()));
  }
}

void Cell::endEditing(FieldEditor& editor) {
  // The text is taken while the editor still holds it, and the delegate is detached before the
  // editor leaves its superview.
  setStringValue(editor.string());
  editor.setFieldDelegate(nullptr);
  editor.removeFromSuperview();
}

}  // namespace platform
