// Cells: the part of a control that holds its value and look and does its
// drawing and mouse tracking, so that one control class can take different
// cells. A cell is a text cell, an image cell or neither; it keeps an object
// value (read as a string, a double or an integer), a state (off, on, mixed),
// the highlighted and enabled flags, the text settings, and, as the
// platform's action cells do, the control's target and action.
//
// Tracking: trackMouse highlights the cell while the mouse is inside it and
// runs a modal loop over the window's next events (left mouse dragged and
// up) until the mouse goes up, or, unless tracking until mouse up, leaves
// the cell. When the mouse goes up inside, the cell takes its next state and
// its control sends the action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ParagraphStyle.h"
#include "platform/ui/UIEvent.h"

namespace platform {

class FieldEditor;
class View;

enum class CellType : int { Null = 0, Text = 1, Image = 2 };

using ControlStateValue = std::int64_t;
inline constexpr ControlStateValue kControlStateValueMixed = -1;
inline constexpr ControlStateValue kControlStateValueOff = 0;
inline constexpr ControlStateValue kControlStateValueOn = 1;

enum class FocusRingType : int { Default = 0, None = 1, Exterior = 2 };

// What a cell's modal tracking loop waits for: left mouse up and dragged,
// mouse entered and exited.
inline constexpr UIEventMask kCellTrackingEventMask = 0x344;

// What a point hits in a cell (hitTestForEvent), the platform's bits.
using CellHitResult = std::uint64_t;
inline constexpr CellHitResult kCellHitNone = 0;
inline constexpr CellHitResult kCellHitContentArea = 1;
inline constexpr CellHitResult kCellHitEditableTextArea = 2;
inline constexpr CellHitResult kCellHitTrackableArea = 4;

class Cell : public Object {
 public:
  Cell();
  // A text cell showing the text.
  static std::shared_ptr<Cell> textCell(std::string text);
  // An image cell showing the image.
  static std::shared_ptr<Cell> imageCell(std::shared_ptr<Image> image);

  CellType type() const { return type_; }
  void setType(CellType type) { type_ = type; }

  // The value, and views of it.
  virtual Value objectValue() const { return objectValue_; }
  virtual void setObjectValue(Value value);
  std::string stringValue() const;
  virtual void setStringValue(std::string value);
  double doubleValue() const;
  void setDoubleValue(double value);
  std::int64_t integerValue() const;
  void setIntegerValue(std::int64_t value);
  // A text cell's title is its string value; buttons keep their own.
  virtual std::string title() const { return stringValue(); }
  virtual void setTitle(std::string title) { setStringValue(std::move(title)); }
  const std::shared_ptr<Image>& image() const { return image_; }
  virtual void setImage(std::shared_ptr<Image> image);

  virtual ControlStateValue state() const { return state_; }
  virtual void setState(ControlStateValue state);
  bool allowsMixedState() const { return allowsMixedState_; }
  void setAllowsMixedState(bool allows) { allowsMixedState_ = allows; }
  // On after off, off after on (through mixed when allowed); momentary
  // cells keep their state.
  virtual ControlStateValue nextState() const;
  virtual void setNextState() { setState(nextState()); }

  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // Text.
  std::shared_ptr<Font> font() const;
  void setFont(std::shared_ptr<Font> font);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
  ControlSize controlSize() const { return controlSize_; }
  void setControlSize(ControlSize size) { controlSize_ = size; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  bool isSelectable() const { return selectable_ || editable_; }
  void setSelectable(bool selectable);
  bool isScrollable() const { return scrollable_; }
  void setScrollable(bool scrollable) { scrollable_ = scrollable; }
  bool wraps() const { return wraps_; }
  void setWraps(bool wraps) { wraps_ = wraps; }
  bool usesSingleLineMode() const { return usesSingleLineMode_; }
  void setUsesSingleLineMode(bool single) { usesSingleLineMode_ = single; }
  // A wrapping text cell cuts the last line that fits with an ellipsis.
  bool truncatesLastVisibleLine() const { return truncatesLastVisibleLine_; }
  void setTruncatesLastVisibleLine(bool truncates) { truncatesLastVisibleLine_ = truncates; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered);
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool bezeled);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }
  FocusRingType focusRingType() const { return focusRingType_; }
  void setFocusRingType(FocusRingType type) { focusRingType_ = type; }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  const Value& representedObject() const { return representedObject_; }
  void setRepresentedObject(Value object) { representedObject_ = std::move(object); }

