/*
 * Puts a cell on screen as a view: value, text and size calls go straight to cell_, while drawing
 * and mouse tracking also hand it the view's bounds. The cell points back at its control, so the
 * constructor, setCell and the destructor keep both ends of that link in step. cell_ is not null
 * once construction ends, which is why the forwarding methods don't check it.
 */
#include "platform/ui/Control.h"

#include "platform/core/ClassBuilder.h"
#include "platform/ui/Application.h"

namespace platform {

Control::Control(Rect frame, std::shared_ptr<Cell> cell) : View(frame), cell_(std::move(cell)) {
  runtimeClass();
  if (!cell_) cell_ = std::make_shared<Cell>();
  cell_->setControlView(this);
}

Control::~Control() {
  // Another control may have taken the cell since, so only a link that still points here is
  // cleared.
  if (cell_ && cell_->controlView() == this) cell_->setControlView(nullptr);
}

const std::shared_ptr<Class>& Control::runtimeClass() {
  // Built once, on the first call. A message sent without its argument acts as null, or as an
  // empty action name.
  static const std::shared_ptr<Class> cls =
      ClassBuilder<Control>("Control", Class::root())
          .method("setTarget", "v@:@",
                  [](Control& self, const std::vector<Value>& arguments) {
                    self.setTarget(arguments.empty() ? nullptr : arguments[0].asObject());
                    return Value();
                  })
          .method("setAction", "v@::",
                  [](Control& self, const std::vector<Value>& arguments) {
                    self.setAction(arguments.empty() ? std::string() : arguments[0].asString());
                    return Value();
                  })
          .method("performClick", "v@:@",
                  [](Control& self, const std::vector<Value>& arguments) {
                    self.performClick(arguments.empty() ? nullptr : arguments[0].asObject());
                    return Value();
                  })
          .commit();
  return cls;
}

void Control::setCell(std::shared_ptr<Cell> cell) {
  if (!cell) return;
  // Unlinks before linking, so passing the cell already in place still leaves it pointing here.
  if (cell_ && cell_->controlView() == this) cell_->setControlView(nullptr);
  cell_ = std::move(cell);
  cell_->setControlView(this);
  setNeedsDisplay(true);
}

bool Control::sendAction(std::string_view action, const std::shared_ptr<Object>& target) {
  if (action.empty()) return false;
  return Application::sharedApplication()->sendAction(action, target, shared_from_this());
}

void Control::performClick(const std::shared_ptr<Object>&) {
  auto keepAlive = shared_from_this();
  cell_->performClick(*this);
}

void Control::setObjectValue(Value value) { cell_->setObjectValue(std::move(value)); }
void Control::setStringValue(std::string value) { cell_->setStringValue(std::move(value)); }
void Control::setDoubleValue(double value) { cell_->setDoubleValue(value); }
void Control::setIntegerValue(std::int64_t value) { cell_->setIntegerValue(value); }

void Control::setAlignment(TextAlignment alignment) {
  cell_->setAlignment(alignment);
  setNeedsDisplay(true);
}

Size Control::sizeThatFits(Size) const { return cell_->cellSize(); }

void Control::sizeToFit() { setFrameSize(sizeThatFits(frame().size)); }

void Control::drawRect(const Rect&) { cell_->drawWithFrame(bounds(), *this); }

void Control::mouseDown(const UIEvent& event) {
  if (!isEnabled()) return;
  // An action sent during tracking may drop the control or replace its cell; these two references
  // keep both alive until trackMouse returns.
  auto keepAlive = shared_from_this();
  auto cell = cell_;
  cell->trackMouse(event, bounds(), *this, cell->prefersTrackingUntilMouseUp());
}

}  // namespace platform
