// Controls: views that show a cell and send an action to a target through
// the application when the user works them. The control hands its value,
// text settings, target and action to its cell; it draws by asking the cell
// to draw, and tracks the mouse by letting the cell track it.
//
// Controls answer "setTarget", "setAction" and "performClick" in their
// method table, so callbacks can be wired as targets (QNBlockAction) and
// actions sent to them by name. Every control class registers its own
// runtime class, a subclass of "Control".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Class.h"
#include "platform/ui/Cell.h"
#include "platform/ui/View.h"

namespace platform {

class Control : public View {
 public:
  Control(Rect frame, std::shared_ptr<Cell> cell);
  ~Control() override;

  static const std::shared_ptr<Class>& runtimeClass();

  const std::shared_ptr<Cell>& cell() const { return cell_; }
  void setCell(std::shared_ptr<Cell> cell);

  std::shared_ptr<Object> target() const { return cell_->target(); }
  void setTarget(const std::shared_ptr<Object>& target) { cell_->setTarget(target); }
  const std::string& action() const { return cell_->action(); }
  void setAction(std::string action) { cell_->setAction(std::move(action)); }
  // Sends the action to the target (or along the responder chain without
  // one) with the control as sender; false when nothing took it.
  virtual bool sendAction(std::string_view action, const std::shared_ptr<Object>& target);
  // The cell's click: highlight, next state, action.
  void performClick(const std::shared_ptr<Object>& sender);

  Value objectValue() const { return cell_->objectValue(); }
  void setObjectValue(Value value);
  std::string stringValue() const { return cell_->stringValue(); }
  void setStringValue(std::string value);
  double doubleValue() const { return cell_->doubleValue(); }
  void setDoubleValue(double value);
  std::int64_t integerValue() const { return cell_->integerValue(); }
  void setIntegerValue(std::int64_t value);

  void setEnabled(bool enabled) { cell_->setEnabled(enabled); }
  std::shared_ptr<Font> font() const { return cell_->font(); }
  void setFont(std::shared_ptr<Font> font) { cell_->setFont(std::move(font)); }
  TextAlignment alignment() const { return cell_->alignment(); }
  void setAlignment(TextAlignment alignment);
  ControlSize controlSize() const { return cell_->controlSize(); }
  void setControlSize(ControlSize size) { cell_->setControlSize(size); }
  bool isContinuous() const { return cell_->isContinuous(); }
  void setContinuous(bool continuous) { cell_->setContinuous(continuous); }
  std::int64_t tag() const { return cell_->tag(); }
  void setTag(std::int64_t tag) { cell_->setTag(tag); }

  // The size the cell needs; sizeToFit makes it the frame's size.
  virtual Size sizeThatFits(Size size) const;
  virtual void sizeToFit();
  // What the cell needs, for auto layout.
  Size intrinsicContentSize() const override { return cell_->cellSize(); }

  bool respondsToIsHighlighted() const override { return true; }
  bool isHighlighted() const override { return cell_->isHighlighted(); }
  bool respondsToIsEnabled() const override { return true; }
  bool isEnabled() const override { return cell_->isEnabled(); }
  bool acceptsFirstResponder() const override { return cell_->acceptsFirstResponder(); }

  void drawRect(const Rect& dirtyRect) override;
  // An enabled control lets its cell track the mouse in its bounds.
  void mouseDown(const UIEvent& event) override;

 private:
  std::shared_ptr<Cell> cell_;
};

}  // namespace platform