  // Target and action; the target is not retained.
  std::shared_ptr<Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  // The mouse events on which the control sends its action.
  UIEventMask sendActionOnMask() const { return sendActionOn_; }
  UIEventMask sendActionOn(UIEventMask mask);

  // The view that shows the cell; set by the control, not retained.
  View* controlView() const { return controlView_; }
  void setControlView(View* view) { controlView_ = view; }

  // Drawing into the current context in the view's coordinates: the border
  // or bezel, then the interior.
  virtual void drawWithFrame(const Rect& cellFrame, View& controlView);
  virtual void drawInteriorWithFrame(const Rect& cellFrame, View& controlView);
  // The shape of the focus ring: the cell frame by default.
  virtual void drawFocusRingMaskWithFrame(const Rect& cellFrame, View& controlView);
  // The size the content needs with its border or bezel.
  virtual Size cellSize() const;
  // The part of the bounds that holds the interior (inside a border or bezel).
  virtual Rect drawingRectForBounds(const Rect& bounds) const;
  // Whether the view may redraw the cell as the keyboard focus.
  virtual bool acceptsFirstResponder() const { return isSelectable(); }

  // What the event's location hits: content anywhere in the frame, editable
  // text too in an editable text cell; none outside.
  virtual CellHitResult hitTestForEvent(const UIEvent& event, const Rect& cellFrame,
                                        View& controlView);

  // Tracking. prefersTrackingUntilMouseUp is a class operation of the
  // platform; here a virtual of each cell class.
  virtual bool prefersTrackingUntilMouseUp() const { return false; }
  virtual bool startTrackingAt(Point point, View& controlView);
  virtual bool continueTracking(Point lastPoint, Point point, View& controlView);
  virtual void stopTracking(Point lastPoint, Point point, View& controlView, bool mouseIsUp);
  virtual bool trackMouse(const UIEvent& event, const Rect& cellFrame, View& controlView,
                          bool untilMouseUp);
  // A click made by the program: highlight, next state, action.
  virtual void performClick(View& controlView);

  // Editing (text cells): the field editor shows the cell's text in the
  // frame and the delegate hears its editing notifications.
  virtual void editWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                             const std::shared_ptr<Object>& delegate, const UIEvent* event);
  virtual void selectWithFrame(const Rect& frame, View& controlView, FieldEditor& editor,
                               const std::shared_ptr<Object>& delegate, std::int64_t start,
                               std::int64_t length);
  // Takes the editor's text as the value and lets the editor go.
  virtual void endEditing(FieldEditor& editor);

 protected:
  // The text attributes the cell draws its string value with.
  virtual Value textAttributes() const;
  void redrawControlView() const;

 private:
  CellType type_ = CellType::Null;
  Value objectValue_;
  std::shared_ptr<Image> image_;
  ControlStateValue state_ = kControlStateValueOff;
  bool allowsMixedState_ = false;
  bool highlighted_ = false;
  bool enabled_ = true;
  std::shared_ptr<Font> font_;
  TextAlignment alignment_ = TextAlignment::Natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::WordWrapping;
  ControlSize controlSize_ = ControlSize::Regular;
  bool editable_ = false;
  bool selectable_ = false;
  bool scrollable_ = false;
  bool wraps_ = true;
  bool truncatesLastVisibleLine_ = false;
  bool usesSingleLineMode_ = false;
  bool bordered_ = false;
  bool bezeled_ = false;
  bool continuous_ = false;
  FocusRingType focusRingType_ = FocusRingType::Default;
  std::int64_t tag_ = 0;
  Value representedObject_;
  std::weak_ptr<Object> target_;
  std::string action_;
  UIEventMask sendActionOn_ = uiEventMaskFromType(kUIEventTypeLeftMouseUp);
  View* controlView_ = nullptr;
};

}  // namespace platform
