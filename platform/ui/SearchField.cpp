/*
 * Draws and runs a text field with a magnifier at one end and a cancel button at the other. The
 * cell works out the areas of both ends and of the text between them, and the field tests clicks
 * against the same cancel area that the cell draws in, so the picture and the click target stay
 * together. Typing arrives through the editor's change notification and is copied to the cell
 * before an action goes out. Pressing cancel either hands over to the button cell's own action or
 * empties the field and sends the field's action.
 */
#include "platform/ui/SearchField.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/ClassBuilder.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/runtime/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/UIEvent.h"

namespace platform {

namespace {

constexpr double kSearchFieldButtonWidth = 22;

// The centred square of side `side` in the rect.
Rect centredSquare(const Rect& rect, double side) {
  // Half the spare room goes on each side: a side of 10 in a 22 by 22 rect at the origin starts at
  // (6, 6).
  return {
      {rect.origin.x + (rect.size.width - side) / 2, rect.origin.y + (rect.size.height - side) / 2},
      {side, side}};
}

}  // namespace

// --- SearchFieldCell ------------------------------------------------------------------

SearchFieldCell::SearchFieldCell() : cancelButtonCell_(std::make_shared<ButtonCell>()) {
  setEditable(true);
  setSelectable(true);
  setBezeled(true);
  setDrawsBackground(true);
  setBackgroundColor(Color::whiteColor());
  setPlaceholderString("Search");
}

Rect SearchFieldCell::searchButtonRectForBounds(const Rect& bounds) const {
  // The smallest of the three wins, so an end never reaches outside narrow bounds: a field 200
  // wide and 18 high gets ends 18 wide, one 30 high gets ends 22 wide.
  const double width = std::min({kSearchFieldButtonWidth, bounds.size.height, bounds.size.width});
  return {bounds.origin, {width, bounds.size.height}};
}

Rect SearchFieldCell::cancelButtonRectForBounds(const Rect& bounds) const {
  const double width = std::min({kSearchFieldButtonWidth, bounds.size.height, bounds.size.width});
  return {{bounds.origin.x + bounds.size.width - width, bounds.origin.y},
          {width, bounds.size.height}};
}

Rect SearchFieldCell::drawingRectForBounds(const Rect& bounds) const {
  const Rect search = searchButtonRectForBounds(bounds);
  const Rect cancel = cancelButtonRectForBounds(bounds);
  const double left = search.origin.x + search.size.width;
  // In a narrow field the two ends overlap, and the max keeps the text width from going negative.
  // At 30 wide and 22 high the magnifier's end stops at 22 and the cancel end starts at 8, so
  // right becomes 22 and the width 0.
  const double right = std::max(left, cancel.origin.x);
  return {{left, bounds.origin.y + 2}, {right - left, std::max(0.0, bounds.size.height - 4)}};
}

void SearchFieldCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const double radius = std::min(cellFrame.size.height, cellFrame.size.width) / 2;
  // The half-unit inset keeps the one-unit outline, which straddles its path, inside the cell
  // frame.
  auto well = BezierPath::roundedRect(insetRect(cellFrame, 0.5, 0.5), radius, radius);
  context->setFillColor(*Color::whiteColor());
  well->fill();
  well->setLineWidth(1);
  context->setStrokeColor(*Color::calibratedWhite(0.7));
  well->stroke();

  // The magnifier: a ring and its handle.
  const Rect glass = centredSquare(searchButtonRectForBounds(cellFrame), 10);
  auto ring = BezierPath::oval(makeRect(glass.origin.x, glass.origin.y, 7, 7));
  ring->setLineWidth(1.5);
  // The handle is a second subpath of the ring's path, so one stroke call draws both in the same
  // width and colour.
  ring->moveTo({glass.origin.x + 6, glass.origin.y + 6});
  ring->lineTo({glass.origin.x + 10, glass.origin.y + 10});
  context->setStrokeColor(*Color::calibratedWhite(0.45));
  ring->stroke();

  drawInteriorWithFrame(drawingRectForBounds(cellFrame), controlView);

  // The button shows only with text; mouseDown makes the same test, so the two must change
  // together.
  if (stringValue().empty()) return;
  // The cancel button: a grey disc with a white cross.
  const Rect disc = centredSquare(cancelButtonRectForBounds(cellFrame), 12);
  context->setFillColor(*Color::calibratedWhite(0.6));
  BezierPath::oval(disc)->fill();
  auto cross = BezierPath::make();
  const Rect inner = insetRect(disc, 3.5, 3.5);
  cross->moveTo(inner.origin);
  cross->lineTo({inner.origin.x + inner.size.width, inner.origin.y + inner.size.height});
  cross->moveTo({inner.origin.x, inner.origin.y + inner.size.height});
  cross->lineTo({inner.origin.x + inner.size.width, inner.origin.y});
  cross->setLineWidth(1.5);
  context->setStrokeColor(*Color::whiteColor());
  cross->stroke();
}

// --- SearchField ----------------------------------------------------------------------

SearchField::SearchField(Rect frame) : TextField(frame, std::make_shared<SearchFieldCell>()) {
  runtimeClass();
}

const std::shared_ptr<Class>& SearchField::runtimeClass() {
  static const std::shared_ptr<Class> cls =
      ClassBuilder<SearchField>("SearchField", TextField::runtimeClass()).commit();
  return cls;
}

SearchFieldCell* SearchField::searchFieldCell() const {
  // Null when the field's cell is of another class; callers check for that before using it.
  return dynamic_cast<SearchFieldCell*>(cell().get());
}

void SearchField::textDidChange(const Notification& notification) {
  // The handlers and the action's target may drop the last outside reference to the field; this
  // one keeps it alive until the method returns.
  auto keepAlive = shared_from_this();
  if (auto editor = std::dynamic_pointer_cast<FieldEditor>(notification.object)) {
    // Done before the superclass and the action run, so that both find the new text in the cell. A
    // notification from another kind of object leaves the text as it is, but the rest still runs.
    cell()->setStringValue(editor->string());
  }
  setNeedsDisplay(true);
  TextField::textDidChange(notification);
  if (isContinuous()) sendAction(action(), target());
}

void SearchField::mouseDown(const UIEvent& event) {
  auto* searchCell = searchFieldCell();
  const Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (searchCell && !stringValue().empty() && isEnabled() &&
      pointInRect(point, searchCell->cancelButtonRectForBounds(bounds()))) {
    pressCancelButton();
    return;
  }
  TextField::mouseDown(event);
}

void SearchField::pressCancelButton() {
  auto keepAlive = shared_from_this();
  auto* searchCell = searchFieldCell();
  if (!searchCell) return;
  const auto& button = searchCell->cancelButtonCell();
  // A button action replaces the default behaviour altogether: the text stays, and the field's own
  // action is not sent from here.
  if (!button->action().empty()) {
    Application::sharedApplication()->sendAction(button->action(), button->target(),
                                                 shared_from_this());
    return;
  }
  // The editor has its own text during editing, so it is emptied as well as the cell. Both come
  // before the action, whose target then reads an empty field.
  if (auto editor = currentEditor()) editor->setString({});
  setStringValue({});
  setNeedsDisplay(true);
  sendAction(action(), target());
}

}  // namespace platform
